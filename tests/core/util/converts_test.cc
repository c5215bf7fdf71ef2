/*
 * Pins how caller text is percent-encoded into a single path segment and which identifier counts
 * as the sandbox.
 */
#include "core/util/converts.h"

#include <gtest/gtest.h>

namespace quillon::util {
namespace {

// Escaping works byte by byte, so a three-byte UTF-8 character gives three escapes. "." and ".."
// are escaped because URL handling would resolve them as path steps.
TEST(PathSegmentTest, EveryCallerTextStaysOneSegment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ACC-01_a.b~", "ACC-01_a.b~"},
      {"a/b", "a%2Fb"},
      {"a?b=c#d", "a%3Fb%3Dc%23d"},
      {"a b+c%", "a%20b%2Bc%25"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"", ""},
      {"\xE0\xB8\x81", "%E0%B8%81"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapePathSegment(c.in), c.out);
  }
}

TEST(PathSegmentTest, OnlyTheExactSandboxIdentifier) {
  EXPECT_TRUE(IsSandbox("098"));
  for (const char* other : {"098 ", " 098", "98", "SANDBOX", "sandbox", ""}) EXPECT_FALSE(IsSandbox(other));
}

}  // namespace
}  // namespace quillon::util
