#include "access/repository/mqtt.h"

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/repository/rest.h"
#include "core/connection/http_client.h"
#include "core/util/converts.h"
#include "core/util/env.h"
#include "core/util/json.h"

namespace quillon::repository {
namespace {

constexpr PathFormat<> kStreamTokenPath{"%s/api/dispatcher/v1/%s/token"};

// Access token -> the dispatcher's body that refused it. Entries are never removed: a refresh or
// a new login brings a new access token, and the old entry simply stops being asked for. Never
// destroyed, as threads that outlive main may still subscribe.
struct refusedTokens {
  std::mutex mu;
  std::unordered_map<std::string, std::string> mapMQTTTokenNotWork;
};
refusedTokens& refused() {
  static auto* table = new refusedTokens;
  return *table;
}

void rememberRefusal(const std::string& accessToken, const std::string& body) {
  auto& t = refused();
  std::lock_guard lock(t.mu);
  t.mapMQTTTokenNotWork[accessToken] = body;
}

bool IsRefusal(int status, const std::string& body) {
  return status == 401 || body.find("Session unavailable") != std::string::npos;
}

MQTTConnection& StreamConnection(const std::string& daemonType,
                                 std::shared_ptr<QulCoreDaemon>& keeper) {
  keeper = createDaemonInstance(daemonType);
  return keeper->GetConnections().GetMQTTConnection();
}

struct subscribeHookSlot {
  std::mutex mu;
  SubscribeStepHook hook;
};
subscribeHookSlot& subscribeHook() {
  static auto* slot = new subscribeHookSlot;  // never destroyed: threads outlive main
  return *slot;
}
void SubscribeStep(const std::string& channelID, std::string_view step) {
  SubscribeStepHook hook;
  {
    std::lock_guard lock(subscribeHook().mu);
    hook = subscribeHook().hook;
  }
  if (hook) hook(channelID, step);
}

using Subscription = Result<std::optional<model::MQTTCallback>>;

// The steps the five subscriptions share; `subscribe` is the MQTT connection's operation with the
// stream's own arguments bound, called once more when the connection went meanwhile (so it
// copies what it hands on). The topic is checked before the stream-token request, so that
// nothing at all is sent for a topic that the connection would refuse.
template <class Subscribe>
Subscription subscribeWith(MQTTRepositoriy& repository, const std::string& daemonType,
                           const std::string& channelID, std::string_view topicFormat,
                           const std::vector<std::string_view>& topicArguments,
                           Subscribe&& subscribe) {
  if (Err err = connection::CheckTopicArguments(topicFormat, topicArguments)) {
    return {std::nullopt, std::move(err)};
  }
  std::shared_ptr<QulCoreDaemon> keeper;
  MQTTConnection& mqtt = StreamConnection(daemonType, keeper);

  auto [context, contextErr] = keeper->GetContext(channelID);
  if (contextErr) return {std::nullopt, std::move(contextErr)};
  if (!context) return {std::nullopt, Fail("Internal Error")};  // a keeper fault
  if (context->AccessToken.empty()) return {std::nullopt, Fail(kNoSession)};

  // Without a stream token first, as long as the channel is connected. Another thread's last
  // unsubscribe may close the connection between that look and the subscription, which then
  // fails (with a valid callback and topic, a subscription without a token fails for nothing
  // else): once more with a token, which connects anew whatever happens meanwhile. The state
  // found after the failure says nothing: a third thread may have connected anew by then.
  for (bool connected = mqtt.IsConnect(channelID);; connected = false) {
    std::optional<model::ResourceSubscribe> resource;
    if (connected) {
      SubscribeStep(channelID, "looked");
    } else {
      auto [res, err] = repository.getResourceSubscribe(daemonType, channelID,
                                                        context->AccessToken, context->BrokerID);
      if (err) return {std::nullopt, std::move(err)};
      resource = std::move(res);
    }
    Subscription result = subscribe(mqtt, context->BrokerID, resource);
    if (!result.second || !connected) return result;
    SubscribeStep(channelID, "failed");
  }
}

using Resource = const std::optional<model::ResourceSubscribe>&;

}  // namespace

void SetSubscribeStepHook(SubscribeStepHook hook) {
  std::lock_guard lock(subscribeHook().mu);
  subscribeHook().hook = std::move(hook);
}

std::string RefusedStreamTokenText(const std::string& accessToken) {
  auto& t = refused();
  std::lock_guard lock(t.mu);
  auto it = t.mapMQTTTokenNotWork.find(accessToken);
  return it == t.mapMQTTTokenNotWork.end() ? std::string() : it->second;
}

Result<std::optional<model::ResourceSubscribe>> MQTTRepositoriy::getResourceSubscribe(
    const std::string& daemonType, const std::string& channelID, const std::string& accessToken,
    const std::string& brokerID) {
  if (std::string text = RefusedStreamTokenText(accessToken); !text.empty()) {
    return {std::nullopt, std::move(text)};
  }
  HTTPConnection& http = createDaemonInstance(daemonType)->GetConnections().GetHTTPConnection();
  if (Err err = util::SetConfigurationByEnv(Config, util::IsSandbox(brokerID))) {
    return {std::nullopt, std::move(err)};
  }

  // Unlike the REST requests: no session lookup, the Authorization field alone, never queued
  // and never held back by the rate limit.
  connection::HTTPOption option;
  option.URL = rest_detail::FillPath(kStreamTokenPath.text, Config.QuillonURL,
                                     {util::EscapePathSegment(brokerID)});
  option.RequestType = "GET";
  option.Headers = {{"Authorization", "Bearer " + accessToken}};
  auto [response, err] = http.SendRequest(std::nullopt, option);
  if (err) return {std::nullopt, std::move(err)};
  if (!response) return {std::nullopt, Fail("Internal Error")};

  if (response->StatusCode != 200) {
    if (IsRefusal(response->StatusCode, response->Body)) {
      rememberRefusal(accessToken, response->Body);
    }
    return {std::nullopt, std::move(response->Body)};
  }
  model::ResourceSubscribe resource;
  if (Err readErr = util::ConvertJSONByteToStruct(response->Body, resource)) {
    return {std::nullopt, std::move(readErr)};
  }
  return {std::move(resource), std::nullopt};
}

bool MQTTRepositoriy::IsConnectMQTT(const std::string& daemonType, const std::string& channelID) {
  std::shared_ptr<QulCoreDaemon> keeper;
  MQTTConnection& mqtt = StreamConnection(daemonType, keeper);
  auto [context, err] = keeper->GetContext(channelID);
  if (err || !context || context->AccessToken.empty()) {
    mqtt.Disconnect(channelID);
    return false;
  }
  return mqtt.IsConnect(channelID);
}

Result<std::optional<model::MQTTCallback>> MQTTRepositoriy::SubscribeBidOffer(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, model::CallbackRef callback) {
  return subscribeWith(*this, daemonType, channelID, connection::kBidOfferTopic, {symbol},
                       [&](MQTTConnection& mqtt, const std::string& brokerID, Resource res) {
                         return mqtt.SubscribeBidOffer(channelID, brokerID, topicType, symbol,
                                                       res, callback);
                       });
}

Result<std::optional<model::MQTTCallback>> MQTTRepositoriy::SubscribeCandlesTick(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, const std::string& interval, model::CallbackRef callback) {
  return subscribeWith(*this, daemonType, channelID, connection::kCandlestickTopic,
                       {symbol, interval},
                       [&](MQTTConnection& mqtt, const std::string& brokerID, Resource res) {
                         return mqtt.SubscribeCandlesTick(channelID, brokerID, topicType, symbol,
                                                          interval, res, callback);
                       });
}

Result<std::optional<model::MQTTCallback>> MQTTRepositoriy::SubscribeOrderDerivatives(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& topicArgument, model::CallbackRef callback) {
  return subscribeWith(*this, daemonType, channelID, connection::kOrderDerivativesTopic,
                       {topicArgument},
                       [&](MQTTConnection& mqtt, const std::string& brokerID, Resource res) {
                         return mqtt.SubscribeOrderDerivatives(channelID, brokerID, topicType,
                                                               topicArgument, res, callback);
                       });
}

Result<std::optional<model::MQTTCallback>> MQTTRepositoriy::SubscribeOrderEquity(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& topicArgument, model::CallbackRef callback) {
  return subscribeWith(*this, daemonType, channelID, connection::kOrderEquityTopic,
                       {topicArgument},
                       [&](MQTTConnection& mqtt, const std::string& brokerID, Resource res) {
                         return mqtt.SubscribeOrderEquity(channelID, brokerID, topicType,
                                                          topicArgument, res, callback);
                       });
}

Result<std::optional<model::MQTTCallback>> MQTTRepositoriy::SubscribePriceInfo(
    const std::string& daemonType, const std::string& channelID, const std::string& topicType,
    const std::string& symbol, model::CallbackRef callback) {
  return subscribeWith(*this, daemonType, channelID, connection::kPriceInfoTopic, {symbol},
                       [&](MQTTConnection& mqtt, const std::string& brokerID, Resource res) {
                         return mqtt.SubscribePriceInfo(channelID, brokerID, topicType, symbol,
                                                        res, callback);
                       });
}

Result<model::UnSubscribeMQTTResponse> MQTTRepositoriy::UnSubscribe(
    const std::string& daemonType, const std::string& channelID, const std::string& key,
    const model::CallbackRef& callback) {
  std::shared_ptr<QulCoreDaemon> keeper;
  return StreamConnection(daemonType, keeper).UnSubscribe(channelID, key, callback);
}

}  // namespace quillon::repository
