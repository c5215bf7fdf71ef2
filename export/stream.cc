// The stream exports: subscribing, unsubscribing and the connection query, and the payload
// callbacks that turn every stream event into its C callback record and JSON text.
#include <any>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "access/service/mqtt.h"
#include "core/model/stream.h"
#include "core/proto/stream_messages.h"
#include "core/util/json.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"

namespace quillon::cinterface {

// ---- Data records of the events, filled from the core's stream records ----

constexpr auto OutFields(Tag<bidofferV1>) {
  using C = bidofferV1;
  using K = model::BidOfferV1;
  return std::tuple{
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::bid_price1, &K::BidPrice1},   Bind{&C::bid_price2, &K::BidPrice2},
      Bind{&C::bid_price3, &K::BidPrice3},   Bind{&C::bid_price4, &K::BidPrice4},
      Bind{&C::bid_price5, &K::BidPrice5},   Bind{&C::ask_price1, &K::AskPrice1},
      Bind{&C::ask_price2, &K::AskPrice2},   Bind{&C::ask_price3, &K::AskPrice3},
      Bind{&C::ask_price4, &K::AskPrice4},   Bind{&C::ask_price5, &K::AskPrice5},
      Bind{&C::bid_volume1, &K::BidVolume1}, Bind{&C::bid_volume2, &K::BidVolume2},
      Bind{&C::bid_volume3, &K::BidVolume3}, Bind{&C::bid_volume4, &K::BidVolume4},
      Bind{&C::bid_volume5, &K::BidVolume5}, Bind{&C::ask_volume1, &K::AskVolume1},
      Bind{&C::ask_volume2, &K::AskVolume2}, Bind{&C::ask_volume3, &K::AskVolume3},
      Bind{&C::ask_volume4, &K::AskVolume4}, Bind{&C::ask_volume5, &K::AskVolume5}};
}

constexpr auto OutFields(Tag<candlestickV1>) {
  using C = candlestickV1;
  using K = model::CandlestickV1;
  return std::tuple{Bind{&C::symbol, &K::Symbol},
                    Bind{&C::interval, &K::Interval},
                    Bind{&C::last_sequence, &K::LastSequence},
                    Bind{&C::time, &K::Time},
                    Bind{&C::open, &K::Open},
                    Bind{&C::high, &K::High},
                    Bind{&C::low, &K::Low},
                    Bind{&C::close, &K::Close},
                    Bind{&C::volume, &K::Volume}};
}

constexpr auto OutFields(Tag<priceInfoV1>) {
  using C = priceInfoV1;
  using K = model::PriceInfoV1;
  return std::tuple{Bind{&C::symbol, &K::Symbol},
                    Bind{&C::high, &K::High},
                    Bind{&C::low, &K::Low},
                    Bind{&C::last, &K::Last},
                    Bind{&C::total_volume, &K::TotalVolume},
                    Bind{&C::projected_open_price, &K::ProjectedOpenPrice}};
}

constexpr auto OutFields(Tag<orderEquityV1>) {
  using C = orderEquityV1;
  using K = model::OrderEquityV1;
  return std::tuple{Bind{&C::version, &K::Version},
                    Bind{&C::order_no, &K::OrderNo},
                    Bind{&C::ext_order_no, &K::ExtOrderNo},
                    Bind{&C::account_no, &K::AccountNo},
                    Bind{&C::entry_time, &K::EntryTime},
                    Bind{&C::trade_date, &K::TradeDate},
                    Bind{&C::symbol, &K::Symbol},
                    Bind{&C::is_nvdr, &K::IsNvdr},
                    Bind{&C::price, &K::Price},
                    Bind{&C::price_type, &K::PriceType},
                    Bind{&C::side, &K::Side},
                    Bind{&C::volume, &K::Volume},
                    Bind{&C::matched_volume, &K::MatchedVolume},
                    Bind{&C::balance_volume, &K::BalanceVolume},
                    Bind{&C::cancelled_volume, &K::CancelledVolume},
                    Bind{&C::status, &K::Status},
                    Bind{&C::can_cancel, &K::CanCancel},
                    Bind{&C::can_change, &K::CanChange},
                    Bind{&C::can_change_price_vol, &K::CanChangePriceVol}};
}

