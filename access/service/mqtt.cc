/*
 * Passes each stream call from the service layer to the repository record the service holds,
 * adding no check, lock or error text of its own. Whatever rules apply to topics, keys and
 * repeated subscriptions are therefore the repository's.
 */
#include "access/service/mqtt.h"

#include <utility>

namespace quillon::service {

// The repository is asked anew on each call; no connection state is remembered here.
bool MQTTService::IsConnectMQTT(const std::string& daemonType, const std::string& channelID) {
  return MQTTRepositoriy.IsConnectMQTT(daemonType, channelID);
}

// The callback reference arrives by value and is moved on, so this layer keeps no reference of its
// own once the call is made.
Result<std::optional<model::MQTTCallback>> MQTTService::SubscribeBidOffer(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, model::CallbackRef callback) {
  return MQTTRepositoriy.SubscribeBidOffer(daemonType, channelID, topicType, symbol,
                                           std::move(callback));
}

// The one subscription that takes an interval besides the symbol; the two are adjacent texts, so
// swapping them would still compile.
Result<std::optional<model::MQTTCallback>> MQTTService::SubscribeCandlesTick(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, const std::string& interval, model::CallbackRef callback) {
  return MQTTRepositoriy.SubscribeCandlesTick(daemonType, channelID, topicType, symbol, interval,
                                              std::move(callback));
}

// Takes a topic argument where the price streams take a symbol.
Result<std::optional<model::MQTTCallback>> MQTTService::SubscribeOrderDerivatives(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& topicArgument, model::CallbackRef callback) {
  return MQTTRepositoriy.SubscribeOrderDerivatives(daemonType, channelID, topicType,
                                                   topicArgument, std::move(callback));
}

Result<std::optional<model::MQTTCallback>> MQTTService::SubscribeOrderEquity(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& topicArgument, model::CallbackRef callback) {
  return MQTTRepositoriy.SubscribeOrderEquity(daemonType, channelID, topicType, topicArgument,
                                              std::move(callback));
}

Result<std::optional<model::MQTTCallback>> MQTTService::SubscribePriceInfo(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, model::CallbackRef callback) {
  return MQTTRepositoriy.SubscribePriceInfo(daemonType, channelID, topicType, symbol,
                                            std::move(callback));
}

// The callback is only borrowed here, unlike in the subscriptions, so the caller's reference
// remains its own after the call.
Result<model::UnSubscribeMQTTResponse> MQTTService::UnSubscribe(
    const std::string& daemonType, const std::string& channelID, const std::string& key,
    const model::CallbackRef& callback) {
  return MQTTRepositoriy.UnSubscribe(daemonType, channelID, key, callback);
}

}  // namespace quillon::service
