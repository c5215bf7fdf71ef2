/*
 * Exercises login, token refresh and logout against a sandbox broker, checking both the answers
 * handed to the caller and the HTTP requests the broker received. A test usually scripts the
 * broker's answer, signs and sends a login, then reads the stored session back through the
 * stand-alone keeper. That keeper outlives the repository objects, so a session stored through one
 * is visible through another. Scripts must be in place before the call they answer. Refresh tests
 * fire the armed timers by hand through gate_ and see the outcome through watch_, except one that
 * runs the real timer.
 */
#include "access/repository/authentication.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "access/repository/daemon_stand_alone.h"
#include "core/constant/constant.h"
#include "core/util/crypto.h"
#include "core/util/timestamp.h"
#include "testing/session_sandbox.h"
#include "testing/thread_count.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;
using quillon::testing::ScriptedAnswer;
using quillon::testing::SessionSandboxTest;

// Compared as a whole with the login error, so any change of wording or spacing fails the test.
constexpr const char* kTimezoneMessage =
    "Cannot login because timezone on your pc is different from quillon server. Please setup new "
    "timezone to local.";

// Adds only signing and login to the inherited fixture, which supplies the application's
// identifiers, the sandbox and the timer and refresh observers.
class AuthenticationRepositoryTest : public SessionSandboxTest {
 protected:
  // Builds a login request whose signature matches its own fields, provided the secret is the
  // registered one.
  model::RequestLogin Signed(const std::string& secret, const std::string& params = "") {
    // Read once and used twice: the signed text and the request must carry the same timestamp, or
    // the signature would not cover what is sent.
    const int64_t timestamp = util::MakeMillisecondTimestamp();
    // The signed text joins application, parameters and timestamp with dots, for example
    // "app.p.1700000000000".
    auto [signature, err] = util::CreateSHA256withECDSASignature(
        secret, appID_ + "." + params + "." + std::to_string(timestamp));
    EXPECT_FALSE(err);
    return model::RequestLogin{appID_, params, signature, timestamp};
  }
  // Logs in with fixed settings; an omitted secret means the fixture's own. The values true and 7
  // are the queue switch and tolerance that the first test finds again in the session.
  AuthenticationResult Login(const std::string& brokerID, const std::string& daemonType,
                             std::string* channelID = nullptr,
                             const std::string& secret = std::string()) {
    AuthenticationRepository repository;
    // Only the signature uses the caller's secret. The secret passed alongside is still secret_,
    // so a wrong-secret test changes nothing but the signature.
    return repository.Login(Signed(secret.empty() ? secret_ : secret), daemonType, secret_,
                            appCode_, brokerID, "cpp_demo", "test-agent/1", true, 7, channelID);
  }
  // A secret of the right form that is not the registered application's.
  static std::string OtherSecret() { return "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE="; }
};

TEST_F(AuthenticationRepositoryTest, LoginStoresTheSessionUnderItsOwnChannel) {
  std::string channelID;
  auto [status, answer, err] = Login("098", "STAND_ALONE", &channelID);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->BrokerID, "098");
  // The channel joins application, broker and application code with commas, as in "app,098,code".
  EXPECT_EQ(channelID, appID_ + ",098," + appCode_);
  EXPECT_EQ(constant::ChannelID(), channelID);

  auto [session, sessionErr] = createDaemonInstance("STAND_ALONE")->GetContext(channelID);
  ASSERT_FALSE(sessionErr);
  EXPECT_EQ(session->AccessToken, answer->AccessToken);
  EXPECT_EQ(session->RefreshToken, answer->RefreshToken);
  EXPECT_EQ(session->BrokerID, "098");
  EXPECT_EQ(session->AppCode, appCode_);
  EXPECT_TRUE(session->IsEnableQueue);
  EXPECT_EQ(session->MaxTorelation, 7);
  EXPECT_EQ(session->UserAgent, "test-agent/1");
  // A new repository object recognises the login, which shows that the state is not held in the
  // repository. One extra character in the channel is enough to miss it.
  EXPECT_TRUE(AuthenticationRepository{}.IsLogin("STAND_ALONE", channelID));
  EXPECT_FALSE(AuthenticationRepository{}.IsLogin("STAND_ALONE", channelID + "x"));
  // The timer is armed 100 s before expiry: a lifetime of 3600 s gives 3500 s.
  EXPECT_EQ(gate_->Armed(1), (std::vector<std::chrono::seconds>{3500s}));

  const auto received = AuthRequests("098");
  ASSERT_EQ(received.size(), 1u);
  const auto& login = received[0];
  EXPECT_EQ(login.Gateway, "api-uat");  // "098" forces the test host over "prod"
  EXPECT_EQ(login.Method, "POST");
  EXPECT_EQ(login.Path, "/api/kiv/v1/098/broker-apps/" + appCode_ + "/login");
  EXPECT_EQ(login.HeaderValues("Content-Type"), (std::vector<std::string>{"application/json"}));
  EXPECT_EQ(login.HeaderValues("User-Agent"), (std::vector<std::string>{"test-agent/1"}));
  EXPECT_TRUE(login.HeaderValues("Authorization").empty());
  // ordered_json keeps the keys as they stand in the text. Plain json would sort them and so hide
  // a wrong order, since the expected order is alphabetical.
  const auto body = nlohmann::ordered_json::parse(login.Body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"apiKey", "params", "signature", "timestamp"}));
}

