// Request queues: a session opened with the queue switch sends its REST requests through one
// worker per queue key (channel, securities type, "GET" or "POST"), one request at a time, each
// after the server's rate limit allows it and with the session's access token of the moment of
// sending. Login, token refresh, the version list and the stream token never come here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access/repository/daemon_common.h"
#include "access/repository/rate_limit.h"
#include "core/connection/http_client.h"
#include "core/util/result.h"

namespace quillon::repository {

using QueueResult = Result<std::optional<connection::HTTPResponse>>;

// "GET" for exactly "GET"; every other method shares the "POST" queue.
std::string getQueueType(const std::string& requestType);
// channelID + secType + queue type, with no separator: "a,098,cEquityGET".
std::string QueueKey(const std::string& channelID, const std::string& secType,
                     const std::string& requestType);

// What the workers need of the rest of the core. The process's queues use the keeper factory
// and the process's rate-limit table; tests put a measuring keeper or a table of their own here.
struct QueueEnvironment {
  std::function<std::shared_ptr<QulCoreDaemon>(const std::string& daemonType)> createDaemon;
  std::function<Result<CheckRateLimitResponse>(const std::string& key)> checkRateLimit;
  std::function<Err(const std::string& key, int64_t remainingSecond, int64_t remainingMinute)>
      updateRateLimit;
};

// A table of queues. Each key's queue and its worker thread come with the first request of the
// key and last until the process ends, so a table is never destroyed: make it with new and keep
// it (the destructor is deleted).
//
// Each key has one worker thread draining a first-in, first-out list of waiting requests; this
// stands in for a dispatcher thread, an idle slot and hand-off tasks, with the same outcome:
// one worker per key, requests of a key strictly one after another, the waiting list unbounded.
class RequestQueues {
 public:
  explicit RequestQueues(QueueEnvironment env);
  ~RequestQueues() = delete;
  RequestQueues(const RequestQueues&) = delete;
  RequestQueues& operator=(const RequestQueues&) = delete;

  // Sends the request through the queue of its key and blocks until the key's worker has sent it
  // and handed back the answer, or failed. The worker rewrites option.Headers meanwhile: the
  // caller leaves `option` (and the text `body` views) alone until the call returns.
  QueueResult CollectorQueue(const std::string& channelID, const std::string& daemonType,
                             const std::string& secType, std::optional<std::string_view> body,
                             connection::HTTPOption& option);

  bool isManagerExist(const std::string& key);
  // Requests of the key waiting for its worker, the one being sent not counted.
  size_t Waiting(const std::string& key);

 private:
  struct workRequest;
  struct worker {
    int ID = 1;
    std::string channelID;
    std::string daemonType;  // of the request that created the queue
    std::string ownerID;     // the queue key
  };
  struct queue {
    RequestQueues::worker worker;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::shared_ptr<workRequest>> workQueue;
  };

  queue* getQueue(const std::string& key);
  queue& startDispatcherQueue(const std::string& channelID, const std::string& daemonType,
                              const std::string& key);
  void run(queue& q);
  QueueResult serve(const worker& w, workRequest& request);
  void readRateLimitHeaders(const std::string& key, const connection::HTTPResponse& response);

  const QueueEnvironment env_;
  std::mutex mutexQueue;
  std::unordered_map<std::string, queue*> mapQueue;  // entries are never removed
};

// The process's queues, on the keeper factory and the process's rate-limit table.
RequestQueues& processRequestQueues();
QueueResult CollectorQueue(const std::string& channelID, const std::string& daemonType,
                           const std::string& secType, std::optional<std::string_view> body,
                           connection::HTTPOption& option);
bool isManagerExist(const std::string& key);

}  // namespace quillon::repository
