/*
 * Runs logins, login checks and a logout of AuthenticationService against the sandbox broker. A
 * login first asks for the version list and then posts its signed request, so the tests count both
 * kinds of recorded request to see how far a login came. Outcomes fall into three kinds: a context
 * with Success set, a context that carries a refusal with its status and message, and an error
 * without a context. Sandbox records and scripted answers outlast a single login, which is why
 * tests that log in repeatedly reset them in between.
 */
#include "access/service/authentication.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "core/constant/constant.h"
#include "testing/session_sandbox.h"

namespace quillon::service {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::ScriptedAnswer;
using quillon::testing::SessionSandboxTest;

constexpr const char* kUserAgent = "Quillon-http-client/1.1 QuillonOpenApiSdkcpp_demo/0.4.0";

class AuthenticationServiceTest : public SessionSandboxTest {
 protected:
  // An empty appCode or secret stands for the fixture's own value, so a truly empty one cannot be
  // sent through this helper. The trailing true and 5 are the queue settings, which
  // LoginGivesItsContext finds again in the stored session.
  Result<std::optional<model::ContextResponse>> Create(const std::string& brokerID,
                                                       const std::string& version = "0.4.0",
                                                       const std::string& daemonType = "STAND_ALONE",
                                                       std::string appCode = "",
                                                       std::string secret = "") {
    return AuthenticationService{}.CreateContext(
        daemonType, appID_, secret.empty() ? secret_ : secret,
        appCode.empty() ? appCode_ : appCode, brokerID, version, "cpp_demo", true, 5);
  }
  // A channel ID is the app ID, the broker and the app code joined by commas. The app code is the
  // fixture's, so a login with another code needs its expected channel built by hand.
  std::string OwnChannel(const std::string& broker = "098") const {
    return appID_ + "," + broker + "," + appCode_;
  }
};

TEST_F(AuthenticationServiceTest, LoginGivesItsContext) {
  auto [context, err] = Create("098");
  ASSERT_FALSE(err) << *err;
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->Success);
  EXPECT_EQ(context->StatusCode, 200);
  EXPECT_EQ(context->Message, "");
  EXPECT_FALSE(context->Data.IsWarning);
  EXPECT_EQ(context->Data.WarningMessage, "");
  EXPECT_EQ(context->Data.ChannelID, OwnChannel());
  // The daemon type and nothing else.
  EXPECT_EQ(context->Data.Configuration.DaemonType, "STAND_ALONE");
  // Create asked for a queue and a tolerance of 5, but the returned configuration does not echo
  // them. They are kept in the stored session, which is checked further down.
  EXPECT_FALSE(context->Data.Configuration.EnableQueue);
  EXPECT_EQ(context->Data.Configuration.MaxTorelation, 0);
  EXPECT_EQ(context->Data.Configuration.RateLimit, 0);
  EXPECT_TRUE(AuthenticationService{}.IsLogin("STAND_ALONE", OwnChannel()));

  // The service object that logged in was a temporary and is gone, so the session has to be found
  // through the keeper by its channel ID alone.
  auto [session, sessionErr] = repository::createDaemonInstance("STAND_ALONE")->GetContext(OwnChannel());
  ASSERT_FALSE(sessionErr);
  EXPECT_TRUE(session->IsEnableQueue);
  EXPECT_EQ(session->MaxTorelation, 5);
  EXPECT_EQ(session->UserAgent, kUserAgent);

  const auto received = AuthRequests("098");
  ASSERT_EQ(received.size(), 1u);
  // Comparing the whole list of values also fails when a header is sent twice.
  EXPECT_EQ(received[0].HeaderValues("User-Agent"), (std::vector<std::string>{kUserAgent}));
  EXPECT_EQ(received[0].HeaderValues("Content-Type"), (std::vector<std::string>{"application/json"}));
}

