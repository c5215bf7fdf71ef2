// Stream delivery figures against the local sandbox (not a test): the kit's C callback
// (iSubscribeBidOfferV1) next to a bare receiver (Paho C + libprotobuf), both on the same path
// (mosquitto behind the sandbox's nginx secure WebSocket gateway), fed the same 196-byte
// BidOfferV1 messages at a ladder of rates, one receiver at a time.
//
// Each receiver is a process of its own (stream_bench_kit, stream_bench_bare), so that its CPU
// time, context switches and system calls (getrusage, /proc/self/io: all its threads) are its
// alone. This driver publishes over a plain MQTT connection to mosquitto's TCP listener, at a
// steady rate, each message stamped with its sequence number and the publishing time.
//
//   stream_bench [--messages N] [--rates R1,R2,...] [--sides kit,bare,py,pypure]
// py and pypure are the Python receivers of bench/stream_bench_python.py: the module's callable,
// and paho-mqtt + protobuf + the same JSON text in Python.
// Run by bench/stream_bench.sh, which builds it and starts a sandbox of its own.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/stream_bench.h"
#include "bidoffer.pb.h"

namespace {

using namespace streambench;
using BidOfferV1 = quillon::openapi::protobuf::v1::BidOfferV1;

void Control(const std::string& path, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  const std::string url = Env("SANDBOX_CONTROL_URL") + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    std::fprintf(stderr, "stream_bench: sandbox control %s failed\n", path.c_str());
    std::exit(2);
  }
}