TEST_F(AuthenticationRepositoryTest, WrongSignatureIsRefusedWithTheBody) {
  std::string channelID = "untouched";
  auto [status, answer, err] = Login("098", "STAND_ALONE", &channelID, OtherSecret());
  EXPECT_EQ(status, 401);
  EXPECT_FALSE(answer);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("SBX-401002"), std::string::npos) << *err;
  EXPECT_EQ(nlohmann::json::parse(*err).at("code"), "SBX-401002");
  // The output channel is left alone when a login fails, so a caller's earlier value survives.
  EXPECT_EQ(channelID, "untouched");
}

TEST_F(AuthenticationRepositoryTest, RefusedLoginTexts) {
  // Only the exact code OA-900400 is replaced by the timezone text. OA-900401, a numeric code and
  // text that is not JSON come back as the body itself, without a parsing failure.
  struct Case {
    const char* body;
    std::string want;
  } cases[] = {
      {R"({"code":"OA-900400","message":"x"})", kTimezoneMessage},
      {R"({"code":"OA-900401","message":"x"})", R"({"code":"OA-900401","message":"x"})"},
      {"not json", "not json"},
      {R"({"code":5})", R"({"code":5})"},
      {"", ""},
  };
  const std::string path = AuthPrefix("098") + "login";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    sandbox().Script(ScriptedAnswer{"POST", path, 403, {}, c.body});
    auto [status, answer, err] = Login("098", "STAND_ALONE");
    EXPECT_EQ(status, 403);
    EXPECT_FALSE(answer);
    EXPECT_EQ(err, Err(c.want));
  }
}

TEST_F(AuthenticationRepositoryTest, RefusedRefreshKeepsTheBody) {
  // The code that login turns into the timezone message gets no such treatment on refresh: the
  // caller receives the body as sent.
  const std::string body = R"({"code":"OA-900400"})";
  sandbox().Script(ScriptedAnswer{"POST", AuthPrefix("098") + "refresh-token", 401, {}, body});
  auto [status, answer, err] = AuthenticationRepository{}.RefreshToken(
      model::RequestRefreshToken{appID_, "nope"}, "STAND_ALONE", appCode_, "098");
  EXPECT_EQ(status, 401);
  EXPECT_FALSE(answer);
  EXPECT_EQ(err, Err(body));
  const auto received = AuthRequests("098");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].HeaderValues("Content-Type"), (std::vector<std::string>{"application/json"}));
  // Compared as text, which fixes the key order and the absence of spaces as well as the values.
  EXPECT_EQ(received[0].Body, R"({"apiKey":")" + appID_ + R"(","refreshToken":"nope"})");
}

TEST_F(AuthenticationRepositoryTest, UndecodableAnswerIsALocalFailure) {
  sandbox().Script(ScriptedAnswer{"POST", AuthPrefix("098") + "login", 200, {}, R"({"expires_in":"x"})"});
  auto [status, answer, err] = Login("098", "STAND_ALONE");
  // The broker answered 200, but expires_in is a string and cannot be decoded. Status 0 tells the
  // caller that the failure arose on this side.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(answer);
  EXPECT_TRUE(err);
}

TEST_F(AuthenticationRepositoryTest, SessionTakesTheAnswersBrokerID) {
  // The login asks for "098" and the answer names "B2"; channel and session must both follow the
  // answer.
  SetLoginAnswer(std::nullopt, "B2");
  std::string channelID;
  auto [status, answer, err] = Login("098", "STAND_ALONE", &channelID);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(channelID, appID_ + ",B2," + appCode_);
  EXPECT_EQ(createDaemonInstance("STAND_ALONE")->GetContext(channelID).first->BrokerID, "B2");
}

