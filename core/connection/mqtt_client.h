// The core's link to the broker's real-time streams: at most one MQTT 3.1.1 client per channel,
// over secure WebSocket with the session's stream token, and one subscription task per
// registration key, all of them advanced by one subscription worker thread, so that threads do
// not grow with the keys. Stream messages are decoded on the client's own threads and handed to
// the registry (mqtt_manager.h), whose delivery thread calls the callbacks.
//
// Streams, their topic names and their registration keys (channel, kind, arguments):
//   SubscribeBidOffer          proto/topic/bidofferv1/<symbol>                BidOfferV1
//   SubscribeCandlesTick       proto/topic/cdlv1/<symbol>/<interval>          CandlestickV1
//   SubscribeOrderDerivatives  proto/ua/_broker/<argument>/_front/orderdvv1   OrderDerivV1
//   SubscribeOrderEquity       proto/ua/_broker/<argument>/_front/ordereqv1   EquityOrderV1
//   SubscribePriceInfo         proto/topic/infov1/<symbol>                    InfoV1
// A Payload's Content holds std::shared_ptr<const M> of the stream's message M.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/connection/mqtt_manager.h"
#include "core/model/authentication.h"
#include "core/model/model.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace quillon::connection {

// What the connection set-up hands to the client factory.
struct MQTTOption {
  std::string URL;
  std::vector<model::KeyValue> Headers;  // of the WebSocket upgrade request
};

// The broker's rejection topic, subscribed once per client.
inline constexpr const char* kRejectionTopic = "$sys/u/_broker/_uref/error/subscribe";

// One entry of a rejection message.
struct RejectSubscriptions {
  std::string Topic;    // the refused topic filter
  std::string Message;  // the broker's reason, handed to the subscribers unchanged
};
constexpr auto Fields(util::Tag<RejectSubscriptions>) {
  return std::tuple{util::Field{"topicFilter", &RejectSubscriptions::Topic},
                    util::Field{"errorMessage", &RejectSubscriptions::Message}};
}

struct CallBackSubscribeError {
  int64_t MessageID = 0;  // read and not used
  std::vector<connection::RejectSubscriptions> RejectSubscriptions;
};
constexpr auto Fields(util::Tag<CallBackSubscribeError>) {
  return std::tuple{
      util::Field{"messageID", &CallBackSubscribeError::MessageID},
      util::Field{"rejectSubscriptions", &CallBackSubscribeError::RejectSubscriptions}};
}

// The topic names of the streams, one "%s" per argument, in order.
inline constexpr const char* kBidOfferTopic = "proto/topic/bidofferv1/%s";
inline constexpr const char* kCandlestickTopic = "proto/topic/cdlv1/%s/%s";
inline constexpr const char* kOrderDerivativesTopic = "proto/ua/_broker/%s/_front/orderdvv1";
inline constexpr const char* kOrderEquityTopic = "proto/ua/_broker/%s/_front/ordereqv1";
inline constexpr const char* kPriceInfoTopic = "proto/topic/infov1/%s";

// Refuses arguments that would put into topicFormat a topic the broker must not get. A wildcard
// ("+" or "#") would widen the subscription beyond the caller's own topic. A control character
// (U+0000..U+001F, U+007F..U+009F), a Unicode non-character, bytes that are not UTF-8 or a topic
// longer than 65,535 bytes are not allowed in an MQTT topic: a broker that gets one closes the
// connection, and with it every stream of the session. The error text shows an argument in
// quotes, with those characters, '"' and '\' escaped, and cut after 64 characters.
Err CheckTopicArguments(std::string_view topicFormat, const std::vector<std::string_view>& args);

// The topic identifier that a refused topic filter names, or nothing when the filter has too few
// fields: "bidofferv1,AOT" of proto/topic/bidofferv1/AOT, "cdlv1,AOT,1m" of
// proto/topic/cdlv1/AOT/1m, and "ordereqv1,X" of proto/ua/_broker/X/_front/ordereqv1 (the order
// topics name their kind last, so the general rule would give a key that nobody holds).
std::optional<std::string> RejectedTopicID(std::string_view topicFilter);

// Bounds of the waits for the broker that its design leaves open. Connect covers TCP, TLS, the
// WebSocket upgrade and the MQTT handshake (the client counts it in whole seconds, at least one);
// answer is the longest wait for a subscribe, unsubscribe or disconnect to be acknowledged.
inline constexpr std::chrono::milliseconds kDefaultMQTTConnectBound{10'000};
inline constexpr std::chrono::milliseconds kDefaultMQTTAnswerBound{10'000};
// Process-wide; meant for tests, which shorten them instead of waiting.
void SetMQTTBounds(std::chrono::milliseconds connect, std::chrono::milliseconds answer);

// The keep-alive of a stream connection: when nothing has crossed it for this long, the client
// pings the broker, and a connection whose broker stays silent ends in "Connection lost" within
// about two and a half of these (a hung broker or a dead path otherwise goes unnoticed for
// minutes, every subscriber hearing nothing). Whole seconds; read at each connect.
inline constexpr std::chrono::seconds kDefaultMQTTKeepAlive{10};
// Process-wide; meant for tests, which shorten it instead of waiting.
void SetMQTTKeepAlive(std::chrono::seconds interval);

// For tests: told, on the subscription worker's thread, when a key's subscription task has its
// broker's answer to the topic subscription ("subscribed", with the failure if any) and when it
// has unsubscribed ("unsubscribed"); and, on the delivery thread, when a lost connection has
// been handled ("connection lost", key = the channel identifier). An empty function removes it.
using SubscriptionObserver =
    std::function<void(const std::string& key, std::string_view step, const Err& err)>;
void SetSubscriptionObserver(SubscriptionObserver observer);

// Without state of its own: every value works on the same process-wide tables.
class MQTTConnection {
 public:
  void CleanRegisterCallback();
  // Closes the channel's client and drops the channel's keys; their callbacks hear nothing.
  void Disconnect(const std::string& channelID);
  bool IsConnect(const std::string& channelID);

  // res is read only when the channel has no connected client. Success means the callback is
  // registered and the channel connected; the topic is subscribed afterwards by the key's task.
  // An argument that CheckTopicArguments refuses is refused before anything is done.
  Result<std::optional<model::MQTTCallback>> SubscribeBidOffer(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeCandlesTick(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::string& interval,
      const std::optional<model::ResourceSubscribe>& res, model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeOrderDerivatives(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribeOrderEquity(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& argument, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback);
  Result<std::optional<model::MQTTCallback>> SubscribePriceInfo(
      const std::string& channelID, const std::string& brokerID, const std::string& topicType,
      const std::string& symbol, const std::optional<model::ResourceSubscribe>& res,
      model::CallbackRef callback);

  // Removes one callback; the channel is disconnected when it has no key left. Without a
  // connected client: {false, empty} and "UnSubscribe mqtt not connect".
  Result<model::UnSubscribeMQTTResponse> UnSubscribe(const std::string& channelID,
                                                     const std::string& key,
                                                     const model::CallbackRef& callback);

 private:
  MQTTManager manager;
};

}  // namespace quillon::connection
