/*
 * Decides whether a queue key's next request may go out now or how many milliseconds it must wait.
 * UpdateRateLimit stores the remaining counts of an answer with the server time of that moment;
 * CheckRateLimit compares that time's second and minute with the present ones. A check takes
 * nothing off the counts, so the decision rests on the last update and the clock alone. The
 * table's lock covers single map accesses, and the clock is read outside it, so a slow first time
 * query does not hold up the table.
 */
#include "access/repository/rate_limit.h"

#include <utility>

#include "core/config/settings.h"
#include "core/util/log_debug.h"
#include "core/util/sntp.h"

namespace quillon::repository {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds kSecond = std::chrono::seconds(1);
constexpr nanoseconds kMinute = std::chrono::minutes(1);

constexpr const char* kLogTag = "Get_Server_Time";
constexpr const char* kLogMessage = "Use local time instead.";
constexpr const char* kLogLevel = "INFO";

// Rounds down, also before 1970, to a whole multiple of `window` since the epoch.
TimePoint Truncate(TimePoint t, nanoseconds window) {
  const nanoseconds since = std::chrono::floor<nanoseconds>(t.time_since_epoch());
  int64_t windows = since / window;
  // Integer division rounds toward zero, so a time before the epoch needs one window less: -0.5 s
  // in one-second windows divides to 0, and the negative remainder makes it -1.
  if (since % window < nanoseconds(0)) --windows;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(windows * window));
}

}  // namespace

ServerClock::ServerClock(TimeQuery query, LocalClock local)
    : query_(std::move(query)), local_(std::move(local)) {}

void ServerClock::measure() {
  auto [serverTime, err] = query_();
  // Read after the query returns: an earlier reading would count the time spent reaching the
  // server as clock difference.
  const TimePoint local = local_();
  if (err) {
    (void)util::WriteLog(kLogTag, kLogMessage, kLogLevel, local);  // a lost log line is no failure
    diffTime_ = nanoseconds(0);
    return;
  }
  diffTime_ = std::chrono::duration_cast<nanoseconds>(serverTime - local);
}

nanoseconds ServerClock::diffTime() {
  // If measuring throws, the flag stays unset and the next caller measures again; a query that
  // returns an error counts as done.
  std::call_once(measured_, [this] { measure(); });
  return diffTime_;
}

TimePoint ServerClock::getServerTime() {
  const nanoseconds offset = diffTime();
  return local_() + std::chrono::duration_cast<TimePoint::duration>(offset);
}

bool isOutOfRemaining(int64_t count) { return count < 1; }

CheckRateLimitResponse newCheckRateLimitResponse(bool isAllow, int64_t delay) {
  return CheckRateLimitResponse{isAllow, delay};
}

bool isNextBlockTime(TimePoint last, nanoseconds window, TimePoint now) {
  // Windows are compared, not elapsed time: with minutes, a last answer at 12:00:59.9 and a now of
  // 12:01:00.0 give true after a tenth of a second.
  return Truncate(now, window) >= Truncate(last, window) + window;
}

int64_t getDelay(nanoseconds window, TimePoint now) {
  const TimePoint next = Truncate(now, window) + window;
  // At 12:00:00.250 with one-second windows this is 750 + 1 = 751 ms; exactly on a boundary it is
  // a full window plus 1, 1001 ms.
  return std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
}

std::optional<rateLimit> RateLimitTable::getRateLimit(const std::string& key) {
  std::lock_guard lock(mutexRateLimit);
  auto it = mapRateLimit.find(key);
  if (it == mapRateLimit.end()) return std::nullopt;
  return it->second;
}

void RateLimitTable::createRateLimit(const std::string& key, rateLimit record) {
  std::lock_guard lock(mutexRateLimit);
  mapRateLimit.insert_or_assign(key, std::move(record));
}

bool RateLimitTable::isRateLimitExist(const std::string& key) {
  std::lock_guard lock(mutexRateLimit);
  return mapRateLimit.contains(key);
}

Result<CheckRateLimitResponse> RateLimitTable::CheckRateLimit(const std::string& key) {
  const auto decide = [](bool isAllow, int64_t delay) -> Result<CheckRateLimitResponse> {
    return {newCheckRateLimitResponse(isAllow, delay), std::nullopt};
  };
  const std::optional<rateLimit> record = getRateLimit(key);
  // A key with no recorded answer is let through before the clock is read, so its first request
  // does not wait for the time query.
  if (!record || !record->lastRequestTime) return decide(true, 0);
  const TimePoint last = *record->lastRequestTime;
  const TimePoint now = clock_.getServerTime();
  const bool minuteOut = isOutOfRemaining(record->remainingPerMinute);
  const bool secondOut = isOutOfRemaining(record->remainingPerSecond);

  // A new minute also begins a new second, so the second's count needs no look here.
  if (minuteOut && isNextBlockTime(last, kMinute, now)) return decide(true, 0);
  // An exhausted minute is waited out before a new second window may let the request through:
  // otherwise a request whose both counts are 0 would go out one second later, in the very
  // minute the broker has closed.
  if (minuteOut) return decide(false, getDelay(kMinute, now));
  if (secondOut && isNextBlockTime(last, kSecond, now)) return decide(true, 0);
  if (!secondOut) return decide(true, 0);
  return decide(false, getDelay(kSecond, now));
}

Err RateLimitTable::UpdateRateLimit(const std::string& key, int64_t remainingSecond,
                                    int64_t remainingMinute) {
  createRateLimit(key, rateLimit{clock_.getServerTime(), remainingSecond, remainingMinute});
  return std::nullopt;
}

// Allocated once and never destroyed: queue workers may still use them while the process exits.
ServerClock& processServerClock() {
  // The time-server setting is read when the clock is measured, not when it is built.
  static ServerClock* const clock = new ServerClock(
      [] { return util::QueryServerTime(config::TimeServer(), util::kSNTPTimeout); },
      [] { return std::chrono::system_clock::now(); });
  return *clock;
}

namespace {
RateLimitTable& ProcessRateLimitTable() {
  static RateLimitTable* const table = new RateLimitTable(processServerClock());
  return *table;
}
}  // namespace

TimePoint getServerTime() { return processServerClock().getServerTime(); }

Result<CheckRateLimitResponse> CheckRateLimit(const std::string& key) {
  return ProcessRateLimitTable().CheckRateLimit(key);
}

Err UpdateRateLimit(const std::string& key, int64_t remainingSecond, int64_t remainingMinute) {
  return ProcessRateLimitTable().UpdateRateLimit(key, remainingSecond, remainingMinute);
}

}  // namespace quillon::repository
