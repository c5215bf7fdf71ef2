// Small conversions shared by the request builders.
#pragma once

#include <string>
#include <string_view>

namespace quillon::util {

// One percent-encoded path segment: letters, digits and - . _ ~ stay, every other byte becomes
// %XX (upper-case hex). "." and ".." become "%2E" and "%2E%2E", so a caller's text can never
// climb out of its segment.
std::string EscapePathSegment(std::string_view text);

// True exactly for the sandbox broker's identifier "098".
inline bool IsSandbox(std::string_view brokerID) { return brokerID == "098"; }

}  // namespace quillon::util
