// Logs in to a broker as a stand-alone session and reports what the broker answered. Against the
// local sandbox: scripts/demo.sh. The application identity comes from the environment:
// QUILLON_APP_ID, QUILLON_APP_CODE, QUILLON_APP_SECRET_FILE (a file holding the secret) and
// QUILLON_BROKER (default "SANDBOX"). The secret and the tokens are never printed.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "access/service/authentication.h"

namespace {

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return (v && *v) ? v : fallback;
}

std::string ReadSecret(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

int main() {
  const std::string appID = Env("QUILLON_APP_ID"), appCode = Env("QUILLON_APP_CODE");
  const std::string secretFile = Env("QUILLON_APP_SECRET_FILE");
  const std::string broker = Env("QUILLON_BROKER", "SANDBOX");
  if (appID.empty() || appCode.empty() || secretFile.empty()) {
    std::cerr << "set QUILLON_APP_ID, QUILLON_APP_CODE and QUILLON_APP_SECRET_FILE\n";
    return 2;
  }

  quillon::service::AuthenticationService auth;
  auto [result, err] = auth.CreateContext("STAND_ALONE", appID, ReadSecret(secretFile), appCode,
                                          broker, "0.4.0", "cpp_demo", false, 0);
  if (err) {
    std::cout << "login failed: " << *err << "\n";
    return 1;
  }
  std::cout << "login: success=" << std::boolalpha << result->Success
            << " status=" << result->StatusCode << "\n";
  if (!result->Success) {
    std::cout << "refused: " << result->Message << "\n";
    return 1;
  }
  const auto& ctx = result->Data;
  std::cout << "channel: " << ctx.ChannelID << "\n";
  if (ctx.IsWarning) std::cout << "warning: " << ctx.WarningMessage << "\n";
  std::cout << "logged in: " << auth.IsLogin(ctx.Configuration.DaemonType, ctx.ChannelID) << "\n";
  return 0;
}
