/*
 * Asks one time server for its clock over UDP, under a single deadline. QueryServerTime fixes that
 * deadline first, then splits the server text, resolves the host, connects a datagram socket to
 * the first address found and sends a request whose transmit field holds a random nonce. It then
 * waits in a poll and receive loop until a datagram brings the nonce back in its originate field;
 * Refusal checks that datagram and FromNTPTimestamp converts its transmit time. The state shared
 * between threads is the Lookup record inside Resolve, guarded by its own mutex.
 */
#include "core/util/sntp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace quillon::util {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

constexpr size_t kPacketSize = 48;
constexpr uint8_t kVersion = 4;
constexpr uint8_t kModeClient = 3;
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kLeapUnsynchronised = 3;
// Byte offsets into the packet. The server copies the request's transmit field into the originate
// field of its answer, which is what ties the two together.
constexpr size_t kOriginateAt = 24;
constexpr size_t kTransmitAt = 40;
// 1900-01-01 (NTP era 0) to 1970-01-01.
constexpr int64_t kNTPToUnixSeconds = 2'208'988'800;

// unique_ptr manages a pointer, so the descriptor lives in a heap int. It must be closed before
// the int is deleted, because the close reads it.
struct FdCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
using FdPtr = std::unique_ptr<int, FdCloser>;

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { ::freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The one place that turns the platform's socket and resolver failures into texts.
Err SystemError(const std::string& server, const char* op, int err) {
  return Fail("sntp " + server + ": " + op + ": " + std::strerror(err));
}

// EAI_SYSTEM means the real cause is in errno. `err` is the value saved on the lookup thread,
// since errno is per thread and the caller's own would be unrelated.
Err LookupError(const std::string& server, int rc, int err) {
  if (rc == EAI_SYSTEM) return SystemError(server, "lookup", err);
  return Fail("sntp " + server + ": lookup: " +
              (rc == EAI_NONAME ? std::string("no such host") : std::string(::gai_strerror(rc))));
}

struct Endpoint {
  std::string host;
  std::string port;
};

// A single colon separates host and port; with several, the whole text is an IPv6 host, so a port
// after such an address needs brackets. "::1" gives host "::1" and port 123, while "host:" is an
// error and does not fall back to the default.
Result<Endpoint> SplitServer(const std::string& server) {
  Endpoint e;
  std::string portText;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close == std::string::npos) return {{}, Fail("sntp " + server + ": unclosed '['")};
    // For "[::1]:123" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and the port text starts at index 6.
    e.host = server.substr(1, close - 1);
    if (close + 1 < server.size()) {
      if (server[close + 1] != ':') return {{}, Fail("sntp " + server + ": junk after ']'")};
      portText = server.substr(close + 2);
      if (portText.empty()) return {{}, Fail("sntp " + server + ": empty port")};
    }
  } else if (const size_t colon = server.find(':');
             colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    e.host = server.substr(0, colon);
    portText = server.substr(colon + 1);
    if (portText.empty()) return {{}, Fail("sntp " + server + ": empty port")};
  } else {
    e.host = server;  // a bare IPv6 address has several colons and no port
  }
  if (e.host.empty()) return {{}, Fail("sntp " + server + ": empty host")};
  if (portText.empty()) {
    e.port = std::to_string(kSNTPPort);
    return {e, std::nullopt};
  }
  unsigned port = 0;
  // from_chars skips no white space and accepts no sign. Comparing `end` rejects trailing
  // characters, as in "123x", and `ec` reports numbers too large for unsigned.
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    return {{}, Fail("sntp " + server + ": invalid port \"" + portText + "\"")};
  }
  e.port = std::to_string(port);
  return {e, std::nullopt};
}

// getaddrinfo cannot be bounded, so it runs on a thread of its own; when the deadline passes
// first, that thread is left to finish and free the answer itself.
Result<AddrInfoPtr> Resolve(const std::string& server, const Endpoint& e,
                            steady_clock::time_point deadline) {
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int rc = 0;
    int error = 0;
    addrinfo* answer = nullptr;
  };
  // Caller and thread each hold a reference, so the record outlives whichever finishes first. The
  // endpoint is copied into the thread for the same reason.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, e] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* answer = nullptr;
    const int rc = ::getaddrinfo(e.host.c_str(), e.port.c_str(), &hints, &answer);
    // Saved at once, before locking the mutex or any other call can change errno.
    const int error = errno;
    std::lock_guard lock(lookup->mutex);
    // Both flags change under the mutex, so exactly one side owns the answer: the thread frees it
    // if the caller has given up, otherwise the caller takes it.
    if (lookup->abandoned) {
      if (rc == 0) ::freeaddrinfo(answer);
      return;
    }
    lookup->rc = rc;
    lookup->error = error;
    lookup->answer = rc == 0 ? answer : nullptr;
    lookup->finished = true;
    lookup->done.notify_one();
  }).detach();

  std::unique_lock lock(lookup->mutex);
  // The predicate covers spurious wake-ups and a lookup that finished before the wait began. It is
  // also tested once more at the deadline, so an answer that is just in time is still used.
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
    lookup->abandoned = true;
    return {nullptr, Fail("sntp " + server + ": name lookup timed out")};
  }
  if (lookup->rc != 0) {
    return {nullptr, LookupError(server, lookup->rc, lookup->error)};
  }
  return {AddrInfoPtr(lookup->answer), std::nullopt};
}

