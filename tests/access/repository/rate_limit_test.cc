/*
 * Checks how remaining request counts turn into allow or wait decisions, and how the clock behind
 * them learns its offset from a time server. The first update makes the clock query that server;
 * later readings add the measured offset to local time. Early tests move a clock by hand. Later
 * ones query real UDP ports and sandbox servers, where the log tells a good query from a fallback
 * to local time. The process-wide clock measures once, so its test runs in a child process.
 */
#include "access/repository/rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/util/sntp.h"
#include "testing/scoped_env.h"
#include "testing/test_program_process.h"
#include "testing/time_server.h"

namespace quillon::repository {

// Readable failures; found by argument-dependent lookup, so outside the anonymous namespace.
inline std::string Utc(TimePoint t) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so t - whole lies between 0 and 999,999,999 ns and fits
  // the nine printed digits.
  const auto whole = floor<seconds>(t);
  const std::time_t tt = system_clock::to_time_t(whole);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char text[48];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  std::snprintf(text + n, sizeof text - n, ".%09lld",
                static_cast<long long>(duration_cast<nanoseconds>(t - whole).count()));
  return text;
}

inline void PrintTo(const rateLimit& r, std::ostream* os) {
  *os << "{" << (r.lastRequestTime ? Utc(*r.lastRequestTime) : "none") << ", "
      << r.remainingPerSecond << ", " << r.remainingPerMinute << "}";
}

inline void PrintTo(const CheckRateLimitResponse& r, std::ostream* os) {
  *os << "{isAllow " << r.isAllow << ", delay " << r.delay << "}";
}

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using quillon::testing::ClosedUDPPort;
using quillon::testing::MissingSandbox;
using quillon::testing::SandboxVariable;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::SetSNTPOffset;
using quillon::testing::SilentUDPPort;
using quillon::testing::TempDir;
using quillon::testing::TestProgramProcess;

// A time of 2024-03-09 UTC; hour 24 is the next day's midnight.
TimePoint At(int h, int m, int s, int ms = 0) {
  return sys_days{2024y / March / 9} + hours(h) + minutes(m) + seconds(s) + milliseconds(ms);
}

// A server clock whose local time the test moves by hand and whose time server is `offset` ahead.
struct ManualClock {
  // The two lambdas below capture this, so the object must stay where it was built: a copy would
  // go on reading the first one's time.
  TimePoint local;
  nanoseconds offset{0};
  int queries = 0;
  // Both readings use the same local value, so the measured difference is exactly offset. table is
  // built from clock and has to be declared after it.
  ServerClock clock{[this] {
                      ++queries;
                      return Result<TimePoint>{local + offset, std::nullopt};
                    },
                    [this] { return local; }};
  RateLimitTable table{clock};
};

// How a case prepares the key: no record, a record put in without a time, or counts stored by a
// normal update.
enum class Stored { kNothing, kNoTime, kCounts };

struct DecisionCase {
  const char* name;
  Stored stored;
  int64_t second;
  int64_t minute;
  TimePoint recordedAt;  // server time
  TimePoint checkedAt;   // server time
  CheckRateLimitResponse want;
  nanoseconds offset = 0s;  // of the server's clock from the local one
};

constexpr CheckRateLimitResponse kAllow{true, 0};
constexpr CheckRateLimitResponse Deny(int64_t ms) { return {false, ms}; }

