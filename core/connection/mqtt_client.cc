#include "core/connection/mqtt_client.h"

#include <MQTTAsync.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/connection/http_client.h"
#include "core/proto/stream_messages.h"

namespace quillon::connection {
namespace {

namespace pb = proto::pb;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<int64_t> connect_bound_ms{kDefaultMQTTConnectBound.count()};
std::atomic<int64_t> answer_bound_ms{kDefaultMQTTAnswerBound.count()};
std::atomic<int64_t> keep_alive_s{kDefaultMQTTKeepAlive.count()};

constexpr milliseconds kQuiesce{250};
// Our own wait for a connect outlasts the client's time-out, which it checks only about once a
// second, so that the client's text wins.
constexpr milliseconds kConnectGrace{5'000};

// The client counts its connect time-out in whole seconds.
int ConnectTimeoutSeconds() {
  return static_cast<int>(std::max<int64_t>(1, (connect_bound_ms.load() + 999) / 1000));
}
milliseconds AnswerBound() { return milliseconds(answer_bound_ms.load()); }
// Zero would switch the pings off, and with them the only way to notice a silent broker.
int KeepAliveSeconds() { return static_cast<int>(std::max<int64_t>(1, keep_alive_s.load())); }

// The one place that turns Paho's codes into error texts.
std::string PahoErrorText(std::string_view step, int code, const char* message) {
  std::string text;
  if (message != nullptr && *message != '\0') {
    text = message;
  } else {
    switch (code) {
      // CONNACK return codes of MQTT 3.1.1
      case 1: text = "connection refused: unacceptable protocol version"; break;
      case 2: text = "connection refused: identifier rejected"; break;
      case 3: text = "connection refused: server unavailable"; break;
      case 4: text = "connection refused: bad user name or password"; break;
      case 5: text = "connection refused: not authorized"; break;
      case MQTT_BAD_SUBSCRIBE: text = "subscription refused by the broker"; break;
      default:
        if (const char* s = MQTTAsync_strerror(code); s != nullptr && *s != '\0') {
          text = s;
        } else {
          text = "error " + std::to_string(code);
        }
    }
  }
  return "mqtt " + std::string(step) + ": " + text;
}

// ---- Observer (tests) -----------------------------------------------------------------------

struct observerSlot {
  std::mutex mu;
  SubscriptionObserver observer;
};
observerSlot& observers() {
  static auto* slot = new observerSlot;
  return *slot;
}
void Observe(const std::string& key, std::string_view step, const Err& err) {
  SubscriptionObserver observer;
  {
    std::lock_guard lock(observers().mu);
    observer = observers().observer;
  }
  if (observer) observer(key, step, err);
}

// ---- One awaited answer ---------------------------------------------------------------------

struct keyTask;
// Has the subscription worker look at the task again (defined with the worker).
void PokeTask(const std::shared_ptr<keyTask>& task);

// The context of one request to the client. It stays owned by its client until the client's
// handle is destroyed, so that an answer arriving after its waiter gave up finds it alive.
class completion {
 public:
  // A watcher is a key task that the subscription worker advances once the answer is in.
  completion(std::string step, bool subscribe, std::weak_ptr<keyTask> watcher = {})
      : step_(std::move(step)), subscribe_(subscribe) {
    watchers_.push_back(std::move(watcher));
  }

  // One more task that awaits this answer (another key's route on the same topic); told as the
  // first one is. Once the answer is in, the task finds it done by itself.
  void Watch(std::weak_ptr<keyTask> watcher) {
    std::lock_guard lock(mu_);
    if (!done_) watchers_.push_back(std::move(watcher));
  }

  // Notifies under the lock: once a waiter or the pruning of its client sees it done, the
  // object may be destroyed, and the client's thread must not touch it after that.
  void Finish(Err err) {
    std::vector<std::weak_ptr<keyTask>> watchers;
    {
      std::lock_guard lock(mu_);
      if (done_) return;
      done_ = true;
      err_ = std::move(err);
      watchers.swap(watchers_);
      cv_.notify_all();
    }
    for (const auto& w : watchers) {
      if (auto watcher = w.lock()) PokeTask(watcher);
    }
  }
  bool Done() const {
    std::lock_guard lock(mu_);
    return done_;
  }
  Err Wait(milliseconds bound) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, bound, [this] { return done_; })) return TimeOut(bound);
    return err_;
  }
  // For a watcher: the outcome once done, or the failure of a wait that the bound ended.
  Err Outcome(milliseconds bound) const {
    std::lock_guard lock(mu_);
    return done_ ? err_ : TimeOut(bound);
  }

  // Called by the C library: nothing may unwind out of them.
  static void OnSuccess(void* context, MQTTAsync_successData* data) {
    auto* self = static_cast<completion*>(context);
    try {
      // A 3.1.1 broker refuses a subscription in the SUBACK itself.
      if (self->subscribe_ && data != nullptr && data->alt.qos == MQTT_BAD_SUBSCRIBE) {
        self->Finish(Fail(PahoErrorText(self->step_, MQTT_BAD_SUBSCRIBE, nullptr)));
      } else {
        self->Finish(std::nullopt);
      }
    } catch (...) {
      self->Finish(Err(std::in_place));  // out of memory: a failure without text
    }
  }
  static void OnFailure(void* context, MQTTAsync_failureData* data) {
    auto* self = static_cast<completion*>(context);
    try {
      self->Finish(Fail(PahoErrorText(self->step_, data ? data->code : MQTTASYNC_FAILURE,
                                      data ? data->message : nullptr)));
    } catch (...) {
      self->Finish(Err(std::in_place));  // out of memory: a failure without text
    }
  }

