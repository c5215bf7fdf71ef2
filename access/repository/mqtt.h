// The broker access layer's side of the real-time streams: finds the caller's session, fetches a
// stream token from the broker's dispatcher when the session's channel has no connected client,
// and hands the subscription to the core's MQTT connection. Stream events never pass through
// here; they go from the MQTT client to the registry's delivery thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/configuration.h"
#include "core/model/authentication.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::repository {

// Every operation blocks its caller until done and may run on any thread, several at once. A
// zero-initialised value is ready for use; one value is not to be used by two calls at once,
// since each stream-token request writes Config.
class MQTTRepositoriy {
 public:
  config::Configuration Config;  // filled anew by each stream-token request

  // Closes the channel's stream connection, with all its subscriptions, and answers false when
  // the session is gone or holds no access token.
  bool IsConnectMQTT(const std::string& daemonType, const std::string& channelID);

  // A symbol, interval or topic argument that connection::CheckTopicArguments refuses is refused
  // before anything is sent.
  Result<std::optional<model::MQTTCallback>> SubscribeBidOffer(const std::string& daemonType,
                                                               const std::string& channelID,
                                                               const std::string& topicType,
                                                               const std::string& symbol,
                                                               model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeCandlesTick(
      const std::string& daemonType, const std::string& channelID, const std::string& topicType,
      const std::string& symbol, const std::string& interval, model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeOrderDerivatives(
      const std::string& daemonType, const std::string& channelID, const std::string& topicType,
      const std::string& topicArgument, model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeOrderEquity(
      const std::string& daemonType, const std::string& channelID, const std::string& topicType,
      const std::string& topicArgument, model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribePriceInfo(const std::string& daemonType,
                                                                const std::string& channelID,
                                                                const std::string& topicType,
                                                                const std::string& symbol,
                                                                model::CallbackRef callback);

  // Works whatever state the session is in: the session is not looked up.
  Result<model::UnSubscribeMQTTResponse> UnSubscribe(const std::string& daemonType,
                                                     const std::string& channelID,
                                                     const std::string& key,
                                                     const model::CallbackRef& callback);

  // The dispatcher's stream hosts and token for an access token. A token that the dispatcher
  // refused (401, or a body holding "Session unavailable") is not offered again: the remembered
  // body is the error at once. channelID is not used.
  Result<std::optional<model::ResourceSubscribe>> getResourceSubscribe(
      const std::string& daemonType, const std::string& channelID,
      const std::string& accessToken, const std::string& brokerID);
};

// The refusal text remembered for an access token, empty when none counts.
std::string RefusedStreamTokenText(const std::string& accessToken);

// For tests, so that another thread's close and reconnect can be put where they otherwise fall
// by chance: called on the subscribing thread, outside every lock, at two steps of a subscription
// made without a stream token because the channel looked connected: "looked", between that look
// and the subscription, and "failed", after that subscription failed and before the one with a
// stream token. Process-wide; an empty function removes it.
using SubscribeStepHook = std::function<void(const std::string& channelID, std::string_view step)>;
void SetSubscribeStepHook(SubscribeStepHook hook);

}  // namespace quillon::repository
