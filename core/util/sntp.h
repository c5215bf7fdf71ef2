// SNTP client: asks one time server once for its clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/util/result.h"

namespace quillon::util {

inline constexpr uint16_t kSNTPPort = 123;
inline constexpr std::chrono::milliseconds kSNTPTimeout{5'000};

// Sends one version-4 client request to `server` ("host", "host:port" or "[v6-address]:port";
// port 123 when none is given) and returns the server's transmit time. `timeout` bounds the whole
// exchange, name lookup included. Datagrams that do not answer this very request (wrong
// originate timestamp, too short) are ignored; an answer that does but fails the checks (not
// server mode, leap indicator "unsynchronised", stratum outside 1..15, transmit time zero)
// is an error.
Result<std::chrono::system_clock::time_point> QueryServerTime(
    const std::string& server, std::chrono::milliseconds timeout = kSNTPTimeout);

// A 64-bit NTP timestamp as UTC time. Seconds with the top bit clear are taken from the era that
// starts in 2036, so that the client keeps working across the 32-bit wrap.
std::chrono::system_clock::time_point FromNTPTimestamp(uint64_t timestamp);

}  // namespace quillon::util
