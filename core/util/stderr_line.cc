/*
 * Builds a time-stamped line and writes it to standard error, one thread at a time.
 */
#include "core/util/stderr_line.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace quillon::util {

std::string StandardErrorLine(std::string_view text, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line(stamp, n);
  line.append(text);
  line.push_back('\n');
  return line;
}

void WriteStandardErrorLine(std::string_view text) {
  const std::string line = StandardErrorLine(text);
  // The lock keeps a long line whole even where one write(2) to a pipe could be split.
  static std::mutex* const lock = new std::mutex;
  // The mutex is allocated once and never destroyed, so it can still be locked while static
  // objects are being torn down at exit.
  std::lock_guard guard(*lock);
  size_t done = 0;
  // A write may take only part of the line; the loop resumes at `done`.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace quillon::util
