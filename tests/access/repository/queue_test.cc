/*
 * Drives the request queues over real HTTPS against a sandbox server and checks order,
 * concurrency, token rewriting, rate-limit storage and error delivery. A test stores a session,
 * scripts the answers and calls CollectorQueue; the queue's worker then asks the rig for a keeper,
 * checks the rate limit and sends through a connection that records the send. Hooks on that
 * connection hold a send in flight until another request has started or queued, so the
 * interleavings are forced and not left to timing. Workers outlive the test that made them, so
 * rigs are never destroyed, and state shared with the workers is read and written under a mutex.
 */
#include "access/repository/queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/repository/daemon_common.h"
#include "core/config/settings.h"
#include "core/constant/constant.h"
#include "core/util/sntp.h"
#include "testing/loopback_socket.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"
#include "testing/time_server.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;
using connection::HTTPOption;
using connection::KeyValue;
using quillon::testing::SandboxTest;
using quillon::testing::ScriptedAnswer;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 5s;  // how long a test waits for something that must happen

// One send as the worker made it.
struct SendRecord {
  std::string method;
  std::string url;
  std::thread::id thread;
  Clock::time_point start, end;
  TimePoint serverStart;  // on the rig's server clock
};

// The real HTTPS connection, with every send timed and counted while in flight. A hook runs on
// the worker's thread after the send is counted and before it goes out.
class MeasuringConnection final : public HTTPConnection {
 public:
  // Keeps references only, so the wrapped connection and the clock must both outlive this object.
  MeasuringConnection(HTTPConnection& inner, ServerClock& clock) : inner_(inner), clock_(clock) {}

  Result<std::optional<connection::HTTPResponse>> SendRequest(std::optional<std::string_view> body,
                                                              HTTPOption& option) override {
    // The times are taken before the hook runs, so whatever a hook spends waiting counts as part
    // of this send. The second Clock::now() only fills the end field until the real send returns.
    // The values follow the field order of SendRecord.
    SendRecord record{option.RequestType, option.URL, std::this_thread::get_id(), Clock::now(),
                      Clock::now(), clock_.getServerTime()};
    // The hook is copied under the lock but called after it is released. Hooks call
    // WaitForStarted, which takes the same mutex, so calling one with the lock held would
    // deadlock, and a second worker could not register its own send.
    std::function<void(const HTTPOption&)> hook;
    {
      std::lock_guard lock(mu_);
      ++inFlight_;
      maxInFlight_ = std::max(maxInFlight_, inFlight_);
      // Methods are added here in the order the sends start and are never removed, so a wait for a
      // method that has already started returns at once.
      started_.push_back(option.RequestType);
      hook = hook_;
    }
    // Wakes WaitForStarted before the hook blocks; two hooks waiting for each other's send depend
    // on this order.
    changed_.notify_all();
    if (hook) hook(option);
    auto result = inner_.SendRequest(body, option);
    record.end = Clock::now();
    {
      std::lock_guard lock(mu_);
      --inFlight_;
      // Records are appended when a send ends, so with several workers the list is in order of
      // completion. A send still in flight is absent from it.
      sends_.push_back(record);
    }
    changed_.notify_all();
    return result;
  }

  // Takes effect for sends that begin afterwards; one already running keeps the copy it took.
  // Workers of different keys may run the hook at the same moment, so a hook has to guard the
  // state it shares.
  void SetHook(std::function<void(const HTTPOption&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  // Waits (bounded) until `done` holds of the methods whose sends have started.
  bool WaitForStarted(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mu_);
    // The predicate runs with the mutex held, so it may look only at the vector it is given and
    // must not call back into this object. The result is false if five seconds pass without it
    // holding.
    return changed_.wait_for(lock, kBound, [&] { return done(started_); });
  }
  // Gives the highest count reached since construction, not the current one, so it can be checked
  // after all sends are over.
  int MaxInFlight() {
    std::lock_guard lock(mu_);
    return maxInFlight_;
  }
  std::vector<SendRecord> Sends() {
    std::lock_guard lock(mu_);
    return sends_;
  }

 private:
  HTTPConnection& inner_;
  ServerClock& clock_;
  std::mutex mu_;
  std::condition_variable changed_;
  int inFlight_ = 0, maxInFlight_ = 0;
  std::vector<std::string> started_;
  std::vector<SendRecord> sends_;
  std::function<void(const HTTPOption&)> hook_;
};

// The process's stand-alone keeper with a measured HTTPS connection.
class MeasuringKeeper final : public QulCoreDaemon, public Connections {
 public:
  // The initialisers run in the order the members are declared: inner_ must exist before http_ can
  // bind to the connection taken from it. Swapping the two declarations would read inner_ before
  // it is set.
  explicit MeasuringKeeper(ServerClock& clock)
      : inner_(createDaemonInstance("STAND_ALONE")),
        http_(inner_->GetConnections().GetHTTPConnection(), clock) {}

