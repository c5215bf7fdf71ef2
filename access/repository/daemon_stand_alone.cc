/*
 * Keeps sessions in a map and renews their tokens on timers. A login and a refresh both go through
 * store, which swaps in a new record, starts a new chain, posts an event and then arms the timer.
 * When the timer fires, _runTokenRefresher calls refresh, which asks for new tokens and goes back
 * to store. The token lock covers the whole exchange and is taken before the keeper lock, which
 * guards the table and the chains.
 */
#include "access/repository/daemon_stand_alone.h"

#include <algorithm>

#include "access/repository/authentication.h"
#include "core/constant/constant.h"

namespace quillon::repository {
namespace {

constexpr const char* kStandAlone = "STAND_ALONE";

// expires_in comes from the broker; bounded so that the expiry arithmetic cannot overflow.
constexpr int64_t kLongestExpiresIn = int64_t{10} * 366 * 24 * 3600;

}  // namespace

std::mutex& mutexToken() {
  static auto* mu = new std::mutex;  // never destroyed: refresher threads outlive main
  return *mu;
}

StandAloneDaemon& daemonStandAloneInstance() {
  static auto* instance = new StandAloneDaemon;
  return *instance;
}

StandAloneDaemon::StandAloneDaemon() : config_(std::make_unique<ManagerConfiguration>()) {}

Err StandAloneDaemon::ClearToken(const std::string&) { return Fail("Can't clear token"); }

std::shared_ptr<const daemonStandAlonechannel> StandAloneDaemon::lookup(
    const std::string& channelID) {
  std::lock_guard lock(mutex);
  auto it = channels.find(channelID);
  return it == channels.end() ? nullptr : it->second;
}

Result<std::optional<Context>> StandAloneDaemon::GetContext(const std::string& channelID) {
  std::shared_ptr<const daemonStandAlonechannel> record;
  {
    // Waits out a refresh in progress. The copy below can be made with both locks released,
    // because the shared pointer keeps the record alive and stored records are const.
    std::lock_guard token(mutexToken());
    record = lookup(channelID);
  }
  if (!record) return {std::nullopt, Fail("Context was not found")};
  return {*record->Context, std::nullopt};
}

std::pair<Credentials, Err> StandAloneDaemon::GetCredential(const std::string&) {
  return {Credentials{}, std::nullopt};
}

Result<std::string> StandAloneDaemon::SetContext(
    const std::string&, const std::string& appID, const std::string& appSecret,
    const std::string& appCode, const std::string& brokerID, const std::string& accessToken,
    const std::string& refreshToken, int64_t expiresIn, bool isEnableQueue, int maxTorelation,
    const std::string& userAgent) {
  std::string channelID;
  store(appID, appSecret, appCode, brokerID, accessToken, refreshToken, expiresIn, isEnableQueue,
        maxTorelation, userAgent, PostMode::WaitForStart, nullptr, channelID);
  return {channelID, std::nullopt};
}

bool StandAloneDaemon::store(const std::string& appID, const std::string& appSecret,
                             const std::string& appCode, const std::string& brokerID,
                             const std::string& accessToken, const std::string& refreshToken,
                             int64_t expiresIn, bool isEnableQueue, int maxTorelation,
                             const std::string& userAgent, PostMode mode,
                             const refreshTimer* chain, std::string& channelID) {
  // Application a1 at broker 7 with code X gets a1,7,X; a second login with the same three values
  // replaces the record rather than adding one.
  channelID = appID + "," + brokerID + "," + appCode;

  auto record = std::make_shared<daemonStandAlonechannel>();
  record->channelID = channelID;
  record->manager = this;
  record->createCredential(appID, appSecret, appCode, brokerID);
  record->createSettingContext(isEnableQueue, maxTorelation, userAgent);
  record->createTokenContext(accessToken, refreshToken, *config_);
  std::shared_ptr<refreshTimer> next;
  {
    std::lock_guard lock(mutex);
    // Check and replacement share one hold of the lock, so no newer session can slip in between
    // and be overwritten by an older refresh.
    if (chain && !chains.IsCurrent(channelID, chain)) return false;
    channels[channelID] = std::move(record);
    next = chains.Replace(channelID);
  }
  constant::SetChannelID(channelID);

  // Posted with the keeper lock released, so a newer session may already have replaced this chain;
  // Cancel is therefore told which timer is meant. The record itself stays in the table.
  if (!runner_.Post(onSetContextEvent{channelID}, mode)) {
    std::lock_guard lock(mutex);
    chains.Cancel(channelID, next.get());
    return false;
  }

  // The limit is 316224000 seconds: 28800 passes unchanged and gives now plus 28800, while
  // 1000000000000 is cut to the limit.
  const int64_t expiry =
      UnixSeconds() + std::clamp(expiresIn, -kLongestExpiresIn, kLongestExpiresIn);
  const auto delay =
      getDurationToRefresh(expiry, std::chrono::seconds(config_->RefreshTokenBeforeExpiredDuration));
  // The thread holds its timer, so the address stays this chain's own while it runs.
  next->Arm(delay, [this, channelID, timer = next.get()] { _runTokenRefresher(channelID, timer); });
  return true;
}

void StandAloneDaemon::_runTokenRefresher(const std::string& channelID,
                                          const refreshTimer* chain) {
  // Its posts could never be taken: the chain ends here instead of parking this thread.
  if (!runner_.IsRunning()) return;
  if (Err err = refresh(channelID, chain)) {
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
  }
}

Err StandAloneDaemon::refresh(const std::string& channelID, const refreshTimer* chain) {
  // GetContext takes the token lock itself and std::mutex is not recursive, so this check must
  // finish before the lock is taken below.
  if (auto [session, err] = GetContext(channelID); err) {
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
    return err;
  }

  std::lock_guard token(mutexToken());
  // Read under the token lock, so that the refresh token is the one the last refresh stored.
  std::shared_ptr<const daemonStandAlonechannel> record;
  {
    std::lock_guard lock(mutex);
    // A newer session, stored while this refresh waited for the token lock, ended its chain.
    if (chain && !chains.IsCurrent(channelID, chain)) return std::nullopt;
    // Searched directly, since lookup would lock the keeper mutex a second time.
    auto it = channels.find(channelID);
    if (it != channels.end()) record = it->second;
  }
  if (!record) return Fail("Context was not found");
  // These references stay valid after store swaps the table entry, because record still owns the
  // old one.
  const credential& cred = *record->credential;
  const Context& session = *record->Context;

  AuthenticationRepository repository;
  auto [status, answer, err] = repository.RefreshToken(
      model::RequestRefreshToken{cred.appID, session.RefreshToken}, kStandAlone, session.AppCode,
      session.BrokerID);
  if (err) return err;

  std::string stored;
  // False means that a newer session took over or the keeper stopped, so the refresh ends without
  // an error and without the refresh event.
  if (!store(cred.appID, cred.appSecret, cred.appCode, cred.brokerID, answer->AccessToken,
             answer->RefreshToken, answer->ExpiresIn, session.IsEnableQueue,
             session.MaxTorelation, session.UserAgent, PostMode::DropWhenStopped, chain, stored)) {
    return std::nullopt;
  }
  runner_.Post(onTokenRefreshEvent{channelID}, PostMode::DropWhenStopped);
  return std::nullopt;
}

}  // namespace quillon::repository
