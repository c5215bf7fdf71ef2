/*
 * Checks the form of a standard error line for a fixed time, then that eight threads writing at
 * once do not mix their lines.
 */
#include "core/util/stderr_line.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/scoped_env.h"

namespace quillon::util {
namespace {

using namespace std::chrono;

TEST(StandardErrorLineTest, LocalDateAndTimeThenTheText) {
  // The line shows local time, so the zone is fixed, and tzset makes the C library take it up.
  quillon::testing::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  const auto at = sys_days{2024y / March / 9} + hours(1) + minutes(2) + seconds(3) +
                  milliseconds(999);
  EXPECT_EQ(StandardErrorLine("error remainingSecond :  bad", at),
            "2024/03/09 01:02:03 error remainingSecond :  bad\n");
  EXPECT_EQ(StandardErrorLine("", at), "2024/03/09 01:02:03 \n");
}

TEST(StandardErrorLineTest, LinesOfThreadsWritingAtOnceStayWhole) {
  const std::string text(5000, 'x');
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The loop changes i while the threads run, so each thread needs its own copy.
    writers.emplace_back([&, i] {
      for (int j = 0; j < 20; ++j) WriteStandardErrorLine(std::to_string(i) + text);
    });
  }
  for (auto& t : writers) t.join();
  std::istringstream lines(::testing::internal::GetCapturedStderr());
  const std::regex whole(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \dx{5000})");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 40);
  }
  // Eight threads with 20 lines each; a torn line would also fail the pattern above.
  EXPECT_EQ(count, 160);
}

}  // namespace
}  // namespace quillon::util
