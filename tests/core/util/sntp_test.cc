#include "core/util/sntp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "testing/time_server.h"

namespace quillon::util {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using quillon::testing::ClosedUDPPort;
using quillon::testing::SilentUDPPort;

using Packet = std::array<uint8_t, 48>;

// Big-endian, the byte order of NTP fields: each step moves the earlier bytes up by eight bits, so
// six zeros followed by 01 02 give 258.
uint64_t ReadBE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void WriteBE64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The seconds of the NTP era fill the upper 32 bits and the fraction, in units of 2^-32 s, the
// lower 32. Half a second is therefore 1 << 31.
constexpr uint64_t NTP(uint64_t seconds, uint64_t fraction = 0) { return seconds << 32 | fraction; }

// 2030-01-02 03:04:05.5 UTC, as NTP time and as the client must report it.
constexpr uint64_t kServerNTP = NTP(1893553445ull + 2208988800ull, 1ull << 31);
const system_clock::time_point kServerTime =
    sys_days{2030y / January / 2} + 3h + 4min + 5s + 500ms;

// Answers the one request it receives with the datagrams a test scripted, each made from a valid
// server answer to that request and then changed by the script.
class ScriptedPeer {
 public:
  using Change = std::function<std::vector<uint8_t>(Packet)>;

  explicit ScriptedPeer(std::vector<Change> script) : script_(std::move(script)) {
    timeval bound{5, 0};  // the thread ends even when no request comes
    ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    // Started last, once the socket has its time limit and the other members exist, because Serve
    // uses them at once.
    thread_ = std::thread([this] { Serve(); });
  }
  // Destroying a std::thread that is still joinable ends the program, and Serve uses the members
  // until it returns.
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(socket_.port()); }
  // The request that the peer received, once it has sent all it was told to.
  Packet request() {
    // The join also orders the thread's write to request_ before this read. The destructor then
    // finds nothing left to join.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Serve() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ssize_t n = ::recvfrom(socket_.fd(), request_.data(), request_.size(), 0,
                           reinterpret_cast<sockaddr*>(&peer), &len);
    // A time-out gives -1 and a short request its own length. Either way nothing is sent.
    if (n != static_cast<ssize_t>(request_.size())) return;
    Packet valid{};
    // Leap indicator 0, version 4 and mode 4 (server) pack into the value 36.
    valid[0] = (0 << 6) | (4 << 3) | 4;
    valid[1] = 2;
    std::memcpy(valid.data() + 12, "GOOD", 4);
    // The originate field (bytes 24 to 31) repeats the request's transmit field (bytes 40 to 47),
    // which is how a client knows the answer to its own request.
    WriteBE64(valid.data() + 24, ReadBE64(request_.data() + 40));
    WriteBE64(valid.data() + 32, kServerNTP);
    WriteBE64(valid.data() + 40, kServerNTP);
    for (const Change& change : script_) {
      // The packet is passed by value, so each change starts from the valid answer and not from
      // the previous change's result.
      const std::vector<uint8_t> out = change(valid);
      ::sendto(socket_.fd(), out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
    }
  }

  SilentUDPPort socket_;
  std::vector<Change> script_;
  // Stays all zero when no request comes, and the test's check of byte 0 then fails.
  Packet request_{};
  std::thread thread_;
};

std::vector<uint8_t> Bytes(const Packet& p) { return {p.begin(), p.end()}; }

ScriptedPeer::Change Valid() {
  return [](Packet p) { return Bytes(p); };
}
ScriptedPeer::Change Set(size_t at, uint8_t value) {
  return [=](Packet p) {
    p[at] = value;
    return Bytes(p);
  };
}
// Stratum 0 marks the kiss, and its code replaces the reference id in bytes 12 to 15. The
// parameter is really a pointer and the lambda keeps only that, so the characters must outlive the
// peer's thread, as a string literal does.
ScriptedPeer::Change KissOfDeath(const char code[4]) {
  return [=](Packet p) {
    p[1] = 0;
    std::memcpy(p.data() + 12, code, 4);
    return Bytes(p);
  };
}
ScriptedPeer::Change ZeroTransmit() {
  return [](Packet p) {
    WriteBE64(p.data() + 40, 0);
    return Bytes(p);
  };
}
ScriptedPeer::Change WrongOriginate() {
  return [](Packet p) {
    // Byte 31 is the last of the originate field, so the value differs from the request's by one
    // bit.
    p[31] ^= 1;
    return Bytes(p);
  };
}
ScriptedPeer::Change Truncated() {
  return [](Packet p) { return std::vector<uint8_t>(p.begin(), p.begin() + 47); };
}

struct AnswerCase {
  const char* name;
  std::vector<ScriptedPeer::Change> script;
  const char* wantError;  // nullptr: the server's transmit time comes back
};

