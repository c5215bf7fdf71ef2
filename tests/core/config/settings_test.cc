#include "core/config/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/scoped_env.h"
#include "testing/stream_publisher.h"

namespace quillon::config {
namespace {

using quillon::testing::ScopedEnv;

// The README's Settings state each built-in default, the AES key's included: that key is public,
// and a user who knows it can tell that their own must replace it.
TEST(SettingsTest, TheReadmeStatesEveryDefault) {
  const struct {
    const char* variable;
    std::string (*read)();
  } settings[] = {
      {"QUILLON_API_HOST", APIHost},       {"QUILLON_API_HOST_UAT", APIHostUAT},
      {"QUILLON_MARKET_HOST", MarketHost}, {"QUILLON_MARKET_HOST_UAT", MarketHostUAT},
      {"QUILLON_TIME_SERVER", TimeServer}, {"QUILLON_AES_KEY", KeyAES256},
  };
  std::ifstream in(quillon::testing::SourceDir() / "README.md", std::ios::binary);
  std::stringstream readme;
  readme << in.rdbuf();
  ASSERT_FALSE(readme.str().empty()) << "README.md not found";
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.variable);
    ScopedEnv unset(setting.variable, std::nullopt);
    const std::string stated = "`" + setting.read() + "`";
    EXPECT_NE(readme.str().find(stated), std::string::npos)
        << "README.md does not state " << stated;
  }
}

}  // namespace
}  // namespace quillon::config