// Shifting byte by byte gives network order whatever the byte order of the host.
uint64_t ReadBE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void WriteBE64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// A random originate value instead of the local clock: it matches answer to request just as
// well and tells the server nothing about this machine's time.
uint64_t Nonce() {
  // Zero is drawn again because an answer with an empty originate field would match it.
  std::random_device rd;
  uint64_t v = 0;
  while (v == 0) v = (static_cast<uint64_t>(rd()) << 32) | rd();
  return v;
}

// Why an answer to our request is unusable, or nothing.
std::optional<std::string> Refusal(const uint8_t* a) {
  // The first byte packs leap indicator (2 bits), version (3) and mode (3): 0x24 is leap 0,
  // version 4, mode 4. The version is not checked.
  const unsigned leap = a[0] >> 6;
  const unsigned mode = a[0] & 7;
  const unsigned stratum = a[1];
  if (mode != kModeServer) return "answer in mode " + std::to_string(mode);
  if (leap == kLeapUnsynchronised) return std::string("server clock not synchronised");
  if (stratum == 0) {
    // A kiss-o'-death carries its code, four ASCII letters, as reference identifier.
    std::string code;
    // Bytes outside printable ASCII become '?', so the error text stays printable whatever the
    // server sent.
    for (int i = 12; i < 16; ++i) code += (a[i] >= 0x20 && a[i] < 0x7f) ? char(a[i]) : '?';
    return "kiss-o'-death " + code;
  }
  if (stratum > 15) return "stratum " + std::to_string(stratum);
  if (ReadBE64(a + kTransmitAt) == 0) return std::string("transmit time zero");
  return std::nullopt;
}

}  // namespace

system_clock::time_point FromNTPTimestamp(uint64_t timestamp) {
  const uint64_t seconds = timestamp >> 32;
  const uint64_t fraction = timestamp & 0xFFFF'FFFFu;
  int64_t unixSeconds = static_cast<int64_t>(seconds) - kNTPToUnixSeconds;
  // With the top bit set, 2,208,988,800 gives Unix second 0. With it clear, 2^32 is added: 0
  // becomes 2,085,978,496, in February 2036. The covered span therefore runs from 1968 into 2104.
  if ((seconds & 0x8000'0000u) == 0) unixSeconds += int64_t{1} << 32;
  // The fraction counts units of 2^-32 s, so 0x80000000 gives 500,000,000 ns. The product stays
  // below 2^62 and cannot overflow.
  const auto nanos = static_cast<int64_t>((fraction * 1'000'000'000u) >> 32);
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(unixSeconds) + std::chrono::nanoseconds(nanos)));
}

Result<system_clock::time_point> QueryServerTime(const std::string& server, milliseconds timeout) {
  // Measured on the steady clock, so setting the system clock meanwhile neither shortens nor
  // extends the wait.
  const auto deadline = steady_clock::now() + timeout;
  auto [endpoint, splitErr] = SplitServer(server);
  if (splitErr) return {{}, splitErr};
  auto [addresses, lookupErr] = Resolve(server, endpoint, deadline);
  if (lookupErr) return {{}, lookupErr};

  const addrinfo* ai = addresses.get();
  const int raw = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (raw < 0) return {{}, SystemError(server, "socket", errno)};
  FdPtr fd(new int(raw));
  // Connected, so that the kernel drops datagrams from anyone else and reports an ICMP
  // "port unreachable" as a refused connection instead of letting us wait out the time-out.
  if (::connect(*fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    return {{}, SystemError(server, "connect", errno)};
  }

  std::array<uint8_t, kPacketSize> request{};
  request[0] = (kVersion << 3) | kModeClient;
  const uint64_t nonce = Nonce();
  WriteBE64(request.data() + kTransmitAt, nonce);
  if (::send(*fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    return {{}, SystemError(server, "send", errno)};
  }

  // Larger than the 48 bytes needed, so a longer answer is accepted too; only its first 48 bytes
  // are looked at.
  std::array<uint8_t, 512> answer{};
  for (;;) {
    // Rounded up, so that 0.4 ms left polls for 1 ms. Rounding down would give 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      return {{}, Fail("sntp " + server + ": no answer within " +
                       std::to_string(timeout.count()) + " ms")};
    }
    pollfd p{*fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {{}, SystemError(server, "poll", errno)};
    }
    // Back to the top, where the deadline check produces the time-out error.
    if (ready == 0) continue;
    const ssize_t n = ::recv(*fd, answer.data(), answer.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {{}, SystemError(server, "receive", errno)};
    }
    // Stray or stale datagrams are not this request's answer: keep waiting for it.
    if (static_cast<size_t>(n) < kPacketSize) continue;
    // This must come before Refusal, so that a datagram without our nonce cannot end the query
    // with an error.
    if (ReadBE64(answer.data() + kOriginateAt) != nonce) continue;
    if (auto why = Refusal(answer.data())) {
      return {{}, Fail("sntp " + server + ": " + *why)};
    }
    // The transmit time is returned as it stands, without correction for the network delay.
    return {FromNTPTimestamp(ReadBE64(answer.data() + kTransmitAt)), std::nullopt};
  }
}

}  // namespace quillon::util