TEST_F(AuthenticationServiceTest, SandboxNamesMeanTheTestBroker) {
  // The broker name is matched without regard to case, but not trimmed: "SANDBOX " keeps its
  // blank, is escaped to SANDBOX%20 in the path and goes to the api gateway instead of api-uat.
  struct Case {
    const char* name;
    const char* segment;
    const char* gateway;
  } cases[] = {{"SANDBOX", "098", "api-uat"},
               {"sandbox", "098", "api-uat"},
               {"SandBox", "098", "api-uat"},
               {"098", "098", "api-uat"},
               {"SANDBOX ", "SANDBOX%20", "api"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [context, err] = Create(c.name);
    ASSERT_FALSE(err) << *err;
    ASSERT_TRUE(context->Success) << context->Message;
    const auto versions = VersionRequests();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].Gateway, c.gateway);
    const auto logins = AuthRequests(c.segment);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Gateway, c.gateway);
    // The first four cases log in under the same segment 098, and each expects exactly one
    // recorded login, so the records of this case must go before the next one starts.
    sandbox().Reset(AsQuery(AuthPrefix(c.segment)));
  }
}

TEST_F(AuthenticationServiceTest, ParamLineIsSigned) {
  // The param line of the configuration file travels as "params" in the login body. Without that
  // line the field is still present, as an empty string.
  struct Case {
    const char* config;
    const char* params;
  } cases[] = {{"environment=prod\nparam=abc\n", "abc"}, {"environment=prod\n", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    auto [context, err] = Create("098");
    ASSERT_FALSE(err) << *err;
    // The broker checks the signature over "apiKey.params.timestamp" of the record it received.
    EXPECT_TRUE(context->Success) << context->Message;
    const auto logins = AuthRequests("098");
    ASSERT_EQ(logins.size(), 1u);
    const auto body = nlohmann::json::parse(logins[0].Body);
    EXPECT_EQ(body.at("apiKey"), appID_);
    EXPECT_EQ(body.at("params"), c.params);
    // The timestamp has to be a JSON integer; the same digits in quotes would fail here.
    EXPECT_TRUE(body.at("timestamp").is_number_integer());
    sandbox().Reset(AsQuery(AuthPrefix("098")));
  }
}

// 0.3.5 is older than the current 0.4.0 but not yet refused, so the login goes through and the
// warning is handed on in its Data.
TEST_F(AuthenticationServiceTest, WarningTravelsWithTheLogin) {
  auto [context, err] = Create("098", "0.3.5");
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(context->Success);
  EXPECT_TRUE(context->Data.IsWarning);
  EXPECT_EQ(context->Data.WarningMessage, "Please update your sdk version 0.3.5 to 0.4.0.");
  EXPECT_EQ(context->Data.ChannelID, OwnChannel());
}

TEST_F(AuthenticationServiceTest, RefusedVersionSendsNoLogin) {
  // The status is that of the version list request, not of a login. An obsolete version therefore
  // reports 200, because the list itself arrived, while a failed list request reports its own 404
  // with the body as message.
  struct Case {
    const char* version;
    int status;
    const char* message;
  } cases[] = {
      {"0.2.9", 200,
       "Your sdk version [0.2.9] is obsolete. Please update your sdk version to 0.4.0."},
      {"0.4.0", 404, "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Only the 404 case replaces the list; the obsolete version is judged by the default one.
    if (c.status != 200) ScriptVersionList(c.status, c.message);
    auto [context, err] = Create("098", c.version);
    ASSERT_FALSE(err) << *err;
    EXPECT_FALSE(context->Success);
    EXPECT_EQ(context->StatusCode, c.status);
    EXPECT_EQ(context->Message, c.message);
    EXPECT_EQ(context->Data.ChannelID, "");
  }
  sandbox().Reset("/sdk-open-api/");  // a scripted answer would win over the list
  SetVersionList("[]");
  auto [context, err] = AuthenticationService{}.CreateContext(
      "STAND_ALONE", appID_, secret_, appCode_, "098", "0.4.0", "cpp_demo", false, 0);
  EXPECT_EQ(context->Message, "Not allow sdk version.");
  EXPECT_EQ(context->StatusCode, 200);
  // The version decision ended CreateContext before it reached the login request.
  EXPECT_TRUE(AuthRequests("098").empty());
}

TEST_F(AuthenticationServiceTest, BrokerRefusalIsAResult) {
  // The empty app code keeps the fixture's, so only the secret differs and the broker rejects the
  // signature. Its JSON body arrives unchanged in Message.
  auto [context, err] = Create("098", "0.4.0", "STAND_ALONE", "", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE=");
  ASSERT_FALSE(err) << *err;
  EXPECT_FALSE(context->Success);
  EXPECT_EQ(context->StatusCode, 401);
  EXPECT_EQ(nlohmann::json::parse(context->Message).at("code"), "SBX-401002");

  // This code is the one refusal here whose body is not passed on: the service puts a fixed text
  // about the timezone in its place.
  sandbox().Script(ScriptedAnswer{"POST", AuthPrefix("098") + "login", 401, {},
                                  R"({"code":"OA-900400","message":"x"})"});
  std::tie(context, err) = Create("098");
  EXPECT_EQ(context->Message,
            "Cannot login because timezone on your pc is different from quillon server. Please "
            "setup new timezone to local.");
}

TEST_F(AuthenticationServiceTest, FailuresThatAreNotResults) {
  struct Case {
    const char* daemonType;
    const char* want;
  } cases[] = {{"MASTER", "open"},  // nobody created the segment of its channel
               {"SLAVE", "Can't start deamon"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daemonType);
    auto [context, err] = Create("098", "0.4.0", c.daemonType);
    EXPECT_FALSE(context);
    EXPECT_EQ(err, Err(c.want));
  }
  // Broker 098 uses the UAT host, so this is the variable to override. Names under .invalid are
  // reserved and never resolve, which makes the connection fail without depending on a real host.
  ScopedEnv host("QUILLON_API_HOST_UAT", "no-such-host.invalid");
  auto [context, err] = Create("098");
  EXPECT_FALSE(context);
  EXPECT_EQ(err, Err(repository::kNoInternetMessage));
}

TEST_F(AuthenticationServiceTest, MissingConfigurationFileIsCreated) {
  // The file has to go before the login, since it is the login that must cope with its absence and
  // write a new one.
  std::filesystem::remove(ConfigPath());
  auto [context, err] = Create("098");
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(context->Success);
  EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
}

TEST_F(AuthenticationServiceTest, ConcurrentLoginsGetTheirOwnChannels) {
  const std::vector<std::string> codes = {appCode_ + "-A", appCode_ + "-B", appCode_ + "-C"};
  std::vector<std::future<Result<std::optional<model::ContextResponse>>>> logins;
  for (const auto& code : codes) {
    AuthPrefix("098", code);
    sandbox().AddAppCode(code);
    // The async policy forces a thread for each login; the default policy could defer them to
    // get() and run them one by one. The code is captured by copy, so no thread depends on the
    // loop variable.
    logins.push_back(std::async(std::launch::async, [&, code] {
      return Create("098", "0.4.0", "STAND_ALONE", code);
    }));
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    // The futures are read in the order of codes, whichever login finishes first, so index i pairs
    // a login with its own app code.
    auto [context, err] = logins[i].get();
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(context->Data.ChannelID, appID_ + ",098," + codes[i]);
  }
}

TEST_F(AuthenticationServiceTest, StandAloneLogout) {
  ASSERT_TRUE(Create("098").first->Success);
  // The stand-alone keeper gives out no credentials: the logout is refused.
  EXPECT_TRUE(AuthenticationService{}.Logout("STAND_ALONE", OwnChannel()).has_value());
  // A refused logout must leave the session in place.
  EXPECT_TRUE(AuthenticationService{}.IsLogin("STAND_ALONE", OwnChannel()));
  EXPECT_FALSE(AuthenticationService{}.IsLogin("STAND_ALONE", "nobody"));
  // A channel logged in with one daemon type is not logged in for another; the answer is a plain
  // false, as for an unknown channel.
  EXPECT_FALSE(AuthenticationService{}.IsLogin("SLAVE", OwnChannel()));
}

}  // namespace
}  // namespace quillon::service
