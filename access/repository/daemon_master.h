// The master session keeper: keeps its sessions like the stand-alone keeper, and publishes each
// one to the named shared-memory segment of its channel, so that slave keepers of other
// processes on this machine use the same session. Both tokens of the published record are
// enciphered under the core's AES key setting; both sides must share it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "access/repository/daemon_common.h"

namespace quillon::repository {

// Every segment is mapped with this many bytes: a 4-byte length and at most 508 bytes of JSON.
inline constexpr int32_t kSessionSegmentSize = 512;

// The session published under channelID ("/" + channelID), both tokens deciphered. Reads the
// segment anew at every call and keeps nothing open. A missing or refused segment, a record that
// was never written, torn or garbled, and a token that does not decipher are errors.
Result<std::optional<Context>> readSessionRecord(const std::string& channelID);

class MasterDaemon final : public QulCoreDaemon {
 public:
  MasterDaemon();

  // Forgets the channel's credential, ends its refresh chain and publishes the cleared record.
  Err ClearToken(const std::string& channelID) override;
  Connections& GetConnections() override { return gateway_; }
  Result<std::optional<Context>> GetContext(const std::string& channelID) override {
    return readSessionRecord(channelID);
  }
  // Throws InternalFault for a channel the keeper does not hold.
  std::pair<Credentials, Err> GetCredential(const std::string& channelID) override;
  // The credential stored first for a channel stays until ClearToken; every call publishes its
  // own session and arms its refresh, ending the chain of the session it replaces. A first call
  // for a channel whose publication fails leaves the channel out of the keeper. Starts the
  // event thread when it is not running (a logout of another channel may have stopped it since
  // this login's Start).
  Result<std::string> SetContext(const std::string& channelID, const std::string& appID,
                                 const std::string& appSecret, const std::string& appCode,
                                 const std::string& brokerID, const std::string& accessToken,
                                 const std::string& refreshToken, int64_t expiresIn,
                                 bool isEnableQueue, int maxTorelation,
                                 const std::string& userAgent) override;
  Err Start() override;
  // Stops the event thread only when the keeper holds no channel: a logout ends its own channel,
  // and the refresh chains of the others go on.
  Err Stop() override;

  // One refresh of the channel's tokens, published when it succeeds; it starts the channel's
  // chain anew.
  Err TokenRefresh(const std::string& channelID) { return refresh(channelID, nullptr); }

  const ManagerConfiguration& config() const { return *config_; }
  daemonRunner& runner() { return runner_; }

 private:
  // Stores, publishes and arms, ending the chain of the session it replaces. With heldBy set (a
  // refresh), publishes only while the table still holds that very record; with chain set (a
  // refresh that timer started), only while that timer is still the channel's current one (a
  // newer session or a logout ended the chain otherwise, and nothing is stored). The bool is
  // false when nothing was stored or the post was dropped because the keeper stopped; no timer
  // is armed then.
  Result<bool> store(const std::string& channelID, const std::string& appID,
                     const std::string& appSecret, const std::string& appCode,
                     const std::string& brokerID, const std::string& accessToken,
                     const std::string& refreshToken, int64_t expiresIn, bool isEnableQueue,
                     int maxTorelation, const std::string& userAgent, PostMode mode,
                     const deamonMasterChannel* heldBy, const refreshTimer* chain);
  std::shared_ptr<const deamonMasterChannel> lookup(const std::string& channelID);
  Err refresh(const std::string& channelID, const refreshTimer* chain);
  void _runTokenRefresher(const std::string& channelID, const refreshTimer* chain);

  std::map<std::string, std::shared_ptr<const deamonMasterChannel>> channels;
  refreshChains chains;  // under the keeper lock, changed with the channel table
  std::mutex mutex;  // the keeper lock: the channel table, one step at a time
  // Serialises this process's writes to its segments with the table changes they belong to, so
  // that a refresh finishing after a logout cannot publish the session again, and two writers of
  // this process never interleave in one segment. Taken before the keeper lock.
  std::mutex publish_;
  // Held from a change of the channel table to the start or stop of the event thread that goes
  // with it, and over the event that a login or clear posts, so that the event thread runs
  // whenever the keeper holds a channel and a post never waits for a stopped one. Taken before
  // every other lock of the keeper; a refresh never takes it.
  std::mutex lifecycle_;
  std::unique_ptr<ManagerConfiguration> config_;
  daemonRunner runner_;
  ConnectionGateway gateway_;
};

// The process's master keeper, created on first use and never destroyed.
MasterDaemon& daemonMasterInstance();

}  // namespace quillon::repository