  HTTPConnection& GetHTTPConnection() override { return http_; }
  // MQTT goes straight to the inner keeper and is not measured.
  MQTTConnection& GetMQTTConnection() override {
    return inner_->GetConnections().GetMQTTConnection();
  }
  // Returns this object and not the inner keeper's connections. This is what routes a worker's
  // sends through http_; forwarding the call like the ones below would bypass every measurement.
  Connections& GetConnections() override { return *this; }
  Err ClearToken(const std::string& channelID) override { return inner_->ClearToken(channelID); }
  Result<std::optional<Context>> GetContext(const std::string& channelID) override {
    return inner_->GetContext(channelID);
  }
  std::pair<Credentials, Err> GetCredential(const std::string& channelID) override {
    return inner_->GetCredential(channelID);
  }
  Result<std::string> SetContext(const std::string& channelID, const std::string& appID,
                                 const std::string& appSecret, const std::string& appCode,
                                 const std::string& brokerID, const std::string& accessToken,
                                 const std::string& refreshToken, int64_t expiresIn,
                                 bool isEnableQueue, int maxTorelation,
                                 const std::string& userAgent) override {
    return inner_->SetContext(channelID, appID, appSecret, appCode, brokerID, accessToken,
                              refreshToken, expiresIn, isEnableQueue, maxTorelation, userAgent);
  }
  Err Start() override { return inner_->Start(); }
  Err Stop() override { return inner_->Stop(); }

  MeasuringConnection& http() { return http_; }

 private:
  // Owns the keeper whose connection http_ refers to. Members are destroyed in reverse order, so
  // http_ goes first and its reference does not dangle.
  std::shared_ptr<QulCoreDaemon> inner_;
  MeasuringConnection http_;
};

// A queue table of the test's own, on the real stand-alone keeper (measured), a rate-limit table
// whose server clock asks the sandbox's time server, and a rate-limit check that a test can break.
// Like the process's table it lives until the process ends: its workers never stop.
struct QueueRig {
  // Declared first because the table and the keeper below take a reference to it as they are
  // built. The first function asks the time server, the second reads the local clock.
  ServerClock clock{[] { return util::QueryServerTime(config::TimeServer(), 2s); },
                    [] { return std::chrono::system_clock::now(); }};
  RateLimitTable table{clock};
  std::shared_ptr<MeasuringKeeper> keeper = std::make_shared<MeasuringKeeper>(clock);
  // Guards daemonTypes and checkError, which the test's thread and the workers' threads both
  // touch.
  std::mutex mu;
  std::vector<std::string> daemonTypes;  // as the workers asked the factory
  // While this is empty, checks go to the real table. A test sets it to make the check of a later
  // request fail with that text.
  Err checkError;
  // The three functions capture this, so a rig must stay at one address for as long as its workers
  // run. NewRig ensures that by allocating each rig on the heap.
  RequestQueues* queues = new RequestQueues(QueueEnvironment{
      [this](const std::string& daemonType) -> std::shared_ptr<QulCoreDaemon> {
        std::lock_guard lock(mu);
        daemonTypes.push_back(daemonType);
        return keeper;
      },
      [this](const std::string& key) -> Result<CheckRateLimitResponse> {
        {
          // The inner block releases the mutex before the table is asked, so a rate-limit check of
          // one key does not hold up workers of other keys here.
          std::lock_guard lock(mu);
          if (checkError) return {CheckRateLimitResponse{}, checkError};
        }
        return table.CheckRateLimit(key);
      },
      [this](const std::string& key, int64_t second, int64_t minute) {
        return table.UpdateRateLimit(key, second, minute);
      }});

