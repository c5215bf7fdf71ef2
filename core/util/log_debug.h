// The daily log: one append-only text file per local calendar day under the home directory.
#pragma once

#include <chrono>
#include <string>

#include "core/util/result.h"

namespace quillon::util {

// Appends "[date time] - [Elapsed time --] - tag - message - [level]" to today's file, creating
// "<home>/quillon_log" (0700) and the file (0666 less the umask) when missing. `now` exists so
// that tests can place a call on either side of midnight.
Err WriteLog(const std::string& tag, const std::string& message, const std::string& level,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// "<home>/quillon_log/YYYY-MM-DD.txt" of the local date of `now`.
std::string LogFilePath(std::chrono::system_clock::time_point now);

}  // namespace quillon::util
