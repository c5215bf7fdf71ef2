// Plain records that travel between the layers of the core and out to the C interface.
// Records are values: created zero, copied when passed by value, handed over whole.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "core/util/json.h"

namespace quillon::model {

struct Configuration {
  bool EnableQueue = false;
  std::string DaemonType;  // "STAND_ALONE", "MASTER" or "SLAVE"; any other text means slave
  int64_t MaxTorelation = 0;
  int64_t RateLimit = 0;
};

// The context that crosses the C interface; not the session record that keepers return.
struct Context {
  bool IsWarning = false;
  std::string ChannelID;
  std::string WarningMessage;
  model::Configuration Configuration;
};

struct ContextResponse {
  bool Success = false;
  int64_t StatusCode = 0;
  Context Data;
  std::string Message;
};

// The result of every REST operation. `Data` holds the operation's own answer type (a record,
// a list of records, a list of int64) or nothing; receivers test the type it holds.
struct BusinessResponse {
  bool Success = false;
  int64_t StatusCode = 0;
  std::any Data;
  std::string Message;
};

// The type test of `BusinessResponse.Data`: the held value when it is a T, else nullptr.
template <class T>
const T* DataAs(const BusinessResponse& r) {
  return std::any_cast<T>(&r.Data);
}

// One stream event, passed by reference to every callback of one registration key.
struct Payload {
  bool IsSuccess = false;
  std::string TopicID;
  std::any Content;  // the decoded stream message, held by shared_ptr<const Message>
  std::string Message;
};

using PayloadCallback = std::function<void(const Payload&)>;
// Callbacks are compared by the identity of this reference, never by value.
using CallbackRef = std::shared_ptr<const PayloadCallback>;

struct MQTTCallback {
  std::string CallbackKey;
  CallbackRef CallbackFunc;
};

struct UnSubscribeMQTTResponse {
  bool IsLastTopicSymbol = false;
  std::string TopicID;
};

struct KeyValue {
  std::string Key;
  std::string Value;
  bool operator==(const KeyValue&) const = default;
};

// An error code with its text, as the broker embeds it in its answers.
struct Error {
  std::string Code;
  std::string Message;
  // As an error value its text is the message alone; the code is not part of it.
  Err AsErr() const { return Err(Message); }
};
constexpr auto Fields(util::Tag<Error>) {
  return std::tuple{util::Field{"code", &Error::Code}, util::Field{"message", &Error::Message}};
}

struct CheckVersionPackage {
  std::string APIVersion;
  std::string APPVersion;
  std::string Platform;
  std::string OS;
};

struct CheckVersionResult {
  bool Success = false;
  int64_t StatusCode = 0;
  bool IsWarning = false;
  std::string Message;
};

}  // namespace quillon::model