  MeasuringConnection& http() { return keeper->http(); }
};

QueueRig& NewRig() {
  // The vector is itself allocated and never freed, so no destructor runs at exit while workers
  // are still using a rig, and the rigs stay reachable through it.
  static auto* rigs = new std::vector<QueueRig*>;
  rigs->push_back(new QueueRig);
  return *rigs->back();
}

// Stores a stand-alone session the way a login does and gives its channel identifier.
std::string StoreSession(const std::string& appID, const std::string& accessToken) {
  // This keeper is a separate instance from the one in the rig. The tests rely on a session stored
  // here being found by the rig's keeper under the returned identifier.
  auto keeper = createDaemonInstance("STAND_ALONE");
  EXPECT_FALSE(keeper->Start());
  // The channel identifier is passed empty and taken from the result. Calling again with the same
  // appID and another token is how a test refreshes a session. Failures use EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  auto [channelID, err] = keeper->SetContext("", appID, "app-secret", "code", "B1", accessToken,
                                             "refresh-token", 3600, true, 0, "ua/1");
  EXPECT_FALSE(err) << *err;
  return channelID;
}

// The default token, caller-token, differs from every token the tests store, so an Authorization
// value seen on the server shows whether the worker replaced it.
HTTPOption Request(const std::string& method, const std::string& url,
                   std::vector<KeyValue> headers = {{"Authorization", "Bearer caller-token"},
                                                    {"User-Agent", "ua/1"}}) {
  HTTPOption option;
  option.URL = url;
  option.RequestType = method;
  option.Headers = std::move(headers);
  return option;
}

// Waits (bounded) until `key` has `n` requests waiting for its worker.
bool WaitForWaiting(RequestQueues& queues, const std::string& key, size_t n) {
  const auto deadline = Clock::now() + kBound;
  // The count has to match exactly. The request being sent is not included: with one request in
  // flight and one behind it, Waiting gives 1.
  while (queues.Waiting(key) != n) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class QueueTest : public SandboxTest {
 protected:
  // The test framework builds a new fixture for each test, so the counts, hooks, rate-limit
  // records and daemon types of one test do not leak into the next.
  QueueRig& rig = NewRig();
};

// The three parts are joined without separators and the channel is taken as it stands, commas
// included. Only the exact text GET selects the GET queue; PATCH, lowercase get and an empty
// method all end in POST.
TEST(QueueKeyTest, JoinsChannelSecuritiesTypeAndQueueType) {
  struct Case {
    const char* method;
    const char* secType;
    const char* key;
  } cases[] = {
      {"GET", constant::SecuritiesTypeEquity, "a,098,cEquityGET"},
      {"POST", constant::SecuritiesTypeEquity, "a,098,cEquityPOST"},
      {"PATCH", constant::SecuritiesTypeDerivatives, "a,098,cDerivativesPOST"},
      {"get", constant::SecuritiesTypeMarketData, "a,098,cMarketDataPOST"},
      {"", constant::SecuritiesTypeEquity, "a,098,cEquityPOST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(QueueKey("a,098,c", c.secType, c.method), c.key);
  }
}

TEST_F(QueueTest, TwentyCallersOfANewKeyFindOneWorkerAndReachTheBrokerOneAtATime) {
  sandbox().Script(ScriptedAnswer{"GET", Path("/orders"), 200, {}, "[]", 50});
  const std::string channel = StoreSession("twenty-" + Prefix(), "token-1");
  const std::string key = QueueKey(channel, constant::SecuritiesTypeEquity, "GET");

  constexpr int kCallers = 20;
  // Holds the callers back until all twenty threads exist, so they race on the first use of the
  // key. That is the moment when a second worker could be created by mistake.
  std::latch go(1);
  // Each thread writes only its own element, so no lock is needed. A call that fails leaves -1
  // behind and the comparison with twenty times 200 fails.
  std::vector<int> statuses(kCallers, -1);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      HTTPOption option = Request("GET", sandbox().HttpsURL(Path("/orders")));
      go.wait();
      auto [response, err] = rig.queues->CollectorQueue(channel, "STAND_ALONE",
                                                        constant::SecuritiesTypeEquity,
                                                        std::nullopt, option);
      if (response && !err) statuses[i] = response->StatusCode;
    });
  }
  go.count_down();
  for (auto& t : callers) t.join();

  EXPECT_EQ(statuses, std::vector<int>(kCallers, 200));
  EXPECT_TRUE(rig.queues->isManagerExist(key));
  EXPECT_EQ(rig.http().MaxInFlight(), 1);
  std::vector<SendRecord> sends = rig.http().Sends();
  ASSERT_EQ(sends.size(), size_t{kCallers});
  std::set<std::thread::id> workers;
  for (const auto& s : sends) workers.insert(s.thread);
  EXPECT_EQ(workers.size(), 1u) << "one worker thread serves the key";
  // Records arrive in order of completion, so they are sorted by start before neighbours are
  // compared. If each start is no earlier than the end before it, no two sends overlap.
  std::sort(sends.begin(), sends.end(),
            [](const SendRecord& a, const SendRecord& b) { return a.start < b.start; });
  for (size_t i = 1; i < sends.size(); ++i) {
    EXPECT_GE(sends[i].start, sends[i - 1].end) << "send " << i << " overlaps the one before";
  }
  // Counts on the server's side as well, so a request that was dropped or sent twice would show
  // even if the client's records looked right.
  EXPECT_EQ(Received().size(), size_t{kCallers});
}