// Windows are calendar seconds and minutes, not spans from the last request: a record of 10:00:30
// leaves its minute at 10:01:00. When both counts are exhausted, the minute decides. The wait is
// the whole milliseconds left in the window plus one: 10:00:45 to 10:01:00 is 15,000, so 15,001.
TEST(RateLimitTest, DecidesOnServerTimeWindows) {
  // The added millisecond makes up for the dropped fraction. At 10:00:30.7004 there are 299.6 ms
  // left, cut to 299 and raised to 300, so a caller who waits that long is past the boundary. One
  // nanosecond before it, 0 becomes 1.
  const std::vector<DecisionCase> cases = {
      {"key without a record", Stored::kNothing, 0, 0, At(10, 0, 30), At(10, 0, 30), kAllow},
      {"record without a time", Stored::kNoTime, 0, 0, At(10, 0, 30), At(10, 0, 30), kAllow},
      {"minute out, 15 s before its end", Stored::kCounts, 5, 0, At(10, 0, 30), At(10, 0, 45),
       Deny(15'001)},
      {"minute out, next minute", Stored::kCounts, 5, 0, At(10, 0, 30), At(10, 1, 0), kAllow},
      {"second out, 300 ms before its end", Stored::kCounts, 0, 7, At(10, 0, 30, 200),
       At(10, 0, 30, 700), Deny(301)},
      {"second out, next second", Stored::kCounts, 0, 7, At(10, 0, 30, 200), At(10, 0, 31),
       kAllow},
      {"seconds left, minute out", Stored::kCounts, 5, 0, At(10, 0, 30), At(10, 0, 59, 999),
       Deny(2)},
      {"both out, minute passed", Stored::kCounts, 0, 0, At(10, 0, 30), At(10, 1, 0), kAllow},
      {"both out, second passed: waits for the minute", Stored::kCounts, 0, 0, At(10, 0, 30),
       At(10, 0, 45), Deny(15'001)},
      {"counts left, same instant", Stored::kCounts, 3, 7, At(10, 0, 30), At(10, 0, 30), kAllow},
      {"counts left, an hour later", Stored::kCounts, 3, 7, At(10, 0, 30), At(11, 0, 30), kAllow},
      {"negative count is exhausted", Stored::kCounts, -2, 7, At(10, 0, 30, 200),
       At(10, 0, 30, 999), Deny(2)},
      {"fraction of a millisecond dropped", Stored::kCounts, 0, 7, At(10, 0, 30, 200),
       At(10, 0, 30, 700) + 400us, Deny(300)},
      {"last nanosecond of the second", Stored::kCounts, 0, 7, At(10, 0, 30, 200),
       At(10, 0, 31) - 1ns, Deny(1)},
      {"minute out over midnight", Stored::kCounts, 0, 0, At(23, 59, 59, 500), At(24, 0, 0),
       kAllow},
      {"server 2 s ahead: its second has turned", Stored::kCounts, 0, 7, At(10, 0, 30, 500),
       At(10, 0, 31), kAllow, 2s},
      {"server 2 s behind: its second has not", Stored::kCounts, 0, 7, At(10, 0, 30, 500),
       At(10, 0, 30, 900), Deny(101), -2s},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock m;
    m.offset = c.offset;
    // Server time is local plus offset, so a server 2 s ahead at 10:00:30.500 needs a local
    // 10:00:28.500. The offset must be set before the update below, which takes the one
    // measurement.
    m.local = c.recordedAt - c.offset;
    if (c.stored == Stored::kNoTime) {
      // UpdateRateLimit would stamp the current server time, so a record without one has to be put
      // in directly.
      m.table.createRateLimit("k", rateLimit{std::nullopt, c.second, c.minute});
    } else if (c.stored == Stored::kCounts) {
      ASSERT_FALSE(m.table.UpdateRateLimit("k", c.second, c.minute));
      ASSERT_EQ(m.table.getRateLimit("k"), (rateLimit{c.recordedAt, c.second, c.minute}));
    }
    m.local = c.checkedAt - c.offset;
    auto [decision, err] = m.table.CheckRateLimit("k");
    EXPECT_FALSE(err);
    EXPECT_EQ(decision, c.want);
  }
}

// The second GET update replaces both counts and the time, and stores -1 as it is instead of
// raising it to 0. The POST key keeps its own time.
TEST(RateLimitTest, UpdateReplacesTheKeysRecordOnly) {
  ManualClock m;
  m.local = At(10, 0, 30);
  EXPECT_FALSE(m.table.isRateLimitExist("aEquityGET"));
  ASSERT_FALSE(m.table.UpdateRateLimit("aEquityGET", 5, 7));
  m.local = At(10, 0, 31);
  ASSERT_FALSE(m.table.UpdateRateLimit("aEquityPOST", 1, 2));
  m.local = At(10, 0, 32);
  ASSERT_FALSE(m.table.UpdateRateLimit("aEquityGET", -1, 0));
  EXPECT_EQ(m.table.getRateLimit("aEquityGET"), (rateLimit{At(10, 0, 32), -1, 0}));
  EXPECT_EQ(m.table.getRateLimit("aEquityPOST"), (rateLimit{At(10, 0, 31), 1, 2}));
  EXPECT_EQ(m.table.getRateLimit("bEquityGET"), std::nullopt);
  EXPECT_TRUE(m.table.isRateLimitExist("aEquityPOST"));
}

TEST(RateLimitTest, MeasuresTheOffsetOnceAtTheFirstUpdate) {
  ManualClock m;
  m.local = At(10, 0, 30);
  m.offset = 2s;
  EXPECT_EQ(m.table.CheckRateLimit("k").first, kAllow);
  EXPECT_EQ(m.queries, 0) << "a check of an unknown key needs no server time";
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(m.table.UpdateRateLimit("k", 1, 1));
  EXPECT_EQ(m.queries, 1);
  m.offset = -7s;  // the server's clock moves, the measured offset does not
  m.local = At(10, 5, 0);
  // Local 10:05:00 plus the kept 2 s is 10:05:02; measuring again would give 10:04:53.
  EXPECT_EQ(Utc(m.clock.getServerTime()), Utc(At(10, 5, 2)));
  EXPECT_EQ(m.clock.diffTime(), 2s);
  EXPECT_EQ(m.queries, 1);
}

// The first caller to need server time runs the query; the others must block until it is done,
// neither going on with local time nor starting a query of their own.
TEST(RateLimitTest, CallersArrivingDuringTheMeasurementWaitForIt) {
  constexpr int kCallers = 16;
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  std::atomic<int> queries = 0;
  const TimePoint local = At(10, 0, 30);
  // The query answers only once every caller has asked for the time, so all of them arrive while
  // it runs.
  ServerClock clock(
      [&] {
        ++queries;
        std::unique_lock lock(mutex);
        // The wait releases the mutex, which the callers need to raise waiting. It gives up after
        // 10 s, so the query cannot hang the test.
        arrived.wait_for(lock, 10s, [&] { return waiting == kCallers; });
        return Result<TimePoint>{local + 5s, std::nullopt};
      },
      [&] { return local; });
  RateLimitTable table(clock);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      {
        std::lock_guard lock(mutex);
        // Counted before the update, since a caller blocked inside it could no longer report its
        // arrival.
        ++waiting;
      }
      arrived.notify_all();
      table.UpdateRateLimit("k" + std::to_string(i), 1, 1);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(queries, 1);
  EXPECT_EQ(waiting, kCallers);
  for (int i = 0; i < kCallers; ++i) {
    // A caller that had not waited would have stored 10:00:30 instead of 10:00:35.
    EXPECT_EQ(table.getRateLimit("k" + std::to_string(i)), (rateLimit{local + 5s, 1, 1}));
  }
}

// A missing directory means nothing was logged and gives an empty list. Files come in no set
// order, so lines are in order only within one file.
std::vector<std::string> LogLines(const std::filesystem::path& home) {
  std::vector<std::string> lines;
  const auto dir = home / "quillon_log";
  if (!std::filesystem::exists(dir)) return lines;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(file.path());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  return lines;
}

// A failed query is remembered like a good one: the offset stays 0, and the 200 updates of a case
// neither retry it nor log it again.
TEST(RateLimitTest, UnreachableTimeServerLogsOnceAndKeepsLocalTime) {
  SilentUDPPort silent;
  struct Case {
    const char* name;
    std::string server;
  };
  const std::vector<Case> cases = {
      {"nothing answers", "127.0.0.1:" + std::to_string(silent.port())},
      {"port closed", "127.0.0.1:" + std::to_string(ClosedUDPPort())},
  };
  const std::regex line(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] - \[Elapsed time --\] - Get_Server_Time - )"
      R"(Use local time instead\. - \[INFO\])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedHome home;
    ServerClock clock([&] { return util::QueryServerTime(c.server, 200ms); },
                      [] { return system_clock::now(); });
    RateLimitTable table(clock);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < 25; ++i) table.UpdateRateLimit("k" + std::to_string(w), 1, 1);
      });
    }
    for (auto& t : workers) t.join();
    // Asked before the log is read, so a second measurement made here would show up as a second
    // line.
    EXPECT_EQ(clock.diffTime(), 0ns);
    const auto lines = LogLines(home.path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  }
}

