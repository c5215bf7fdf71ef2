/*
 * Checks the decision CheckVersion makes from the broker's version list for one version, platform
 * and operating system. The first entry with the same platform and system decides: below its
 * minimum the version is refused, below its current version it is allowed with a warning, and from
 * there on it passes silently. A list request answered with another status becomes a refusal that
 * carries the body, whereas a list that cannot be read or fetched gives an error and no result.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "access/service/external.h"
#include "testing/session_sandbox.h"

namespace quillon::service {
namespace {

using model::CheckVersionPackage;
using model::CheckVersionResult;
using quillon::testing::ScopedEnv;
using quillon::testing::SessionSandboxTest;

// Puts the compared fields into one tuple so that a single EXPECT_EQ covers them all. The tuple
// holds copies, so the argument may be a temporary.
auto Tie(const CheckVersionResult& r) {
  return std::tuple(r.Success, r.StatusCode, r.IsWarning, r.Message);
}

class VersionCheckTest : public SessionSandboxTest {
 protected:
  Result<std::optional<CheckVersionResult>> Check(const std::string& version,
                                                  const std::string& platform = "cpp_demo",
                                                  const std::string& os = "linux_amd64") {
    // The first value stays at 0.3.5 throughout, yet "0.4.0" gives no warning: the decision rests
    // on the second one, the version under test.
    return ExternalService{}.CheckVersion("STAND_ALONE", "098",
                                          CheckVersionPackage{"0.3.5", version, platform, os});
  }
};

TEST_F(VersionCheckTest, DecisionsOnTheDefaultList) {
  // The two edges are 0.3.0, still allowed with a warning, and 0.2.9, refused. "0.4" counts as
  // 0.4.0 and passes without a warning. Platform and system must match exactly, including case.
  struct Case {
    const char* version;
    const char* platform;
    const char* os;
    CheckVersionResult want;
  } cases[] = {
      {"0.4.0", "cpp_demo", "linux_amd64", {true, 200, false, ""}},
      {"0.4.1", "cpp_demo", "linux_amd64", {true, 200, false, ""}},
      {"0.4", "python_x64", "linux_amd64", {true, 200, false, ""}},
      {"0.3.5", "cpp_demo", "linux_amd64",
       {true, 200, true, "Please update your sdk version 0.3.5 to 0.4.0."}},
      {"0.3.0", "cpp_demo", "linux_amd64",
       {true, 200, true, "Please update your sdk version 0.3.0 to 0.4.0."}},
      {"0.2.9", "cpp_demo", "linux_amd64",
       {false, 200, false,
        "Your sdk version [0.2.9] is obsolete. Please update your sdk version to 0.4.0."}},
      {"0.4.0", "CPP_DEMO", "linux_amd64", {false, 200, false, "Not allow sdk version."}},
      {"0.4.0", "cpp_demo", "Linux_amd64", {false, 200, false, "Not allow sdk version."}},
      {"0.4.0", "cpp_demo", "darwin_amd64", {false, 200, false, "Not allow sdk version."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.platform + " " + c.os);
    auto [result, err] = Check(c.version, c.platform, c.os);
    ASSERT_FALSE(err) << *err;
    ASSERT_TRUE(result);
    EXPECT_EQ(Tie(*result), Tie(c.want));
  }
}

TEST_F(VersionCheckTest, OnlyTheFirstMatchingEntryCounts) {
  SetVersionList(R"([
    {"key":{"platform":"p","os":"linux_amd64"},"currentVersion":"0.4.0","minimumVersion":"0.3.0"},
    {"key":{"platform":"p","os":"linux_amd64"},"currentVersion":"0.1.0","minimumVersion":"0.1.0"}
  ])");
  // 0.2.0 is below the first entry's minimum of 0.3.0 and is refused. The second entry, with both
  // versions at 0.1.0, would have let it pass.
  auto [result, err] = Check("0.2.0", "p");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Message,
            "Your sdk version [0.2.0] is obsolete. Please update your sdk version to 0.4.0.");
}

TEST_F(VersionCheckTest, EmptyListAllowsNothing) {
  // A JSON null is read as an empty list, so it leads to a refusal and not to a decoding error.
  for (const char* list : {"[]", "null"}) {
    SCOPED_TRACE(list);
    SetVersionList(list);
    auto [result, err] = Check("0.4.0");
    ASSERT_TRUE(result);
    EXPECT_EQ(Tie(*result), Tie(CheckVersionResult{false, 200, false, "Not allow sdk version."}));
  }
}

TEST_F(VersionCheckTest, AnotherStatusIsARefusalWithTheBody) {
  // The body is HTML on purpose: with a status other than 200 it is passed on as the message
  // without being read as a list.
  ScriptVersionList(404, "<html>gone</html>");
  auto [result, err] = Check("0.4.0");
  EXPECT_FALSE(err);
  ASSERT_TRUE(result);
  EXPECT_EQ(Tie(*result), Tie(CheckVersionResult{false, 404, false, "<html>gone</html>"}));
}

TEST_F(VersionCheckTest, NoDecisionWithoutAList) {
  {
    SCOPED_TRACE("undecodable");
    // Valid JSON, but the element is a number where an entry object is needed, so no list comes
    // out of it.
    ScriptVersionList(200, "[1]");
    auto [result, err] = Check("0.4.0");
    EXPECT_FALSE(result);
    EXPECT_TRUE(err);
  }
  {
    SCOPED_TRACE("unreachable");
    // Broker 098 is served by the UAT host, so overriding this variable is enough to make the list
    // unreachable.
    ScopedEnv host("QUILLON_API_HOST_UAT", "no-such-host.invalid");
    auto [result, err] = Check("0.4.0");
    EXPECT_FALSE(result);
    EXPECT_EQ(err, Err(repository::kNoInternetMessage));
  }
}

}  // namespace
}  // namespace quillon::service