TEST_F(QueueTest, AGetAndAPatchOfOneChannelRunAtTheSameTime) {
  sandbox().Script({{"GET", Path("/r"), 200, {}, "", 0}, {"PATCH", Path("/r"), 200, {}, "", 0}});
  const std::string channel = StoreSession("get-patch-" + Prefix(), "token-1");
  // Each send waits for the other one to start: on one queue they would wait for ever (bounded).
  bool bothInFlight = true;
  // Guards bothInFlight, since two workers run the hook at once. Each sets seen before taking the
  // lock, and the flag turns false if either wait runs out.
  std::mutex mu;
  rig.http().SetHook([&](const HTTPOption& option) {
    const std::string other = option.RequestType == "GET" ? "PATCH" : "GET";
    bool seen = rig.http().WaitForStarted([&](const std::vector<std::string>& started) {
      return std::find(started.begin(), started.end(), other) != started.end();
    });
    std::lock_guard lock(mu);
    bothInFlight = bothInFlight && seen;
  });

  auto call = [&](const char* method) {
    HTTPOption option = Request(method, sandbox().HttpsURL(Path("/r")));
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    EXPECT_FALSE(err);
  };
  std::thread get(call, "GET"), patch(call, "PATCH");
  get.join();
  patch.join();
  EXPECT_TRUE(bothInFlight);
  // Neither hook returns before both methods have started, and a send counts as in flight during
  // its hook, so the peak is exactly 2 when the queues are separate.
  EXPECT_EQ(rig.http().MaxInFlight(), 2);
}

TEST_F(QueueTest, APostAndAPatchShareOneQueue) {
  sandbox().Script({{"POST", Path("/r"), 200, {}, "", 0}, {"PATCH", Path("/r"), 200, {}, "", 0}});
  const std::string channel = StoreSession("post-patch-" + Prefix(), "token-1");
  // Spelled out by hand instead of calling QueueKey, so the name of the shared queue is checked
  // independently of that function.
  const std::string postKey = channel + constant::SecuritiesTypeEquity + "POST";
  // The POST goes out only once the PATCH waits behind it in the same queue.
  bool patchQueuedBehind = false;
  rig.http().SetHook([&](const HTTPOption& option) {
    // The POST has already left the queue when this runs, so the one request waiting under postKey
    // is the PATCH.
    if (option.RequestType == "POST") patchQueuedBehind = WaitForWaiting(*rig.queues, postKey, 1);
  });

  auto call = [&](const char* method, const std::string& body) {
    HTTPOption option = Request(method, sandbox().HttpsURL(Path("/r")));
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, body, option);
    EXPECT_FALSE(err);
  };
  std::thread post(call, "POST", "{\"n\":1}");
  // The PATCH starts only once the POST is in flight. Starting both threads together would leave
  // the order in the queue to chance.
  ASSERT_TRUE(rig.http().WaitForStarted([](const auto& started) { return !started.empty(); }));
  std::thread patch(call, "PATCH", "{\"n\":2}");
  post.join();
  patch.join();

  EXPECT_TRUE(patchQueuedBehind);
  EXPECT_EQ(rig.http().MaxInFlight(), 1);
  std::vector<SendRecord> sends = rig.http().Sends();
  // One worker makes both sends, so the order of completion is also the order of sending and no
  // sort is needed.
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].method, "POST");
  EXPECT_EQ(sends[1].method, "PATCH");
  EXPECT_GE(sends[1].start, sends[0].end);
  EXPECT_EQ(sends[0].thread, sends[1].thread);
  EXPECT_TRUE(rig.queues->isManagerExist(postKey));
  EXPECT_FALSE(rig.queues->isManagerExist(channel + constant::SecuritiesTypeEquity + "PATCH"));
}

