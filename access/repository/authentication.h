// The broker's authentication requests: login (the only place a session comes into being),
// token refresh (called by the keepers' timers), logout and the login query. Always sent
// directly, never through the request queues.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "core/config/configuration.h"
#include "core/model/authentication.h"
#include "core/util/result.h"

namespace quillon::repository {

// (HTTP status or 0, answer present only on success, error).
using AuthenticationResult = std::tuple<int, std::optional<model::AuthenticationInfo>, Err>;

class AuthenticationRepository {
 public:
  config::Configuration Config;  // filled anew before every request

  // Sends the signed login, starts the keeper of daemonType and stores the session in it.
  // brokerID names the request path; the session keeps the answer's broker_id. On success
  // *sessionChannelID (when given) receives the identifier the keeper stored the session under.
  AuthenticationResult Login(const model::RequestLogin& request, const std::string& daemonType,
                             const std::string& appSecret, const std::string& appCode,
                             const std::string& brokerID, const std::string& platform,
                             const std::string& userAgent, bool isEnableQueue, int maxTorelation,
                             std::string* sessionChannelID = nullptr);

  AuthenticationResult RefreshToken(const model::RequestRefreshToken& request,
                                    const std::string& daemonType, const std::string& appCode,
                                    const std::string& brokerID);

  // A fresh signed login with the keeper's credentials, then ClearToken and Stop. Only the
  // master keeper holds credentials: a stand-alone or slave session is refused before anything
  // is sent and stays as it is. Throws InternalFault for a master channel identifier without "_"
  // (it names no platform).
  Err Logout(const std::string& daemonType, const std::string& channelID);

  bool IsLogin(const std::string& daemonType, const std::string& channelID);
};

}  // namespace quillon::repository
