// Session keepers: what the stand-alone, master and slave keepers share. Every operation of the
// access layer reaches its session, and the transports, through the keeper that its daemon type
// selects.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/connection/http_client.h"
#include "core/connection/mqtt_client.h"
#include "core/model/authentication.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::repository {

// The session settings given at login.
struct SettingContext {
  bool IsEnableQueue = false;
  int MaxTorelation = 0;
  std::string UserAgent;
  bool operator==(const SettingContext&) const = default;
};

struct TokenContext {
  std::string AccessToken;
  std::string RefreshToken;
  std::string AppCode;
  std::string BrokerID;  // of the login answer: names the REST paths and picks the test hosts
  int64_t ISS = 0;       // Unix seconds when stored
  int64_t EXP = 0;       // ISS + AccessTokenExpiredWithin; informational
  bool operator==(const TokenContext&) const = default;
};

// The session a keeper hands out (not the model::Context of the C interface).
struct Context : SettingContext, TokenContext {
  bool operator==(const Context&) const = default;
};

struct credential {
  std::string appID;
  std::string appSecret;
  std::string appCode;
  std::string brokerID;
  std::string pin;  // never set or read
  bool operator==(const credential&) const = default;
};

// The repositories' view of the HTTPS wrapper.
class HTTPConnection {
 public:
  virtual ~HTTPConnection() = default;
  virtual Result<std::optional<connection::HTTPResponse>> SendRequest(
      std::optional<std::string_view> body, connection::HTTPOption& option) = 0;
};

// The repositories' view of the MQTT connection and its registry. Callbacks are told apart by
// the identity of their reference; res is read only when the channel has to connect.
class MQTTConnection {
 public:
  virtual ~MQTTConnection() = default;
  virtual void CleanRegisterCallback() = 0;
  virtual void Disconnect(const std::string& channelID) = 0;
  virtual bool IsConnect(const std::string& channelID) = 0;
  virtual Result<std::optional<model::MQTTCallback>> SubscribeBidOffer(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) = 0;
  virtual Result<std::optional<model::MQTTCallback>> SubscribeCandlesTick(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::string& interval,
      const std::optional<model::ResourceSubscribe>& res, model::CallbackRef callback) = 0;
  virtual Result<std::optional<model::MQTTCallback>> SubscribeOrderDerivatives(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) = 0;
  virtual Result<std::optional<model::MQTTCallback>> SubscribeOrderEquity(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) = 0;
  virtual Result<std::optional<model::MQTTCallback>> SubscribePriceInfo(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) = 0;
  virtual Result<model::UnSubscribeMQTTResponse> UnSubscribe(
      const std::string& channelID, const std::string& key,
      const model::CallbackRef& callback) = 0;
};

// Gateway to the transports; stateless, all state lives in the transports themselves.
class Connections {
 public:
  virtual ~Connections() = default;
  virtual HTTPConnection& GetHTTPConnection() = 0;
  virtual MQTTConnection& GetMQTTConnection() = 0;
};

// The MQTTConnection view over the core's MQTT connection, whose tables are process-wide.
class mqttConnection final : public MQTTConnection {
 public:
  void CleanRegisterCallback() override { core_.CleanRegisterCallback(); }
  void Disconnect(const std::string& channelID) override { core_.Disconnect(channelID); }
  bool IsConnect(const std::string& channelID) override { return core_.IsConnect(channelID); }
  Result<std::optional<model::MQTTCallback>> SubscribeBidOffer(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) override {
    return core_.SubscribeBidOffer(channelID, brokerID, topicType, symbol, res,
                                   std::move(callback));
  }
  Result<std::optional<model::MQTTCallback>> SubscribeCandlesTick(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::string& interval,
      const std::optional<model::ResourceSubscribe>& res, model::CallbackRef callback) override {
    return core_.SubscribeCandlesTick(channelID, brokerID, topicType, symbol, interval, res,
                                      std::move(callback));
  }
  Result<std::optional<model::MQTTCallback>> SubscribeOrderDerivatives(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) override {
    return core_.SubscribeOrderDerivatives(channelID, brokerID, topicType, argument, res,
                                           std::move(callback));
  }
  Result<std::optional<model::MQTTCallback>> SubscribeOrderEquity(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) override {
    return core_.SubscribeOrderEquity(channelID, brokerID, topicType, argument, res,
                                      std::move(callback));
  }
  Result<std::optional<model::MQTTCallback>> SubscribePriceInfo(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback) override {
    return core_.SubscribePriceInfo(channelID, brokerID, topicType, symbol, res,
                                    std::move(callback));
  }
  Result<model::UnSubscribeMQTTResponse> UnSubscribe(
      const std::string& channelID, const std::string& key,
      const model::CallbackRef& callback) override {
    return core_.UnSubscribe(channelID, key, callback);
  }