constexpr auto OutFields(Tag<orderDerivativesV1>) {
  using C = orderDerivativesV1;
  using K = model::OrderDerivativesV1;
  return std::tuple{Bind{&C::version, &K::Version},
                    Bind{&C::order_no, &K::OrderNo},
                    Bind{&C::ext_order_no, &K::ExtOrderNo},
                    Bind{&C::account_no, &K::AccountNo},
                    Bind{&C::enter_id, &K::EnterId},
                    Bind{&C::entry_time, &K::EntryTime},
                    Bind{&C::series_id, &K::SeriesId},
                    Bind{&C::side, &K::Side},
                    Bind{&C::position, &K::Position},
                    Bind{&C::price, &K::Price},
                    Bind{&C::price_type, &K::PriceType},
                    Bind{&C::volume, &K::Volume},
                    Bind{&C::balance_volume, &K::BalanceVolume},
                    Bind{&C::matched_volume, &K::MatchedVolume},
                    Bind{&C::cancelled_volume, &K::CancelledVolume},
                    Bind{&C::valid, &K::Valid},
                    Bind{&C::until, &K::Until},
                    Bind{&C::status, &K::Status},
                    Bind{&C::can_cancel, &K::CanCancel},
                    Bind{&C::can_change, &K::CanChange},
                    Bind{&C::can_change_price_vol, &K::CanChangePriceVol},
                    Bind{&C::is_trade_report, &K::IsTradeReport}};
}

// One subscription as its payload callback holds it: the receiver's function and subscribe key,
// and whether the subscription has ended. `mu` is held while the receiver's function runs, so
// that ending waits for a call in progress; recursive, since a function may end its own
// subscription from inside.
struct streamSubscriber {
  void* function = nullptr;
  char* subscribeKey = nullptr;
  std::recursive_mutex mu;
  bool ended = false;
};

namespace {

namespace pb = proto::pb;

// What differs between the five streams on the C side: the decoded message, the data and
// callback records, and the guard that calls the receiver.
template <class Message, class Data, class Record, void (*Guard)(void*, Record)>
struct stream {
  using MessageType = Message;
  using DataType = Data;
  using RecordType = Record;
  static void Call(void* function, Record record) { Guard(function, record); }
};
using bidOfferStream = stream<pb::BidOfferV1, bidofferV1, callbackSubscribeBidOfferV1,
                              &callVoidFunctionWithBidOfferV1>;
using candlestickStream = stream<pb::CandlestickV1, candlestickV1, callbackSubscribeCandlestickV1,
                                 &callVoidFunctionWithCandlestickV1>;
using orderDerivativesStream =
    stream<pb::OrderDerivV1, orderDerivativesV1, callbackSubscribeOrderDerivativesV1,
           &callVoidFunctionWithOrderDerivativesV1>;
using orderEquityStream = stream<pb::EquityOrderV1, orderEquityV1, callbackSubscribeOrderEquityV1,
                                 &callVoidFunctionWithOrderEquityV1>;
using priceInfoStream = stream<pb::InfoV1, priceInfoV1, callbackSubscribePriceInfoV1,
                               &callVoidFunctionWithPriceInfoV1>;

// One event to one subscriber. Runs on the registry's delivery thread under the callback lock;
// nothing may leave it. Every string of the record but the subscribe key is the receiver's.
template <class S>
void deliver(streamSubscriber& subscriber, const model::Payload& payload) noexcept {
  try {
    std::lock_guard running(subscriber.mu);
    // Ended: its receiver may have released the subscribe key already. No function: the
    // event's strings would only leak.
    if (subscriber.ended || subscriber.function == nullptr) return;
    typename S::DataType data{};
    std::string text;
    if (!payload.IsSuccess) {
      text = model::StreamResponseText(false, "null", payload.Message);
    } else {
      using M = typename S::MessageType;
      const auto* content = std::any_cast<std::shared_ptr<const M>>(&payload.Content);
      if (content == nullptr || *content == nullptr) return;  // another stream's message
      auto [record, recordErr] = model::ToRecord(**content);
      if (recordErr) return;  // a timestamp out of range: the update is dropped
      // The record's text goes into one buffer that serves every event of the thread.
      thread_local std::string dataText;
      dataText.clear();
      Err writeErr = util::json_detail::Write(dataText, record);
      text = writeErr ? std::string("Error") : model::StreamResponseText(true, dataText, "");
      data = ToC<typename S::DataType>(record);
    }
    typename S::RecordType out{};
    out.is_success = payload.IsSuccess;
    out.subscribe_key = subscriber.subscribeKey;
    out.topic_id = CString(payload.TopicID);
    out.data = &data;
    out.message = CString(payload.Message);
    out.res_full_text = CString(text);
    S::Call(subscriber.function, out);
  } catch (...) {
    // Only the C++ runtime's own failures (memory) can get here; the event is lost.
  }
}

// Handle -> its subscription, for unregistering and ending it when it is unsubscribed. A handle
// is a number drawn once for the life of the process, never an address: once the registry has
// dropped a callback (a lost connection), a later subscription may get the same address, and an
// old handle would then end that one. Entries of subscriptions that are gone (a failed
// subscription, a lost connection) are swept at the next subscription. Never destroyed: the
// delivery thread outlives main.
struct subscription {
  std::weak_ptr<const model::PayloadCallback> callback;
  std::weak_ptr<streamSubscriber> subscriber;
};
struct subscriberTable {
  std::mutex mu;
  uintptr_t lastHandle = 0;
  std::unordered_map<uintptr_t, subscription> byHandle;
};
subscriberTable& subscribers() {
  static auto* table = new subscriberTable;
  return *table;
}

}  // namespace