// A market depth of plausible numbers; the sizes are chosen so that every message is
// kMessageBytes long.
class Messages {
 public:
  Messages() {
    m_.set_symbol(kSymbol);
    google::type::Money* prices[] = {
        m_.mutable_bid_price1(), m_.mutable_bid_price2(), m_.mutable_bid_price3(),
        m_.mutable_bid_price4(), m_.mutable_bid_price5(), m_.mutable_ask_price1(),
        m_.mutable_ask_price2(), m_.mutable_ask_price3(), m_.mutable_ask_price4(),
        m_.mutable_ask_price5()};
    for (int i = 0; i < 10; ++i) {
      prices[i]->set_currency_code("THB");
      prices[i]->set_units(35 + i);
      prices[i]->set_nanos(250'000'000);
    }
    for (auto set : {&BidOfferV1::set_bid_volume2, &BidOfferV1::set_bid_volume3,
                     &BidOfferV1::set_bid_volume4, &BidOfferV1::set_bid_volume5,
                     &BidOfferV1::set_ask_volume2}) {
      (m_.*set)(20'000);
    }
    for (auto set :
         {&BidOfferV1::set_ask_volume3, &BidOfferV1::set_ask_volume4,
          &BidOfferV1::set_ask_volume5}) {
      (m_.*set)(1'500);
    }
  }
  const std::string& Encode(uint32_t sequence, uint32_t sentUs) {
    m_.set_bid_volume1(kWidth | sequence);
    m_.set_ask_volume1(kWidth | sentUs);
    bytes_.clear();
    m_.SerializeToString(&bytes_);
    return bytes_;
  }

 private:
  BidOfferV1 m_;
  std::string bytes_;
};

// A publisher speaking MQTT 3.1.1 itself on mosquitto's TCP listener: QoS 0, no keep-alive, each
// batch of due messages in one write.
class Publisher {
 public:
  Publisher() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(Env("SANDBOX_MQTT_PORT"))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
    const std::string id = "stream-bench-publisher";
    std::string body("\x00\x04MQTT\x04\x02\x00\x00", 10);  // level 4, clean session, keep-alive 0
    body += static_cast<char>(id.size() >> 8);
    body += static_cast<char>(id.size() & 0xff);
    body += id;
    std::string packet(1, '\x10');
    AppendLength(packet, body.size());
    packet += body;
    WriteAll(packet);
    unsigned char ack[4];
    size_t got = 0;
    while (got < 4) {
      const ssize_t r = read(fd_, ack + got, 4 - got);
      if (r <= 0) Fail("connack");
      got += r;
    }
    if (ack[0] != 0x20 || ack[3] != 0) Fail("connack");
  }
  ~Publisher() {
    WriteAll(std::string("\xe0\x00", 2));
    close(fd_);
  }

  void Probe() {
    std::string out;
    Append(out, kProbe);
    WriteAll(out);
  }

  // n messages at `rate` per second; returns the rate achieved.
  double Publish(size_t n, double rate) {
    const int64_t start = MonotonicNs();
    std::string out;
    size_t sent = 0;
    while (sent < n) {
      const int64_t now = MonotonicNs();
      size_t due = std::min(n, static_cast<size_t>((now - start) * rate / 1e9) + 1);
      out.clear();
      for (; sent < due; ++sent) Append(out, static_cast<uint32_t>(sent));
      WriteAll(out);
      if (sent < n) {
        const int64_t next = start + static_cast<int64_t>(sent * 1e9 / rate);
        timespec t{static_cast<time_t>(next / 1'000'000'000),
                   static_cast<long>(next % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
      }
    }
    return n / ((MonotonicNs() - start) / 1e9);
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "stream_bench: publisher %s failed: %s\n", what, std::strerror(errno));
    std::exit(1);
  }
  static void AppendLength(std::string& out, size_t n) {
    do {
      unsigned char b = n % 128;
      n /= 128;
      if (n > 0) b |= 0x80;
      out += static_cast<char>(b);
    } while (n > 0);
  }
  void Append(std::string& out, uint32_t sequence) {
    const std::string& payload = messages_.Encode(sequence, StampUs());
    const size_t topic = std::strlen(kTopic);
    out += '\x30';
    AppendLength(out, 2 + topic + payload.size());
    out += static_cast<char>(topic >> 8);
    out += static_cast<char>(topic & 0xff);
    out.append(kTopic, topic);
    out += payload;
  }
  void WriteAll(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
      if (w <= 0) Fail("write");
      done += w;
    }
  }

  int fd_ = -1;
  Messages messages_;
};

struct Row {
  std::string side;
  double rate = 0, achieved = 0;
  size_t sent = 0, received = 0, disordered = 0;
  double cpuUs = 0, voluntary = 0, involuntary = 0, syscalls = 0, p50 = 0, p99 = 0, max = 0;
  int threads = 0;
  double seconds = 0;
  bool ok = false;
};

// One receiver process, spoken with through a pipe each way.
class Receiver {
 public:
  explicit Receiver(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], kResultFd);
      close(in[1]);
      close(out[0]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      std::perror("stream_bench: exec");
      std::_Exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Receiver() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  void Say(char c) { (void)!write(to_, &c, 1); }
  // Waits for one byte from the receiver; false after timeoutMs or when it ended.
  bool Hear(char expected, int timeoutMs) {
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char c = 0;
    return read(from_, &c, 1) == 1 && c == expected;
  }
  std::string Line() {
    std::string line;
    char c;
    while (read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

Row RunOne(const std::string& side, const std::vector<std::string>& argv, size_t n, double rate) {
  Row row;
  row.side = side;
  row.rate = rate;
  row.sent = n;
  Publisher publisher;
  Receiver receiver(argv);
  bool ready = false;
  // Up to two minutes: a receiver may start slowly (under valgrind).
  for (int i = 0; i < 6000 && !ready; ++i) {
    publisher.Probe();
    ready = receiver.Hear('R', 20);
  }
  if (!ready) return row;
  usleep(300'000);  // probes still on their way arrive before the start
  receiver.Say('G');
  if (!receiver.Hear('S', 10'000)) return row;
  row.achieved = publisher.Publish(n, rate);
  receiver.Say('E');
  std::istringstream in(receiver.Line());
  row.ok = static_cast<bool>(in >> row.received >> row.disordered >> row.cpuUs >> row.voluntary >>
                             row.involuntary >> row.syscalls >> row.p50 >> row.p99 >> row.max >>
                             row.threads >> row.seconds);
  return row;
}

void PrintHeader() {
  std::printf("%-5s %7s %8s %8s %9s %7s %5s %8s %7s %7s %7s %8s %8s %9s %4s\n", "side",
              "rate/s", "pub/s", "recv/s", "received", "lost", "disor", "cpu us", "vcsw", "ivcsw",
              "rw sys", "p50 us", "p99 us", "max us", "thr");
}

void Print(const Row& r) {
  if (!r.ok) {
    std::printf("%-5s %7.0f   (the receiver did not run; see its error above)\n", r.side.c_str(),
                r.rate);
    return;
  }
  std::printf(
      "%-5s %7.0f %8.0f %8.0f %9zu %7zu %5zu %8.1f %7.2f %7.2f %7.2f %8.0f %8.0f %9.0f %4d\n",
      r.side.c_str(), r.rate, r.achieved, r.seconds > 0 ? r.received / r.seconds : 0.0,
      r.received, r.sent - r.received, r.disordered,
              r.cpuUs, r.voluntary, r.involuntary, r.syscalls, r.p50, r.p99, r.max, r.threads);
  std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = 50'000;
  std::vector<double> rates = {5'000, 10'000, 20'000, 30'000, 40'000};
  std::vector<std::string> sides = {"kit", "bare"};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--messages") {
      n = std::strtoul(value.c_str(), nullptr, 10);
    } else if (flag == "--rates") {
      rates.clear();
      for (const std::string& r : Split(value)) rates.push_back(std::strtod(r.c_str(), nullptr));
    } else if (flag == "--sides") {
      sides = Split(value);
    } else {
      std::fprintf(stderr,
                   "usage: stream_bench [--messages N] [--rates R1,R2] "
                   "[--sides kit,bare,py,pypure]\n");
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0) return 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string dir = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1);
  const std::string wss =
      "wss://" + Env("QUILLON_API_HOST_UAT") + "/api/dispatcher/v1/098/mqtt";

  std::printf(
      "stream_bench: %zu BidOfferV1 messages of %zu bytes per rate on %s, QoS 0, through the "
      "wss gateway; one receiver process at a time\n",
      n, Messages().Encode(0, StampUs()).size(), kTopic);
  std::printf(
      "per message: receiver CPU (user+sys, all threads), voluntary and involuntary context "
      "switches, read+write system calls; latency from publishing to the callback\n");
  PrintHeader();
  std::map<std::string, std::vector<Row>> rows;
  for (const std::string& side : sides) {
    for (double rate : rates) {
      std::vector<std::string> args;
      if (side == "kit") {
        args = {dir + "stream_bench_kit", std::to_string(n)};
      } else if (side == "bare") {
        const std::string token = "stream-bench-" + std::to_string(MonotonicNs());
        Control("/control/stream-token", "{\"token\":\"" + token + "\"}");
        args = {dir + "stream_bench_bare", std::to_string(n), wss, token};
      } else if (side == "py" || side == "pypure") {
        // Started by stream_bench.sh, which names the interpreter and the script.
        const std::string python = Env("STREAM_BENCH_PYTHON");
        const std::string script = Env("STREAM_BENCH_PYTHON_SCRIPT");
        if (side == "py") {
          args = {python, script, "module", std::to_string(n)};
        } else {
          const std::string token = "stream-bench-" + std::to_string(MonotonicNs());
          Control("/control/stream-token", "{\"token\":\"" + token + "\"}");
          args = {python, script, "pure", std::to_string(n), token};
        }
      } else {
        std::fprintf(stderr, "stream_bench: unknown side %s\n", side.c_str());
        return 2;
      }
      rows[side].push_back(RunOne(side, args, n, rate));
      Print(rows[side].back());
      usleep(500'000);
    }
  }

  for (auto [kit, bare] : {std::pair{"kit", "bare"}, std::pair{"py", "pypure"}}) {
    if (!rows.count(kit) || !rows.count(bare)) continue;
    std::printf("\n%-4s / %-6s %7s %9s %9s %9s %9s\n", kit, bare, "rate/s", "cpu", "vcsw", "p50",
                "p99");
    for (size_t i = 0; i < rates.size(); ++i) {
      const Row& k = rows[kit][i];
      const Row& b = rows[bare][i];
      if (!k.ok || !b.ok) continue;
      auto ratio = [](double a, double c) { return c > 0 ? a / c : 0.0; };
      std::printf("              %7.0f %8.2fx %8.2fx %8.2fx %8.2fx\n", rates[i],
                  ratio(k.cpuUs, b.cpuUs), ratio(k.voluntary, b.voluntary), ratio(k.p50, b.p50),
                  ratio(k.p99, b.p99));
    }
  }
  // Keeping pace: every message arrived, and the last one no later than 5% of the run after the
  // publisher's end (a receiver that falls behind still loses nothing while the gateway buffers).
  for (const auto& [side, list] : rows) {
    double lossless = 0, paced = 0;
    for (const Row& r : list) {
      if (!r.ok || r.received != r.sent) continue;
      lossless = std::max(lossless, r.rate);
      if (r.received / r.seconds >= 0.95 * r.rate) paced = std::max(paced, r.rate);
    }
    std::printf(
        "%-6s highest rate of the ladder without loss: %.0f msg/s; keeping pace: %.0f msg/s\n",
        side.c_str(), lossless, paced);
  }
  return 0;
}
