#include "access/repository/daemon_master.h"

#include <algorithm>
#include <tuple>

#include "access/repository/authentication.h"
#include "core/constant/constant.h"
#include "core/shm/store.h"
#include "core/util/crypto.h"
#include "core/util/json.h"

namespace quillon::repository {

// The published session record: one flat object, keys in this order.
constexpr auto Fields(util::Tag<Context>) {
  return std::tuple{util::Field{"IsEnableQueue", &Context::IsEnableQueue},
                    util::Field{"MaxTorelation", &Context::MaxTorelation},
                    util::Field{"UserAgent", &Context::UserAgent},
                    util::Field{"AccessToken", &Context::AccessToken},
                    util::Field{"RefreshToken", &Context::RefreshToken},
                    util::Field{"AppCode", &Context::AppCode},
                    util::Field{"BrokerID", &Context::BrokerID},
                    util::Field{"ISS", &Context::ISS},
                    util::Field{"EXP", &Context::EXP}};
}

namespace {

constexpr const char* kMaster = "MASTER";

// expires_in comes from the broker; bounded so that the expiry arithmetic cannot overflow.
constexpr int64_t kLongestExpiresIn = int64_t{10} * 366 * 24 * 3600;

// The JSON reader quotes the text it stopped at, which in a torn record is part of an enciphered
// token: keep the reason, drop the quote.
Err withoutRecordText(Err err) {
  if (!err) return err;
  if (auto at = err->find("; last read"); at != std::string::npos) err->resize(at);
  return err;
}

Err writeSessionRecord(const std::string& channelID, const Context& session) {
  auto [segment, err] = shm::NewOpenShm(channelID, kSessionSegmentSize);
  if (err) return err;
  return segment.Save(session);
}

}  // namespace

Result<std::optional<Context>> readSessionRecord(const std::string& channelID) {
  Context session;
  {
    auto [segment, err] = shm::NewOpenShm(channelID, kSessionSegmentSize);
    if (err) return {std::nullopt, std::move(err)};
    if (Err load = segment.Load(session)) return {std::nullopt, withoutRecordText(load)};
  }
  const std::string key = constant::KeyAES256();
  for (std::string* token : {&session.AccessToken, &session.RefreshToken}) {
    if (token->empty()) continue;  // a cleared record holds them in plain
    auto [plain, err] = util::DecryptAES256(*token, key);
    if (err) return {std::nullopt, std::move(err)};
    *token = std::move(plain);
  }
  return {std::move(session), std::nullopt};
}

MasterDaemon& daemonMasterInstance() {
  // A function-local static is created once even when threads race to first use.
  static auto* instance = new MasterDaemon;
  return *instance;
}

MasterDaemon::MasterDaemon() : config_(std::make_unique<ManagerConfiguration>()) {}

std::shared_ptr<const deamonMasterChannel> MasterDaemon::lookup(const std::string& channelID) {
  std::lock_guard lock(mutex);
  auto it = channels.find(channelID);
  return it == channels.end() ? nullptr : it->second;
}

Err MasterDaemon::Start() {
  std::lock_guard lifecycle(lifecycle_);
  return runner_.Start();
}

Err MasterDaemon::Stop() {
  std::lock_guard lifecycle(lifecycle_);
  {
    std::lock_guard lock(mutex);
    if (!channels.empty()) return std::nullopt;
  }
  return runner_.Stop();
}

Err MasterDaemon::ClearToken(const std::string& channelID) {
  std::lock_guard lifecycle(lifecycle_);
  {
    std::lock_guard publish(publish_);
    {
      std::lock_guard lock(mutex);
      channels.erase(channelID);
      chains.Cancel(channelID);
    }
    if (Err err = writeSessionRecord(channelID, Context{})) return err;
  }
  // The event thread runs, unless the keeper was stopped holding no channel: then nobody is told.
  runner_.Post(onSetContextEvent{channelID}, PostMode::DropWhenStopped);
  return std::nullopt;
}

std::pair<Credentials, Err> MasterDaemon::GetCredential(const std::string& channelID) {
  auto record = lookup(channelID);
  if (!record) throw InternalFault("master keeper holds no channel " + channelID);
  const credential& cred = *record->credential;
  return {Credentials{cred.appID, cred.appSecret, cred.appCode, cred.brokerID}, std::nullopt};
}

Result<std::string> MasterDaemon::SetContext(
    const std::string& channelID, const std::string& appID, const std::string& appSecret,
    const std::string& appCode, const std::string& brokerID, const std::string& accessToken,
    const std::string& refreshToken, int64_t expiresIn, bool isEnableQueue, int maxTorelation,
    const std::string& userAgent) {
  std::lock_guard lifecycle(lifecycle_);
  if (Err err = runner_.Start()) return {std::string(), std::move(err)};
  auto [armed, err] =
      store(channelID, appID, appSecret, appCode, brokerID, accessToken, refreshToken, expiresIn,
            isEnableQueue, maxTorelation, userAgent, PostMode::WaitForStart, nullptr, nullptr);
  if (err) return {std::string(), std::move(err)};
  return {channelID, std::nullopt};
}

Result<bool> MasterDaemon::store(const std::string& channelID, const std::string& appID,
                                 const std::string& appSecret, const std::string& appCode,
                                 const std::string& brokerID, const std::string& accessToken,
                                 const std::string& refreshToken, int64_t expiresIn,
                                 bool isEnableQueue, int maxTorelation,
                                 const std::string& userAgent, PostMode mode,
                                 const deamonMasterChannel* heldBy, const refreshTimer* chain) {
  const std::string key = constant::KeyAES256();
  auto [access, accessErr] = util::EncryptAES256(accessToken, key);
  if (accessErr) return {false, std::move(accessErr)};
  auto [refresh, refreshErr] = util::EncryptAES256(refreshToken, key);
  if (refreshErr) return {false, std::move(refreshErr)};

  auto record = std::make_shared<deamonMasterChannel>();
  record->channelID = channelID;
  record->manager = this;
  record->createCredential(appID, appSecret, appCode, brokerID);
  record->createSettingContext(isEnableQueue, maxTorelation, userAgent);
  record->createTokenContext(access, refresh, *config_);

  std::shared_ptr<refreshTimer> next;
  bool added = false;
  {
    // Every change of the table and the chains happens under this lock too, so what is checked
    // here still holds when the chain is replaced below.
    std::lock_guard publish(publish_);
    {
      std::lock_guard lock(mutex);
      if (chain && !chains.IsCurrent(channelID, chain)) return {false, std::nullopt};
      auto it = channels.find(channelID);
      if (heldBy) {
        if (it == channels.end() || it->second.get() != heldBy) {
          return {false, Fail("channel not found")};
        }
      } else if (it == channels.end()) {
        channels.emplace(channelID, record);
        added = true;
      }
    }
    if (Err err = writeSessionRecord(channelID, *record->Context)) {
      // A channel whose first session was never published is not held: its credential would
      // outlive the failure and keep the keeper from stopping.
      if (added) {
        std::lock_guard lock(mutex);
        channels.erase(channelID);
      }
      return {false, std::move(err)};
    }
    // Only a session that was published replaces the chain: a failed write leaves the one
    // before refreshing the session that is still there.
    std::lock_guard lock(mutex);
    next = chains.Replace(channelID);
  }

  if (!runner_.Post(onSetContextEvent{channelID}, mode)) {
    std::lock_guard lock(mutex);
    chains.Cancel(channelID, next.get());
    return {false, std::nullopt};
  }

  const int64_t expiry =
      UnixSeconds() + std::clamp(expiresIn, -kLongestExpiresIn, kLongestExpiresIn);
  const auto delay = GetDurationToRefresh(
      expiry, std::chrono::seconds(config_->RefreshTokenBeforeExpiredDuration));
  // The thread holds its timer, so the address stays this chain's own while it runs.
  next->Arm(delay, [this, channelID, timer = next.get()] { _runTokenRefresher(channelID, timer); });
  return {true, std::nullopt};
}

void MasterDaemon::_runTokenRefresher(const std::string& channelID, const refreshTimer* chain) {
  // Its posts could never be taken: the chain ends here instead of parking this thread.
  if (!runner_.IsRunning()) return;
  if (Err err = refresh(channelID, chain)) {
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
  }
}

Err MasterDaemon::refresh(const std::string& channelID, const refreshTimer* chain) {
  std::shared_ptr<const deamonMasterChannel> record;
  {
    std::lock_guard lock(mutex);
    // A newer session or a logout ended this chain after its timer fired.
    if (chain && !chains.IsCurrent(channelID, chain)) return std::nullopt;
    auto it = channels.find(channelID);
    if (it != channels.end()) record = it->second;
  }
  if (!record) {
    Err err = Fail("channel not found");
    runner_.Post(errorEvent{*err, ""}, PostMode::DropWhenStopped);
    return err;
  }
  // The tokens come from the segment, the credential from the first login of the channel.
  auto [session, readErr] = GetContext(channelID);
  if (readErr) return readErr;
  const credential& cred = *record->credential;

  AuthenticationRepository repository;
  auto [status, answer, err] =
      repository.RefreshToken(model::RequestRefreshToken{cred.appID, session->RefreshToken},
                              kMaster, session->AppCode, session->BrokerID);
  if (err) return err;

  auto [armed, storeErr] =
      store(channelID, cred.appID, cred.appSecret, cred.appCode, cred.brokerID,
            answer->AccessToken, answer->RefreshToken, answer->ExpiresIn, session->IsEnableQueue,
            session->MaxTorelation, session->UserAgent, PostMode::DropWhenStopped, record.get(),
            chain);
  if (storeErr) {
    runner_.Post(errorEvent{*storeErr, ""}, PostMode::DropWhenStopped);
    return storeErr;
  }
  if (!armed) return std::nullopt;
  runner_.Post(onTokenRefreshEvent{channelID}, PostMode::DropWhenStopped);
  return std::nullopt;
}

}  // namespace quillon::repository
