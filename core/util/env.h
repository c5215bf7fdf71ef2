// The core's files under the user's home directory: the configuration file and where it lives.
// Nothing here is cached: every call opens and reads the file anew, so an edit takes effect at
// the next request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config/configuration.h"
#include "core/util/result.h"

namespace quillon::util {

inline constexpr const char* kConfigFileName = "/quillonsdk_config.txt";
inline constexpr size_t kMaxConfigLine = 64 * 1024;  // a line and its line break

// HOMEDRIVE followed by HOMEPATH; else USERPROFILE; else HOME. May be empty.
std::string userHomeDir();

// The line rule of the core's files: the value of the first line that holds `key` anywhere, with
// every occurrence of `key` removed. A line ends at a line feed, a carriage return before it is
// dropped, nothing is trimmed, and a line over kMaxConfigLine with its break is an error. No such
// line: empty and no error.
Result<std::string> ReadKeyFromFile(const std::string& path, std::string_view key);
// The values of several keys from one read of the file, each by the rule above: a key whose line
// was read has its value, the others are empty. The error tells that the read stopped before the
// end (the values read until then are given all the same).
Result<std::vector<std::string>> ReadKeysFromFile(const std::string& path,
                                                  const std::vector<std::string_view>& keys);

// Creates the configuration file with the default environment when it cannot be opened.
Err InitConfigfile();

Result<std::string> GetEnvFromConfigFile();
Result<std::string> GetParamFromConfigFile();

// Fills the base addresses from the file's environment name ("uat" or "prod", exact), or the test
// hosts when forceUAT is set. The file is read either way.
Err SetConfigurationByEnv(config::Configuration& target, bool forceUAT);

}  // namespace quillon::util
