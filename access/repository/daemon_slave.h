// The slave session keeper: no state, it only reads what a master published. Reading the shared
// segment is not built yet, so GetContext fails clearly.
#pragma once

#include "access/repository/daemon_common.h"

namespace quillon::repository {

inline constexpr const char* kSlaveUnavailable = "slave sessions are not available in this build";

class SlaveDaemon final : public QulCoreDaemon {
 public:
  Err ClearToken(const std::string&) override { return Fail("Can't clear token"); }
  Connections& GetConnections() override { return gateway_; }
  Result<std::optional<Context>> GetContext(const std::string&) override {
    return {std::nullopt, Fail(kSlaveUnavailable)};
  }
  std::pair<Credentials, Err> GetCredential(const std::string&) override {
    return {Credentials{}, std::nullopt};
  }
  Result<std::string> SetContext(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, int64_t, bool, int,
                                 const std::string&) override {
    return {std::string(), Fail("Can't set token")};
  }
  Err Start() override { return Fail("Can't start deamon"); }
  Err Stop() override { return Fail("Can't stop deamon"); }

 private:
  ConnectionGateway gateway_;
};

}  // namespace quillon::repository
