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
        maxTorelation, userAgent, PostMode::WaitForStart, channelID);
  return {channelID, std::nullopt};
}

bool StandAloneDaemon::store(const std::string& appID, const std::string& appSecret,
                             const std::string& appCode, const std::string& brokerID,
                             const std::string& accessToken, const std::string& refreshToken,
                             int64_t expiresIn, bool isEnableQueue, int maxTorelation,
                             const std::string& userAgent, PostMode mode, std::string& channelID) {
  channelID = appID + "," + brokerID + "," + appCode;
  constant::SetChannelID(channelID);

  auto record = std::make_shared<daemonStandAlonechannel>();
  record->channelID = channelID;
  record->manager = this;
  record->createCredential(appID, appSecret, appCode, brokerID);
  record->createSettingContext(isEnableQueue, maxTorelation, userAgent);
  record->createTokenContext(accessToken, refreshToken, *config_);
  {
    std::lock_guard lock(mutex);
    channels[channelID] = std::move(record);
  }

  if (!runner_.Post(onSetContextEvent{channelID}, mode)) return false;

  const int64_t expiry =
      UnixSeconds() + std::clamp(expiresIn, -kLongestExpiresIn, kLongestExpiresIn);
  const auto delay =
      getDurationToRefresh(expiry, std::chrono::seconds(config_->RefreshTokenBeforeExpiredDuration));
  armRefreshTimer(delay, [this, channelID] { _runTokenRefresher(channelID); });
  return true;
}

void StandAloneDaemon::_runTokenRefresher(const std::string& channelID) {
  // Its posts could never be taken: the chain ends here instead of parking this thread.
  if (!runner_.IsRunning()) return;
  if (Err err = TokenRefresh(channelID)) {
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
  }
}

Err StandAloneDaemon::TokenRefresh(const std::string& channelID) {
  if (auto [session, err] = GetContext(channelID); err) {
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
    return err;
  }

  std::lock_guard token(mutexToken());
  // Read under the token lock: a second chain of this channel uses the refresh token that the
  // first one stored.
  auto record = lookup(channelID);
  if (!record) return Fail("Context was not found");
  const credential& cred = *record->credential;
  const Context& session = *record->Context;

  AuthenticationRepository repository;
  auto [status, answer, err] = repository.RefreshToken(
      model::RequestRefreshToken{cred.appID, session.RefreshToken}, kStandAlone, session.AppCode,
      session.BrokerID);
  if (err) return err;

  std::string stored;
  if (!store(cred.appID, cred.appSecret, cred.appCode, cred.brokerID, answer->AccessToken,
             answer->RefreshToken, answer->ExpiresIn, session.IsEnableQueue,
             session.MaxTorelation, session.UserAgent, PostMode::DropWhenStopped, stored)) {
    return std::nullopt;
  }
  runner_.Post(onTokenRefreshEvent{channelID}, PostMode::DropWhenStopped);
  return std::nullopt;
}

}  // namespace quillon::repository
