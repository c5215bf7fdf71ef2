// The sandbox's time servers as tests reach them: the SNTP server whose clock a test sets through
// its offset file (SANDBOX_SNTP_PORT, SANDBOX_SNTP_OFFSET_FILE) and a real chronyd
// (SANDBOX_NTP_PORT); plus UDP ports on loopback where no time server answers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillon::testing {

// The value of a sandbox variable, or nullopt; `MissingSandbox` says what to do about it.
inline std::optional<std::string> SandboxVariable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

inline std::string MissingSandbox(const char* name) {
  return std::string(name) +
         " is not set: run scripts/sandbox.sh start, then set -a; . .sandbox/env; set +a";
}

// Sets the sandbox SNTP server's clock ahead (positive) or behind by `seconds`. The file is
// replaced whole, so that the server never reads half a number.
inline void SetSNTPOffset(const std::string& file, double seconds) {
  const std::string partial = file + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << seconds << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write " + partial);
  }
  std::filesystem::rename(partial, file);
}

// A UDP socket bound on 127.0.0.1 that never answers; the port is closed with the object.
class SilentUDPPort {
 public:
  SilentUDPPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot bind a UDP port on 127.0.0.1");
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentUDPPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentUDPPort(const SilentUDPPort&) = delete;
  SilentUDPPort& operator=(const SilentUDPPort&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback UDP port that nobody holds: datagrams to it come back as "port unreachable".
inline int ClosedUDPPort() { return SilentUDPPort().port(); }

}  // namespace quillon::testing
