// The master session keeper. Sessions shared through a named shared-memory segment are not
// built yet: this keeper refuses every operation, so that a "MASTER" login fails clearly.
#pragma once

#include "access/repository/daemon_common.h"

namespace quillon::repository {

inline constexpr const char* kMasterUnavailable = "master sessions are not available in this build";

class MasterDaemon final : public QulCoreDaemon {
 public:
  Err ClearToken(const std::string&) override { return Fail(kMasterUnavailable); }
  Connections& GetConnections() override { return gateway_; }
  Result<std::optional<Context>> GetContext(const std::string&) override {
    return {std::nullopt, Fail(kMasterUnavailable)};
  }
  std::pair<Credentials, Err> GetCredential(const std::string&) override {
    return {Credentials{}, Fail(kMasterUnavailable)};
  }
  Result<std::string> SetContext(const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, int64_t, bool, int,
                                 const std::string&) override {
    return {std::string(), Fail(kMasterUnavailable)};
  }
  Err Start() override { return Fail(kMasterUnavailable); }
  Err Stop() override { return Fail(kMasterUnavailable); }

 private:
  ConnectionGateway gateway_;
};

// The process's master keeper, created on first use and never destroyed.
MasterDaemon& daemonMasterInstance();

}  // namespace quillon::repository
