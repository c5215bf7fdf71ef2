/*
 * Implements the C exports that log a client in and out, ask whether it is logged in, and return
 * or clear the remembered identity. C strings go through Text on their way to the core, and
 * answers come back as C records by value. A login prepares the configuration file, reads the
 * environment from it, calls the authentication service and then builds the result, marking the
 * service's messages with that environment. A successful MASTER login also hands its credentials
 * to the remember-me store that the last two exports work on.
 */
#include <string>

#include "access/service/authentication.h"
#include "core/util/env.h"
#include "core/util/remember.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"

namespace quillon::cinterface {
namespace {

using AuthenticationController = Controller<service::AuthenticationService>;

// Tells the user which broker environment a message came from; production goes unmarked.
std::string EnvironmentSuffix(const std::string& environment) {
  // The leading space belongs to the suffix, so callers append it directly: with "uat", "Timeout"
  // becomes "Timeout [uat]".
  return environment == "prod" ? std::string() : " [" + environment + "]";
}

}  // namespace

constexpr auto OutFields(Tag<rememberMe>) {
  using C = rememberMe;
  using K = util::RememberedIdentity;
  return std::tuple{Bind{&C::app_id, &K::appID},         Bind{&C::app_secret, &K::appSecret},
                    Bind{&C::app_code, &K::appCode},     Bind{&C::broker_id, &K::brokerID},
                    Bind{&C::enable_queue, &K::enableQueue}, Bind{&C::is_remember, &K::isRemember}};
}

}  // namespace quillon::cinterface

using namespace quillon;
using namespace quillon::cinterface;

extern "C" {

contextResult CreateContext(const char* daemon_type, const char* app_id, const char* app_secret,
                            const char* app_code, const char* broker_id, const char* sdk_version,
                            const char* platform, bool enable_queue, bool is_remember,
                            int max_torelation) {
  return Barrier<contextResult>([&]() -> contextResult {
    AuthenticationController controller;
    // This must come before the environment is read from the same file. Failures of either step
    // carry no suffix, because the environment is not known yet.
    if (Err err = util::InitConfigfile()) return LocalFailure<contextResult>(*err);
    auto [environment, envErr] = util::GetEnvFromConfigFile();
    if (envErr) return LocalFailure<contextResult>(*envErr);
    const std::string suffix = EnvironmentSuffix(environment);

    // These five are kept as named strings because they are needed again after the service call,
    // for the MASTER test and the remember-me data.
    const std::string daemonType = Text(daemon_type), appID = Text(app_id),
                      appSecret = Text(app_secret), appCode = Text(app_code),
                      brokerID = Text(broker_id);
    auto [login, err] = controller.Service.CreateContext(
        daemonType, appID, appSecret, appCode, brokerID, Text(sdk_version), Text(platform),
        enable_queue, max_torelation);
    if (err) return LocalFailure<contextResult>(*err + suffix);
    if (!login) throw InternalFault("login gave neither an answer nor an error");

    // An answer with Success false is not an error: it skips this block but still fills the result
    // below. The is_remember flag is passed on, not tested, so a false one reaches SetRememberMe
    // too.
    if (login->Success && daemonType == "MASTER") {
      // A remember-me file that cannot be written does not change the login's outcome.
      (void)util::SetRememberMe(is_remember, appID, appSecret, appCode, brokerID, enable_queue);
    }

    // An empty message stays empty, otherwise the caller would see a bare " [uat]".
    const std::string message = login->Message.empty() ? std::string() : login->Message + suffix;
    contextResult out{};
    out.response.success = login->Success;
    out.response.status_code = Low32(login->StatusCode);
    out.response.data = ToC<context>(login->Data);
    // Set after ToC, whose assignment replaces the whole of data. The daemon_type pointer stored
    // here is the caller's own string, not a copy, so it must outlive the use of the result and is
    // not the result's to free.
    out.response.data.configuration = configuration{
        enable_queue, const_cast<char*>(daemon_type), max_torelation, 0};
    out.response.message = CString(message);
    return out;
  });
}

contextResult iCreateContext(const char* daemon_type, const char* app_id, const char* app_secret,
                             const char* app_code, const char* broker_id, const char* sdk_version,
                             const char* platform, bool enable_queue, int max_torelation) {
  // The fixed false is is_remember, so a successful MASTER login through this export still calls
  // SetRememberMe, with false.
  return CreateContext(daemon_type, app_id, app_secret, app_code, broker_id, sdk_version,
                       platform, enable_queue, false, max_torelation);
}

error Logout(const char* daemon_type, const char* channel_id) {
  return Barrier<error>([&] {
    AuthenticationController controller;
    Err err = controller.Service.Logout(Text(daemon_type), Text(channel_id));
    // A null message is the sign of success.
    return error{err ? CString(*err) : nullptr};
  });
}

// The three below report every failure as a value; only an exception from the C++ runtime itself
// (memory exhausted) could reach their catch, and it must not cross into C.
isLoginResponse IsLogin(const char* daemon_type, const char* channel_id) {
  try {
    AuthenticationController controller;
    return isLoginResponse{controller.Service.IsLogin(Text(daemon_type), Text(channel_id))};
  } catch (...) {
    return isLoginResponse{false};
  }
}

error ClearRememberMe(void) {
  return Barrier<error>([] {
    Err err = util::ClearRememberMe();
    return error{err ? CString(*err) : nullptr};
  });
}

rememberMeResult GetDataRememberMe(void) {
  return Barrier<rememberMeResult>([] {
    const util::RememberedIdentity identity = util::GetDataRememberMe();
    return rememberMeResult{ToC<rememberMe>(identity), error{}};
  });
}

}  // extern "C"
