// The remember-me file: the application identity of a master login, kept in the home directory
// so that a later process on this machine can log in again without asking for it. The four
// values are enciphered with the core's key and the identifier is bound to this machine.
// Nothing is cached and nothing is logged; the file is read and written anew at every call.
#pragma once

#include <string>
#include <string_view>

#include "core/util/result.h"

namespace quillon::util {

inline constexpr const char* kRememberMeFileName = "/quillonsdk_remember.txt";

// What GetDataRememberMe gives; all empty when nothing is remembered.
struct RememberedIdentity {
  bool isRemember = false;
  std::string appID;
  std::string appSecret;
  std::string appCode;
  std::string brokerID;
  bool enableQueue = false;
  bool operator==(const RememberedIdentity&) const = default;
  // Every copy wipes the secret it holds.
  ~RememberedIdentity();
};

// Writes the six lines, replacing the file whole. Nothing is written when the machine
// identifier or the cipher fails.
Err SetRememberMe(bool isRemember, const std::string& appID, const std::string& appSecret,
                  const std::string& appCode, const std::string& brokerID, bool enableQueue);

// Empties the values and clears both flags; an error, and no file, when there is none.
Err ClearRememberMe();

// Every failure (no file, flag off, a value missing or not deciphering, another machine's file)
// yields nothing remembered.
RememberedIdentity GetDataRememberMe();

// The value of the first line holding `key` anywhere, with every occurrence of `key` removed;
// empty and no error when no line has it.
Result<std::string> getRememberMeFromConfigFile(std::string_view key);

// This host's identifier, from /etc/machine-id.
Result<std::string> MachineID();

// Reads the machine identifier from another file, so that tests can play a second host or one
// without an identifier. Returns the path in use before.
std::string SetMachineIDPath(std::string path);

}  // namespace quillon::util
