// Counting this process's threads, for tests that check that threads do not grow with use.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

namespace quillon::testing {

// The threads of this process now, as the kernel lists them.
inline size_t ThreadCount() {
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), &::closedir);
  size_t n = 0;
  if (!tasks) return n;
  while (const dirent* entry = ::readdir(tasks.get())) {
    if (entry->d_name[0] != '.') ++n;
  }
  return n;
}

// A thread that was told to end is gone a moment later, not at once: waits, bounded, until the
// process has at most `limit` threads, and gives the count then.
inline size_t ThreadCountOnceAtMost(size_t limit) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t n = ThreadCount();
  while (n > limit && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    n = ThreadCount();
  }
  return n;
}

}  // namespace quillon::testing