// The worker writes the token when it takes a request up, not when the caller queues it. The first
// request has its headers written before the hook refreshes the session, so it still carries
// old-token, while the second picks up new-token.
TEST_F(QueueTest, ARequestThatWaitedAcrossATokenRefreshCarriesTheNewToken) {
  sandbox().Script({{"GET", Path("/first"), 200, {}, "", 0},
                    {"GET", Path("/second"), 200, {}, "", 0}});
  const std::string appID = "refresh-" + Prefix();
  const std::string channel = StoreSession(appID, "old-token");
  const std::string key = QueueKey(channel, constant::SecuritiesTypeEquity, "GET");
  // While the first request is out, the second waits in the queue and the session is refreshed.
  std::once_flag once;
  bool refreshedWhileWaiting = false;
  rig.http().SetHook([&](const HTTPOption&) {
    // The hook runs for the second send too. Without the once flag it would then wait for a
    // waiting request that never comes and overwrite the result with false.
    std::call_once(once, [&] {
      refreshedWhileWaiting = WaitForWaiting(*rig.queues, key, 1);
      StoreSession(appID, "new-token");
    });
  });

  // Built outside the call because CollectorQueue rewrites the headers of the caller's own option,
  // which are examined after it returns.
  HTTPOption second = Request("GET", sandbox().HttpsURL(Path("/second")),
                              {{"Authorization", "Bearer old-token"}, {"User-Agent", "ua/1"}});
  std::thread first([&] {
    HTTPOption option = Request("GET", sandbox().HttpsURL(Path("/first")));
    rig.queues->CollectorQueue(channel, "STAND_ALONE", constant::SecuritiesTypeEquity,
                               std::nullopt, option);
  });
  ASSERT_TRUE(rig.http().WaitForStarted([](const auto& started) { return !started.empty(); }));
  auto [response, err] = rig.queues->CollectorQueue(
      channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, second);
  first.join();

  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(refreshedWhileWaiting);
  EXPECT_EQ(second.Headers, (std::vector<KeyValue>{{"Authorization", "Bearer new-token"},
                                                    {"User-Agent", "ua/1"}}));
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].HeaderValues("Authorization"),
            std::vector<std::string>{"Bearer old-token"});
  EXPECT_EQ(received[1].HeaderValues("Authorization"),
            std::vector<std::string>{"Bearer new-token"});
}

// The name must match Authorization exactly, case included. A matching pair has its value replaced
// in place, even an empty one; no pair is added when there is none, and other pairs keep their
// positions.
TEST_F(QueueTest, OnlyAuthorizationPairsGetTheToken) {
  sandbox().Script(ScriptedAnswer{"GET", Path("/h"), 200, {}, "", 0});
  const std::string channel = StoreSession("headers-" + Prefix(), "tok");
  struct Case {
    const char* name;
    std::vector<KeyValue> sent;
    std::vector<KeyValue> rewritten;
    std::vector<std::string> onTheWire;  // values of Authorization, any case
  } cases[] = {
      {"no headers", {}, {}, {}},
      {"no Authorization pair", {{"User-Agent", "u"}}, {{"User-Agent", "u"}}, {}},
      {"Authorization in another case stays", {{"authorization", "x"}},
       {{"authorization", "x"}}, {"x"}},
      {"order kept",
       {{"X-A", "1"}, {"Authorization", ""}, {"X-B", "2"}},
       {{"X-A", "1"}, {"Authorization", "Bearer tok"}, {"X-B", "2"}},
       {"Bearer tok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what earlier cases left, so Received holds this case's request alone; the answer is
    // scripted again afterwards.
    sandbox().Reset(Prefix() + "/");
    sandbox().Script(ScriptedAnswer{"GET", Path("/h"), 200, {}, "", 0});
    HTTPOption option = Request("GET", sandbox().HttpsURL(Path("/h")), c.sent);
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(option.Headers, c.rewritten);
    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].HeaderValues("Authorization"), c.onTheWire);
  }
}

