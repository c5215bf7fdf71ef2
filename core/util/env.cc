/*
 * Finds values in a text file by searching its lines for a key, and keeps the configuration file
 * in the user's home directory. InitConfigfile writes a default file when none can be opened;
 * GetEnvFromConfigFile and GetParamFromConfigFile read it through ReadKeyFromFile.
 * SetConfigurationByEnv takes the environment name from there and fills the record's URLs from a
 * table, so the file has to exist before it is called.
 */
#include "core/util/env.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/config/settings.h"
#include "core/constant/constant.h"

namespace quillon::util {
namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string ConfigPath() { return userHomeDir() + kConfigFileName; }

Err SystemError(const char* op, const std::string& path, int err) {
  return Fail(std::string(op) + " " + path + ": " + std::strerror(err));
}

// unique_ptr needs a pointer, so the descriptor lives in an int on the heap that is deleted with
// it.
struct FdCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
using FdPtr = std::unique_ptr<int, FdCloser>;

}  // namespace

Result<std::vector<std::string>> ReadKeysFromFile(const std::string& path,
                                                  const std::vector<std::string_view>& keys) {
  std::vector<std::string> values(keys.size());
  std::vector<bool> found(keys.size(), false);
  size_t missing = keys.size();
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return {std::move(values), SystemError("open", path, errno)};
  FdPtr fd(new int(raw));

  std::string line;
  // Gives `line` to every key not found yet that it holds.
  auto take = [&]() {
    // Lines may end in CR LF; without this the value would keep the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t k = 0; k < keys.size(); ++k) {
      // The key may stand anywhere in the line, the first line holding it wins, and one line may
      // serve several keys.
      if (found[k] || line.find(keys[k]) == std::string::npos) continue;
      std::string value = line;
      // Every occurrence of the key goes and the rest of the line is the value: "environment=prod"
      // leaves "prod". A key must not be empty, as it would be found at 0 for ever.
      for (size_t at; (at = value.find(keys[k])) != std::string::npos;) {
        value.erase(at, keys[k].size());
      }
      values[k] = std::move(value);
      found[k] = true;
      --missing;
    }
  };
  char buf[8192];
  // Ends as soon as each key has its value, so later lines are not examined.
  while (missing > 0) {
    ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {std::move(values), SystemError("read", path, errno)};
    }
    if (n == 0) {
      // The last line may lack a newline, as in the file InitConfigfile writes.
      if (!line.empty()) take();
      break;
    }
    for (ssize_t i = 0; i < n && missing > 0; ++i) {
      if (buf[i] != '\n') {
        line.push_back(buf[i]);
        if (line.size() >= kMaxConfigLine) {
          return {std::move(values), Fail("read " + path + ": line too long")};
        }
        continue;
      }
      take();
      line.clear();
    }
  }
  return {std::move(values), std::nullopt};
}

Result<std::string> ReadKeyFromFile(const std::string& path, std::string_view key) {
  auto [values, err] = ReadKeysFromFile(path, {key});
  // With one key, an error means that its line was not reached.
  if (err) return {"", std::move(err)};
  // A key that is absent gives empty text without an error.
  return {std::move(values[0]), std::nullopt};
}

namespace {

// Each field of the record declares its value per environment name; a name without a value
// empties the field.
struct EnvField {
  std::string config::Configuration::*member;
  // The table holds functions, so the hosts are asked for on each call rather than at load.
  std::string (*uat)();
  std::string (*prod)();
};
std::string Https(const std::string& host) { return "https://" + host; }
const EnvField kConfigurationFields[] = {
    {&config::Configuration::QuillonURL, [] { return Https(config::APIHostUAT()); },
     [] { return Https(config::APIHost()); }},
    {&config::Configuration::MarketURL, [] { return Https(config::MarketHostUAT()); },
     [] { return Https(config::MarketHost()); }},
};

}  // namespace

std::string userHomeDir() {
  std::string home = Getenv("HOMEDRIVE") + Getenv("HOMEPATH");
  if (home.empty()) home = Getenv("USERPROFILE");
  if (home.empty()) home = Getenv("HOME");
  return home;
}

Err InitConfigfile() {
  const std::string path = ConfigPath();
  int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (existing >= 0) {
    ::close(existing);
    return std::nullopt;
  }
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (raw < 0) return SystemError("open", path, errno);
  FdPtr fd(new int(raw));
  const std::string content = std::string("environment=") + constant::ENV + "\nclear_log=30";
  size_t done = 0;
  // A write may take fewer bytes than asked, so the loop goes on from done.
  while (done < content.size()) {
    ssize_t n = ::write(*fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

Result<std::string> GetEnvFromConfigFile() { return ReadKeyFromFile(ConfigPath(), "environment="); }

Result<std::string> GetParamFromConfigFile() { return ReadKeyFromFile(ConfigPath(), "param="); }

Err SetConfigurationByEnv(config::Configuration& target, bool forceUAT) {
  auto [env, err] = GetEnvFromConfigFile();
  // The file is needed even when forceUAT is set; on failure target keeps its fields.
  if (err || env.empty()) return Fail("Can not read configuration file");
  const std::string column = forceUAT ? "uat" : env;
  for (const EnvField& f : kConfigurationFields) {
    if (column == "uat") {
      target.*f.member = f.uat();
    } else if (column == "prod") {
      target.*f.member = f.prod();
    } else {
      target.*f.member = "";
    }
  }
  return std::nullopt;
}

}  // namespace quillon::util
