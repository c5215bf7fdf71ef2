/*
 * Checks the daily log: WriteLog appends one formatted line to the file that LogFilePath names for
 * the same time, inside a directory created on the first write. Most tests pass the time in, so
 * the file name and time stamp are known beforehand, then read the file back through Lines. They
 * also cover the change of day, several threads writing at once, and a failure that comes back as
 * a value.
 */
#include "core/util/log_debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/scoped_env.h"

namespace quillon::util {
namespace {

using std::chrono::system_clock;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;

// A file that cannot be opened gives an empty list, so a missing log shows up as a wrong number of
// lines.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A local time of day built from fields, so the test does not depend on the machine's zone.
system_clock::time_point LocalTime(int year, int mon, int day, int h, int m, int s, int ms) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2021 is stored as 121 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  // mktime yields whole seconds, so the milliseconds are added afterwards.
  return system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

TEST(DailyLogTest, FirstWriteCreatesDirectoryAndFile) {
  ScopedHome home;
  auto now = LocalTime(2021, 3, 9, 14, 5, 7, 0);
  ASSERT_FALSE(WriteLog("Get_Server_Time", "Use local time instead.", "INFO", now));
  const auto dir = home.path() / "quillon_log";
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The directory must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700);
  EXPECT_EQ(LogFilePath(now), (dir / "2021-03-09.txt").string());
  EXPECT_EQ(Lines(LogFilePath(now)),
            std::vector<std::string>{"[2021-03-09 14:05:07] - [Elapsed time --] - "
                                     "Get_Server_Time - Use local time instead. - [INFO]"});
}

TEST(DailyLogTest, AppendsInCallOrderAndSplitsAtMidnight) {
  ScopedHome home;
  // These times are 200 ms apart but on different dates, so the lines must go to two files.
  auto before = LocalTime(2024, 12, 31, 23, 59, 59, 900);
  auto after = LocalTime(2025, 1, 1, 0, 0, 0, 100);
  ASSERT_FALSE(WriteLog("a", "first", "I", before));
  ASSERT_FALSE(WriteLog("a", "second", "I", before));
  ASSERT_FALSE(WriteLog("a", "third", "I", after));
  auto old_day = Lines(LogFilePath(before));
  ASSERT_EQ(old_day.size(), 2u);
  EXPECT_NE(old_day[0].find("first"), std::string::npos);
  EXPECT_NE(old_day[1].find("second"), std::string::npos);
  auto new_day = Lines(LogFilePath(after));
  ASSERT_EQ(new_day.size(), 1u);
  // The first 21 characters are the bracketed time stamp; the 100 ms do not appear in it.
  EXPECT_EQ(new_day[0].substr(0, 21), "[2025-01-01 00:00:00]");
}

TEST(DailyLogTest, ConcurrentWritersKeepLinesWhole) {
  ScopedHome home;
  // One time shared by all threads keeps the lines in a single file even if the test runs across
  // midnight.
  auto now = system_clock::now();
  constexpr int kThreads = 8, kLines = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) WriteLog("t" + std::to_string(t), payload, "L", now);
    });
  }
  for (auto& th : threads) th.join();
  auto lines = Lines(LogFilePath(now));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  // The count of 1600 finds lost lines; matching each line as a whole finds interleaved ones.
  const std::regex whole(R"(\[[0-9-]{10} [0-9:]{8}\] - \[Elapsed time --\] - t[0-7] - p{300} - \[L\])");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

TEST(DailyLogTest, FailureIsReturnedNotThrown) {
  ScopedHome home;
  // Neither "no" nor "such" exists, so the log directory cannot be created in it.
  ScopedEnv nowhere("HOME", (home.path() / "no" / "such").string());
  EXPECT_TRUE(WriteLog("t", "m", "l"));
}

}  // namespace
}  // namespace quillon::util
