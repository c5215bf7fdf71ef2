// Subscribe keys: the clock's reading within a 7-hour cycle as the decimal digits of its hours,
// minutes, seconds, milliseconds, microseconds and nanoseconds, each without leading zeros.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillon::python {

inline std::string SubscribeKeyAt(std::chrono::nanoseconds sinceEpoch) {
  constexpr int64_t kCycle = std::chrono::nanoseconds(std::chrono::hours(7)).count();
  int64_t rest = sinceEpoch.count() % kCycle;
  if (rest < 0) rest += kCycle;
  // Divisors from the largest unit down to the nanosecond.
  constexpr int64_t kUnits[] = {3'600'000'000'000, 60'000'000'000, 1'000'000'000, 1'000'000,
                                1'000, 1};
  std::string key;
  for (int64_t unit : kUnits) {
    key += std::to_string(rest / unit);
    rest %= unit;
  }
  return key;
}

}  // namespace quillon::python
