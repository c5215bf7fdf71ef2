/*
 * Checks the exact user agent text: platform and version are joined to fixed parts without a
 * separator before the platform, and empty values still leave the slash.
 */
#include "core/util/user_agent.h"

#include <gtest/gtest.h>

namespace quillon::util {
namespace {

TEST(SetUserAgentHeaderHTTP, ProductThenKit) {
  struct Case {
    const char* platform;
    const char* version;
    const char* want;
  } cases[] = {
      {"python_x64", "0.4.0", "Quillon-http-client/1.1 QuillonOpenApiSdkpython_x64/0.4.0"},
      {"", "", "Quillon-http-client/1.1 QuillonOpenApiSdk/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    EXPECT_EQ(SetUserAgentHeaderHTTP(c.platform, c.version), c.want);
  }
}

}  // namespace
}  // namespace quillon::util