// The payload callbacks, one per stream.
void bidOfferPayloadCallback(streamSubscriber& subscriber, const model::Payload& payload) {
  deliver<bidOfferStream>(subscriber, payload);
}
void candlestickPayloadCallback(streamSubscriber& subscriber, const model::Payload& payload) {
  deliver<candlestickStream>(subscriber, payload);
}
void orderDerivativesPayloadCallback(streamSubscriber& subscriber,
                                     const model::Payload& payload) {
  deliver<orderDerivativesStream>(subscriber, payload);
}
void orderEquityPayloadCallback(streamSubscriber& subscriber, const model::Payload& payload) {
  deliver<orderEquityStream>(subscriber, payload);
}
void priceInfoPayloadCallback(streamSubscriber& subscriber, const model::Payload& payload) {
  deliver<priceInfoStream>(subscriber, payload);
}

namespace {

using PayloadFunction = void (*)(streamSubscriber&, const model::Payload&);

// A new subscription's handle and the payload callback that the registry holds for it. The two
// pointers are captured and never read.
struct issued {
  uintptr_t handle = 0;
  model::CallbackRef callback;
};
template <PayloadFunction Deliver>
issued Issue(void* function, char* subscribeKey) {
  auto subscriber = std::make_shared<streamSubscriber>();
  subscriber->function = function;
  subscriber->subscribeKey = subscribeKey;
  auto callback = std::make_shared<const model::PayloadCallback>(
      [subscriber](const model::Payload& payload) { Deliver(*subscriber, payload); });
  auto& table = subscribers();
  std::lock_guard lock(table.mu);
  std::erase_if(table.byHandle,
                [](const auto& entry) { return entry.second.subscriber.expired(); });
  const uintptr_t handle = ++table.lastHandle;
  table.byHandle[handle] = subscription{callback, subscriber};
  return {handle, std::move(callback)};
}

// The callback the registry holds for the handle, or none when the registry has dropped it or the
// handle names no subscription.
model::CallbackRef CallbackOf(const void* handle) {
  auto& table = subscribers();
  std::lock_guard lock(table.mu);
  auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.byHandle.end() ? nullptr : it->second.callback.lock();
}

// After its unsubscription: the subscriber is called no more, and a call in progress on another
// thread has ended when this returns. From inside its own call the lock is already this thread's.
void End(const void* handle) {
  std::shared_ptr<streamSubscriber> subscriber;
  {
    auto& table = subscribers();
    std::lock_guard lock(table.mu);
    auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.byHandle.end()) return;
    subscriber = it->second.subscriber.lock();
    table.byHandle.erase(it);
  }
  if (!subscriber) return;
  std::lock_guard running(subscriber->mu);
  subscriber->ended = true;
}

using MQTTController = Controller<service::MQTTService>;

exportMQTTCtrl* NewCtrl(exportMQTTCtrl fields) noexcept {
  auto* ctrl = static_cast<exportMQTTCtrl*>(Block(sizeof(exportMQTTCtrl)));
  *ctrl = fields;
  return ctrl;
}

