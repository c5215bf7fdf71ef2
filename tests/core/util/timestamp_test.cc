/*
 * Checks that a time point becomes whole milliseconds since the Unix epoch, cut and not rounded,
 * and that the call without an argument takes the current time.
 */
#include "core/util/timestamp.h"

#include <gtest/gtest.h>

namespace quillon::util {
namespace {

using namespace std::chrono;

TEST(MakeMillisecondTimestamp, DropsTheRemainder) {
  struct Case {
    nanoseconds sinceEpoch;
    int64_t want;
  } cases[] = {{nanoseconds(0), 0},
               {nanoseconds(999'999), 0},
               {nanoseconds(1'000'000), 1},
               {nanoseconds(1'700'000'000'123'999'999), 1'700'000'000'123}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sinceEpoch.count());
    EXPECT_EQ(MakeMillisecondTimestamp(system_clock::time_point(
                  duration_cast<system_clock::duration>(c.sinceEpoch))),
              c.want);
  }
}

TEST(MakeMillisecondTimestamp, NowIsNow) {
  // Reading the clock before and after brackets the stamp, so no tolerance is needed; equal values
  // pass, as all three may fall in one millisecond.
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t stamp = MakeMillisecondTimestamp();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

}  // namespace
}  // namespace quillon::util
