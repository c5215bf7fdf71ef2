/*
 * Pins down the pieces that the daemon types share, from the factory that turns a text into a
 * keeper to the runner that handles events on its own thread. An event passes from Post through
 * the hand-off to Take, and the poster waits until it is taken or, in the dropping mode, until the
 * hand-off is closed. The tests therefore post from a second thread and take on their own, or let
 * the runner's thread take and read the result from an EventLog. Objects that such a thread may
 * still touch after a test has ended are given process lifetime.
 */
#include "access/repository/daemon_common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "access/repository/daemon_master.h"
#include "access/repository/daemon_stand_alone.h"
#include "testing/process_lifetime.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;

// A runner of the test's own, never destroyed: its event thread may still be returning from its
// last Take when the test ends.
daemonRunner& NewRunner() { return quillon::testing::ProcessLifetime<daemonRunner>(); }

// Collects what an event thread takes, for tests that wait until it has seen something.
struct EventLog {
  // Guards names, which the event thread appends to while the test thread reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> names;

  // Gives an event a short text made of its kind and the field that tells it apart, so
  // onTokenRefreshEvent{"c"} becomes "refresh:c". Each alternative needs a branch here, since the
  // lambda has no final return to fall back on.
  static std::string Name(const Event& e) {
    return std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, startedEvent>) return "started";
          if constexpr (std::is_same_v<T, stoppedEvent>) return "stopped";
          if constexpr (std::is_same_v<T, onSetContextEvent>) return "set:" + v.channelID;
          if constexpr (std::is_same_v<T, onTokenRefreshEvent>) return "refresh:" + v.channelID;
          if constexpr (std::is_same_v<T, errorEvent>) return "error:" + v.Message;
        },
        e);
  }
  // The callback keeps a pointer to this log, so the log must outlive the runner it is handed to.
  std::function<void(const Event&)> Observer() {
    return [this](const Event& e) {
      std::lock_guard lock(mu);
      names.push_back(Name(e));
      cv.notify_all();
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while the event thread goes
  // on appending.
  std::vector<std::string> Names() {
    std::lock_guard lock(mu);
    return names;
  }
};

// Compares addresses, not values: two asks for one type must give the very same object, and the
// two types must not share one.
TEST(DaemonFactory, KnownTypesGiveTheProcessKeeper) {
  EXPECT_EQ(createDaemonInstance("MASTER").get(), createDaemonInstance("MASTER").get());
  EXPECT_EQ(createDaemonInstance("STAND_ALONE").get(),
            createDaemonInstance("STAND_ALONE").get());
  EXPECT_EQ(createDaemonInstance("STAND_ALONE").get(), &daemonStandAloneInstance());
  EXPECT_EQ(createDaemonInstance("MASTER").get(), &daemonMasterInstance());
  EXPECT_NE(createDaemonInstance("MASTER").get(), createDaemonInstance("STAND_ALONE").get());
}

// Eight threads ask at once, so a keeper built lazily without protection could show up as two
// different addresses.
TEST(DaemonFactory, ConcurrentFirstUsesGetOneKeeper) {
  std::vector<std::future<QulCoreDaemon*>> asks;
  for (int i = 0; i < 8; ++i) {
    asks.push_back(std::async(std::launch::async,
                              [] { return createDaemonInstance("STAND_ALONE").get(); }));
  }
  for (auto& a : asks) EXPECT_EQ(a.get(), &daemonStandAloneInstance());
}

// The match is exact: another case or a trailing space, as in "STAND_ALONE ", falls through to the
// slave. A slave refuses each changing call with a fixed error, while GetCredential succeeds with
// an empty value, so callers can't take a missing error as proof of a credential.
TEST(DaemonFactory, EveryOtherTextGivesASlaveKeeper) {
  for (const char* type : {"SLAVE", "slave", "", "master", "STAND_ALONE ", "stand_alone"}) {
    SCOPED_TRACE(type);
    auto keeper = createDaemonInstance(type);
    EXPECT_EQ(keeper->Start(), Err("Can't start deamon"));
    EXPECT_EQ(keeper->Stop(), Err("Can't stop deamon"));
    EXPECT_EQ(keeper->ClearToken("x"), Err("Can't clear token"));
    EXPECT_EQ(keeper->SetContext("x", "a", "s", "c", "b", "t", "r", 3600, false, 0, "ua").second,
              Err("Can't set token"));
    auto [cred, err] = keeper->GetCredential("x");
    EXPECT_EQ(cred, Credentials{});
    EXPECT_FALSE(err);
    EXPECT_TRUE(keeper->GetContext("x").second.has_value());
  }
  // A new value per call.
  EXPECT_NE(createDaemonInstance("SLAVE").get(), createDaemonInstance("SLAVE").get());
}

TEST(DaemonFactory, EveryKeeperGivesTheSameHTTPConnection) {
  HTTPConnection* standAlone = &createDaemonInstance("STAND_ALONE")->GetConnections().GetHTTPConnection();
  EXPECT_EQ(&createDaemonInstance("MASTER")->GetConnections().GetHTTPConnection(), standAlone);
  EXPECT_EQ(&createDaemonInstance("SLAVE")->GetConnections().GetHTTPConnection(), standAlone);
}

TEST(DaemonFactory, ManagerConfigurationValues) {
  EXPECT_EQ(daemonStandAloneInstance().config(), (ManagerConfiguration{120, 100, 20, true, true}));
  EXPECT_EQ(daemonMasterInstance().config(), (ManagerConfiguration{120, 100, 20, true, true}));
}

TEST(DaemonChannel, FillingInOrder) {
  daemonChannel record;
  record.createCredential("a", "secret", "c", "b");
  record.createSettingContext(true, 7, "ua");
  // The extra 999 ms show that ISS is cut down to whole seconds: 1'700'000'000.999 gives
  // 1'700'000'000, not the next second.
  const auto now = std::chrono::system_clock::time_point(1'700'000'000s + 999ms);
  record.createTokenContext("at", "rt", ManagerConfiguration{}, now);
  EXPECT_EQ(*record.credential, (credential{"a", "secret", "c", "b", ""}));
  Context want;
  want.IsEnableQueue = true;
  want.MaxTorelation = 7;
  want.UserAgent = "ua";
  want.AccessToken = "at";
  want.RefreshToken = "rt";
  want.AppCode = "c";
  want.BrokerID = "b";
  want.ISS = 1'700'000'000;
  // ISS plus 120, which a default ManagerConfiguration supplies.
  want.EXP = 1'700'000'120;
  EXPECT_EQ(*record.Context, want);
}

TEST(RefreshDelay, LeadBeforeExpiry) {
  // The wanted delay is expiresIn minus the lead of 100: 3600 gives 3500 and 101 gives 1. It isn't
  // clamped at zero, so 0 gives -100 and -5 gives -105, and callers must cope with a negative
  // delay.
  struct Case {
    int64_t expiresIn;
    int64_t want;
  } cases[] = {{3600, 3500}, {101, 1}, {100, 0}, {0, -100}, {-5, -105}};
  // A fixed present passed in as an argument keeps the results independent of the clock.
  const int64_t now = 1'700'000'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresIn);
    EXPECT_EQ(getDurationToRefresh(now + c.expiresIn, 100s, now).count(), c.want);
    EXPECT_EQ(GetDurationToRefresh(now + c.expiresIn, 100s, now).count(), c.want);
  }
}

TEST(EventHandOff, PostReturnsOnlyOnceTaken) {
  auto& handOff = quillon::testing::ProcessLifetime<eventHandOff>();
  handOff.SetOpen(true);
  auto post = std::async(std::launch::async,
                         [&] { return handOff.Post(onSetContextEvent{"c"}, PostMode::WaitForStart); });
  // An open hand-off is not enough: with nobody taking, the post is still blocked after 100 ms.
  EXPECT_EQ(post.wait_for(100ms), std::future_status::timeout);
  auto taken = handOff.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::get<onSetContextEvent>(*taken).channelID, "c");
  EXPECT_TRUE(post.get());
}

