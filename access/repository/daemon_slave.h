// The slave session keeper: no state of its own. It uses the session that a master keeper of
// another process published under the channel identifier, reading it anew for every operation,
// and refuses everything that would start, stop or change a session.
#pragma once

#include "access/repository/daemon_common.h"

namespace quillon::repository {

class SlaveDaemon final : public QulCoreDaemon {
 public:
  Err ClearToken(const std::string& channelID) override;
  Connections& GetConnections() override { return gateway_; }
  Result<std::optional<Context>> GetContext(const std::string& channelID) override;
  std::pair<Credentials, Err> GetCredential(const std::string& channelID) override;
  Result<std::string> SetContext(const std::string& channelID, const std::string& appID,
                                 const std::string& appSecret, const std::string& appCode,
                                 const std::string& brokerID, const std::string& accessToken,
                                 const std::string& refreshToken, int64_t expiresIn,
                                 bool isEnableQueue, int maxTorelation,
                                 const std::string& userAgent) override;
  Err Start() override;
  Err Stop() override;

 private:
  ConnectionGateway gateway_;
};

}  // namespace quillon::repository
