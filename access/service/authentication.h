// Logging in, logging out and asking whether a session is logged in: the access layer's entry
// for the C interface's login calls.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "access/repository/authentication.h"
#include "access/service/external.h"
#include "core/model/authentication.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// Logins of the process run one at a time, and a logout (which sends a login) with them.
std::mutex& loginMutex();

// What an application secret must be, as the refusal of a malformed one states it.
inline constexpr const char* kApplicationSecretForm =
    "padded standard Base64 (A-Z, a-z, 0-9, \"+\" and \"/\"; a length that is a multiple of 4; "
    "\"=\" only as padding at the end) of the application's P-256 private key, a big-endian "
    "number from 1 to the curve's order less 1: 44 characters ending in \"=\" for the 32-byte key "
    "the broker issues";

// An error means the login was not carried out; a result with Success false means the broker
// or the version list refused it, and its Message is what the user reads.
class AuthenticationService : public ExternalService {
 public:
  repository::AuthenticationRepository AuthenticationRepository;

  // "SANDBOX" in any letter case stands for the broker identifier "098". A malformed
  // application secret is refused before anything is sent: "the application secret is
  // malformed (<reason>); app_secret must be <kApplicationSecretForm>".
  Result<std::optional<model::ContextResponse>> CreateContext(
      const std::string& daemonType, const std::string& appID, const std::string& appSecret,
      const std::string& appCode, const std::string& brokerID, const std::string& appVersion,
      const std::string& platform, bool isEnableQueue, int maxTorelation);

  // Signs "appID.param.timestamp" (param from the configuration file) and logs in. On success
  // *sessionChannelID (when given) receives the identifier of this login's own session.
  Result<std::optional<model::LoginResponse>> Login(
      const std::string& daemonType, const std::string& appID, const std::string& appSecret,
      const std::string& appCode, const std::string& brokerID, const std::string& platform,
      const std::string& userAgent, bool isEnableQueue, int maxTorelation,
      std::string* sessionChannelID = nullptr);

  // Under the login lock. Throws InternalFault as AuthenticationRepository::Logout does.
  Err Logout(const std::string& daemonType, const std::string& channelID);

  bool IsLogin(const std::string& daemonType, const std::string& channelID);
};

}  // namespace quillon::service
