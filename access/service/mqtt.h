// The stream operations as the C interface reaches them: each forwards to the stream repository
// unchanged and returns its results unchanged. Unlike the REST services these take the daemon
// type and the channel identifier as two texts, not a context.
#pragma once

#include <optional>
#include <string>

#include "access/repository/mqtt.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// Adds no state beside the repository record, so whether one object may serve several threads at
// once depends on that record alone.
class MQTTService {
 public:
  // Shares its name with its type, so inside this class the type has to be written with its
  // repository:: prefix.
  repository::MQTTRepositoriy MQTTRepositoriy;

  // Gives a bare yes or no; a caller cannot learn a reason from it.
  bool IsConnectMQTT(const std::string& daemonType, const std::string& channelID);
  // In this and the other subscriptions the optional can be empty, so look at the error before
  // using the MQTTCallback.
  Result<std::optional<model::MQTTCallback>> SubscribeBidOffer(const std::string& daemonType,
                                                               const std::string& channelID,
                                                               const std::string& topicType,
                                                               const std::string& symbol,
                                                               model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeCandlesTick(
      const std::string& daemonType, const std::string& channelID, const std::string& topicType,
      const std::string& symbol, const std::string& interval, model::CallbackRef callback);
  // Has the same parameter types as SubscribeOrderEquity, so the compiler will not notice if one
  // is called for the other.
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
  // The response is not optional here, so a response object comes back even beside an error; the
  // error has to be tested, not the presence of a value. The key and the callback are both handed
  // to the repository.
  Result<model::UnSubscribeMQTTResponse> UnSubscribe(const std::string& daemonType,
                                                     const std::string& channelID,
                                                     const std::string& key,
                                                     const model::CallbackRef& callback);
};

}  // namespace quillon::service