// One subscribe export; `subscribe` makes the one service call with the payload callback.
template <PayloadFunction Deliver, class Subscribe>
mqttSubscribeResult SubscribeExport(void* function, char* subscribeKey,
                                    Subscribe&& subscribe) noexcept {
  return Barrier<mqttSubscribeResult>([&]() -> mqttSubscribeResult {
    MQTTController controller;
    auto [handle, callback] = Issue<Deliver>(function, subscribeKey);
    auto [registered, err] = subscribe(controller.Service, std::move(callback));
    if (err) return {NewCtrl({CString(""), nullptr}), error{CString(*err)}};
    if (!registered || !registered->CallbackFunc) {
      throw InternalFault("a subscription gave neither a handle nor an error");
    }
    return {NewCtrl({CString(registered->CallbackKey), reinterpret_cast<void*>(handle)}),
            error{}};
  });
}

// The wrapper's copy of the export's control record takes over its key string.
subscribeResult ToSubscribeResult(mqttSubscribeResult r) noexcept {
  exportMQTTCtrl* copy = NewCtrl(r.ctrl ? *r.ctrl : exportMQTTCtrl{});
  std::free(r.ctrl);
  return subscribeResult{r.error.message == nullptr, copy, r.error};
}

// One write, so that other output of the process does not split it.
void WriteCallbackFailure(std::string_view text) {
  std::string out(text);
  out += "\nerror exception";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

template <class Record>
void CallGuarded(void* callback, Record record) noexcept {
  if (callback == nullptr) return;  // exported: a C caller may hand none
  try {
    reinterpret_cast<void (*)(Record*)>(callback)(&record);
  } catch (const std::exception& e) {
    try {
      WriteCallbackFailure(e.what());
    } catch (...) {
    }
  } catch (...) {
    // Not a standard exception: it has no text, but it must not unwind into the core either.
    try {
      WriteCallbackFailure("unknown exception");
    } catch (...) {
    }
  }
}

}  // namespace
}  // namespace quillon::cinterface

using namespace quillon;
using namespace quillon::cinterface;