TEST(SNTPTest, ChecksTheAnswerToItsOwnRequest) {
  // A short or stray datagram does not end the query: the client waits on, for a valid answer or
  // the time-out. A matching answer with a bad mode, leap indicator, stratum or transmit time ends
  // it with an error of its own.
  const std::vector<AnswerCase> cases = {
      {"valid answer", {Valid()}, nullptr},
      {"leap second announced", {Set(0, (1 << 6) | (4 << 3) | 4)}, nullptr},
      {"version 3 server", {Set(0, (3 << 3) | 4)}, nullptr},
      {"stratum 15", {Set(1, 15)}, nullptr},
      {"stray datagram, then the answer", {WrongOriginate(), Valid()}, nullptr},
      {"short datagram, then the answer", {Truncated(), Valid()}, nullptr},
      {"client mode", {Set(0, (4 << 3) | 3)}, "answer in mode 3"},
      {"broadcast mode", {Set(0, (4 << 3) | 5)}, "answer in mode 5"},
      {"unsynchronised server", {Set(0, (3 << 6) | (4 << 3) | 4)}, "server clock not synchronised"},
      {"kiss-o'-death", {KissOfDeath("RATE")}, "kiss-o'-death RATE"},
      {"stratum 16", {Set(1, 16)}, "stratum 16"},
      {"transmit time zero", {ZeroTransmit()}, "transmit time zero"},
      {"only a stray datagram", {WrongOriginate()}, "no answer within 300 ms"},
      {"only a short datagram", {Truncated()}, "no answer within 300 ms"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.script);
    auto [time, err] = QueryServerTime(peer.server(), 300ms);
    if (c.wantError == nullptr) {
      ASSERT_FALSE(err) << *err;
      EXPECT_EQ(time, kServerTime);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(*err, "sntp " + peer.server() + ": " + c.wantError);
    }
    const Packet request = peer.request();
    EXPECT_EQ(request[0], (0 << 6) | (4 << 3) | 3) << "LI 0, version 4, client mode";
    EXPECT_NE(ReadBE64(request.data() + 40), 0u) << "transmit timestamp is the match key";
  }
}

TEST(SNTPTest, EveryWaitIsBoundedByTheTimeOut) {
  SilentUDPPort silent;
  const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
  const auto start = steady_clock::now();
  auto [time, err] = QueryServerTime(quiet, 200ms);
  const auto took = steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "sntp " + quiet + ": no answer within 200 ms");
  // The lower bound proves that the client really waited; the upper one is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);

  // Nobody on the port: the kernel's "port unreachable" ends the wait at once.
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedUDPPort());
  std::tie(time, err) = QueryServerTime(closed, 5s);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "sntp " + closed + ": receive: Connection refused");
}

TEST(SNTPTest, RefusesUnusableServerSettings) {
  struct Case {
    const char* server;
    const char* wantError;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:", "sntp 127.0.0.1:: empty port"},
      {"127.0.0.1:0", "sntp 127.0.0.1:0: invalid port \"0\""},
      {"127.0.0.1:65536", "sntp 127.0.0.1:65536: invalid port \"65536\""},
      {"127.0.0.1:12a", "sntp 127.0.0.1:12a: invalid port \"12a\""},
      {":123", "sntp :123: empty host"},
      {"", "sntp : empty host"},
      {"[::1", "sntp [::1: unclosed '['"},
      {"[::1]123", "sntp [::1]123: junk after ']'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    auto [time, err] = QueryServerTime(c.server, 1s);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, c.wantError);
  }
  auto [time, err] = QueryServerTime("no-such-host.invalid", 2s);
  // Only the start is compared, since the resolver's own text differs between systems.
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("sntp no-such-host.invalid: ", 0), 0u) << *err;
}

TEST(SNTPTest, ReadsTimestampsOfBothEras) {
  struct Case {
    const char* name;
    uint64_t ntp;
    system_clock::time_point want;
  };
  // The seconds wrap in 2036, so values with the top bit set are expected in era 0 and the small
  // ones in era 1. 0x40000000 is a quarter of 2^32, hence 250 ms. The largest fraction is about
  // 999999999.77 ns and must be cut, as rounding would reach the next second.
  const std::vector<Case> cases = {
      {"Unix epoch", NTP(2208988800u), system_clock::time_point{}},
      {"fraction to nanoseconds", NTP(2208988800u, 0x40000000u), system_clock::time_point{250ms}},
      {"largest fraction", NTP(2208988800u, 0xFFFFFFFFu),
       system_clock::time_point{999'999'999ns}},
      {"2030", kServerNTP, kServerTime},
      {"last second of era 0", NTP(0xFFFFFFFFu), sys_days{2036y / February / 7} + 6h + 28min + 15s},
      {"first second of era 1", NTP(0), sys_days{2036y / February / 7} + 6h + 28min + 16s},
      {"era 1, 2040", NTP(0x0754FD00u), sys_days{2040y / January / 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromNTPTimestamp(c.ntp), c.want);
  }
}

}  // namespace
}  // namespace quillon::util
