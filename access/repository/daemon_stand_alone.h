// The stand-alone session keeper: sessions in this process's memory, each keeping its access
// token fresh with a chain of timed refreshes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "access/repository/daemon_common.h"

namespace quillon::repository {

// The token lock, one for the process: a refresh holds it from its lookup to its end, and every
// stand-alone GetContext takes it, so no request leaves with a token that is being replaced.
// Taken before a keeper lock, never after.
std::mutex& mutexToken();

class StandAloneDaemon final : public QulCoreDaemon {
 public:
  StandAloneDaemon();

  Err ClearToken(const std::string& channelID) override;
  Connections& GetConnections() override { return gateway_; }
  Result<std::optional<Context>> GetContext(const std::string& channelID) override;
  std::pair<Credentials, Err> GetCredential(const std::string& channelID) override;
  // The channelID argument is ignored: the session is stored under appID,brokerID,appCode.
  Result<std::string> SetContext(const std::string& channelID, const std::string& appID,
                                 const std::string& appSecret, const std::string& appCode,
                                 const std::string& brokerID, const std::string& accessToken,
                                 const std::string& refreshToken, int64_t expiresIn,
                                 bool isEnableQueue, int maxTorelation,
                                 const std::string& userAgent) override;
  Err Start() override { return runner_.Start(); }
  Err Stop() override { return runner_.Stop(); }

  // One refresh of the channel's tokens; it starts the channel's chain anew.
  Err TokenRefresh(const std::string& channelID) { return refresh(channelID, nullptr); }

  const ManagerConfiguration& config() const { return *config_; }
  daemonRunner& runner() { return runner_; }

 private:
  // Stores and arms like SetContext, ending the chain of the session it replaces. With chain set
  // (a refresh that timer started), stores only while that timer is still the channel's current
  // one: a newer session ended the chain otherwise. False when nothing was stored, or when a
  // post was dropped because the keeper stopped; no timer is armed then.
  bool store(const std::string& appID, const std::string& appSecret, const std::string& appCode,
             const std::string& brokerID, const std::string& accessToken,
             const std::string& refreshToken, int64_t expiresIn, bool isEnableQueue,
             int maxTorelation, const std::string& userAgent, PostMode mode,
             const refreshTimer* chain, std::string& channelID);
  std::shared_ptr<const daemonStandAlonechannel> lookup(const std::string& channelID);
  Err refresh(const std::string& channelID, const refreshTimer* chain);
  void _runTokenRefresher(const std::string& channelID, const refreshTimer* chain);

  std::map<std::string, std::shared_ptr<const daemonStandAlonechannel>> channels;
  refreshChains chains;  // under the keeper lock, changed with the channel table
  std::mutex mutex;  // the keeper lock: the channel table, one step at a time
  std::unique_ptr<ManagerConfiguration> config_;
  daemonRunner runner_;
  ConnectionGateway gateway_;
};

// The process's stand-alone keeper, created on first use and never destroyed.
StandAloneDaemon& daemonStandAloneInstance();

}  // namespace quillon::repository