// The sandbox's SNTP server, set ahead or behind, through the real client.
TEST(RateLimitTest, OffsetFollowsTheTimeServer) {
  const auto port = SandboxVariable("SANDBOX_SNTP_PORT");
  const auto file = SandboxVariable("SANDBOX_SNTP_OFFSET_FILE");
  ASSERT_TRUE(port) << MissingSandbox("SANDBOX_SNTP_PORT");
  ASSERT_TRUE(file) << MissingSandbox("SANDBOX_SNTP_OFFSET_FILE");
  for (double offset : {2.0, -2.0}) {
    SCOPED_TRACE(offset);
    ScopedHome home;
    SetSNTPOffset(*file, offset);
    ServerClock clock([&] { return util::QueryServerTime("127.0.0.1:" + *port); },
                      [] { return system_clock::now(); });
    const TimePoint server = clock.getServerTime();
    // The quarter second allows for the delay of the exchange, yet is far below the 2 s looked
    // for.
    EXPECT_NEAR(duration<double>(clock.diffTime()).count(), offset, 0.25);
    EXPECT_NEAR(duration<double>(server - system_clock::now()).count(), offset, 0.25);
    EXPECT_TRUE(LogLines(home.path()).empty());
  }
  // The server outlives this test, so its offset is taken away again for whoever asks next.
  SetSNTPOffset(*file, 0);
}