 private:
  connection::MQTTConnection core_;
};

// What every keeper's GetConnections returns.
class ConnectionGateway final : public Connections {
 public:
  HTTPConnection& GetHTTPConnection() override;
  MQTTConnection& GetMQTTConnection() override {
    static auto* connection = new mqttConnection;
    return *connection;
  }
};

struct ManagerConfiguration {
  int64_t AccessTokenExpiredWithin = 120;              // seconds
  int64_t RefreshTokenBeforeExpiredDuration = 100;     // seconds
  int64_t RefreshMQTTTokenBeforeExpiredDuration = 20;  // seconds
  bool EnabledTokenAutoRefresh = true;
  bool EnabledMQTTReconnect = true;
  bool operator==(const ManagerConfiguration&) const = default;
};

struct Credentials {
  std::string appID, appSecret, appCode, brokerID;
  bool operator==(const Credentials&) const = default;
};

class QulCoreDaemon {
 public:
  virtual ~QulCoreDaemon() = default;
  virtual Err ClearToken(const std::string& channelID) = 0;
  virtual Connections& GetConnections() = 0;
  virtual Result<std::optional<Context>> GetContext(const std::string& channelID) = 0;
  virtual std::pair<Credentials, Err> GetCredential(const std::string& channelID) = 0;
  // Gives back the identifier under which the session was stored, so that a login learns its own
  // channel without reading the process-wide one, which a refresh of another session may have
  // overwritten meanwhile.
  virtual Result<std::string> SetContext(const std::string& channelID, const std::string& appID,
                                         const std::string& appSecret, const std::string& appCode,
                                         const std::string& brokerID,
                                         const std::string& accessToken,
                                         const std::string& refreshToken, int64_t expiresIn,
                                         bool isEnableQueue, int maxTorelation,
                                         const std::string& userAgent) = 0;
  virtual Err Start() = 0;
  virtual Err Stop() = 0;
};

// "MASTER" and "STAND_ALONE" (exact) give the process's one keeper of that kind, created on first
// use and never destroyed; any other text gives a new slave keeper.
std::shared_ptr<QulCoreDaemon> createDaemonInstance(const std::string& daemonType);

// ---- Records of a stored session ----------------------------------------------------------

// One channel of a master or stand-alone keeper. Filled completely before it enters the channel
// table, and never changed once there (a new session replaces the whole record).
struct daemonChannel {
  std::string channelID;
  std::shared_ptr<repository::credential> credential;
  QulCoreDaemon* manager = nullptr;
  std::shared_ptr<repository::Context> Context;

  void createCredential(const std::string& appID, const std::string& appSecret,
                        const std::string& appCode, const std::string& brokerID);
  void createSettingContext(bool isEnableQueue, int maxTorelation, const std::string& userAgent);
  void createTokenContext(const std::string& accessToken, const std::string& refreshToken,
                          const ManagerConfiguration& config,
                          std::chrono::system_clock::time_point now =
                              std::chrono::system_clock::now());
};
using daemonStandAlonechannel = daemonChannel;
using deamonMasterChannel = daemonChannel;

// ---- Events -------------------------------------------------------------------------------

struct startedEvent {};
struct stoppedEvent {};
struct onSetContextEvent {
  std::string channelID;
};
struct onTokenRefreshEvent {
  std::string channelID;
};
struct errorEvent {
  std::string Message;
  std::string ErrorCode;  // never set
};
using Event =
    std::variant<startedEvent, stoppedEvent, onSetContextEvent, onTokenRefreshEvent, errorEvent>;

enum class PostMode {
  // Waits, however long, until the event thread takes the event (also across a stop).
  WaitForStart,
  // Gives up when the keeper is stopped, or stops before taking the event. A refresh posts so,
  // so that a stopped keeper ends the refresh chain instead of parking its thread for good.
  DropWhenStopped,
};

// The hand-off between posters and a keeper's event thread: no buffer, a post returns once the
// event thread has taken its event. It also carries the terminate signal.
class eventHandOff {
 public:
  // False only in DropWhenStopped mode, when the event was not taken.
  bool Post(Event event, PostMode mode);
  // The next event, or nothing for the terminate signal.
  std::optional<Event> Take();
  // Blocks until the event thread has taken the signal.
  void Terminate();
  // Whether an event thread runs; closing releases the posters that drop.
  void SetOpen(bool open);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Event> slot_;
  uint64_t posted_ = 0, taken_ = 0;
  bool terminate_ = false;
  uint64_t terminatePosted_ = 0, terminateTaken_ = 0;
  bool open_ = false;
};

