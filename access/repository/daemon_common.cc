#include "access/repository/daemon_common.h"

#include <thread>
#include <utility>

#include "access/repository/daemon_master.h"
#include "access/repository/daemon_slave.h"
#include "access/repository/daemon_stand_alone.h"
#include "core/util/stderr_line.h"

namespace quillon::repository {
namespace {

class httpConnection final : public HTTPConnection {
 public:
  Result<std::optional<connection::HTTPResponse>> SendRequest(
      std::optional<std::string_view> body, connection::HTTPOption& option) override {
    return connection::HTTPConnection{}.SendRequest(body, option);
  }
};

// The keeper singletons are handed out as shared pointers that never delete.
template <class Keeper>
std::shared_ptr<QulCoreDaemon> Unowned(Keeper& keeper) {
  return std::shared_ptr<QulCoreDaemon>(&keeper, [](QulCoreDaemon*) {});
}

}  // namespace

HTTPConnection& ConnectionGateway::GetHTTPConnection() {
  static auto* connection = new httpConnection;
  return *connection;
}

std::shared_ptr<QulCoreDaemon> createDaemonInstance(const std::string& daemonType) {
  if (daemonType == "MASTER") return Unowned(daemonMasterInstance());
  if (daemonType == "STAND_ALONE") return Unowned(daemonStandAloneInstance());
  return std::make_shared<SlaveDaemon>();
}

// ---- Records ------------------------------------------------------------------------------

void daemonChannel::createCredential(const std::string& appID, const std::string& appSecret,
                                     const std::string& appCode, const std::string& brokerID) {
  if (!credential) credential = std::make_shared<repository::credential>();
  credential->appID = appID;
  credential->appSecret = appSecret;
  credential->appCode = appCode;
  credential->brokerID = brokerID;
}

void daemonChannel::createSettingContext(bool isEnableQueue, int maxTorelation,
                                         const std::string& userAgent) {
  if (!Context) Context = std::make_shared<repository::Context>();
  Context->IsEnableQueue = isEnableQueue;
  Context->MaxTorelation = maxTorelation;
  Context->UserAgent = userAgent;
}

void daemonChannel::createTokenContext(const std::string& accessToken,
                                       const std::string& refreshToken,
                                       const ManagerConfiguration& config,
                                       std::chrono::system_clock::time_point now) {
  if (!Context) Context = std::make_shared<repository::Context>();
  Context->AccessToken = accessToken;
  Context->RefreshToken = refreshToken;
  Context->AppCode = credential ? credential->appCode : std::string();
  Context->BrokerID = credential ? credential->brokerID : std::string();
  Context->ISS = UnixSeconds(now);
  Context->EXP = Context->ISS + config.AccessTokenExpiredWithin;
}

// ---- Event hand-off -----------------------------------------------------------------------

bool eventHandOff::Post(Event event, PostMode mode) {
  const bool drops = mode == PostMode::DropWhenStopped;
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !slot_ || (drops && !open_); });
  if (drops && !open_) return false;
  slot_ = std::move(event);
  const uint64_t ticket = ++posted_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return taken_ >= ticket || (drops && !open_); });
  if (taken_ >= ticket) return true;
  // Stopped before the event thread came to it: the slot still holds this very event.
  slot_.reset();
  --posted_;
  cv_.notify_all();
  return false;
}

std::optional<Event> eventHandOff::Take() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return slot_.has_value() || terminate_; });
  if (terminate_) {
    terminate_ = false;
    ++terminateTaken_;
    cv_.notify_all();
    return std::nullopt;
  }
  Event event = std::move(*slot_);
  slot_.reset();
  ++taken_;
  cv_.notify_all();
  return event;
}

void eventHandOff::Terminate() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !terminate_; });
  terminate_ = true;
  const uint64_t ticket = ++terminatePosted_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return terminateTaken_ >= ticket; });
}

void eventHandOff::SetOpen(bool open) {
  std::lock_guard lock(mu_);
  open_ = open;
  cv_.notify_all();
}

// ---- Start, stop, event thread ------------------------------------------------------------