TEST(RateLimitTest, RealNTPServerGivesASaneOffset) {
  const auto port = SandboxVariable("SANDBOX_NTP_PORT");
  ASSERT_TRUE(port) << MissingSandbox("SANDBOX_NTP_PORT");
  ScopedHome home;
  ServerClock clock([&] { return util::QueryServerTime("127.0.0.1:" + *port); },
                    [] { return system_clock::now(); });
  EXPECT_LT(abs(clock.diffTime()), 2s);
  // A failed query leaves an offset of 0, which passes the bound above, so only the empty log
  // shows that the server answered.
  EXPECT_TRUE(LogLines(home.path()).empty()) << "the query failed";
}

// The process clock's checks, in the death test's child: its exit status. The home and the
// setting are put back on return, before the child's std::exit, which runs no destructor.
int ProcessClockFollowsTheTimeServer(const std::string& port, const std::string& offsetFile) {
  ScopedHome home;
  // Set before the first use of the process clock, whose single measurement depends on it.
  ScopedEnv server("QUILLON_TIME_SERVER", "127.0.0.1:" + port);
  SetSNTPOffset(offsetFile, 2);
  EXPECT_EQ(CheckRateLimit("k").first, kAllow);
  UpdateRateLimit("k", 5, 0);
  SetSNTPOffset(offsetFile, -2);
  // With the server now 2 s behind, a second measurement would turn the offset to -2 s and fail
  // the bounds below.
  UpdateRateLimit("k", 5, 0);
  const auto offset = processServerClock().diffTime();
  const auto ahead = getServerTime() - system_clock::now();
  SetSNTPOffset(offsetFile, 0);
  if (abs(offset - 2s) > 250ms || abs(ahead - 2s) > 250ms) {
    std::fprintf(stderr, "offset %lld ns, server time ahead by %lld ns\n",
                 static_cast<long long>(offset.count()), static_cast<long long>(ahead.count()));
    return 1;
  }
  // The parent sees only the exit status, so an EXPECT that failed in the child has to be turned
  // into 1.
  return ::testing::Test::HasFailure() ? 1 : 0;
}

// The process's own clock asks the time-server setting. It measures once per process, so this
// runs in a fresh process of its own.
TEST(RateLimitTest, ProcessClockAsksTheTimeServerSetting) {
  const auto port = SandboxVariable("SANDBOX_SNTP_PORT");
  const auto file = SandboxVariable("SANDBOX_SNTP_OFFSET_FILE");
  ASSERT_TRUE(port) << MissingSandbox("SANDBOX_SNTP_PORT");
  ASSERT_TRUE(file) << MissingSandbox("SANDBOX_SNTP_OFFSET_FILE");
  // The threadsafe style starts the test program anew for the child, so its process clock has
  // measured nothing yet; a plain fork would copy a clock that an earlier test may have used.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ProcessClockFollowsTheTimeServer(*port, *file)),
              ::testing::ExitedWithCode(0), "");
}

// The test above, run as a process of its own with a temporary directory of its own, leaves
// nothing there: its child's home is removed although the child ends with std::exit.
TEST(RateLimitTest, ProcessClockTestLeavesNoHomeBehind) {
  TempDir temporary;
  {
    // Set before the process starts, so that it inherits the directory; the end of the block
    // restores it before the listing.
    ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    TestProgramProcess run("RateLimitTest.ProcessClockAsksTheTimeServerSetting");
    ASSERT_EQ(run.Finish(), 0);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << "left in the temporary directory: "
                            << ::testing::PrintToString(left);
}

}  // namespace
}  // namespace quillon::repository