TEST_F(AuthenticationRepositoryTest, BrokerIdentifierChoosesTheHost) {
  struct Case {
    const char* brokerID;
    const char* segment;
    // The match on "098" is exact: with a trailing space it goes to the ordinary host, and the
    // space is escaped as %20 in the path. Each case has its own segment, so each finds one
    // request.
    const char* gateway;
  } cases[] = {{"098", "098", "api-uat"}, {"098 ", "098%20", "api"}, {"SANDBOX", "SANDBOX", "api"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brokerID);
    auto [status, answer, err] = Login(c.brokerID, "STAND_ALONE");
    ASSERT_FALSE(err) << *err;
    const auto received = AuthRequests(c.segment);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Gateway, c.gateway);
  }
}

TEST_F(AuthenticationRepositoryTest, KeepersThatCannotStartFailAfterTheBroker) {
  struct Case {
    const char* daemonType;
    // The lower-case name fails too, so the daemon type is matched case-sensitively.
    const char* want;
  } cases[] = {{"SLAVE", "Can't start deamon"}, {"stand_alone", "Can't start deamon"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daemonType);
    auto [status, answer, err] = Login("098", c.daemonType);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(answer);
    EXPECT_EQ(err, Err(c.want));
  }
  EXPECT_EQ(AuthRequests("098").size(), 2u);  // each was accepted by the broker first
}

TEST_F(AuthenticationRepositoryTest, PathTextsStayInTheirSegment) {
  // The third argument is the application code and the fourth the broker, the reverse of their
  // order in the path. Unescaped, "..", "/" and "?" would climb a level, add a segment or begin a
  // query.
  auto [status, answer, err] = AuthenticationRepository{}.RefreshToken(
      model::RequestRefreshToken{appID_, "nope"}, "STAND_ALONE", "..", appCode_ + "/b?");
  EXPECT_EQ(status, 401);
  const std::string segment = appCode_ + "%2Fb%3F";
  const std::string prefix = AsQuery("/api/kiv/v1/" + segment + "/");
  const auto received = sandbox().Requests(prefix);
  sandbox().Reset(prefix);
  ASSERT_EQ(received.size(), 1u);
  // Checks the target as sent, where the escapes are still visible.
  EXPECT_EQ(received[0].Target, "/api/kiv/v1/" + segment + "/broker-apps/%2E%2E/refresh-token");
}

TEST_F(AuthenticationRepositoryTest, StandAloneLogoutCannotSign) {
  std::string channelID;
  ASSERT_FALSE(std::get<2>(Login("098", "STAND_ALONE", &channelID)));
  // The stand-alone keeper gives out no credentials: the logout is refused before signing.
  EXPECT_EQ(AuthenticationRepository{}.Logout("STAND_ALONE", channelID),
            Err("a stand-alone session cannot be logged out: only a master session can; a "
                "stand-alone session ends with its process"));
  // The one request is the login; the refused logout sent nothing, and the keeper goes on running.
  EXPECT_EQ(AuthRequests("098").size(), 1u);
  EXPECT_TRUE(daemonStandAloneInstance().runner().IsRunning());
}

TEST_F(AuthenticationRepositoryTest, MissingConfigurationFails) {
  // This text has no environment entry, so the login stops before anything is sent.
  WriteConfig("clear_log=30");
  auto [status, answer, err] = Login("098", "STAND_ALONE");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, Err("Can not read configuration file"));
  EXPECT_TRUE(AuthRequests("098").empty());
}

// ---- Refresh through the stand-alone keeper -------------------------------------------------

TEST_F(AuthenticationRepositoryTest, ShortExpiryRefreshesWithTheBroker) {
  // Must precede the login, whose answer sets the first timer.
  SetLoginAnswer(5);
  repository::SetRefreshTimerWait(nullptr);  // the real timer: 5 s minus 100 s gives 1 s
  std::string channelID;
  auto [status, answer, err] = Login("098", "STAND_ALONE", &channelID);
  ASSERT_FALSE(err) << *err;
  sandbox().ResetLoginAnswer();  // the refresh's answer arms the next timer an hour away
  ASSERT_EQ(watch_->Refreshes(1).size(), 1u);
  auto [session, sessionErr] = createDaemonInstance("STAND_ALONE")->GetContext(channelID);
  ASSERT_FALSE(sessionErr);
  EXPECT_NE(session->AccessToken, answer->AccessToken);
  EXPECT_NE(session->RefreshToken, answer->RefreshToken);
  const auto received = AuthRequests("098");
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[1].Path, AuthPrefix("098") + "refresh-token");
  // The refresh presents the refresh token from the login, which the refresh then replaces.
  EXPECT_EQ(received[1].Body, R"({"apiKey":")" + appID_ + R"(","refreshToken":")" +
                                  answer->RefreshToken + R"("})");
}

