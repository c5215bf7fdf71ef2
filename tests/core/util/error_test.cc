/*
 * Checks that the message table holds a single entry and that lookup is exact: another case, a
 * trailing space or an unknown code gives an empty text, not an error.
 */
#include "core/util/error.h"

#include <gtest/gtest.h>

namespace quillon::util {
namespace {

TEST(MapCodeToErrorMessage, OneEntryTable) {
  EXPECT_EQ(MessageError().size(), 1u);
  EXPECT_EQ(MapCodeToErrorMessage("OA-900400"),
            "Cannot login because timezone on your pc is different from quillon server. Please "
            "setup new timezone to local.");
  for (const char* code : {"", "oa-900400", "OA-900400 ", "OA-900401"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(MapCodeToErrorMessage(code), "");
  }
}

}  // namespace
}  // namespace quillon::util
