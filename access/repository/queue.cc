#include "access/repository/queue.h"

#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/stderr_line.h"

namespace quillon::repository {
namespace {

constexpr const char* kRemainingSecond = "X-Ratelimit-Remaining-Second";
constexpr const char* kRemainingMinute = "X-Ratelimit-Remaining-Minute";
constexpr const char* kInternalError = "Internal Error";

// A signed decimal integer, optionally with "+" or "-", nothing else around it.
Result<int64_t> ParseCount(std::string_view text) {
  const auto fail = [&](const char* why) -> Result<int64_t> {
    return {0, Fail("parsing \"" + std::string(text) + "\": " + why)};
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  // Accumulated as a negative number, whose range holds the smallest int64 too.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    const int d = c - '0';
    if (value < (kMin + d) / 10) return fail("value out of range");
    value = value * 10 - d;
  }
  if (!negative) {
    if (value == kMin) return fail("value out of range");
    value = -value;
  }
  return {value, std::nullopt};
}

// The first value of a header field, or none.
const std::string* FirstValue(const connection::HTTPResponse& response, const char* name) {
  auto it = response.Header.find(connection::CanonicalHeaderKey(name));
  if (it == response.Header.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

}  // namespace

// One queued request and the completion signal that hands its answer to the waiting caller.
// Shared by the caller and the worker, so neither outlives the lock and signal that the other
// still uses.
struct RequestQueues::workRequest {
  workRequest(std::string secType, connection::HTTPOption& option,
              std::optional<std::string_view> body)
      : name(std::move(secType)), option(option), body(body) {}

  std::string name;  // the securities type; carried, not read
  connection::HTTPOption& option;
  std::optional<std::string_view> body;

  std::mutex mutex;
  std::condition_variable isFinish;
  bool finished = false;  // the answer is in `reply`
  bool taken = false;     // the caller has taken it
  QueueResult reply;
};

std::string getQueueType(const std::string& requestType) {
  return requestType == "GET" ? "GET" : "POST";
}

std::string QueueKey(const std::string& channelID, const std::string& secType,
                     const std::string& requestType) {
  return channelID + secType + getQueueType(requestType);
}

RequestQueues::RequestQueues(QueueEnvironment env) : env_(std::move(env)) {}

RequestQueues::queue* RequestQueues::getQueue(const std::string& key) {
  std::lock_guard lock(mutexQueue);
  auto it = mapQueue.find(key);
  return it == mapQueue.end() ? nullptr : it->second;
}

bool RequestQueues::isManagerExist(const std::string& key) { return getQueue(key) != nullptr; }

size_t RequestQueues::Waiting(const std::string& key) {
  queue* q = getQueue(key);
  if (q == nullptr) return 0;
  std::lock_guard lock(q->mutex);
  return q->workQueue.size();
}

// Runs under the queue lock. The queue and its thread are never freed or joined: they serve the
// key until the process ends, also while static objects are being destroyed.
RequestQueues::queue& RequestQueues::startDispatcherQueue(const std::string& channelID,
                                                          const std::string& daemonType,
                                                          const std::string& key) {
  auto* q = new queue;
  q->worker = worker{1, channelID, daemonType, key};
  try {
    std::thread([this, q] { run(*q); }).detach();
  } catch (...) {
    delete q;
    throw;
  }
  mapQueue.emplace(key, q);
  return *q;
}

QueueResult RequestQueues::CollectorQueue(const std::string& channelID,
                                          const std::string& daemonType,
                                          const std::string& secType,
                                          std::optional<std::string_view> body,
                                          connection::HTTPOption& option) {
  const std::string key = QueueKey(channelID, secType, option.RequestType);
  auto request = std::make_shared<workRequest>(secType, option, body);

  queue* q;
  {
    // Look-up and creation under one holding: callers that arrive at once find one queue.
    std::lock_guard lock(mutexQueue);
    auto it = mapQueue.find(key);
    q = it != mapQueue.end() ? it->second : &startDispatcherQueue(channelID, daemonType, key);
  }
  {
    std::lock_guard lock(q->mutex);
    q->workQueue.push_back(request);
  }
  q->ready.notify_one();

  std::unique_lock lock(request->mutex);
  request->isFinish.wait(lock, [&] { return request->finished; });
  QueueResult reply = std::move(request->reply);
  request->taken = true;
  lock.unlock();
  request->isFinish.notify_all();
  return reply;
}

void RequestQueues::run(queue& q) {
  for (;;) {
    std::shared_ptr<workRequest> request;
    {
      std::unique_lock lock(q.mutex);
      q.ready.wait(lock, [&] { return !q.workQueue.empty(); });
      request = std::move(q.workQueue.front());
      q.workQueue.pop_front();
    }
    QueueResult reply;
    try {
      reply = serve(q.worker, *request);
    } catch (...) {
      // No failure stops a queue; the caller gets what the C interface reports for a fault.
      reply = {std::nullopt, Fail(kInternalError)};
    }
    // The next request of the key goes out only once this caller has its answer.
    std::unique_lock lock(request->mutex);
    request->reply = std::move(reply);
    request->finished = true;
    request->isFinish.notify_all();
    request->isFinish.wait(lock, [&] { return request->taken; });
  }
}

QueueResult RequestQueues::serve(const worker& w, workRequest& request) {
  auto [decision, limitErr] = env_.checkRateLimit(w.ownerID);
  if (limitErr) return {std::nullopt, std::move(limitErr)};
  if (!decision.isAllow) std::this_thread::sleep_for(std::chrono::milliseconds(decision.delay));

  const std::shared_ptr<QulCoreDaemon> keeper = env_.createDaemon(w.daemonType);
  HTTPConnection& http = keeper->GetConnections().GetHTTPConnection();
  auto [context, contextErr] = keeper->GetContext(w.channelID);
  if (contextErr || !context) return {std::nullopt, Fail(kInternalError)};

  // The token of this moment: the request may have waited across a refresh.
  connection::HTTPOption& option = request.option;
  if (!option.Headers.empty()) {
    std::vector<connection::KeyValue> headers;
    headers.reserve(option.Headers.size());
    for (const connection::KeyValue& pair : option.Headers) {
      if (pair.Key == "Authorization") {
        headers.push_back({pair.Key, "Bearer " + context->AccessToken});
      } else {
        headers.push_back(pair);
      }
    }
    option.Headers = std::move(headers);
  }

  auto [response, sendErr] = http.SendRequest(request.body, option);
  if (response) readRateLimitHeaders(w.ownerID, *response);
  return {std::move(response), std::move(sendErr)};
}

void RequestQueues::readRateLimitHeaders(const std::string& key,
                                         const connection::HTTPResponse& response) {
  const std::string* secondText = FirstValue(response, kRemainingSecond);
  if (secondText == nullptr) return;
  auto [second, secondErr] = ParseCount(*secondText);
  if (secondErr) util::WriteStandardErrorLine("error remainingSecond :  " + *secondErr);

  // Without the minute count the answer tells nothing usable: the state stays as it was.
  const std::string* minuteText = FirstValue(response, kRemainingMinute);
  if (minuteText == nullptr) return;
  auto [minute, minuteErr] = ParseCount(*minuteText);
  if (minuteErr) util::WriteStandardErrorLine("error remainingMinute :  " + *minuteErr);

  if (Err err = env_.updateRateLimit(key, second, minute)) {
    util::WriteStandardErrorLine("error UpdateRateLimit :  " + *err);
  }
}

RequestQueues& processRequestQueues() {
  static RequestQueues* const queues = new RequestQueues(QueueEnvironment{
      [](const std::string& daemonType) { return createDaemonInstance(daemonType); },
      [](const std::string& key) { return CheckRateLimit(key); },
      [](const std::string& key, int64_t second, int64_t minute) {
        return UpdateRateLimit(key, second, minute);
      }});
  return *queues;
}

QueueResult CollectorQueue(const std::string& channelID, const std::string& daemonType,
                           const std::string& secType, std::optional<std::string_view> body,
                           connection::HTTPOption& option) {
  return processRequestQueues().CollectorQueue(channelID, daemonType, secType, body, option);
}

bool isManagerExist(const std::string& key) { return processRequestQueues().isManagerExist(key); }

}  // namespace quillon::repository
