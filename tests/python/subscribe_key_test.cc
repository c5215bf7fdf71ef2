/*
 * Checks that SubscribeKeyAt reduces a clock reading modulo seven hours and writes its hours,
 * minutes, seconds, milliseconds, microseconds and nanoseconds as unpadded decimals, one after
 * another.
 */
#include "python/subscribe_key.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillon::python {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(SubscribeKeyTest, DigitsOfTheReadingWithinSevenHours) {
  // The last case shows the wrap: 10 h less one cycle leaves 3 h, hence "3" and then five times
  // "10".
  constexpr nanoseconds kCycle = 7h;
  const struct {
    nanoseconds reading;
    const char* key;
  } cases[] = {
      {1h + 2min + 3s + 4ms + 5us + 6ns, "123456"},
      {kCycle * 250'000 + 1h + 2min + 3s + 4ms + 5us + 6ns, "123456"},
      {kCycle * 3, "000000"},
      {kCycle - 1ns, "65959999999999"},
      {10h + 10min + 10s + 10ms + 10us + 10ns, "31010101010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading.count());
    EXPECT_EQ(SubscribeKeyAt(c.reading), c.key);
  }
}

TEST(SubscribeKeyTest, LengthStaysWithinSixToFourteenDigits) {
  for (nanoseconds t = 0ns; t < 7h; t += 997'531'247'113ns) {
    const std::string key = SubscribeKeyAt(t);
    EXPECT_GE(key.size(), 6u);
    // The longest key has fields 6, 59, 59, 999, 999 and 999: 1+2+2+3+3+3 = 14 digits.
    EXPECT_LE(key.size(), 14u);
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace quillon::python