TEST(EventHandOff, DroppingPostGivesUpWhenStopped) {
  auto& handOff = quillon::testing::ProcessLifetime<eventHandOff>();
  // A hand-off that was never opened counts as stopped, so this post returns false at once instead
  // of blocking the test thread.
  EXPECT_FALSE(handOff.Post(startedEvent{}, PostMode::DropWhenStopped));

  handOff.SetOpen(true);
  auto post = std::async(std::launch::async,
                         [&] { return handOff.Post(errorEvent{"x", ""}, PostMode::DropWhenStopped); });
  EXPECT_EQ(post.wait_for(100ms), std::future_status::timeout);
  // Closing must wake a dropping post that is already waiting, not just turn away later ones.
  handOff.SetOpen(false);
  EXPECT_FALSE(post.get());
  // The dropped event left nothing behind: the next post is the next one taken.
  handOff.SetOpen(true);
  auto next = std::async(std::launch::async,
                         [&] { return handOff.Post(stoppedEvent{}, PostMode::WaitForStart); });
  auto taken = handOff.Take();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(std::holds_alternative<stoppedEvent>(*taken));
  EXPECT_TRUE(next.get());
}

TEST(EventHandOff, TerminateIsTakenAsNothing) {
  auto& handOff = quillon::testing::ProcessLifetime<eventHandOff>();
  // Runs on a second thread so that Terminate and the Take below can meet, whichever comes first.
  auto terminate = std::async(std::launch::async, [&] { handOff.Terminate(); });
  EXPECT_FALSE(handOff.Take().has_value());
  terminate.get();
}

