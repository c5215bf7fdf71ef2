#include "core/util/remember.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/constant/constant.h"
#include "core/util/crypto.h"
#include "core/util/env.h"

namespace quillon::util {
namespace {

constexpr const char* kIsRemember = "isRemember=";
constexpr const char* kAppID = "appID=";
constexpr const char* kAppSecret = "appSecret=";
constexpr const char* kAppCode = "appCode=";
constexpr const char* kBrokerID = "brokerID=";
constexpr const char* kEnableQueue = "enableQueue=";
constexpr std::string_view kMachineJoiner = "|x|";
constexpr const char* kDefaultMachineIDPath = "/etc/machine-id";
constexpr size_t kMaxMachineID = 4096;

struct FdCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
using FdPtr = std::unique_ptr<int, FdCloser>;

std::string RememberPath() { return userHomeDir() + kRememberMeFileName; }

Err SystemError(const char* op, const std::string& path, int err) {
  return Fail(std::string(op) + " " + path + ": " + std::strerror(err));
}

Result<FdPtr> OpenForReading(const std::string& path) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return {nullptr, SystemError("open", path, errno)};
  return {FdPtr(new int(raw)), std::nullopt};
}

Err WriteAll(int fd, std::string_view content, const std::string& path) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// The file holds the enciphered secret: it is written 0600 (not 0644) into a temporary file
// beside it and renamed over it, so that no other user can read it and a crash leaves either
// the old identity or the new one, never half of one.
Err ReplaceFile(const std::string& path, std::string_view content) {
  struct TempName {
    std::string path;
    bool renamed = false;
    ~TempName() {
      if (!renamed) ::unlink(path.c_str());
    }
  };
  std::string pattern = path + ".XXXXXX";
  int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (raw < 0) return SystemError("open", path, errno);
  TempName temp{pattern};
  FdPtr fd(new int(raw));
  if (::fchmod(*fd, 0600) != 0) return SystemError("chmod", temp.path, errno);
  if (Err err = WriteAll(*fd, content, temp.path)) return err;
  if (::fsync(*fd) != 0) return SystemError("sync", temp.path, errno);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return SystemError("rename", path, errno);
  temp.renamed = true;
  return std::nullopt;
}

const char* FlagText(bool flag) { return flag ? "true" : "false"; }

// Only these spellings mean true; anything else, blanks around a value included, reads as
// false.
bool ParseFlag(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1",    "t",    "T",
                                                           "TRUE", "true", "True"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  return false;
}

// A deciphered text, wiped with its spare capacity before its memory is released.
struct Deciphered {
  Result<std::string> result;
  ~Deciphered() { Wipe(result.first); }
};

struct MachineIDSource {
  std::mutex mu;
  std::string path = kDefaultMachineIDPath;
};
// Never destroyed: threads that outlive main may still ask.
MachineIDSource& machineIDSource() {
  static auto* source = new MachineIDSource;
  return *source;
}

}  // namespace

std::string SetMachineIDPath(std::string path) {
  MachineIDSource& source = machineIDSource();
  std::lock_guard lock(source.mu);
  std::swap(source.path, path);
  return path;
}

Result<std::string> MachineID() {
  std::string path;
  {
    MachineIDSource& source = machineIDSource();
    std::lock_guard lock(source.mu);
    path = source.path;
  }
  auto [fd, openErr] = OpenForReading(path);
  if (openErr) return {"", std::move(openErr)};
  std::string id;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {"", SystemError("read", path, errno)};
    }
    if (n == 0) break;
    id.append(buf, static_cast<size_t>(n));
    if (id.size() > kMaxMachineID) return {"", Fail("read " + path + ": too long")};
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) {
    id.pop_back();
  }
  // systemd writes "uninitialized" until the identifier is committed at boot.
  if (id.empty() || id == "uninitialized") {
    return {"", Fail("machine identifier unavailable: " + path + " holds none")};
  }
  return {std::move(id), std::nullopt};
}

Result<std::string> getRememberMeFromConfigFile(std::string_view key) {
  return ReadKeyFromFile(RememberPath(), key);
}

Err SetRememberMe(bool isRemember, const std::string& appID, const std::string& appSecret,
                  const std::string& appCode, const std::string& brokerID, bool enableQueue) {
  auto [machine, machineErr] = MachineID();
  if (machineErr) return machineErr;
  const std::string key = constant::KeyAES256();
  const std::string bound = appID + std::string(kMachineJoiner) + machine;
  // Views, not copies: no copy of the secret is left behind unwiped.
  const std::string_view plains[] = {bound, appSecret, appCode, brokerID};
  std::string sealed[4];
  for (size_t i = 0; i < 4; ++i) {
    auto [text, err] = EncryptAES256(plains[i], key);
    if (err) return err;
    sealed[i] = std::move(text);
  }
  const std::string content = std::string(kIsRemember) + FlagText(isRemember) + "\n" + kAppID +
                              sealed[0] + "\n" + kAppSecret + sealed[1] + "\n" + kAppCode +
                              sealed[2] + "\n" + kBrokerID + sealed[3] + "\n" + kEnableQueue +
                              FlagText(enableQueue);
  return ReplaceFile(RememberPath(), content);
}

Err ClearRememberMe() {
  const std::string path = RememberPath();
  if (auto [fd, err] = OpenForReading(path); err) return err;
  const std::string content = std::string(kIsRemember) + FlagText(false) + "\n" + kAppID + "\n" +
                              kAppSecret + "\n" + kAppCode + "\n" + kBrokerID + "\n" +
                              kEnableQueue + FlagText(false);
  return ReplaceFile(path, content);
}

RememberedIdentity::~RememberedIdentity() { Wipe(appSecret); }

RememberedIdentity GetDataRememberMe() {
  // One read for all six values: another process may replace the file between two reads, and
  // one identity's application would then go with another's secret.
  enum { kFlag, kID, kSecret, kCode, kBroker, kQueue };
  // A value the read did not reach (no file, a line too long) is empty.
  const std::vector<std::string> values =
      ReadKeysFromFile(RememberPath(),
                       {kIsRemember, kAppID, kAppSecret, kAppCode, kBrokerID, kEnableQueue})
          .first;
  if (!ParseFlag(values[kFlag])) return {};
  for (size_t i = kID; i <= kBroker; ++i) {
    if (values[i].empty()) return {};
  }
  const std::string key = constant::KeyAES256();
  // Initialised in place from what DecryptAES256 returns: no copy of a plaintext is left behind
  // unwiped.
  const Deciphered plains[] = {{DecryptAES256(values[kID], key)},
                               {DecryptAES256(values[kSecret], key)},
                               {DecryptAES256(values[kCode], key)},
                               {DecryptAES256(values[kBroker], key)}};
  for (const Deciphered& plain : plains) {
    if (plain.result.second) return {};
  }
  auto [machine, machineErr] = MachineID();
  if (machineErr) return {};
  // "<application id>|x|<machine>[|x|...]": what follows a second joiner is not compared.
  const std::string_view bound = plains[0].result.first;
  const size_t joiner = bound.find(kMachineJoiner);
  if (joiner == std::string_view::npos) return {};
  const std::string_view rest = bound.substr(joiner + kMachineJoiner.size());
  if (rest.substr(0, rest.find(kMachineJoiner)) != machine) return {};
  return {true,
          std::string(bound.substr(0, joiner)),
          plains[1].result.first,
          plains[2].result.first,
          plains[3].result.first,
          ParseFlag(values[kQueue])};
}

}  // namespace quillon::util
