// What the two receivers of bench/stream_bench.cc share: the message's marks, the receipts of
// one run, and the talk with the driver.
//
// The driver starts a receiver as a process of its own, so that getrusage(RUSAGE_SELF) and
// /proc/self/io count the receiver alone, all its threads included. Talk: the driver sends
// probe messages until the receiver writes "R" on fd 3 (its subscription is live); then "G" on
// standard input, answered by "S" once the start figures are taken; "E" when the last message is
// published. The receiver writes its figures as one line on fd 3 and ends.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace streambench {

inline constexpr char kSymbol[] = "BENCH";
inline constexpr char kTopic[] = "proto/topic/bidofferv1/BENCH";
inline constexpr size_t kMessageBytes = 196;
// bid_volume1 carries the sequence number, ask_volume1 the low 32 bits of the publisher's
// CLOCK_MONOTONIC in µs (latencies up to 71 minutes), each plus kWidth so that every message has
// the same length. A C record's int keeps the low 32 bits: the marks themselves.
inline constexpr int64_t kWidth = int64_t{1} << 40;
inline constexpr uint32_t kProbe = 0x7fffffff;
inline constexpr int kResultFd = 3;

inline int64_t MonotonicNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

inline uint32_t StampUs() { return static_cast<uint32_t>(MonotonicNs() / 1000); }

struct Usage {
  double cpuS = 0;
  long voluntary = 0, involuntary = 0;
  long long syscalls = 0;  // read and write system calls (/proc/self/io: syscr + syscw)

  static Usage Now() {
    Usage u;
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    u.cpuS = r.ru_utime.tv_sec + r.ru_stime.tv_sec +
             (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    u.voluntary = r.ru_nvcsw;
    u.involuntary = r.ru_nivcsw;
    if (FILE* f = std::fopen("/proc/self/io", "r")) {
      char key[32];
      long long value;
      while (std::fscanf(f, "%31s %lld", key, &value) == 2) {
        if (std::strcmp(key, "syscr:") == 0 || std::strcmp(key, "syscw:") == 0) u.syscalls += value;
      }
      std::fclose(f);
    }
    return u;
  }
};

inline int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Receipts of one run. OnMessage runs on one receiving thread at a time (Paho's callback thread,
// or the kit's delivery under its callback lock); the main thread only reads the count.
class Receipts {
 public:
  explicit Receipts(size_t n) : latencyUs_(n) {}

  void OnMessage(uint32_t sequence, uint32_t sentUs) {
    const uint32_t now = StampUs();
    if (sequence == kProbe) {
      probed_.store(true, std::memory_order_relaxed);
      return;
    }
    if (!started_.load(std::memory_order_acquire)) return;
    size_t i = count_.load(std::memory_order_relaxed);
    if (i < latencyUs_.size()) latencyUs_[i] = now - sentUs;  // modulo 2^32
    if (i > 0 && sequence <= last_) disordered_.fetch_add(1, std::memory_order_relaxed);
    last_ = sequence;
    count_.store(i + 1, std::memory_order_release);
  }

  // The receiver's main thread, once the subscription is made: the whole run with the driver.
  // Returns the process's exit status.
  int Run() {
    for (int64_t end = MonotonicNs() + 120'000'000'000; !probed_.load(); usleep(1000)) {
      if (MonotonicNs() > end) {
        std::fprintf(stderr, "stream_bench: no probe arrived\n");
        return 1;
      }
    }
    if (!Say("R") || !Await('G')) return 1;
    const Usage start = Usage::Now();
    started_.store(true, std::memory_order_release);
    if (!Say("S")) return 1;
    const int64_t began = MonotonicNs();

    // Figures of the last tick at which messages were still arriving: the idle wait for lost
    // messages stays out of them.
    Usage last = start;
    int64_t lastAt = began;
    size_t seen = 0;
    bool ended = false;
    const size_t n = latencyUs_.size();
    for (;;) {
      pollfd in{0, POLLIN, 0};
      if (!ended && poll(&in, 1, 100) > 0) {
        char c = 0;
        if (read(0, &c, 1) != 1 || c == 'E') ended = true;
      } else if (ended) {
        usleep(100'000);
      }
      const size_t got = count_.load(std::memory_order_acquire);
      if (got != seen) {
        seen = got;
        last = Usage::Now();
        lastAt = MonotonicNs();
      }
      if (got >= n) break;
      if (ended && MonotonicNs() - lastAt > 2'000'000'000) break;
    }

    std::vector<uint32_t> l(latencyUs_.begin(), latencyUs_.begin() + std::min(seen, n));
    std::sort(l.begin(), l.end());
    auto at = [&](double q) {
      if (l.empty()) return 0.0;
      return static_cast<double>(l[std::min(l.size() - 1, static_cast<size_t>(l.size() * q))]);
    };
    const double per = seen ? 1.0 / seen : 0;
    char line[256];
    const int len = std::snprintf(
        line, sizeof line, "%zu %zu %.2f %.3f %.3f %.3f %.1f %.1f %.1f %d %.3f\n", seen,
        disordered_.load(), (last.cpuS - start.cpuS) * 1e6 * per,
        (last.voluntary - start.voluntary) * per,
        (last.involuntary - start.involuntary) * per, (last.syscalls - start.syscalls) * per,
        at(0.5), at(0.99), at(1.0), Threads(), (lastAt - began) / 1e9);
    return write(kResultFd, line, len) == len ? 0 : 1;
  }

 private:
  static bool Say(const char* what) {
    return write(kResultFd, what, std::strlen(what)) == static_cast<ssize_t>(std::strlen(what));
  }
  static bool Await(char what) {
    char c = 0;
    while (read(0, &c, 1) == 1) {
      if (c == what) return true;
    }
    return false;
  }

  std::vector<uint32_t> latencyUs_;
  std::atomic<size_t> count_{0};
  std::atomic<bool> probed_{false}, started_{false};
  uint32_t last_ = 0;
  std::atomic<size_t> disordered_{0};
};

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    std::fprintf(stderr, "stream_bench: %s is not set (load the sandbox's env file)\n", name);
    std::exit(2);
  }
  return v;
}

}  // namespace streambench