Err daemonRunner::Start() {
  std::lock_guard lock(startStop_);
  if (running_.load()) return std::nullopt;
  ++threadsStarted_;
  // Detached: the keeper is never destroyed, and the thread may outlive main.
  std::thread([this] { runDispatcher(); }).detach();
  dispatcher.SetOpen(true);
  dispatcher.Post(startedEvent{}, PostMode::WaitForStart);
  running_.store(true);
  return std::nullopt;
}

Err daemonRunner::Stop() {
  std::lock_guard lock(startStop_);
  if (!running_.load()) return std::nullopt;
  dispatcher.Post(stoppedEvent{}, PostMode::WaitForStart);
  dispatcher.Terminate();
  dispatcher.SetOpen(false);
  running_.store(false);
  return std::nullopt;
}

void daemonRunner::SetObserver(std::function<void(const Event&)> observer) {
  std::lock_guard lock(observerMu_);
  observer_ = std::move(observer);
}

void daemonRunner::runDispatcher() {
  for (;;) {
    std::optional<Event> event = dispatcher.Take();
    if (!event) return;
    {
      std::lock_guard lock(observerMu_);
      if (observer_) observer_(*event);
    }
    if (const auto* error = std::get_if<errorEvent>(&*event)) util::WriteStandardErrorLine(error->Message);
  }
}

// ---- Refresh timers -----------------------------------------------------------------------

int64_t UnixSeconds(std::chrono::system_clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::chrono::seconds getDurationToRefresh(int64_t expiry, std::chrono::seconds lead, int64_t now) {
  return std::chrono::seconds(expiry - lead.count() - now);
}

namespace {

struct timerWaitHolder {
  std::mutex mu;
  RefreshTimerWait wait;
};
timerWaitHolder& TimerWait() {
  static auto* holder = new timerWaitHolder;  // never destroyed: keepers arm timers until exit
  return *holder;
}

}  // namespace

void SetRefreshTimerWait(RefreshTimerWait wait) {
  auto& h = TimerWait();
  std::lock_guard lock(h.mu);
  h.wait = std::move(wait);
}

void refreshTimer::Arm(std::chrono::seconds delay, std::function<void()> fire) {
  if (delay < kMinimumRefreshDelay) delay = kMinimumRefreshDelay;
  {
    std::lock_guard lock(mu_);
    delay_ = delay;
  }
  RefreshTimerWait wait;
  {
    auto& h = TimerWait();
    std::lock_guard lock(h.mu);
    wait = h.wait;
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (wait) {
    wait(shared_from_this());
  } else {
    deadline = std::chrono::steady_clock::now() + delay;
  }
  {
    std::lock_guard lock(mu_);
    if (state_ == State::cancelled) return;  // replaced before it was armed: no thread needed
  }
  std::thread([self = shared_from_this(), deadline, fire = std::move(fire)] {
    if (self->Wait(deadline)) fire();
  }).detach();
}

bool refreshTimer::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  auto decided = [&] { return state_ != State::waiting; };
  if (deadline) {
    if (!cv_.wait_until(lock, *deadline, decided)) state_ = State::fired;
  } else {
    cv_.wait(lock, decided);
  }
  return state_ == State::fired;
}

bool refreshTimer::Fire() {
  std::lock_guard lock(mu_);
  if (state_ != State::waiting) return false;
  state_ = State::fired;
  cv_.notify_all();
  return true;
}

void refreshTimer::Cancel() {
  std::lock_guard lock(mu_);
  if (state_ != State::waiting) return;
  state_ = State::cancelled;
  cv_.notify_all();
}

std::chrono::seconds refreshTimer::Delay() const {
  std::lock_guard lock(mu_);
  return delay_;
}

bool refreshChains::IsCurrent(const std::string& channelID, const refreshTimer* timer) const {
  auto it = current_.find(channelID);
  return it != current_.end() && it->second.get() == timer;
}

std::shared_ptr<refreshTimer> refreshChains::Replace(const std::string& channelID) {
  auto& slot = current_[channelID];
  if (slot) slot->Cancel();
  slot = std::make_shared<refreshTimer>();
  return slot;
}

void refreshChains::Cancel(const std::string& channelID, const refreshTimer* only) {
  auto it = current_.find(channelID);
  if (it == current_.end() || (only && it->second.get() != only)) return;
  it->second->Cancel();
  current_.erase(it);
}

}  // namespace quillon::repository
