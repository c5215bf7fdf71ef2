/*
 * Checks compareVersion with a table that covers padding, signs, unreadable segments and the
 * limits of 64-bit numbers.
 */
#include "access/service/external.h"

#include <gtest/gtest.h>

namespace quillon::service {
namespace {

TEST(CompareVersion, Table) {
  // Segments compare as numbers, so 1.10 is newer than 1.9, and missing ones count as 0. In "1.2x"
  // the whole second segment counts as 0, not as 2, which makes it equal to "1.0".
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.2.0", "1.2", 0},
      {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},
      {"1.a", "1.0", 0},
      {"0.4.0", "0.3.9", 1},
      {"0.3.9", "0.4.0", -1},
      {"", "0", 0},
      {"", "0.0.0", 0},
      {"", "0.0.1", -1},
      {"0.4.1", "0.4.0", 1},
      {"1..2", "1.0.2", 0},
      {"+1", "1", 0},
      {"-1", "0", -1},
      {"1.-2", "1.0", -1},
      {"1. 2", "1.0", 0},             // not a number: 0
      {"1.2x", "1.0", 0},
      {"1.+-2", "1.0", 0},
      {"99999999999999999999", "0", 0},  // out of range: 0
      {"9223372036854775807", "9223372036854775806", 1},
      {"-9223372036854775808", "-9223372036854775807", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareVersion(c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace quillon::service
