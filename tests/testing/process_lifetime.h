// Objects that detached threads (event threads, refresher threads) may still use after a test
// ends: allocated once, kept reachable until the process ends, never destroyed.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace quillon::testing {

template <class T, class... Args>
T& ProcessLifetime(Args&&... args) {
  static auto* mu = new std::mutex;
  static auto* kept = new std::vector<const void*>;
  T* object = new T(std::forward<Args>(args)...);
  std::lock_guard lock(*mu);
  kept->push_back(object);
  return *object;
}

}  // namespace quillon::testing