  // The client accepts a request on a connection that is being closed and then never answers
  // it: closing ends every wait still open.
  void Abandon() { Finish(Fail("mqtt " + step_ + ": the connection was closed")); }

  template <class Options>
  void Attach(Options& options) {
    options.onSuccess = &completion::OnSuccess;
    options.onFailure = &completion::OnFailure;
    options.context = this;
  }

 private:
  Err TimeOut(milliseconds bound) const {
    return Fail("mqtt " + step_ + ": no answer from the broker within " +
                std::to_string(bound.count()) + " ms");
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  const std::string step_;
  const bool subscribe_;
  std::vector<std::weak_ptr<keyTask>> watchers_;
  bool done_ = false;
  Err err_;
};

// ---- The client of one channel --------------------------------------------------------------

struct PahoDeleter {
  void operator()(void* handle) const {
    MQTTAsync h = handle;
    MQTTAsync_destroy(&h);
  }
};
using PahoClientPtr = std::unique_ptr<void, PahoDeleter>;

struct route;
// Called on the client's thread with one message of the route's topic.
using routeHandler = void (*)(const route& r, const std::string& channelID,
                              std::string_view payload);
struct route {
  uint64_t id = 0;
  KeyRef key;  // none for the rejection topic
  std::string topicID;
  routeHandler handle = nullptr;
};
// The routes of one topic. Replaced, never changed in place, so that a message takes them
// without copying.
using routeList = std::shared_ptr<const std::vector<route>>;

// Topics are looked up by the client's own text of a message's topic, without a copy.
struct topicHash {
  using is_transparent = void;
  size_t operator()(std::string_view topic) const { return std::hash<std::string_view>{}(topic); }
};

uint64_t NextRouteID() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

class mqttClient : public std::enable_shared_from_this<mqttClient> {
 public:
  explicit mqttClient(std::string channel) : channelID(std::move(channel)) {}
  mqttClient(const mqttClient&) = delete;
  mqttClient& operator=(const mqttClient&) = delete;

  ~mqttClient() {
    if (!handle_) return;
    if (MQTTAsync_isConnected(handle_.get())) Close(milliseconds(0));
    // Paho must not be destroyed under a handler of its own that is still running.
    {
      std::unique_lock lock(callbackMu_);
      callbackCv_.wait(lock, [this] { return inCallback_ == 0; });
    }
    handle_.reset();
  }

  Err Connect(const MQTTOption& option);
  // Neither closed nor lost.
  bool IsOpen() {
    std::lock_guard lock(mu_);
    return open_;
  }
  bool IsConnected() { return IsOpen() && MQTTAsync_isConnected(handle_.get()) != 0; }

  // Registers the callback under the key while the client is open, and binds a new key to this
  // client so that losing the client tears the key down. Nothing when the client was lost or
  // closed meanwhile.
  std::optional<Registration> Register(MQTTManager& manager, const std::string& key,
                                       const model::CallbackRef& callback) {
    std::lock_guard lock(mu_);
    if (!open_) return std::nullopt;
    Registration reg = manager.RegisterCallback(channelID, key, callback);
    if (reg.Created) {
      std::erase_if(bound_, [](const RegisteredKey& k) { return k.Stop->IsSet(); });
      bound_.push_back({key, reg.Stop});
    }
    return reg;
  }

  // Subscribes the topic at the broker unless another route of this client already has it, and
  // waits for the answer.
  Err AddRoute(const std::string& topic, route r);
  // AddRoute without the wait: the answer to await, or the failure. A route that joins a topic
  // of another route shares that route's answer, awaited or in (none for a topic that the client
  // subscribed by itself). The watcher is told when the answer is in; a failed answer is then
  // passed to ForgetRoute.
  Result<std::shared_ptr<completion>> BeginAddRoute(const std::string& topic, route r,
                                                    std::weak_ptr<keyTask> watcher = {});
  // Drops the route without an unsubscribe: its topic was not (or not knowingly) subscribed.
  void ForgetRoute(const std::string& topic, uint64_t id);
  // Unsubscribes the topic at the broker when its last route goes; the answer to await, if any.
  std::shared_ptr<completion> BeginDropRoute(const std::string& topic, uint64_t id,
                                             std::weak_ptr<keyTask> watcher = {});
  // Disconnects with the given quiesce time; afterwards no key can bind and a loss of the
  // connection is not reported.
  void Close(milliseconds quiesce);

  const std::string channelID;

 private:
  std::shared_ptr<completion> NewCompletion(std::string step, bool subscribe = false,
                                            std::weak_ptr<keyTask> watcher = {}) {
    auto c = std::make_shared<completion>(std::move(step), subscribe, std::move(watcher));
    std::lock_guard lock(mu_);
    pending_.remove_if([](const std::shared_ptr<completion>& p) { return p->Done(); });
    pending_.push_back(c);
    return c;
  }

