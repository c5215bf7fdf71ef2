/*
 * Converts a time point to whole epoch milliseconds; 1,999,999 ns gives 1.
 */
#include "core/util/timestamp.h"

namespace quillon::util {

int64_t MakeMillisecondTimestamp(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  return ns.count() / 1'000'000;
}

}  // namespace quillon::util
