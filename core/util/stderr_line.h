// Lines on standard error, as the process's standard logger writes them: the local date and time
// "YYYY/MM/DD hh:mm:ss", a blank, the text and a line break.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillon::util {

// "YYYY/MM/DD hh:mm:ss " of `now` in local time, then `text` and "\n".
std::string StandardErrorLine(std::string_view text,
                              std::chrono::system_clock::time_point now =
                                  std::chrono::system_clock::now());

// Writes one such line with a single write, so that lines of threads writing at once never mix.
// A failed write is dropped: there is nowhere left to report it.
void WriteStandardErrorLine(std::string_view text);

}  // namespace quillon::util
