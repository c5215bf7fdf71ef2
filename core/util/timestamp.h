// Time stamps that the broker's requests carry.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillon::util {

// Whole milliseconds since the Unix epoch (nanoseconds divided by 1,000,000, remainder dropped):
// the number that a login record carries and that its signature covers.
int64_t MakeMillisecondTimestamp(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace quillon::util
