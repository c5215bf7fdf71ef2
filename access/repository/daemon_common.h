// Session keepers: what the stand-alone, master and slave keepers share. Every operation of the
// access layer reaches its session, and the transports, through the keeper that its daemon type
// selects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/connection/http_client.h"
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

// Gateway to the transports; stateless, all state lives in the transports themselves.
class Connections {
 public:
  virtual ~Connections() = default;
  virtual HTTPConnection& GetHTTPConnection() = 0;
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
};

class QulCoreDaemon {
 public:
  virtual ~QulCoreDaemon() = default;
  virtual Err ClearToken(const std::string& channelID) = 0;
  virtual Connections& GetConnections() = 0;
  virtual Result<std::optional<Context>> GetContext(const std::string& channelID) = 0;
  virtual std::pair<Credentials, Err> GetCredential(const std::string& channelID) = 0;
  virtual Err SetContext(const std::string& channelID, const std::string& appID,
                         const std::string& appSecret, const std::string& appCode,
                         const std::string& brokerID, const std::string& accessToken,
                         const std::string& refreshToken, int64_t expiresIn, bool isEnableQueue,
                         int maxTorelation, const std::string& userAgent) = 0;
  virtual Err Start() = 0;
  virtual Err Stop() = 0;
};

// "MASTER" and "STAND_ALONE" (exact) give the process's one keeper of that kind, created on first
// use and never destroyed; any other text gives a slave keeper.
std::shared_ptr<QulCoreDaemon> createDaemonInstance(const std::string& daemonType);

}  // namespace quillon::repository