TEST(DaemonRunner, StartTwiceStartsOneThreadAndStopTwiceReturns) {
  auto& runner = NewRunner();
  auto& log = quillon::testing::ProcessLifetime<EventLog>();
  runner.SetObserver(log.Observer());
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(runner.Start(), std::nullopt);
  // A second Start reports success but changes nothing, which the thread count of 1 below
  // confirms.
  EXPECT_EQ(runner.Start(), std::nullopt);
  EXPECT_TRUE(runner.IsRunning());
  EXPECT_EQ(runner.EventThreadsStarted(), 1);
  EXPECT_EQ(runner.Stop(), std::nullopt);
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(runner.Stop(), std::nullopt);
  // One "started" and one "stopped" despite the doubled calls. The list can be compared without
  // waiting because Stop returns only after the last event was handled.
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"started", "stopped"}));
  // May be started again; the hand-off survived the stop.
  EXPECT_EQ(runner.Start(), std::nullopt);
  EXPECT_EQ(runner.EventThreadsStarted(), 2);
  // Post returns once the event is taken, so it is ahead of the "stopped" that the following Stop
  // brings.
  EXPECT_TRUE(runner.Post(onTokenRefreshEvent{"c"}));
  EXPECT_EQ(runner.Stop(), std::nullopt);
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"started", "stopped", "started",
                                                   "refresh:c", "stopped"}));
}

TEST(DaemonRunner, PostWaitsUntilStartedAgain) {
  auto& runner = NewRunner();
  auto post = std::async(std::launch::async, [&] { return runner.Post(onSetContextEvent{"c"}); });
  EXPECT_EQ(post.wait_for(100ms), std::future_status::timeout);
  // In the same stopped state the default mode above keeps waiting, while the dropping mode gives
  // up with false.
  EXPECT_FALSE(runner.Post(errorEvent{"dropped", ""}, PostMode::DropWhenStopped));
  EXPECT_EQ(runner.Start(), std::nullopt);
  EXPECT_TRUE(post.get());
  EXPECT_EQ(runner.Stop(), std::nullopt);
}

TEST(DaemonRunner, ErrorEventWritesOneLine) {
  auto& runner = NewRunner();
  ASSERT_EQ(runner.Start(), std::nullopt);
  ::testing::internal::CaptureStderr();
  runner.Post(errorEvent{"channel not found", ""});
  runner.Post(onSetContextEvent{"c"});  // taken only after the line is out
  // Taken only after the set event has been handled as well, so neither earlier event can still
  // write once the capture ends.
  runner.Post(onTokenRefreshEvent{"c"});
  const std::string out = ::testing::internal::GetCapturedStderr();
  // regex_match must cover the whole output, so a second line or any text around this one fails
  // the test.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} channel not found\n)")))
      << out;
  EXPECT_EQ(runner.Stop(), std::nullopt);
}

}  // namespace
}  // namespace quillon::repository