TEST_F(AuthenticationRepositoryTest, RequestDuringRefreshGetsTheNewToken) {
  std::string channelID;
  ASSERT_FALSE(std::get<2>(Login("098", "STAND_ALONE", &channelID)));
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  // The answer is held back for 700 ms, so that the session is asked for while the refresh is
  // still under way.
  sandbox().Script(ScriptedAnswer{
      "POST", AuthPrefix("098") + "refresh-token", 200, {},
      R"({"access_token":"new-at","refresh_token":"new-rt","expires_in":3600,"broker_id":"098"})",
      700});
  gate_->FireAll();
  // Wait until the refresh request has reached the broker, then ask for the session.
  for (int i = 0; i < 200 && AuthRequests("098").size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(AuthRequests("098").size(), 2u);
  // Has to wait for the pending refresh: returning at once would give the login's token instead of
  // "new-at".
  auto [session, err] = createDaemonInstance("STAND_ALONE")->GetContext(channelID);
  ASSERT_FALSE(err);
  EXPECT_EQ(session->AccessToken, "new-at");
  EXPECT_EQ(session->RefreshToken, "new-rt");
  EXPECT_EQ(watch_->Refreshes(1), (std::vector<std::string>{channelID}));
  // One timer from the login and one from the refresh, both 3600 - 100 = 3500 s.
  EXPECT_EQ(gate_->Armed(2), (std::vector<std::chrono::seconds>{3500s, 3500s}));
}

TEST_F(AuthenticationRepositoryTest, RefusedRefreshWritesOneLineAndEndsTheChain) {
  std::string channelID;
  auto [status, answer, err] = Login("098", "STAND_ALONE", &channelID);
  ASSERT_FALSE(err);
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  const std::string body = R"({"code":"OA-900400"})";
  sandbox().Script(ScriptedAnswer{"POST", AuthPrefix("098") + "refresh-token", 401, {}, body});
  ::testing::internal::CaptureStderr();
  // The capture of stderr is already on at this point, since firing the timer leads to the line
  // checked below.
  gate_->FireAll();
  const auto errors = watch_->Errors(1);
  daemonStandAloneInstance().runner().Post(onTokenRefreshEvent{"drain"});
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, (std::vector<std::string>{body}));
  // The pattern must match the whole output: one timestamp, the body and one newline. A second
  // line would fail it.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \{"code":"OA-900400"\}\n)")))
      << out;
  // A refused refresh leaves the old token in the session, and the count of armed timers stays at
  // 1 because no further attempt is scheduled.
  EXPECT_EQ(createDaemonInstance("STAND_ALONE")->GetContext(channelID).first->AccessToken,
            answer->AccessToken);
  EXPECT_EQ(gate_->Armed(1).size(), 1u);
}

TEST_F(AuthenticationRepositoryTest, RepeatedLoginsKeepOneRefreshChain) {
  std::string channelID;
  ASSERT_FALSE(std::get<2>(Login("098", "STAND_ALONE", &channelID)));
  // Counted after the first login, so the baseline already includes one refresh chain.
  const size_t threads = quillon::testing::ThreadCount();
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(std::get<2>(Login("098", "STAND_ALONE", &channelID)));
  // Each login ends the chain of the session it replaces, refresher thread and all.
  EXPECT_LE(quillon::testing::ThreadCountOnceAtMost(threads), threads);
  // The first login and the 20 repeats each armed a timer, although only the last chain is still
  // alive.
  ASSERT_EQ(gate_->Armed(21).size(), 21u);
  // Firing everything must give one refresh a round, not 21. The recorded refreshes accumulate, so
  // round 2 expects two in all.
  for (size_t round = 1; round <= 2; ++round) {
    gate_->FireAll();
    EXPECT_EQ(watch_->Refreshes(round).size(), round);
  }
  daemonStandAloneInstance().runner().Post(onTokenRefreshEvent{"drain"});
  size_t refreshes = 0;
  for (const auto& request : AuthRequests("098")) {
    if (request.Path == AuthPrefix("098") + "refresh-token") ++refreshes;
  }
  EXPECT_EQ(refreshes, 2u);
  EXPECT_TRUE(watch_->Errors(0).empty());
  // 21 timers from logins plus one re-armed by each of the two refreshes.
  EXPECT_EQ(gate_->Armed(23).size(), 23u);
}

}  // namespace
}  // namespace quillon::repository
