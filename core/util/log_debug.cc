#include "core/util/log_debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/util/env.h"

namespace quillon::util {
namespace {

std::string LocalTime(std::chrono::system_clock::time_point now, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string LogDir() { return userHomeDir() + "/quillon_log"; }

}  // namespace

std::string LogFilePath(std::chrono::system_clock::time_point now) {
  return LogDir() + "/" + LocalTime(now, "%Y-%m-%d") + ".txt";
}

Err WriteLog(const std::string& tag, const std::string& message, const std::string& level,
             std::chrono::system_clock::time_point now) {
  const std::string path = LogFilePath(now);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    ::mkdir(LogDir().c_str(), 0700);  // an existing directory is fine
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  }
  // One write per line: O_APPEND keeps lines of concurrent writers, other processes included,
  // whole and in place. Appended, not "[" + a temporary: GCC 12 at -O3 warns (-Wrestrict) there.
  std::string line = "[";
  line += LocalTime(now, "%Y-%m-%d %H:%M:%S");
  line += "] - [Elapsed time --] - " + tag + " - " + message + " - [" + level + "]\n";
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  Err err;
  if (n < 0) {
    err = Fail("write " + path + ": " + std::strerror(errno));
  } else if (static_cast<size_t>(n) != line.size()) {
    err = Fail("write " + path + ": short write");
  }
  ::close(fd);
  return err;
}

}  // namespace quillon::util
