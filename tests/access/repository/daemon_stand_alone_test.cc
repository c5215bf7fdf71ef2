/*
 * Tests the stand-alone session keeper through its shared instance: storing a context, reading it
 * back, and the refresh chain that a store arms. The fixture replaces the refresh timer's wait
 * with a gate, so a test decides when timers fire, and puts an observer on the runner that records
 * sets and errors. The refresh tests store a session, check the waits armed at the gate, release
 * them, and then read the recorded events.
 */
#include "access/repository/daemon_stand_alone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "core/constant/constant.h"
#include "testing/keeper_watch.h"
#include "testing/process_lifetime.h"
#include "testing/scoped_env.h"
#include "testing/thread_count.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;
using quillon::testing::ScopedHome;

using quillon::testing::EventWatch;
using quillon::testing::TimerGate;

class StandAloneDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = &quillon::testing::ProcessLifetime<TimerGate>();
    watch_ = &quillon::testing::ProcessLifetime<EventWatch>();
    // Both hooks go in before Start and before any store of the test, so its first timer already
    // waits at the gate.
    SetRefreshTimerWait(gate_->Wait());
    keeper().runner().SetObserver(watch_->Observer());
    ASSERT_EQ(keeper().Start(), std::nullopt);
    // The channel identifier begins with this name, which keeps one test's session apart from
    // another's in the shared keeper.
    appID_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    keeper().runner().SetObserver(nullptr);
    SetRefreshTimerWait(nullptr);
  }
  static StandAloneDaemon& keeper() { return daemonStandAloneInstance(); }
  std::string Store(const std::string& access, int64_t expiresIn) {
    auto [id, err] = keeper().SetContext("ignored", appID_, "secret", "code", "broker", access,
                                         "refresh-" + access, expiresIn, true, 3, "ua");
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(err);
    return id;
  }
  // Once this post is taken, every event posted before it has been handled.
  void Drain() { keeper().runner().Post(onTokenRefreshEvent{"drain"}); }

  TimerGate* gate_ = nullptr;
  EventWatch* watch_ = nullptr;
  std::string appID_;
};

TEST_F(StandAloneDaemonTest, StoresUnderAppBrokerAndCode) {
  const std::string id = Store("at", 3600);
  EXPECT_EQ(id, appID_ + ",broker,code");
  EXPECT_EQ(constant::ChannelID(), id);
  auto [session, err] = keeper().GetContext(id);
  ASSERT_FALSE(err);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->IsEnableQueue);
  EXPECT_EQ(session->MaxTorelation, 3);
  EXPECT_EQ(session->UserAgent, "ua");
  EXPECT_EQ(session->AccessToken, "at");
  EXPECT_EQ(session->RefreshToken, "refresh-at");
  EXPECT_EQ(session->AppCode, "code");
  EXPECT_EQ(session->BrokerID, "broker");
  // The lifetime recorded in the session is a fixed 120 after its issue, not the 3600 given as the
  // expiry.
  EXPECT_EQ(session->EXP, session->ISS + 120);
  // The refresh is armed 100 seconds ahead of the expiry: 3600 - 100 = 3500.
  EXPECT_EQ(gate_->Armed(1), (std::vector<std::chrono::seconds>{3500s}));
  Drain();
  std::lock_guard lock(watch_->mu);
  EXPECT_EQ(watch_->sets, (std::vector<std::string>{id}));
}

TEST_F(StandAloneDaemonTest, ShortExpiryArmsAfterOneSecond) {
  // Taking off 100 seconds leaves 0, -100 and -105; each is raised to the one-second minimum.
  for (int64_t expiresIn : {100, 0, -5}) Store("at", expiresIn);
  EXPECT_EQ(gate_->Armed(3), (std::vector<std::chrono::seconds>{1s, 1s, 1s}));
}

TEST_F(StandAloneDaemonTest, SecondStoreReplacesAndArmsAnotherTimer) {
  const std::string id = Store("first", 3600);
  EXPECT_EQ(Store("second", 3600), id);
  EXPECT_EQ(keeper().GetContext(id).first->AccessToken, "second");
  EXPECT_EQ(gate_->Armed(2).size(), 2u);
}

TEST_F(StandAloneDaemonTest, RepeatedStoresKeepOneRefreshChain) {
  ScopedHome home;  // no configuration file: a refresh fails before sending anything
  const std::string id = Store("at-0", 3600);
  // Counted after the first store, so the baseline already includes whatever thread one live chain
  // needs.
  const size_t threads = quillon::testing::ThreadCount();
  for (int i = 1; i <= 20; ++i) Store("at-" + std::to_string(i), 3600);
  // Each store ends the chain of the session it replaces, refresher thread and all.
  EXPECT_EQ(quillon::testing::ThreadCountOnceAtMost(threads), threads);
  // The first store and the 20 in the loop armed 21 waits, yet releasing them all must yield a
  // single refresh error, from the surviving chain.
  ASSERT_EQ(gate_->Armed(21).size(), 21u);
  gate_->FireAll();
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"Can not read configuration file"}));
  Drain();
  EXPECT_EQ(watch_->Errors(0).size(), 1u);
  EXPECT_EQ(keeper().GetContext(id).first->AccessToken, "at-20");
}

TEST_F(StandAloneDaemonTest, RefusalsOfTheKind) {
  auto [session, err] = keeper().GetContext("never,stored,here");
  EXPECT_FALSE(session);
  EXPECT_EQ(err, Err("Context was not found"));
  // Clearing is refused even though the session has just been stored.
  EXPECT_EQ(keeper().ClearToken(Store("at", 3600)), Err("Can't clear token"));
  auto [cred, credErr] = keeper().GetCredential(appID_ + ",broker,code");
  EXPECT_EQ(cred, Credentials{});
  EXPECT_FALSE(credErr);
}

TEST_F(StandAloneDaemonTest, GetContextWaitsForTheTokenLock) {
  const std::string id = Store("at", 3600);
  std::unique_lock token(mutexToken());
  // The lookup needs a thread of its own: it blocks while this one holds the token lock, which
  // must be released before get() is called.
  auto lookup = std::async(std::launch::async, [&] { return keeper().GetContext(id); });
  EXPECT_EQ(lookup.wait_for(100ms), std::future_status::timeout);
  token.unlock();
  EXPECT_EQ(lookup.get().first->AccessToken, "at");
}

TEST_F(StandAloneDaemonTest, FailedRefreshWritesOneLineAndEndsTheChain) {
  ScopedHome home;  // no configuration file: the refresh fails before sending anything
  const std::string id = Store("at", 3600);
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  ::testing::internal::CaptureStderr();
  gate_->FireAll();
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"Can not read configuration file"}));
  // The error line must be written before the capture ends; the whole-string match below then also
  // rejects a second line.
  Drain();
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Can not read configuration file\n)")))
      << out;
  EXPECT_EQ(keeper().GetContext(id).first->AccessToken, "at");
  Drain();
  // Still the one wait from the store: a failed refresh arms no successor.
  EXPECT_EQ(gate_->Armed(1).size(), 1u);
}

TEST_F(StandAloneDaemonTest, RefreshOfAnUnknownChannelPostsItsError) {
  // The error is both returned to the caller and reported to the observer.
  EXPECT_EQ(keeper().TokenRefresh("never,stored,here"), Err("Context was not found"));
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"Context was not found"}));
}

}  // namespace
}  // namespace quillon::repository
