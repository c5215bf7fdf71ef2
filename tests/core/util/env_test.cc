#include "core/util/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testing/scoped_env.h"

namespace quillon::util {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {}
  std::filesystem::path ConfigPath() const { return home_.path() / "quillonsdk_config.txt"; }
  void WriteConfig(const std::string& content) { WriteFile(ConfigPath(), content); }

  // Declared first, so it is set up before the variables below and destroyed after them. Members
  // are rebuilt for each test, so no configuration file carries over from one to the next.
  ScopedHome home_;
  ScopedEnv api_uat_{"QUILLON_API_HOST_UAT", "uat.test:1"};
  ScopedEnv api_{"QUILLON_API_HOST", "prod.test:2"};
  ScopedEnv market_uat_{"QUILLON_MARKET_HOST_UAT", "market-uat.test:3"};
  ScopedEnv market_{"QUILLON_MARKET_HOST", "market.test:4"};
};

TEST(HomeDirTest, FollowsTheVariablesInOrder) {
  // The drive and path win when either is set, and are joined as plain text: "C:" alone gives
  // "C:". An empty profile counts as unset, so the fifth row falls through to "/h".
  struct Case {
    const char* drive;
    const char* path;
    const char* profile;
    const char* home;
    const char* want;
  } cases[] = {
      {"C:", "\\Users\\a", "/p", "/h", "C:\\Users\\a"},
      {"C:", nullptr, "/p", "/h", "C:"},
      {nullptr, "\\Users\\a", "/p", "/h", "\\Users\\a"},
      {nullptr, nullptr, "/p", "/h", "/p"},
      {nullptr, nullptr, "", "/h", "/h"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  // Keeps a null pointer apart from an empty string; building a std::string from null would be
  // undefined.
  auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScopedEnv d("HOMEDRIVE", opt(c.drive)), p("HOMEPATH", opt(c.path)),
        u("USERPROFILE", opt(c.profile)), h("HOME", opt(c.home));
    EXPECT_EQ(userHomeDir(), c.want);
  }
}

TEST_F(ConfigFileTest, InitCreatesTheDefaultFileOnce) {
  ASSERT_FALSE(InitConfigfile());
  EXPECT_EQ(ReadFile(ConfigPath()), "environment=prod\nclear_log=30");
  struct stat st{};
  ASSERT_EQ(::stat(ConfigPath().c_str(), &st), 0);
  // The umask can be read only by setting it, so it is set to 0 and put back at once. With a umask
  // of 077 the expected mode is 0644 & ~077 = 0600.
  mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~umask_now);

  // An existing file is never rewritten, whatever it holds.
  WriteConfig("nothing useful");
  ASSERT_FALSE(InitConfigfile());
  EXPECT_EQ(ReadFile(ConfigPath()), "nothing useful");
  auto [env, err] = GetEnvFromConfigFile();
  EXPECT_FALSE(err);
  EXPECT_EQ(env, "");
}

TEST_F(ConfigFileTest, InitReportsAWriteFailure) {
  // This directory is not created, so the file cannot be opened for writing.
  ScopedEnv home("HOME", (home_.path() / "missing-dir").string());
  EXPECT_TRUE(InitConfigfile());
}