// Start, Stop, the running flag and the event thread of a master or stand-alone keeper.
class daemonRunner {
 public:
  daemonRunner() = default;
  daemonRunner(const daemonRunner&) = delete;
  daemonRunner& operator=(const daemonRunner&) = delete;

  Err Start();
  Err Stop();
  bool IsRunning() const { return running_.load(); }
  bool Post(Event event, PostMode mode = PostMode::WaitForStart) {
    return dispatcher.Post(std::move(event), mode);
  }

  // For tests: every event the event thread takes is shown to the observer first, on that
  // thread; and the number of event threads ever started.
  void SetObserver(std::function<void(const Event&)> observer);
  int64_t EventThreadsStarted() const { return threadsStarted_.load(); }

 private:
  void runDispatcher();

  eventHandOff dispatcher;
  std::mutex startStop_;  // never the keeper lock
  std::atomic<bool> running_{false};
  std::atomic<int64_t> threadsStarted_{0};
  std::mutex observerMu_;
  std::function<void(const Event&)> observer_;
};

// ---- Refresh timers -----------------------------------------------------------------------

// Unix time in whole seconds.
int64_t UnixSeconds(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Delay of a refresh timer: expiry minus lead minus now, in whole seconds; zero or less fires
// at once.
std::chrono::seconds getDurationToRefresh(int64_t expiry, std::chrono::seconds lead,
                                          int64_t now = UnixSeconds());
inline std::chrono::seconds GetDurationToRefresh(int64_t expiry, std::chrono::seconds lead,
                                                 int64_t now = UnixSeconds()) {
  return getDurationToRefresh(expiry, lead, now);
}

// An expires_in of 100 s or less would otherwise refresh in a tight loop that holds the token
// lock; every armed timer waits at least this long.
inline constexpr std::chrono::seconds kMinimumRefreshDelay{1};

// One timed refresh of a session. It fires once, when its delay has passed, unless it is
// cancelled first; its refresher thread waits on it, and a cancel wakes that thread at once, which
// then ends without refreshing. A keeper cancels a timer when a new session of the channel (a
// login, or the next link of the chain) replaces it, and when the channel is cleared, so that a
// channel has at most one chain and threads do not grow with logins.
class refreshTimer : public std::enable_shared_from_this<refreshTimer> {
 public:
  // Starts the refresher thread: it waits max(delay, kMinimumRefreshDelay) and then runs fire,
  // unless the timer is cancelled first. At most once per timer. The thread is detached and holds
  // the timer; fire may only reach objects that live until the process ends.
  void Arm(std::chrono::seconds delay, std::function<void()> fire);
  // Fires now. False when it had fired or been cancelled already.
  bool Fire();
  // Does nothing once it has fired: its refresh may be running already.
  void Cancel();
  // The delay it was armed with.
  std::chrono::seconds Delay() const;

 private:
  enum class State { waiting, fired, cancelled };
  // Until it fires (at the deadline, if any, or by Fire) or is cancelled; true when it fired.
  bool Wait(std::optional<std::chrono::steady_clock::time_point> deadline);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::waiting;
  std::chrono::seconds delay_{0};
};

// For tests, so that timers fire when they say instead of after an hour: when set, every timer
// armed from now on is handed to this function and has no deadline of its own; it fires when
// somebody calls its Fire (a cancel still ends it at once). Process-wide. An empty function
// restores the clock.
using RefreshTimerWait = std::function<void(std::shared_ptr<refreshTimer> timer)>;
void SetRefreshTimerWait(RefreshTimerWait wait);

// The current refresh timer of each channel of one keeper. Not locked itself: the keeper changes
// it under its keeper lock together with the channel table, so that the session stored and the
// chain that refreshes it always belong together.
class refreshChains {
 public:
  // Whether timer is the channel's current one.
  bool IsCurrent(const std::string& channelID, const refreshTimer* timer) const;
  // A new current timer for the channel, not armed yet; the one before is cancelled.
  std::shared_ptr<refreshTimer> Replace(const std::string& channelID);
  // Cancels and forgets the channel's current timer; with only set, only if it is that one.
  void Cancel(const std::string& channelID, const refreshTimer* only = nullptr);

 private:
  std::map<std::string, std::shared_ptr<refreshTimer>> current_;
};

}  // namespace quillon::repository