// A record is replaced only when both headers are present. A value that cannot be read counts as 0
// and is still stored: abc with 5 gives 0 and 5, and twenty nines overflow 64 bits and give 0.
// Signs are accepted, so +3 gives 3 and -1 stays -1.
TEST_F(QueueTest, RateLimitHeadersOfAnAnswerAreStoredPerKey) {
  // An hour in the past, so the time of a fresh answer cannot be confused with the seed's.
  const TimePoint seeded = std::chrono::system_clock::now() - 1h;
  const rateLimit seed{seeded, 7, 70};
  struct Case {
    const char* name;
    quillon::testing::Fields headers;
    std::optional<std::pair<int64_t, int64_t>> stored;  // none: the seed stays
    // A message can appear without anything being stored: an unreadable second count is reported
    // even when the minute header is missing.
    const char* stderrPattern;                          // "" for nothing on standard error
  } cases[] = {
      {"both counts", {{"X-Ratelimit-Remaining-Second", "2"}, {"X-Ratelimit-Remaining-Minute", "9"}},
       std::pair<int64_t, int64_t>{2, 9}, ""},
      {"header names in any case",
       {{"x-ratelimit-remaining-second", "+3"}, {"X-RATELIMIT-REMAINING-MINUTE", "-1"}},
       std::pair<int64_t, int64_t>{3, -1}, ""},
      {"second count not a number",
       {{"X-Ratelimit-Remaining-Second", "abc"}, {"X-Ratelimit-Remaining-Minute", "5"}},
       std::pair<int64_t, int64_t>{0, 5}, "error remainingSecond :  parsing \"abc\": invalid syntax"},
      {"minute count not a number",
       {{"X-Ratelimit-Remaining-Second", "4"}, {"X-Ratelimit-Remaining-Minute", "99999999999999999999"}},
       std::pair<int64_t, int64_t>{4, 0},
       "error remainingMinute :  parsing \"99999999999999999999\": value out of range"},
      {"minute header missing", {{"X-Ratelimit-Remaining-Second", "3"}}, std::nullopt, ""},
      {"minute header missing, second unreadable", {{"X-Ratelimit-Remaining-Second", "x1"}},
       std::nullopt, "error remainingSecond :  parsing \"x1\": invalid syntax"},
      {"second header missing", {{"X-Ratelimit-Remaining-Minute", "5"}}, std::nullopt, ""},
      {"no headers", {}, std::nullopt, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("/limit" + std::to_string(n));
    sandbox().Script(ScriptedAnswer{"GET", path, 200, c.headers, "", 0});
    // The counter advances here, after the path has used it, so path and application share one
    // number. Each case gets its own channel, and with it its own key, seed and worker.
    const std::string channel = StoreSession("limits-" + std::to_string(n++) + Prefix(), "tok");
    const std::string key = QueueKey(channel, constant::SecuritiesTypeEquity, "GET");
    rig.table.createRateLimit(key, seed);

    HTTPOption option = Request("GET", sandbox().HttpsURL(path));
    ::testing::internal::CaptureStderr();
    // Both bounds come from the server clock because lastRequestTime is kept on that clock; local
    // times could lie outside the range.
    const TimePoint before = rig.clock.getServerTime();
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    const TimePoint after = rig.clock.getServerTime();
    // Ends the capture before any assertion can leave the test, so failure messages are not
    // swallowed.
    const std::string errText = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(err) << *err;
    ASSERT_TRUE(response);
    EXPECT_EQ(response->StatusCode, 200);
    std::optional<rateLimit> record = rig.table.getRateLimit(key);
    ASSERT_TRUE(record);
    if (!c.stored) {
      EXPECT_EQ(*record, seed);
    } else {
      EXPECT_EQ(record->remainingPerSecond, c.stored->first);
      EXPECT_EQ(record->remainingPerMinute, c.stored->second);
      ASSERT_TRUE(record->lastRequestTime);
      EXPECT_GE(*record->lastRequestTime, before);
      EXPECT_LE(*record->lastRequestTime, after);
    }
    if (*c.stderrPattern == '\0') {
      EXPECT_EQ(errText, "");
    } else {
      // The line is a timestamp followed by the expected text, with special characters escaped so
      // they match literally: a dot would become a backslash and a dot. regex_match must cover the
      // whole capture, so a second line of output also fails.
      const std::regex line("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} " +
                            std::regex_replace(std::string(c.stderrPattern),
                                               std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                            "\n");
      EXPECT_TRUE(std::regex_match(errText, line)) << errText;
    }
  }
}

TEST_F(QueueTest, AnExhaustedSecondDelaysTheNextRequestIntoTheNextServerSecond) {
  // The server clock half a second off the local one: windows follow the server's.
  const std::string offsetFile = *quillon::testing::SandboxVariable("SANDBOX_SNTP_OFFSET_FILE");
  quillon::testing::SetSNTPOffset(offsetFile, 0.5);
  struct Restore {
    std::string file;
    // Runs on every way out, including a failed ASSERT, so later tests do not inherit the shifted
    // clock.
    ~Restore() { quillon::testing::SetSNTPOffset(file, 0); }
  } restore{offsetFile};

  // The answer to /a leaves 0 requests for its second, which forces the wait. The answer to /b has
  // no limit headers, so the record read later is still the one from /a.
  sandbox().Script({{"GET",
                     Path("/a"),
                     200,
                     {{"X-Ratelimit-Remaining-Second", "0"}, {"X-Ratelimit-Remaining-Minute", "10"}},
                     "",
                     0},
                    {"GET", Path("/b"), 200, {}, "", 0}});
  const std::string channel = StoreSession("window-" + Prefix(), "tok");
  const std::string key = QueueKey(channel, constant::SecuritiesTypeEquity, "GET");
  for (const char* p : {"/a", "/b"}) {
    HTTPOption option = Request("GET", sandbox().HttpsURL(Path(p)));
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    ASSERT_FALSE(err) << *err;
  }

  const auto offset = std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.diffTime());
  EXPECT_NEAR(offset.count(), 500, 100);
  std::optional<rateLimit> record = rig.table.getRateLimit(key);
  ASSERT_TRUE(record && record->lastRequestTime);
  EXPECT_EQ(record->remainingPerSecond, 0);
  std::vector<SendRecord> sends = rig.http().Sends();
  ASSERT_EQ(sends.size(), 2u);
  using std::chrono::floor;
  using std::chrono::seconds;
  // Whole seconds are compared, not elapsed time. A record at 12.8 and a send at 13.0 fall in
  // different windows and pass, though only 200 ms lie between them; a send at 12.9 would fail.
  EXPECT_GT(floor<seconds>(sends[1].serverStart), floor<seconds>(*record->lastRequestTime))
      << "the second request went out in the window the broker had closed";
  // Waiting for the next full second takes at most 1000 ms, so this leaves 100 ms for everything
  // else between the two sends. It is measured on the steady clock, which the server offset does
  // not affect.
  EXPECT_LT(sends[1].start - sends[0].end, 1100ms) << "waited past the next window";
}

TEST_F(QueueTest, AFailedSendReachesTheCallerAndTheWorkerServesTheNext) {
  sandbox().Script(ScriptedAnswer{"GET", Path("/ok"), 200, {}, "fine", 0});
  const std::string channel = StoreSession("failed-" + Prefix(), "tok");
  const std::string key = QueueKey(channel, constant::SecuritiesTypeEquity, "GET");
  // Gives the failed send a record it could spoil; finding it equal afterwards shows that an error
  // without an answer updates nothing.
  const rateLimit seed{std::chrono::system_clock::now(), 5, 50};
  rig.table.createRateLimit(key, seed);

  HTTPOption dead =
      Request("GET", "https://" + quillon::testing::LoopbackSocket(false).host() + "/nobody");
  auto [none, err] = rig.queues->CollectorQueue(channel, "STAND_ALONE",
                                                constant::SecuritiesTypeEquity, std::nullopt, dead);
  EXPECT_FALSE(none);
  ASSERT_TRUE(err);
  EXPECT_NE(*err, "");
  EXPECT_EQ(rig.table.getRateLimit(key), seed);

  HTTPOption next = Request("GET", sandbox().HttpsURL(Path("/ok")));
  // Passes another daemon type on purpose. The queue already exists from the first call, so MASTER
  // should have no effect on the keeper the worker asks for.
  auto [response, nextErr] = rig.queues->CollectorQueue(
      channel, "MASTER", constant::SecuritiesTypeEquity, std::nullopt, next);
  ASSERT_FALSE(nextErr) << *nextErr;
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Body, "fine");
  // The worker keeps the daemon type of the request that created its queue.
  std::lock_guard lock(rig.mu);
  // Two requests gave two lookups, both with the type from the first call, although the second
  // call named MASTER.
  EXPECT_EQ(rig.daemonTypes, (std::vector<std::string>{"STAND_ALONE", "STAND_ALONE"}));
}