extern "C" {

mqttSubscribeResult MQTTSubscribeBidOffer(const char* daemon_type, const char* channel_id,
                                          const char* topic_type, const char* symbol,
                                          void* callback, char* subscribe_key) {
  return SubscribeExport<&bidOfferPayloadCallback>(
      callback, subscribe_key, [&](service::MQTTService& s, model::CallbackRef cb) {
        return s.SubscribeBidOffer(Text(daemon_type), Text(channel_id), Text(topic_type),
                                   Text(symbol), std::move(cb));
      });
}

mqttSubscribeResult MQTTSubscribeCandlesTick(const char* daemon_type, const char* channel_id,
                                             const char* topic_type, const char* symbol,
                                             const char* interval, void* callback,
                                             char* subscribe_key) {
  return SubscribeExport<&candlestickPayloadCallback>(
      callback, subscribe_key, [&](service::MQTTService& s, model::CallbackRef cb) {
        return s.SubscribeCandlesTick(Text(daemon_type), Text(channel_id), Text(topic_type),
                                      Text(symbol), Text(interval), std::move(cb));
      });
}

mqttSubscribeResult MQTTSubscribeOrderDerivatives(const char* daemon_type,
                                                  const char* channel_id, const char* topic_type,
                                                  const char* topic_argument, void* callback,
                                                  char* subscribe_key) {
  return SubscribeExport<&orderDerivativesPayloadCallback>(
      callback, subscribe_key, [&](service::MQTTService& s, model::CallbackRef cb) {
        return s.SubscribeOrderDerivatives(Text(daemon_type), Text(channel_id),
                                           Text(topic_type), Text(topic_argument),
                                           std::move(cb));
      });
}

mqttSubscribeResult MQTTSubscribeOrderEquity(const char* daemon_type, const char* channel_id,
                                             const char* topic_type, const char* topic_argument,
                                             void* callback, char* subscribe_key) {
  return SubscribeExport<&orderEquityPayloadCallback>(
      callback, subscribe_key, [&](service::MQTTService& s, model::CallbackRef cb) {
        return s.SubscribeOrderEquity(Text(daemon_type), Text(channel_id), Text(topic_type),
                                      Text(topic_argument), std::move(cb));
      });
}

mqttSubscribeResult MQTTSubscribePriceInfo(const char* daemon_type, const char* channel_id,
                                           const char* topic_type, const char* symbol,
                                           void* callback, char* subscribe_key) {
  return SubscribeExport<&priceInfoPayloadCallback>(
      callback, subscribe_key, [&](service::MQTTService& s, model::CallbackRef cb) {
        return s.SubscribePriceInfo(Text(daemon_type), Text(channel_id), Text(topic_type),
                                    Text(symbol), std::move(cb));
      });
}

subscribeResult iSubscribeBidOfferV1(const char* daemon_type, const char* channel_id,
                                     const char* topic_type, const char* symbol, void* callback,
                                     char* subscribe_key) {
  return ToSubscribeResult(MQTTSubscribeBidOffer(daemon_type, channel_id, topic_type, symbol,
                                                 callback, subscribe_key));
}

subscribeResult iSubscribeCandlestickV1(const char* daemon_type, const char* channel_id,
                                        const char* topic_type, const char* symbol,
                                        const char* interval, void* callback,
                                        char* subscribe_key) {
  return ToSubscribeResult(MQTTSubscribeCandlesTick(daemon_type, channel_id, topic_type, symbol,
                                                    interval, callback, subscribe_key));
}

subscribeResult iSubscribeOrderDerivativesV1(const char* daemon_type, const char* channel_id,
                                             const char* topic_type, const char* topic_argument,
                                             void* callback, char* subscribe_key) {
  return ToSubscribeResult(MQTTSubscribeOrderDerivatives(daemon_type, channel_id, topic_type,
                                                         topic_argument, callback,
                                                         subscribe_key));
}

subscribeResult iSubscribeOrderEquityV1(const char* daemon_type, const char* channel_id,
                                        const char* topic_type, const char* topic_argument,
                                        void* callback, char* subscribe_key) {
  return ToSubscribeResult(MQTTSubscribeOrderEquity(daemon_type, channel_id, topic_type,
                                                    topic_argument, callback, subscribe_key));
}

subscribeResult iSubscribePriceInfoV1(const char* daemon_type, const char* channel_id,
                                      const char* topic_type, const char* symbol, void* callback,
                                      char* subscribe_key) {
  return ToSubscribeResult(MQTTSubscribePriceInfo(daemon_type, channel_id, topic_type, symbol,
                                                  callback, subscribe_key));
}

unSubscribeMQTTResult UnSubscribeMQTT(const char* daemon_type, const char* channel_id,
                                      exportMQTTCtrl ctrl) {
  return Barrier<unSubscribeMQTTResult>([&]() -> unSubscribeMQTTResult {
    MQTTController controller;
    auto [response, err] =
        controller.Service.UnSubscribe(Text(daemon_type), Text(channel_id),
                                       Text(ctrl.CallbackKey), CallbackOf(ctrl.CallbackFunc));
    if (err) return {unSubscribeMQTTResponse{false, nullptr}, error{CString(*err)}};
    End(ctrl.CallbackFunc);
    return {unSubscribeMQTTResponse{response.IsLastTopicSymbol, CString(response.TopicID)},
            error{}};
  });
}

unSubscribeMQTTResult iUnSubscribe(const char* daemon_type, const char* channel_id,
                                   exportMQTTCtrl* ctrl) {
  return UnSubscribeMQTT(daemon_type, channel_id, ctrl ? *ctrl : exportMQTTCtrl{});
}

isConnectMQTTResult IsConnectMQTT(const char* daemon_type, const char* channel_id) {
  return Barrier<isConnectMQTTResult>([&] {
    MQTTController controller;
    bool connected = controller.Service.IsConnectMQTT(Text(daemon_type), Text(channel_id));
    return isConnectMQTTResult{getIsConnectMQTTResponse{connected}, error{}};
  });
}

bool iIsConnect(const char* daemon_type, const char* channel_id) {
  isConnectMQTTResult r = IsConnectMQTT(daemon_type, channel_id);
  std::free(r.error.message);
  return r.response.is_connect;
}

void callVoidFunctionWithBidOfferV1(void* callback, callbackSubscribeBidOfferV1 record) {
  CallGuarded(callback, record);
}
void callVoidFunctionWithCandlestickV1(void* callback, callbackSubscribeCandlestickV1 record) {
  CallGuarded(callback, record);
}
void callVoidFunctionWithOrderDerivativesV1(void* callback,
                                            callbackSubscribeOrderDerivativesV1 record) {
  CallGuarded(callback, record);
}
void callVoidFunctionWithOrderEquityV1(void* callback, callbackSubscribeOrderEquityV1 record) {
  CallGuarded(callback, record);
}
void callVoidFunctionWithPriceInfoV1(void* callback, callbackSubscribePriceInfoV1 record) {
  CallGuarded(callback, record);
}

}  // extern "C"