  static int OnMessage(void* context, char* topicName, int topicLen, MQTTAsync_message* message);
  static void OnLost(void* context, char* cause);

  class callbackGuard {
   public:
    explicit callbackGuard(mqttClient& c) : c_(c) {
      std::lock_guard lock(c_.callbackMu_);
      ++c_.inCallback_;
    }
    // Notifies under the lock: the destructor may go on as soon as it sees the count at zero.
    ~callbackGuard() {
      std::lock_guard lock(c_.callbackMu_);
      --c_.inCallback_;
      c_.callbackCv_.notify_all();
    }

   private:
    mqttClient& c_;
  };

  PahoClientPtr handle_;
  // Kept for the handle's lifetime: the client may read its options after connect returns.
  std::vector<std::string> headerTexts_;
  std::vector<MQTTAsync_nameValue> headers_;
  MQTTAsync_SSLOptions ssl_ = MQTTAsync_SSLOptions_initializer;

  // Orders each route change with the subscribe or unsubscribe it causes, so that a topic that
  // is unsubscribed and at once subscribed again ends subscribed. Never held by a handler.
  std::mutex opMu_;
  // Guards what the handlers read; never held while calling into Paho.
  std::mutex mu_;
  std::unordered_map<std::string, routeList, topicHash, std::equal_to<>> routes_;
  // The answer to the subscription of each topic of routes_ that BeginAddRoute subscribed.
  std::unordered_map<std::string, std::shared_ptr<completion>> subscribing_;
  // Under mu_: the route list of the topic without the route id; the topic goes with its last.
  // Whether the topic had the route and has none left.
  bool removeRouteLocked(const std::string& topic, uint64_t id);
  std::vector<RegisteredKey> bound_;
  bool open_ = false;
  bool closedByCore_ = false;
  std::list<std::shared_ptr<completion>> pending_;