// A trickled answer (20 bytes at 2 bytes a second) ends at the stall bound, and the request
// queued behind it on the same key is served right after.
TEST_F(QueueTest, ATrickledAnswerEndsAtItsBoundAndTheNextOfTheKeyIsServed) {
  // Left to finish, the first answer would take 20 / 2 = 10 seconds, beyond the five allowed
  // below. Staying under kBound therefore shows that the transfer was cut short. The bounds apply
  // only within this scope.
  quillon::testing::ScopedTransportBounds bounds({.Stall = 1s});
  sandbox().Script(std::vector<ScriptedAnswer>{
      {.Path = Path("/trickle"), .Body = std::string(20, 'x'), .BytesPerSecond = 2},
      {.Path = Path("/next"), .Body = "fine"}});
  const std::string channel = StoreSession("trickle-" + Prefix(), "tok");

  const Clock::time_point start = Clock::now();
  // Written by the first thread and read only after it is joined, so it needs no lock.
  Err trickleErr;
  std::thread first([&] {
    HTTPOption option = Request("GET", sandbox().HttpsURL(Path("/trickle")));
    auto [response, err] = rig.queues->CollectorQueue(
        channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    trickleErr = err;
  });
  // The second request is queued only once the trickled one is in flight, so it has to wait behind
  // it.
  ASSERT_TRUE(rig.http().WaitForStarted([](const auto& started) { return !started.empty(); }));
  HTTPOption next = Request("GET", sandbox().HttpsURL(Path("/next")));
  auto [response, err] = rig.queues->CollectorQueue(
      channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, next);
  first.join();
  const auto took = Clock::now() - start;

  ASSERT_TRUE(trickleErr);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(trickleErr->rfind("timeout: ", 0), 0u) << *trickleErr;
  ASSERT_FALSE(err) << *err;
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Body, "fine");
  std::vector<SendRecord> sends = rig.http().Sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0].url.find("/trickle"), std::string::npos);
  EXPECT_GE(sends[1].start, sends[0].end);
  EXPECT_LT(took, kBound);
}