TEST_F(ConfigFileTest, ReadsTheFirstLineHoldingTheKey) {
  // The value is the matching line with the key text cut out wherever it stands, not what follows
  // the key: "#environment=uat" gives "#uat". Trailing spaces stay, while "\r\n" is dropped as a
  // line break. A missing key is an empty value without an error.
  struct Case {
    std::string content;
    std::string env;
    std::string param;
  } cases[] = {
      {"environment=uat\nenvironment=prod", "uat", ""},
      {"environment=uat \n", "uat ", ""},
      {"environment=uat\r\nparam=x\r\n", "uat", "x"},
      {"param=a b\nenvironment=prod", "prod", "a b"},
      {"#environment=uat", "#uat", ""},
      {"environment=environment=uat", "uat", ""},
      {"clear_log=30", "", ""},
      {"environment=", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteConfig(c.content);
    auto [env, err] = GetEnvFromConfigFile();
    EXPECT_FALSE(err);
    EXPECT_EQ(env, c.env);
    auto [param, perr] = GetParamFromConfigFile();
    EXPECT_FALSE(perr);
    EXPECT_EQ(param, c.param);
  }
}

TEST_F(ConfigFileTest, LineLimitIsSixtyFourKiBWithItsBreak) {
  // With its "\n" this line is exactly kMaxConfigLine bytes, the longest that is accepted.
  const std::string longest(kMaxConfigLine - 1, 'x');
  WriteConfig(longest + "\nenvironment=uat");
  auto [env, err] = GetEnvFromConfigFile();
  EXPECT_FALSE(err);
  EXPECT_EQ(env, "uat");

  // One byte more and reading stops with an error before the matching line is reached.
  WriteConfig(longest + "x\nenvironment=uat");
  auto [env2, err2] = GetEnvFromConfigFile();
  EXPECT_TRUE(err2);
  EXPECT_EQ(env2, "");

  // Lines after the matching one are never read.
  WriteConfig("environment=uat\n" + longest + "xx");
  EXPECT_EQ(GetEnvFromConfigFile().first, "uat");
}

TEST_F(ConfigFileTest, MissingFileIsAnError) {
  auto [env, err] = GetEnvFromConfigFile();
  EXPECT_TRUE(err);
  EXPECT_EQ(env, "");
  config::Configuration c{"keep", "keep"};
  // Forcing UAT does not remove the need for a readable file.
  ASSERT_TRUE(SetConfigurationByEnv(c, true));
  EXPECT_EQ(*SetConfigurationByEnv(c, false), "Can not read configuration file");
  EXPECT_EQ(c, (config::Configuration{"keep", "keep"}));
}

TEST_F(ConfigFileTest, FillsTheBaseAddressesByEnvironment) {
  const config::Configuration uat{"https://uat.test:1", "https://market-uat.test:3"};
  const config::Configuration prod{"https://prod.test:2", "https://market.test:4"};
  const config::Configuration none{"", ""};
  // An unknown name such as "UAT" succeeds but empties both addresses, whereas a missing or empty
  // value is an error even when UAT is forced.
  struct Case {
    std::string content;
    bool forceUAT;
    std::optional<config::Configuration> want;  // nullopt: "Can not read configuration file"
  } cases[] = {
      {"environment=uat", false, uat},
      {"environment=prod", false, prod},
      {"environment=prod", true, uat},
      {"environment=UAT", false, none},
      {"environment=uat ", false, none},
      {"environment=staging", true, uat},
      {"clear_log=30", true, std::nullopt},
      {"environment=", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + (c.forceUAT ? " forced" : ""));
    WriteConfig(c.content);
    // The "old" values tell addresses that were emptied from addresses that were left alone.
    config::Configuration got{"old", "old"};
    Err err = SetConfigurationByEnv(got, c.forceUAT);
    if (c.want) {
      EXPECT_FALSE(err);
      EXPECT_EQ(got, *c.want);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(*err, "Can not read configuration file");
      EXPECT_EQ(got, (config::Configuration{"old", "old"}));
    }
  }
}

TEST_F(ConfigFileTest, NothingIsCached) {
  WriteConfig("environment=prod");
  config::Configuration c;
  ASSERT_FALSE(SetConfigurationByEnv(c, false));
  EXPECT_EQ(c.QuillonURL, "https://prod.test:2");
  WriteConfig("environment=uat");
  ASSERT_FALSE(SetConfigurationByEnv(c, false));
  EXPECT_EQ(c.QuillonURL, "https://uat.test:1");
  // Settings are read at each use too.
  ScopedEnv moved("QUILLON_API_HOST_UAT", "elsewhere.test");
  // The second ScopedEnv covers the value set by api_uat_, and the unchanged file still says uat,
  // so only the variable can explain the new address.
  ASSERT_FALSE(SetConfigurationByEnv(c, false));
  EXPECT_EQ(c.QuillonURL, "https://elsewhere.test");
}

}  // namespace
}  // namespace quillon::util