  std::mutex callbackMu_;
  std::condition_variable callbackCv_;
  int inCallback_ = 0;
};

// Canonical header names, one value each.
std::vector<model::KeyValue> createMQTTHeaders(const std::vector<model::KeyValue>& headers) {
  std::vector<model::KeyValue> out;
  for (const auto& h : headers) out.push_back({CanonicalHeaderKey(h.Key), h.Value});
  return out;
}

Err mqttClient::Connect(const MQTTOption& option) {
  MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
  create.MQTTVersion = MQTTVERSION_3_1_1;
  MQTTAsync raw = nullptr;
  int rc = MQTTAsync_createWithOptions(&raw, option.URL.c_str(), channelID.c_str(),
                                       MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
  if (rc != MQTTASYNC_SUCCESS) return Fail(PahoErrorText("connect", rc, nullptr));
  handle_.reset(raw);
  rc = MQTTAsync_setCallbacks(raw, this, &mqttClient::OnLost, &mqttClient::OnMessage, nullptr);
  if (rc != MQTTASYNC_SUCCESS) return Fail(PahoErrorText("connect", rc, nullptr));

  // createClientOptions: everything not set here keeps the client's default.
  for (const auto& h : createMQTTHeaders(option.Headers)) {
    headerTexts_.push_back(h.Key);
    headerTexts_.push_back(h.Value);
  }
  for (size_t i = 0; i + 1 < headerTexts_.size(); i += 2) {
    headers_.push_back({headerTexts_[i].c_str(), headerTexts_[i + 1].c_str()});
  }
  headers_.push_back({nullptr, nullptr});
  // The struct's verify defaults to 0, which skips the host-name check. Trusted roots are
  // OpenSSL's defaults, which SSL_CERT_FILE and SSL_CERT_DIR override.
  ssl_.enableServerCertAuth = 1;
  ssl_.verify = 1;

  MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
  options.cleansession = 1;
  options.MQTTVersion = MQTTVERSION_3_1_1;  // else the client may fall back to 3.1
  options.automaticReconnect = 0;
  options.keepAliveInterval = KeepAliveSeconds();
  options.connectTimeout = ConnectTimeoutSeconds();
  options.ssl = &ssl_;
  options.httpHeaders = headers_.data();
  auto done = NewCompletion("connect");
  done->Attach(options);
  rc = MQTTAsync_connect(raw, &options);
  if (rc != MQTTASYNC_SUCCESS) return Fail(PahoErrorText("connect", rc, nullptr));
  // The connect attempt is bounded, unlike the broker's design, which waits for the client.
  if (Err err = done->Wait(milliseconds(ConnectTimeoutSeconds() * 1000) + kConnectGrace)) {
    return err;
  }
  std::lock_guard lock(mu_);
  open_ = true;
  return std::nullopt;
}

bool mqttClient::removeRouteLocked(const std::string& topic, uint64_t id) {
  auto it = routes_.find(topic);
  if (it == routes_.end()) return false;
  auto rest = std::make_shared<std::vector<route>>();
  bool had = false;
  for (const route& x : *it->second) {
    if (x.id == id) {
      had = true;
    } else {
      rest->push_back(x);
    }
  }
  if (!had) return false;
  if (!rest->empty()) {
    it->second = std::move(rest);
    return false;
  }
  routes_.erase(it);
  subscribing_.erase(topic);
  return true;
}

Result<std::shared_ptr<completion>> mqttClient::BeginAddRoute(const std::string& topic, route r,
                                                              std::weak_ptr<keyTask> watcher) {
  uint64_t id = r.id;
  std::lock_guard op(opMu_);
  {
    std::lock_guard lock(mu_);
    if (!open_) return {nullptr, Fail("mqtt subscribe: the connection was closed")};
    auto& list = routes_[topic];
    const bool first = list == nullptr;
    auto grown = first ? std::make_shared<std::vector<route>>()
                       : std::make_shared<std::vector<route>>(*list);
    grown->push_back(std::move(r));
    list = std::move(grown);
    if (!first) {
      auto shared = subscribing_.find(topic);
      if (shared == subscribing_.end()) return {nullptr, std::nullopt};
      shared->second->Watch(std::move(watcher));
      return {shared->second, std::nullopt};
    }
  }
  auto done = NewCompletion("subscribe", true, std::move(watcher));
  MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
  done->Attach(options);
  int rc = MQTTAsync_subscribe(handle_.get(), topic.c_str(), 0, &options);
  std::lock_guard lock(mu_);
  if (rc != MQTTASYNC_SUCCESS) {
    removeRouteLocked(topic, id);
    return {nullptr, Fail(PahoErrorText("subscribe", rc, nullptr))};
  }
  subscribing_[topic] = done;
  return {std::move(done), std::nullopt};
}

void mqttClient::ForgetRoute(const std::string& topic, uint64_t id) {
  std::lock_guard op(opMu_);
  std::lock_guard lock(mu_);
  removeRouteLocked(topic, id);
}

Err mqttClient::AddRoute(const std::string& topic, route r) {
  uint64_t id = r.id;
  auto [done, err] = BeginAddRoute(topic, std::move(r));
  if (err || !done) return err;
  err = done->Wait(AnswerBound());
  if (err) ForgetRoute(topic, id);
  return err;
}

std::shared_ptr<completion> mqttClient::BeginDropRoute(const std::string& topic, uint64_t id,
                                                       std::weak_ptr<keyTask> watcher) {
  std::lock_guard op(opMu_);
  {
    std::lock_guard lock(mu_);
    if (!removeRouteLocked(topic, id)) return nullptr;
    if (!open_) return nullptr;  // a closed connection has no subscriptions left
  }
  auto done = NewCompletion("unsubscribe", false, std::move(watcher));
  MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
  done->Attach(options);
  if (MQTTAsync_unsubscribe(handle_.get(), topic.c_str(), &options) != MQTTASYNC_SUCCESS) {
    return nullptr;
  }
  return done;
}

void mqttClient::Close(milliseconds quiesce) {
  {
    std::lock_guard lock(mu_);
    open_ = false;
    closedByCore_ = true;
  }
  if (!handle_) return;
  auto done = NewCompletion("disconnect");
  MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
  options.timeout = static_cast<int>(quiesce.count());
  done->Attach(options);
  if (MQTTAsync_disconnect(handle_.get(), &options) == MQTTASYNC_SUCCESS) {
    done->Wait(quiesce + AnswerBound());
  }
  std::list<std::shared_ptr<completion>> pending;
  {
    std::lock_guard lock(mu_);
    pending = pending_;
  }
  for (const auto& c : pending) c->Abandon();
}

// ---- Handlers on the client's threads -------------------------------------------------------

template <proto::StreamMessage M>
void handleStream(const route& r, const std::string& channelID, std::string_view payload) {
  auto [message, err] = proto::DecodeStreamMessage<M>(payload);
  if (err) return;  // dropped; the next message is handled as usual
  model::Payload event;
  event.IsSuccess = true;
  event.TopicID = r.topicID;
  event.Content = std::move(message);
  managerMQTT.Deliver(r.key, std::move(event));
}

void handleRejection(const route&, const std::string& channelID, std::string_view payload) {
  CallBackSubscribeError rejection;
  if (util::ConvertJSONByteToStruct(payload, rejection)) return;
  for (const auto& entry : rejection.RejectSubscriptions) {
    auto topicID = RejectedTopicID(entry.Topic);
    if (!topicID) continue;
    model::Payload event;
    event.IsSuccess = false;
    event.TopicID = *topicID;
    event.Message = entry.Message;
    managerMQTT.Deliver(channelID + "," + *topicID, std::move(event));
  }
}

int mqttClient::OnMessage(void* context, char* topicName, int topicLen,
                          MQTTAsync_message* message) {
  auto* self = static_cast<mqttClient*>(context);
  try {
    callbackGuard guard(*self);
    std::string_view topic = topicLen > 0 ? std::string_view(topicName, static_cast<size_t>(topicLen))
                                          : std::string_view(topicName);
    std::string_view payload(static_cast<const char*>(message->payload),
                             static_cast<size_t>(std::max(0, message->payloadlen)));
    routeList targets;
    {
      std::lock_guard lock(self->mu_);
      if (auto it = self->routes_.find(topic); it != self->routes_.end()) targets = it->second;
    }
    if (targets) {
      // One event per key: the route of a key's old task may still stand beside its successor's.
      for (auto r = targets->begin(); r != targets->end(); ++r) {
        auto sameKey = [&](const route& x) { return x.key && r->key && *x.key == *r->key; };
        if (std::find_if(targets->begin(), r, sameKey) != r) continue;
        r->handle(*r, self->channelID, payload);
      }
    }
  } catch (...) {
    // Nothing may unwind into the C library; the message is dropped.
  }
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topicName);
  return 1;
}

struct connectionTable;
void connLostHandler(const std::shared_ptr<mqttClient>& client,
                     const std::vector<RegisteredKey>& keys, const std::string& reason);

void mqttClient::OnLost(void* context, char* cause) {
  auto* self = static_cast<mqttClient*>(context);
  try {
    callbackGuard guard(*self);
    std::vector<RegisteredKey> keys;
    {
      std::lock_guard lock(self->mu_);
      if (self->closedByCore_) return;
      self->open_ = false;
      keys = self->bound_;
    }
    // The client gives no cause (Paho passes none).
    std::string reason = cause != nullptr && *cause != '\0' ? cause : "connection closed";
    std::shared_ptr<mqttClient> me = self->weak_from_this().lock();
    if (!me) return;  // being destroyed
    // Handled on the delivery thread, after the events that arrived before the loss.
    managerMQTT.Post([me = std::move(me), keys = std::move(keys), reason = std::move(reason)] {
      connLostHandler(me, keys, reason);
    });
  } catch (...) {
  }
}

// ---- Process-wide tables --------------------------------------------------------------------

struct MQTTDetail {
  std::shared_ptr<mqttClient> Client;
};

struct connectionTable {
  std::mutex mutexMQTTClient;
  std::unordered_map<std::string, MQTTDetail> mapMQTTDetail;
};
// Never destroyed: subscription tasks and the delivery thread may outlive main.
connectionTable& connections() {
  static auto* table = new connectionTable;
  return *table;
}

std::shared_ptr<mqttClient> getMQTTDetail(const std::string& channelID) {
  auto& t = connections();
  std::lock_guard lock(t.mutexMQTTClient);
  auto it = t.mapMQTTDetail.find(channelID);
  return it == t.mapMQTTDetail.end() ? nullptr : it->second.Client;
}

void createMQTTDetail(const std::string& channelID, std::shared_ptr<mqttClient> client) {
  auto& t = connections();
  std::lock_guard lock(t.mutexMQTTClient);
  t.mapMQTTDetail[channelID] = MQTTDetail{std::move(client)};
}

// Removes the channel's entry only while it still holds that client: a lost client must not
// remove the one that replaced it.
void removeMQTTDetail(const std::string& channelID, const mqttClient* client) {
  std::shared_ptr<mqttClient> removed;  // released after the table lock
  auto& t = connections();
  std::lock_guard lock(t.mutexMQTTClient);
  auto it = t.mapMQTTDetail.find(channelID);
  if (it == t.mapMQTTDetail.end() || it->second.Client.get() != client) return;
  removed = std::move(it->second.Client);
  t.mapMQTTDetail.erase(it);
}

// Serialises the set-up, registration, unregistration and disconnection of one channel.
std::mutex& channelMutex(const std::string& channelID) {
  static auto* mu = new std::mutex;
  static auto* table = new std::unordered_map<std::string, std::unique_ptr<std::mutex>>;
  std::lock_guard lock(*mu);
  auto& slot = (*table)[channelID];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

void connLostHandler(const std::shared_ptr<mqttClient>& client,
                     const std::vector<RegisteredKey>& keys, const std::string& reason) {
  // Only this client and the keys bound to it when it was lost: a subscription made meanwhile,
  // or from a "Connection lost" callback, lives on a new client and stays.
  removeMQTTDetail(client->channelID, client.get());
  managerMQTT.CallLostConnection(keys);
  client->Close(milliseconds(0));
  std::string line = "Connection lost, reason: " + reason + " -- [channelID :: " +
                     client->channelID + "]\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  Observe(client->channelID, "connection lost", std::nullopt);
}

// ---- Streams --------------------------------------------------------------------------------

struct streamRow {
  const char* topicFormat;  // one "%s" per argument, in order
  routeHandler handle;
};
constexpr streamRow kBidOffer{kBidOfferTopic, &handleStream<pb::BidOfferV1>};
constexpr streamRow kCandlestick{kCandlestickTopic, &handleStream<pb::CandlestickV1>};
constexpr streamRow kOrderDerivatives{kOrderDerivativesTopic, &handleStream<pb::OrderDerivV1>};
constexpr streamRow kOrderEquity{kOrderEquityTopic, &handleStream<pb::EquityOrderV1>};
constexpr streamRow kPriceInfo{kPriceInfoTopic, &handleStream<pb::InfoV1>};

std::string FillTopic(std::string_view format, const std::vector<std::string_view>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0 && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// ---- Topics the broker takes ----

constexpr size_t kMaxTopicBytes = 65535;  // an MQTT string's length field
constexpr size_t kShownCharacters = 64;

// The code point of one valid UTF-8 sequence.
char32_t CodePoint(std::string_view sequence) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> sequence.size());
  for (size_t i = 1; i < sequence.size(); ++i) c = c << 6 | (byte(i) & 0x3F);
  return c;
}

bool IsControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
bool IsNonCharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

std::string Hex(uint32_t value, int digits) {
  std::string out(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
  return out;
}
std::string UPlus(char32_t c) { return "U+" + Hex(c, c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4); }

// How an error text shows a caller's text: never a raw control character or a byte that is not
// UTF-8, and never all of a text that is too long to read.
std::string Shown(std::string_view text) {
  std::string out = "\"";
  size_t shown = 0;
  for (size_t i = 0; i < text.size(); ++shown) {
    if (shown == kShownCharacters) {
      out += "...";
      break;
    }
    size_t n = util::ValidUTF8Sequence(text.substr(i));
    if (n == 0) {
      out += "\\x" + Hex(static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    char32_t c = CodePoint(text.substr(i, n));
    if (IsControl(c) || IsNonCharacter(c)) {
      out += c > 0xFFFF ? "\\U" + Hex(c, 8) : "\\u" + Hex(c, 4);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

Result<std::shared_ptr<mqttClient>> connect(const std::string& channelID,
                                            const MQTTOption& option) {
  auto client = std::make_shared<mqttClient>(channelID);
  if (Err err = client->Connect(option)) return {nullptr, std::move(err)};
  return {std::move(client), std::nullopt};
}

Err subscribeError(mqttClient& client) {
  return client.AddRoute(kRejectionTopic, route{NextRouteID(), nullptr, "", &handleRejection});
}

// Under the channel's mutex. A failed set-up records nothing; the client it made is closed and
// destroyed with its last reference.
Result<std::shared_ptr<mqttClient>> initMQTTDetail(
    const std::string& channelID, const std::string& brokerID,
    const std::optional<model::ResourceSubscribe>& res) {
  if (auto client = getMQTTDetail(channelID); client && client->IsConnected()) {
    return {std::move(client), std::nullopt};
  }
  if (!res || res->Hosts.empty()) {
    return {nullptr, Fail("mqtt connect: no stream host to connect to (no stream resource, or "
                          "one without hosts)")};
  }
  MQTTOption option;
  option.URL = "wss://" + res->Hosts.front() + "/api/dispatcher/v1/" + brokerID + "/mqtt";
  option.Headers = {{"Authorization", "Bearer " + res->Token}};
  auto [client, err] = connect(channelID, option);
  if (err) return {nullptr, std::move(err)};
  if (Err e = subscribeError(*client)) return {nullptr, std::move(e)};
  createMQTTDetail(channelID, client);
  return {std::move(client), std::nullopt};
}

// ---- Subscription tasks ---------------------------------------------------------------------

// What one registration key has its client do: subscribe the topic and, once the key's stop
// signal is set, unsubscribe it. No task holds a thread while it waits for the broker's answer
// or for its stop signal: the one subscription worker advances a task when its answer, its
// signal or the bound of its wait comes.
struct keyTask {
  enum class Step { Start, Adding, Subscribed, Dropping, Done };
  Step step = Step::Start;
  std::shared_ptr<mqttClient> client;
  std::string topic;
  KeyRef key;
  uint64_t id = 0;
  route r;  // handed to the client by the first step
  StopSignalRef stop;
  std::shared_ptr<completion> answer;  // awaited while adding or dropping
  steady_clock::time_point bound;
  milliseconds boundLength{0};
};

class subscriptionWorker {
 public:
  // Throws std::system_error when the worker's thread cannot be started.
  void Poke(std::shared_ptr<keyTask> task) {
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      if (!started_) {
        std::thread([this] { run(); }).detach();
        started_ = true;
      }
      ready_.push_back(std::move(task));
      wake = sleeping_;
      sleeping_ = false;
    }
    if (wake) cv_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::vector<std::shared_ptr<keyTask>> batch;
    for (;;) {
      {
        std::unique_lock lock(mu_);
        while (ready_.empty()) {
          sleeping_ = true;
          if (bounds_.empty()) {
            cv_.wait(lock);
          } else if (cv_.wait_until(lock, bounds_.begin()->first) == std::cv_status::timeout) {
            break;
          }
        }
        sleeping_ = false;
        batch.swap(ready_);
      }
      const auto now = steady_clock::now();
      while (!bounds_.empty() && bounds_.begin()->first <= now) {
        if (auto task = bounds_.begin()->second.lock()) batch.push_back(std::move(task));
        bounds_.erase(bounds_.begin());
      }
      for (const auto& task : batch) advance(task);
      batch.clear();
    }
  }

  void await(const std::shared_ptr<keyTask>& task, std::shared_ptr<completion> answer) {
    task->answer = std::move(answer);
    if (task->answer == nullptr) return;
    task->boundLength = AnswerBound();
    task->bound = steady_clock::now() + task->boundLength;
    bounds_.emplace(task->bound, task);
  }
  // Whether the awaited answer is in, or its bound has passed.
  static bool answered(const keyTask& task) {
    return task.answer == nullptr || task.answer->Done() || steady_clock::now() >= task.bound;
  }
  void finish(const std::shared_ptr<keyTask>& task) {
    task->step = keyTask::Step::Done;
    task->answer = nullptr;
    task->client = nullptr;
    live_.erase(task);
  }
  // The topic was not subscribed (refused, no answer within the bound, not sent): the key's
  // subscribers hear it once and the key is forgotten, so that the next subscribe of it starts a
  // task of its own instead of joining one that has ended. The keys of a client that was closed
  // go with it unheard, and those of a lost one hear "Connection lost".
  void failed(const std::shared_ptr<keyTask>& task, const std::string& key, Err err) {
    const bool open = task->client->IsOpen();
    finish(task);
    if (open) managerMQTT.CallSubscriptionFailed({key, task->stop}, err.value_or(""));
    Observe(key, "subscribed", err);
  }

  // The steps of one task, in order, as far as they can go now; a task that is looked at again
  // before anything changed stays where it is.
  void advance(const std::shared_ptr<keyTask>& task) {
    using Step = keyTask::Step;
    const std::string key = *task->key;
    const std::weak_ptr<keyTask> watcher = task;
    for (;;) {
      switch (task->step) {
        case Step::Start: {
          live_.insert(task);
          auto [answer, err] = task->client->BeginAddRoute(task->topic, std::move(task->r), watcher);
          if (err) {
            failed(task, key, std::move(err));
            return;
          }
          task->step = Step::Adding;
          await(task, std::move(answer));
          break;
        }
        case Step::Adding: {
          if (!answered(*task)) return;
          Err err = task->answer ? task->answer->Outcome(task->boundLength) : std::nullopt;
          task->answer = nullptr;
          if (err) {
            task->client->ForgetRoute(task->topic, task->id);
            failed(task, key, std::move(err));
            return;
          }
          task->step = Step::Subscribed;
          Observe(key, "subscribed", std::nullopt);
          task->stop->OnSet([watcher] {
            if (auto t = watcher.lock()) PokeTask(t);
          });
          break;
        }
        case Step::Subscribed:
          if (!task->stop->IsSet()) return;
          task->step = Step::Dropping;
          await(task, task->client->BeginDropRoute(task->topic, task->id, watcher));
          break;
        case Step::Dropping:
          if (!answered(*task)) return;  // the outcome is of no use to anyone
          finish(task);
          Observe(key, "unsubscribed", std::nullopt);
          return;
        case Step::Done:
          return;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<keyTask>> ready_;
  bool sleeping_ = false;
  bool started_ = false;
  // The worker thread's own.
  std::unordered_set<std::shared_ptr<keyTask>> live_;
  std::multimap<steady_clock::time_point, std::weak_ptr<keyTask>> bounds_;
};

// Never destroyed: its thread outlives main.
subscriptionWorker& worker() {
  static auto* w = new subscriptionWorker;
  return *w;
}

void PokeTask(const std::shared_ptr<keyTask>& task) { worker().Poke(task); }

Result<std::optional<model::MQTTCallback>> subscribe(
    MQTTManager& manager, const streamRow& stream, const std::string& channelID,
    const std::string& brokerID, const std::string& topicType,
    const std::vector<std::string_view>& args,
    const std::optional<model::ResourceSubscribe>& res, const model::CallbackRef& callback) {
  if (callback == nullptr || !*callback) {
    return {std::nullopt, Fail("mqtt subscribe: no callback given")};
  }
  if (Err err = CheckTopicArguments(stream.topicFormat, args)) {
    return {std::nullopt, std::move(err)};
  }
  std::string topicID = topicType;
  for (std::string_view arg : args) topicID.append(",").append(arg);
  std::string key = channelID + "," + topicID;

  std::lock_guard channel(channelMutex(channelID));
  auto [client, err] = initMQTTDetail(channelID, brokerID, res);
  if (err) return {std::nullopt, std::move(err)};
  std::optional<Registration> reg = client->Register(manager, key, callback);
  if (!reg) {
    return {std::nullopt, Fail("mqtt subscribe: the connection was lost while subscribing")};
  }
  if (reg->Created) {
    auto task = std::make_shared<keyTask>();
    task->client = client;
    task->topic = FillTopic(stream.topicFormat, args);
    task->key = std::make_shared<const std::string>(key);
    task->id = NextRouteID();
    task->r = route{task->id, task->key, topicID, stream.handle};
    task->stop = reg->Stop;
    try {
      PokeTask(task);
    } catch (const std::system_error& e) {
      manager.UnRegisterCallback(key, callback);
      return {std::nullopt,
              Fail(std::string("mqtt subscribe: cannot start the subscription task: ") + e.what())};
    }
  }
  return {model::MQTTCallback{key, callback}, std::nullopt};
}

// Under the channel's mutex.
void disconnectLocked(MQTTManager& manager, const std::string& channelID) {
  auto client = getMQTTDetail(channelID);
  if (!client) return;
  client->Close(kQuiesce);
  manager.RemoveKeyRegisterCallback(channelID);
  removeMQTTDetail(channelID, client.get());
}

}  // namespace

Err CheckTopicArguments(std::string_view topicFormat, const std::vector<std::string_view>& args) {
  const std::string refused = "mqtt subscribe: the topic argument ";
  for (std::string_view arg : args) {
    for (size_t i = 0; i < arg.size();) {
      size_t n = util::ValidUTF8Sequence(arg.substr(i));
      if (n == 0) {
        return Fail(refused + Shown(arg) + " is not valid UTF-8 (byte \\x" +
                    Hex(static_cast<unsigned char>(arg[i]), 2) + ")");
      }
      char32_t c = CodePoint(arg.substr(i, n));
      if (IsControl(c)) {
        return Fail(refused + Shown(arg) + " holds a control character (" + UPlus(c) + ")");
      }
      if (IsNonCharacter(c)) {
        return Fail(refused + Shown(arg) + " holds a Unicode non-character (" + UPlus(c) + ")");
      }
      i += n;
    }
    if (arg.find_first_of("+#") != std::string_view::npos) {
      return Fail(refused + Shown(arg) + " holds a wildcard (\"+\" or \"#\")");
    }
  }
  const std::string topic = FillTopic(topicFormat, args);
  if (topic.size() > kMaxTopicBytes) {
    return Fail("mqtt subscribe: the topic " + Shown(topic) + " is " +
                std::to_string(topic.size()) + " bytes long, over the " +
                std::to_string(kMaxTopicBytes) + " bytes that MQTT allows");
  }
  return std::nullopt;
}

std::optional<std::string> RejectedTopicID(std::string_view topicFilter) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t slash = topicFilter.find('/', start);
    fields.push_back(topicFilter.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto join = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) {
      if (!out.empty()) out += ',';
      out += p;
    }
    return out;
  };
  if (fields.size() == 6 && fields[0] == "proto" && fields[1] == "ua" &&
      fields[2] == "_broker" && fields[4] == "_front") {
    return join({fields[5], fields[3]});
  }
  if (fields.size() >= 3 && fields[2] == "cdlv1") {
    if (fields.size() < 5) return std::nullopt;
    return join({fields[2], fields[3], fields[4]});
  }
  if (fields.size() < 4) return std::nullopt;
  return join({fields[2], fields[3]});
}

void SetMQTTBounds(milliseconds connect, milliseconds answer) {
  connect_bound_ms = connect.count();
  answer_bound_ms = answer.count();
}

void SetMQTTKeepAlive(std::chrono::seconds interval) { keep_alive_s = interval.count(); }

void SetSubscriptionObserver(SubscriptionObserver observer) {
  std::lock_guard lock(observers().mu);
  observers().observer = std::move(observer);
}

void MQTTConnection::CleanRegisterCallback() { manager.CleanRegisterCallback(); }

void MQTTConnection::Disconnect(const std::string& channelID) {
  std::lock_guard channel(channelMutex(channelID));
  disconnectLocked(manager, channelID);
}

bool MQTTConnection::IsConnect(const std::string& channelID) {
  auto client = getMQTTDetail(channelID);
  return client != nullptr && client->IsConnected();
}

Result<std::optional<model::MQTTCallback>> MQTTConnection::SubscribeBidOffer(
    const std::string& channelID, const std::string& brokerID, const std::string& topicType,
    const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
    model::CallbackRef callback) {
  return subscribe(manager, kBidOffer, channelID, brokerID, topicType, {symbol}, res, callback);
}

Result<std::optional<model::MQTTCallback>> MQTTConnection::SubscribeCandlesTick(
    const std::string& channelID, const std::string& brokerID, const std::string& topicType,
    const std::string& symbol, const std::string& interval,
    const std::optional<model::ResourceSubscribe>& res, model::CallbackRef callback) {
  return subscribe(manager, kCandlestick, channelID, brokerID, topicType, {symbol, interval}, res,
                   callback);
}

Result<std::optional<model::MQTTCallback>> MQTTConnection::SubscribeOrderDerivatives(
    const std::string& channelID, const std::string& brokerID, const std::string& topicType,
    const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
    model::CallbackRef callback) {
  return subscribe(manager, kOrderDerivatives, channelID, brokerID, topicType, {argument}, res,
                   callback);
}

Result<std::optional<model::MQTTCallback>> MQTTConnection::SubscribeOrderEquity(
    const std::string& channelID, const std::string& brokerID, const std::string& topicType,
    const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
    model::CallbackRef callback) {
  return subscribe(manager, kOrderEquity, channelID, brokerID, topicType, {argument}, res,
                   callback);
}

Result<std::optional<model::MQTTCallback>> MQTTConnection::SubscribePriceInfo(
    const std::string& channelID, const std::string& brokerID, const std::string& topicType,
    const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
    model::CallbackRef callback) {
  return subscribe(manager, kPriceInfo, channelID, brokerID, topicType, {symbol}, res, callback);
}

Result<model::UnSubscribeMQTTResponse> MQTTConnection::UnSubscribe(
    const std::string& channelID, const std::string& key, const model::CallbackRef& callback) {
  std::lock_guard channel(channelMutex(channelID));
  auto client = getMQTTDetail(channelID);
  if (client == nullptr || !client->IsConnected()) {
    return {model::UnSubscribeMQTTResponse{}, Fail("UnSubscribe mqtt not connect")};
  }
  model::UnSubscribeMQTTResponse out = manager.UnRegisterCallback(key, callback);
  if (manager.CheckEmptyRegisterCallabackForChannelID(channelID)) {
    disconnectLocked(manager, channelID);
  }
  return {out, std::nullopt};
}

}  // namespace quillon::connection