// Each case breaks one step that precedes the send. The second uses a valid channel, so its error
// can come only from the rate-limit check, whose text reaches the caller unchanged.
TEST_F(QueueTest, FailuresBeforeSendingReachTheCallerAndSendNothing) {
  const std::string channel = StoreSession("nothing-sent-" + Prefix(), "tok");
  struct Case {
    const char* name;
    std::string channel;
    Err checkError;
    const char* error;
  } cases[] = {
      {"unknown channel", "no-such-channel-" + Prefix(), std::nullopt, "Internal Error"},
      {"rate-limit check fails", channel, Fail("limit broken"), "limit broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(rig.mu);
      // Set on every pass, so a case without an error of its own also clears the one before it.
      rig.checkError = c.checkError;
    }
    HTTPOption option = Request("GET", sandbox().HttpsURL(Path("/never")));
    auto [response, err] = rig.queues->CollectorQueue(
        c.channel, "STAND_ALONE", constant::SecuritiesTypeEquity, std::nullopt, option);
    EXPECT_FALSE(response);
    EXPECT_EQ(err, Err(c.error));
  }
  // Checks both ends: the connection was not asked to send, and the server received nothing.
  EXPECT_TRUE(rig.http().Sends().empty());
  EXPECT_TRUE(Received().empty());
}

// Calls the free functions, which use the process-wide queues and not the rig. The rig's
// connection records nothing here, so the evidence comes from what the sandbox server received.
TEST_F(QueueTest, TheProcessQueuesUseTheKeeperOfTheDaemonType) {
  sandbox().Script(ScriptedAnswer{"POST", Path("/p"), 201, {}, "made", 0});
  const std::string channel = StoreSession("process-" + Prefix(), "process-token");
  HTTPOption option = Request("POST", sandbox().HttpsURL(Path("/p")));
  auto [response, err] =
      CollectorQueue(channel, "STAND_ALONE", constant::SecuritiesTypeDerivatives, "{}", option);
  ASSERT_FALSE(err) << *err;
  ASSERT_TRUE(response);
  EXPECT_EQ(response->StatusCode, 201);
  // The key is written out as text, which also pins the value of the securities type constant
  // within it.
  EXPECT_TRUE(isManagerExist(channel + "DerivativesPOST"));
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Body, "{}");
  // The caller's own token was replaced by the stored one, so the process queues found the session
  // through their own keeper.
  EXPECT_EQ(received[0].HeaderValues("Authorization"),
            std::vector<std::string>{"Bearer process-token"});
}

}  // namespace
}  // namespace quillon::repository
