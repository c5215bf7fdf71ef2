// The broker's rate limit per queue key, judged in whole seconds and minutes of the server's
// clock, which this process estimates as its local clock plus an offset measured once by SNTP.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/util/result.h"

namespace quillon::repository {

using TimePoint = std::chrono::system_clock::time_point;

// What the broker said in the answer that arrived at `lastRequestTime` (server time, UTC).
// Stored whole and replaced whole, never changed in place. A count below 1 means exhausted.
struct rateLimit {
  std::optional<TimePoint> lastRequestTime;
  int64_t remainingPerSecond = 0;
  int64_t remainingPerMinute = 0;
  bool operator==(const rateLimit&) const = default;
};

struct CheckRateLimitResponse {
  bool isAllow = false;
  int64_t delay = 0;  // milliseconds to wait; 0 when allowed
  bool operator==(const CheckRateLimitResponse&) const = default;
};

// The server's clock: local time plus `diffTime`, measured by the first caller with one query;
// callers that arrive meanwhile wait for it. When the query fails the daily log gets one line and
// the offset is 0 for good: the query is never repeated.
class ServerClock {
 public:
  using LocalClock = std::function<TimePoint()>;
  using TimeQuery = std::function<Result<TimePoint>()>;  // the server's transmit time

  ServerClock(TimeQuery query, LocalClock local);
  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;

  TimePoint getServerTime();
  std::chrono::nanoseconds diffTime();

 private:
  void measure();

  TimeQuery query_;
  LocalClock local_;
  std::once_flag measured_;
  std::chrono::nanoseconds diffTime_{0};  // published to every thread by `measured_`
};

// The rate-limit table of the queue keys, judged on one server clock.
class RateLimitTable {
 public:
  explicit RateLimitTable(ServerClock& clock) : clock_(clock) {}
  RateLimitTable(const RateLimitTable&) = delete;
  RateLimitTable& operator=(const RateLimitTable&) = delete;

  // Never fails; the error is there for the caller's uniform handling.
  Result<CheckRateLimitResponse> CheckRateLimit(const std::string& key);
  Err UpdateRateLimit(const std::string& key, int64_t remainingSecond, int64_t remainingMinute);

  std::optional<rateLimit> getRateLimit(const std::string& key);
  void createRateLimit(const std::string& key, rateLimit record);
  bool isRateLimitExist(const std::string& key);

 private:
  ServerClock& clock_;
  std::mutex mutexRateLimit;
  std::unordered_map<std::string, rateLimit> mapRateLimit;
};

bool isOutOfRemaining(int64_t count);
CheckRateLimitResponse newCheckRateLimitResponse(bool isAllow, int64_t delay);

// Whether `now` lies in a later window than `last`; windows start at whole multiples of `window`
// since the Unix epoch, so whole seconds and minutes of UTC. One decision reads the server
// clock once and hands that reading to both helpers, so its rules agree on "now".
bool isNextBlockTime(TimePoint last, std::chrono::nanoseconds window, TimePoint now);
// Milliseconds from `now` to the start of the next window, fraction dropped, plus 1 so that the
// waiting request lands inside the new window.
int64_t getDelay(std::chrono::nanoseconds window, TimePoint now);

// The process's own clock and table: the clock asks the time-server setting, with the SNTP
// time-out, at the first rate-limit update of the process. Both live until the process ends,
// queue workers included.
ServerClock& processServerClock();
TimePoint getServerTime();
Result<CheckRateLimitResponse> CheckRateLimit(const std::string& key);
Err UpdateRateLimit(const std::string& key, int64_t remainingSecond, int64_t remainingMinute);

}  // namespace quillon::repository
