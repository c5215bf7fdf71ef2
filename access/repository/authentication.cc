#include "access/repository/authentication.h"

#include "access/repository/daemon_common.h"
#include "access/repository/rest.h"
#include "core/constant/constant.h"
#include "core/util/converts.h"
#include "core/util/crypto.h"
#include "core/util/env.h"
#include "core/util/error.h"
#include "core/util/json.h"
#include "core/util/timestamp.h"
#include "core/util/user_agent.h"

namespace quillon::repository {
namespace {

AuthenticationResult Failed(int status, Err err) { return {status, std::nullopt, std::move(err)}; }

std::string AuthenticationURL(const config::Configuration& config, const std::string& brokerID,
                              const std::string& appCode, const char* action) {
  return config.QuillonURL + "/api/kiv/v1/" + util::EscapePathSegment(brokerID) +
         "/broker-apps/" + util::EscapePathSegment(appCode) + "/" + action;
}

// Sends a JSON body by POST; (status, answer) or the failure with status 0.
Result<std::optional<connection::HTTPResponse>> Post(QulCoreDaemon& keeper, std::string url,
                                                     std::vector<connection::KeyValue> headers,
                                                     const auto& record) {
  auto [body, err] = util::ConvertToReader(record);
  if (err) return {std::nullopt, err};
  connection::HTTPOption option;
  option.URL = std::move(url);
  option.RequestType = "POST";
  option.Headers = std::move(headers);
  return keeper.GetConnections().GetHTTPConnection().SendRequest(body, option);
}

}  // namespace

AuthenticationResult AuthenticationRepository::Login(
    const model::RequestLogin& request, const std::string& daemonType,
    const std::string& appSecret, const std::string& appCode, const std::string& brokerID,
    const std::string& platform, const std::string& userAgent, bool isEnableQueue,
    int maxTorelation, std::string* sessionChannelID) {
  auto keeper = createDaemonInstance(daemonType);
  if (Err err = util::SetConfigurationByEnv(Config, util::IsSandbox(brokerID))) {
    return Failed(constant::DefaultStatusCode, err);
  }
  auto [response, err] =
      Post(*keeper, AuthenticationURL(Config, brokerID, appCode, "login"),
           {{"Content-Type", "application/json"}, {"User-Agent", userAgent}}, request);
  if (err) return Failed(constant::DefaultStatusCode, err);

  if (response->StatusCode != 200) {
    model::ErrorQuillonDetailResponse detail;
    if (!util::ConvertJSONByteToStruct(response->Body, detail)) {
      if (std::string message = util::MapCodeToErrorMessage(detail.Code); !message.empty()) {
        return Failed(response->StatusCode, Fail(message));
      }
    }
    return Failed(response->StatusCode, Fail(response->Body));
  }

  model::AuthenticationInfo info;
  if (Err decode = util::ConvertJSONByteToStruct(response->Body, info)) {
    return Failed(constant::DefaultStatusCode, decode);
  }

  const std::string channelID = "Quillon_" + platform;
  constant::SetChannelID(channelID);
  if (Err start = keeper->Start()) return Failed(constant::DefaultStatusCode, start);
  auto [stored, set] = keeper->SetContext(channelID, request.APIKey, appSecret, appCode,
                                          info.BrokerID, info.AccessToken, info.RefreshToken,
                                          info.ExpiresIn, isEnableQueue, maxTorelation, userAgent);
  if (set) {
    // The keeper started above goes on only for the channels it holds.
    keeper->Stop();
    return Failed(constant::DefaultStatusCode, set);
  }
  if (sessionChannelID) *sessionChannelID = stored;
  return {response->StatusCode, std::move(info), std::nullopt};
}

AuthenticationResult AuthenticationRepository::RefreshToken(
    const model::RequestRefreshToken& request, const std::string& daemonType,
    const std::string& appCode, const std::string& brokerID) {
  auto keeper = createDaemonInstance(daemonType);
  if (Err err = util::SetConfigurationByEnv(Config, util::IsSandbox(brokerID))) {
    return Failed(constant::DefaultStatusCode, err);
  }
  auto [response, err] = Post(*keeper, AuthenticationURL(Config, brokerID, appCode, "refresh-token"),
                              {{"Content-Type", "application/json"}}, request);
  if (err) return Failed(constant::DefaultStatusCode, err);
  // The error-code table is for logins only: a refused refresh reports the body as it came.
  if (response->StatusCode != 200) return Failed(response->StatusCode, Fail(response->Body));

  model::AuthenticationInfo info;
  if (Err decode = util::ConvertJSONByteToStruct(response->Body, info)) {
    return Failed(constant::DefaultStatusCode, decode);
  }
  return {response->StatusCode, std::move(info), std::nullopt};
}

Err AuthenticationRepository::Logout(const std::string& daemonType, const std::string& channelID) {
  // The other keepers give empty credentials: their logout would fail at signing, with a text
  // about a key that the caller never gave.
  if (daemonType == "STAND_ALONE") {
    return Fail("a stand-alone session cannot be logged out: only a master session can; a "
                "stand-alone session ends with its process");
  }
  if (daemonType != "MASTER") {
    return Fail("a slave session cannot be logged out: only a master session can; the master "
                "process's Logout ends it");
  }
  auto keeper = createDaemonInstance(daemonType);
  // A logout leaves the channel's session record cleared: there is nothing left to log out.
  if (auto [session, err] = keeper->GetContext(channelID);
      !err && session && session->AccessToken.empty()) {
    return Fail(kNoSession);
  }
  auto [cred, ignored] = keeper->GetCredential(channelID);

  const int64_t timestamp = util::MakeMillisecondTimestamp();
  auto [signature, signErr] = util::CreateSHA256withECDSASignature(
      cred.appSecret, cred.appID + ".." + std::to_string(timestamp));
  if (signErr) return signErr;
  const model::RequestLogin record{cred.appID, "", signature, timestamp};

  const size_t underscore = channelID.find('_');
  if (underscore == std::string::npos) {
    throw InternalFault("logout: the channel identifier names no platform");
  }
  const std::string platform = channelID.substr(underscore + 1);

  auto [status, answer, err] =
      Login(record, daemonType, cred.appSecret, cred.appCode, cred.brokerID, platform,
            util::SetUserAgentHeaderHTTP("", ""), false, 2);
  if (err) return err;
  if (Err clear = keeper->ClearToken(channelID)) return clear;
  return keeper->Stop();
}

bool AuthenticationRepository::IsLogin(const std::string& daemonType,
                                       const std::string& channelID) {
  auto [session, err] = createDaemonInstance(daemonType)->GetContext(channelID);
  return !err && session && !session->AccessToken.empty();
}

}  // namespace quillon::repository
