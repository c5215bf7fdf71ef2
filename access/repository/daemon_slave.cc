/*
 * Answers for a session that another process owns: GetContext goes straight through to
 * readSessionRecord, so a missing or undecipherable record comes back as that function's error,
 * while login, logout, start and stop fail with a fixed message and change nothing.
 */
#include "access/repository/daemon_slave.h"

#include "access/repository/daemon_master.h"

namespace quillon::repository {

Err SlaveDaemon::ClearToken(const std::string&) { return Fail("Can't clear token"); }

Result<std::optional<Context>> SlaveDaemon::GetContext(const std::string& channelID) {
  return readSessionRecord(channelID);
}

// The credentials stay with the master process.
std::pair<Credentials, Err> SlaveDaemon::GetCredential(const std::string&) {
  // No error is set, so a caller can notice the missing credential only by looking at the value.
  return {Credentials{}, std::nullopt};
}

Result<std::string> SlaveDaemon::SetContext(const std::string&, const std::string&,
                                            const std::string&, const std::string&,
                                            const std::string&, const std::string&,
                                            const std::string&, int64_t, bool, int,
                                            const std::string&) {
  return {std::string(), Fail("Can't set token")};
}

Err SlaveDaemon::Start() { return Fail("Can't start deamon"); }

Err SlaveDaemon::Stop() { return Fail("Can't stop deamon"); }

}  // namespace quillon::repository
