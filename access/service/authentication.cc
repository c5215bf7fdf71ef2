/*
 * Turns an application's credentials into a logged-in session, and ends or queries one.
 * CreateContext runs the checks that need no session first (secret, configuration file, version
 * list), and only then takes the login lock and calls Login, which signs the request and passes it
 * to the repository. Along the way a failure travels as the error, while a refusal travels as a
 * result with Success false and no error. Logout shares the same lock; IsLogin takes none here.
 */
#include "access/service/authentication.h"

#include "core/constant/constant.h"
#include "core/util/crypto.h"
#include "core/util/env.h"
#include "core/util/json.h"
#include "core/util/timestamp.h"
#include "core/util/user_agent.h"

namespace quillon::service {

// The mutex is allocated once, on first use, and never destroyed, so a thread still logging in or
// out while the process exits does not lock a dead object.
std::mutex& loginMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

namespace {

// The signing routine's own texts say what failed inside it, not that the caller's secret is
// at fault; this one says so and what to give instead, without the secret.
Err MalformedSecret(const std::string& appSecret) {
  // The empty secret is tested first so that its reason reads "it is empty" and not whatever the
  // decoding check would say.
  Err reason = appSecret.empty() ? Err("it is empty") : util::CheckSigningSecret(appSecret);
  if (!reason) return std::nullopt;
  return Fail("the application secret is malformed (" + *reason + "); app_secret must be " +
              kApplicationSecretForm);
}

}  // namespace

Result<std::optional<model::ContextResponse>> AuthenticationService::CreateContext(
    const std::string& daemonType, const std::string& appID, const std::string& appSecret,
    const std::string& appCode, const std::string& brokerIDGiven, const std::string& appVersion,
    const std::string& platform, bool isEnableQueue, int maxTorelation) {
  const std::string brokerID =
      util::EqualFoldASCII(brokerIDGiven, "SANDBOX") ? std::string("098") : brokerIDGiven;

  // Comes before the version request, so a secret that cannot sign costs no network call.
  if (Err err = MalformedSecret(appSecret)) return {std::nullopt, err};
  if (Err err = util::InitConfigfile()) return {std::nullopt, err};

  const model::CheckVersionPackage package{constant::APIVersion, appVersion, platform,
                                           constant::OSLabel};
  auto [version, versionErr] = CheckVersion(daemonType, brokerID, package);
  if (versionErr || !version) return {std::nullopt, versionErr};
  if (!version->Success) {
    return {model::ContextResponse{false, version->StatusCode, {}, version->Message},
            std::nullopt};
  }

  const std::string userAgent = util::SetUserAgentHeaderHTTP(platform, appVersion);

  // Taken after the version check, so that request does not hold up other logins, and held until
  // return. Login must not take it as well: std::mutex is not recursive and this call would
  // deadlock.
  std::lock_guard lock(loginMutex());
  // The channel comes back from this login's own calls: the process-wide ChannelID may already
  // name another session, written by a refresh that does not take the login lock.
  std::string channelID;
  auto [login, loginErr] = Login(daemonType, appID, appSecret, appCode, brokerID, platform,
                                 userAgent, isEnableQueue, maxTorelation, &channelID);
  if (loginErr || !login) return {std::nullopt, loginErr};
  if (!login->Success) {
    return {model::ContextResponse{false, login->StatusCode, {}, login->Message}, std::nullopt};
  }

  model::ContextResponse response;
  response.Success = true;
  response.StatusCode = login->StatusCode;
  response.Data.IsWarning = version->IsWarning;
  // The version message is handed on only with a warning.
  response.Data.WarningMessage = version->IsWarning ? version->Message : std::string();
  response.Data.ChannelID = channelID;
  response.Data.Configuration.DaemonType = daemonType;
  return {std::move(response), std::nullopt};
}

Result<std::optional<model::LoginResponse>> AuthenticationService::Login(
    const std::string& daemonType, const std::string& appID, const std::string& appSecret,
    const std::string& appCode, const std::string& brokerID, const std::string& platform,
    const std::string& userAgent, bool isEnableQueue, int maxTorelation,
    std::string* sessionChannelID) {
  auto [param, paramErr] = util::GetParamFromConfigFile();
  if (paramErr) return {std::nullopt, paramErr};
  // Read once, because the signed text and the record must carry the same number; a second reading
  // could differ by a millisecond and the signature would no longer match.
  const int64_t timestamp = util::MakeMillisecondTimestamp();
  auto [signature, signErr] = util::CreateSHA256withECDSASignature(
      appSecret, appID + "." + param + "." + std::to_string(timestamp));
  if (signErr) return {std::nullopt, signErr};
  const model::RequestLogin record{appID, param, signature, timestamp};

  auto [status, answer, err] = AuthenticationRepository.Login(
      record, daemonType, appSecret, appCode, brokerID, platform, userAgent, isEnableQueue,
      maxTorelation, sessionChannelID);
  // Below 100 there is no HTTP status, so the call itself failed. A status of 401 with an error
  // text, in contrast, becomes a refusal whose Message is that text.
  if (status < 100) return {std::nullopt, err};
  if (err) return {model::LoginResponse{false, status, {}, *err}, std::nullopt};
  return {model::LoginResponse{true, status, std::move(*answer), ""}, std::nullopt};
}

Err AuthenticationService::Logout(const std::string& daemonType, const std::string& channelID) {
  std::lock_guard lock(loginMutex());
  return AuthenticationRepository.Logout(daemonType, channelID);
}

bool AuthenticationService::IsLogin(const std::string& daemonType, const std::string& channelID) {
  return AuthenticationRepository.IsLogin(daemonType, channelID);
}

}  // namespace quillon::service
