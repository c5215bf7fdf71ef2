// The stream exports, called through the C header as a C caller calls them, against the sandbox's
// gateway and broker. The C callbacks release every string that an event hands them and every
// result string, so AddressSanitizer's leak check holds the exports to their ownership rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/connection/mqtt_client.h"
#include "export/QuillonInterfacePY.h"
#include "testing/stream_sandbox.h"

namespace quillon::cinterface {
namespace {

namespace qt = quillon::testing;
using qt::kStreamWait;

// Null turns into a visible marker, so a test can tell a null pointer from an empty string;
// building a std::string from null would be undefined.
std::string Str(const char* s) { return s ? std::string(s) : std::string("<NULL>"); }

// Each data record as text, its members joined by "|"; its strings are released on the way.
class Fields {
 public:
  // Takes every member that is not a char*; those pick the non-template overload below, which C++
  // prefers on an equal match. Values print with the stream's default format, so true becomes 1
  // and one billionth becomes 1e-09.
  template <class T>
  Fields& operator<<(T value) {
    out_ << (first_ ? "" : "|") << value;
    first_ = false;
    return *this;
  }
  // Consumes the string: its text is copied first and the block freed after. Stream each char*
  // member once only, since a second pass would read and free released memory. A null prints as
  // "<NULL>", and freeing it does nothing.
  Fields& operator<<(char* text) {
    *this << Str(text);
    std::free(text);
    return *this;
  }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
  bool first_ = true;
};

// The overloads of Take fix the member order that the data strings in StreamCases are written in,
// so a member moved here must move there too. They release the strings inside the record but leave
// the record itself to the library.
std::string Take(bidofferV1* d) {
  Fields f;
  f << d->symbol << d->bid_price1 << d->bid_price2 << d->bid_price3 << d->bid_price4
    << d->bid_price5 << d->ask_price1 << d->ask_price2 << d->ask_price3 << d->ask_price4
    << d->ask_price5 << d->bid_volume1 << d->bid_volume2 << d->bid_volume3 << d->bid_volume4
    << d->bid_volume5 << d->ask_volume1 << d->ask_volume2 << d->ask_volume3 << d->ask_volume4
    << d->ask_volume5;
  return f.str();
}
std::string Take(candlestickV1* d) {
  Fields f;
  f << d->symbol << d->interval << d->last_sequence << d->time << d->open << d->high << d->low
    << d->close << d->volume;
  return f.str();
}
std::string Take(priceInfoV1* d) {
  Fields f;
  f << d->symbol << d->high << d->low << d->last << d->total_volume << d->projected_open_price;
  return f.str();
}
// The three flags at the end print as 1 or 0. With can_cancel and can_change_price_vol set and
// can_change absent, the text ends in "1|0|1".
std::string Take(orderEquityV1* d) {
  Fields f;
  f << d->version << d->order_no << d->ext_order_no << d->account_no << d->entry_time
    << d->trade_date << d->symbol << d->is_nvdr << d->price << d->price_type << d->side
    << d->volume << d->matched_volume << d->balance_volume << d->cancelled_volume << d->status
    << d->can_cancel << d->can_change << d->can_change_price_vol;
  return f.str();
}
// A string member that the publisher left out prints as nothing between two bars, as in
// "D1||acc-2", which shows that it arrived as an empty string and not as null.
std::string Take(orderDerivativesV1* d) {
  Fields f;
  f << d->version << d->order_no << d->ext_order_no << d->account_no << d->enter_id
    << d->entry_time << d->series_id << d->side << d->position << d->price << d->price_type
    << d->volume << d->balance_volume << d->matched_volume << d->cancelled_volume << d->valid
    << d->until << d->status << d->can_cancel << d->can_change << d->can_change_price_vol
    << d->is_trade_report;
  return f.str();
}

// One event as a C callback received it.
struct Event {
  bool isSuccess = false;
  // Kept as the bare pointer and not as text, because the tests compare its address to learn whose
  // subscription was called.
  const char* subscribeKey = nullptr;
  std::string topicID, message, text, data;
};

// Everything the C callbacks heard, in order. Process-wide: the callbacks are plain C functions.
struct Journal {
  // Guards events: callbacks append from the library's side while the test reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;

  void Add(Event e) {
    {
      std::lock_guard lock(mu);
      events.push_back(std::move(e));
    }
    // Notified after the lock is released, so the woken test does not run straight into a mutex
    // that is still held.
    cv.notify_all();
  }
  // Returns a copy of all events so far, so the caller can look at them without the lock. On a
  // timeout it returns what there is, possibly fewer than n, so callers check the size. It returns
  // as soon as n are there: an unwanted extra event shows only if it came before that moment.
  std::vector<Event> WaitFor(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, kStreamWait, [&] { return events.size() >= n; });
    return events;
  }
  // Restarts the count that WaitFor compares with. Call it only after the expected events have
  // been collected, or a late one is counted in the next step.
  void Clear() {
    std::lock_guard lock(mu);
    events.clear();
  }
};
Journal& journal() {
  // The object is never destroyed, so a callback that comes while the process is exiting still
  // finds a working mutex and vector. The pointer stays reachable, so the leak check does not
  // report it.
  static auto* j = new Journal;
  return *j;
}

// Takes what the receiver owns out of a callback record and releases it.
template <class R>
Event TakeEvent(R* r) {
  // Every string is copied into the event before it is freed, and Take does the same for those in
  // the data record. The subscribe key is not freed, as it belongs to the subscriber, and neither
  // are r and r->data.
  Event e;
  e.isSuccess = r->is_success;
  e.subscribeKey = r->subscribe_key;
  e.topicID = Str(r->topic_id);
  e.message = Str(r->message);
  e.text = Str(r->res_full_text);
  // A missing record gets its own marker, distinct from the record full of nulls and zeros that
  // failed events carry.
  e.data = r->data ? Take(r->data) : "<no data>";
  std::free(r->topic_id);
  std::free(r->message);
  std::free(r->res_full_text);
  return e;
}

// One plain function per callback record type. It captures nothing, so its address can pass
// through a C interface; what it hears goes to the process-wide journal.
template <class R>
void OnEvent(R* r) {
  journal().Add(TakeEvent(r));
}
// The exports take the callback as a void*, so the compiler cannot check that R fits the stream.
// Each entry of StreamCases must name the record type of its own export.
template <class R>
void* Callback() {
  return reinterpret_cast<void*>(&OnEvent<R>);
}

// The caller's subscribe key: the library hands the pointer back and never reads it.
struct SubscribeKey {
  // All keys hold the same text, so only their addresses tell two subscriptions apart. A key must
  // stay in place for as long as its subscription can still be called.
  char text[16] = "key";
  char* get() { return text; }
};

using SubscribeFunction = std::function<subscribeResult(const char* channel, void* callback,
                                                        char* key)>;

// The pieces of one stream's round trip.
struct StreamCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  SubscribeFunction subscribe;  // with the stream's own C callback unless one is given
  void* callback;
  const char* topic;         // MQTT topic the publisher uses
  const char* topicID;       // of every event
  // Can be shorter than topicID: the candlestick events say "cdlv1,AOT,1m", while the last
  // unsubscription reports "cdlv1,AOT".
  const char* lastTopicID;   // what the last unsubscription reports
  std::string message;       // the publisher's case
  // Published ahead of message on the same topic. If it did get through, it would be the first
  // event and its text would not match.
  std::string dropped;       // a case that must not reach the callback, or ""
  std::string text;          // res_full_text
  // Can differ from the numbers in text, since some members of the C record are narrower than the
  // values in the JSON.
  std::string data;          // the data record, as Take writes it
};

const std::vector<StreamCase>& StreamCases() {
  // Other tests pick entries by position, 0 for the bid and offer stream and 2 for price info, so
  // add new streams at the end. The vector is built on first use and never changes, so references
  // and c_str pointers into it stay valid.
  static const std::vector<StreamCase> cases = {
      {"BidOffer",
       [](const char* ch, void* cb, char* key) {
         // A price is units plus nanos divided by a billion, with both parts carrying the sign: -3
         // and -250000000 give -3.25. The bid volume 4294967303 is 2^32 + 7; the JSON text keeps
         // it whole, while the C record holds the low 32 bits, which is 7.
         return iSubscribeBidOfferV1("STAND_ALONE", ch, "bidofferv1", "PTT", cb, key);
       },
       Callback<callbackSubscribeBidOfferV1>(), "proto/topic/bidofferv1/PTT", "bidofferv1,PTT",
       "bidofferv1,PTT",
       R"({"message":"BidOfferV1","fields":{"symbol":"PTT","bid_price1":{"units":12,)"
       R"("nanos":500000000},"ask_price1":{"units":-3,"nanos":-250000000},)"
       R"("bid_volume1":4294967303,"ask_volume5":5}})",
       "",
       R"({"is_success":true,"data":{"symbol":"PTT","bid_price1":12.5,"bid_price2":0,)"
       R"("bid_price3":0,"bid_price4":0,"bid_price5":0,"ask_price1":-3.25,"ask_price2":0,)"
       R"("ask_price3":0,"ask_price4":0,"ask_price5":0,"bid_volume1":4294967303,)"
       R"("bid_volume2":0,"bid_volume3":0,"bid_volume4":0,"bid_volume5":0,"ask_volume1":0,)"
       R"("ask_volume2":0,"ask_volume3":0,"ask_volume4":0,"ask_volume5":5},"message":""})",
       "PTT|12.5|0|0|0|0|-3.25|0|0|0|0|7|0|0|0|0|0|0|0|0|5"},
      {"Candlestick",
       [](const char* ch, void* cb, char* key) {
         // The time is cut to whole seconds: 999999999 nanos do not round 1700000000 up. The
         // dropped case is a candlestick without a time, which must produce no event at all.
         return iSubscribeCandlestickV1("STAND_ALONE", ch, "cdlv1", "AOT", "1m", cb, key);
       },
       Callback<callbackSubscribeCandlestickV1>(), "proto/topic/cdlv1/AOT/1m", "cdlv1,AOT,1m",
       "cdlv1,AOT",
       R"({"message":"CandlestickV1","fields":{"symbol":"AOT","interval":"1m",)"
       R"("last_sequence":3,"time":{"seconds":1700000000,"nanos":999999999},)"
       R"("open":{"units":10},"high":{"units":11},"low":{"units":9},)"
       R"("close":{"units":10,"nanos":500000000},"volume":12}})",
       R"({"message":"CandlestickV1","fields":{"symbol":"NO-TIME","volume":1}})",
       R"({"is_success":true,"data":{"symbol":"AOT","interval":"1m","last_sequence":3,)"
       R"("time":1700000000,"open":10,"high":11,"low":9,"close":10.5,"volume":12},)"
       R"("message":""})",
       "AOT|1m|3|1700000000|10|11|9|10.5|12"},
      {"PriceInfo",
       [](const char* ch, void* cb, char* key) {
         return iSubscribePriceInfoV1("STAND_ALONE", ch, "infov1", "AOT", cb, key);
       },
       Callback<callbackSubscribePriceInfoV1>(), "proto/topic/infov1/AOT", "infov1,AOT",
       "infov1,AOT",
       R"({"message":"InfoV1","fields":{"symbol":"A&B","high":{"units":5},"low":{"units":4},)"
       R"("last":{"units":4,"nanos":750000000},"total_volume":1000,)"
       R"("projected_open_price":{"nanos":1}}})",
       "",
       R"({"is_success":true,"data":{"symbol":"A\u0026B","high":5,"low":4,"last":4.75,)"
       R"("total_volume":1000,"projected_open_price":1e-9},"message":""})",
       "A&B|5|4|4.75|1000|1e-09"},
      {"OrderEquity",
       [](const char* ch, void* cb, char* key) {
         // Time and date become text without padding, the date with the day first: 9, 5, 3 gives
         // "9:5:3" and 2021, 3, 5 gives "5/3/2021". The numeric price_type 9 becomes the string
         // "9", and the absent cancelled_volume reads as 0.
         return iSubscribeOrderEquityV1("STAND_ALONE", ch, "ordereqv1", "acc-1", cb, key);
       },
       Callback<callbackSubscribeOrderEquityV1>(), "proto/ua/_broker/acc-1/_front/ordereqv1",
       "ordereqv1,acc-1", "ordereqv1,acc-1",
       R"({"message":"EquityOrderV1","fields":{"version":2,"order_no":"E1",)"
       R"("ext_order_no":"X1","account_no":"acc-1",)"
       R"("entry_time":{"hours":9,"minutes":5,"seconds":3},)"
       R"("trade_date":{"year":2021,"month":3,"day":5},"symbol":"AOT","is_nvdr":true,)"
       R"("price":{"units":12,"nanos":500000000},"price_type":9,"side":"BUY","volume":100,)"
       R"("matched_volume":40,"balance_volume":60,"status":"O&M","can_cancel":true,)"
       R"("can_change_price_vol":true}})",
       "",
       R"({"is_success":true,"data":{"version":2,"order_no":"E1","ext_order_no":"X1",)"
       R"("account_no":"acc-1","entry_time":"9:5:3","trade_date":"5/3/2021","symbol":"AOT",)"
       R"("is_nvdr":true,"price":12.5,"price_type":"9","side":"BUY","volume":100,)"
       R"("matched_volume":40,"balance_volume":60,"cancelled_volume":0,"status":"O\u0026M",)"
       R"("can_cancel":true,"can_change":false,"can_change_price_vol":true},"message":""})",
       "2|E1|X1|acc-1|9:5:3|5/3/2021|AOT|1|12.5|9|BUY|100|40|60|0|O&M|1|0|1"},
      {"OrderDerivatives",
       [](const char* ch, void* cb, char* key) {
         // The entry time 2147483648 is 2^31: the JSON text shows it in full, while the record's
         // signed 32-bit member wraps to -2147483648. The dropped case carries a far larger
         // seconds value, 253402300800, and must produce no event.
         return iSubscribeOrderDerivativesV1("STAND_ALONE", ch, "orderdvv1", "acc-2", cb, key);
       },
       Callback<callbackSubscribeOrderDerivativesV1>(),
       "proto/ua/_broker/acc-2/_front/orderdvv1", "orderdvv1,acc-2", "orderdvv1,acc-2",
       R"({"message":"OrderDerivV1","fields":{"version":1,"order_no":"D1",)"
       R"("account_no":"acc-2","enter_id":"u1","entry_time":{"seconds":2147483648},)"
       R"("series_id":"S50H24","side":"LONG","position":"OPEN","price":{"units":900},)"
       R"("price_type":"LIMIT","volume":3,"balance_volume":1,"matched_volume":2,)"
       R"("valid":"GTC","status":"M","can_change":true,"is_trade_report":true}})",
       R"({"message":"OrderDerivV1","fields":{"order_no":"LATE",)"
       R"("entry_time":{"seconds":253402300800}}})",
       R"({"is_success":true,"data":{"version":1,"order_no":"D1","ext_order_no":"",)"
       R"("account_no":"acc-2","enter_id":"u1","entry_time":2147483648,)"
       R"("series_id":"S50H24","side":"LONG","position":"OPEN","price":900,)"
       R"("price_type":"LIMIT","volume":3,"balance_volume":1,"matched_volume":2,)"
       R"("cancelled_volume":0,"valid":"GTC","until":"","status":"M","can_cancel":false,)"
       R"("can_change":true,"can_change_price_vol":false,"is_trade_report":true},)"
       R"("message":""})",
       "1|D1||acc-2|u1|-2147483648|S50H24|LONG|OPEN|900|LIMIT|3|1|2|0|GTC||M|0|1|0|1"},
  };
  return cases;
}

// Frees what a subscription hands its caller: the key text, the control record and the error
// message. CallbackFunc is a handle and not a block of the caller's, so it is left alone. Clearing
// r makes a second call on the same variable harmless, but not one on a copy, which would free the
// same blocks again.
void Release(subscribeResult& r) {
  if (r.ctrl) std::free(r.ctrl->CallbackKey);
  std::free(r.ctrl);
  std::free(r.err.message);
  r = subscribeResult{};
}
// Unlike the overload above, this leaves the pointers in r, so release each result once and assign
// a new one before the next call.
void Release(unSubscribeMQTTResult& r) {
  std::free(r.response.topic_id);
  std::free(r.error.message);
}

class StreamExportsTest : public qt::StreamSandboxTest {
 protected:
  void SetUp() override {
    qt::StreamSandboxTest::SetUp();
    // The journal outlives each test, so events that an earlier one left there would spoil the
    // counts in this one.
    journal().Clear();
  }
  void TearDown() override {
    // Many tests end with subscriptions still active. Their control records are freed here even
    // so, before the base class takes the sandbox down.
    for (auto& r : subscriptions_) Release(r);
    qt::StreamSandboxTest::TearDown();
  }

  // A successful subscription, released at the end of the test.
  exportMQTTCtrl* Subscribed(subscribeResult r) {
    // Stored before the checks, so the result is released even when one of them fails. The vector
    // then owns its pointers, and the caller must not release them as well.
    subscriptions_.push_back(r);
    EXPECT_TRUE(r.success) << Str(r.err.message);
    EXPECT_EQ(r.err.message, nullptr);
    EXPECT_NE(r.ctrl, nullptr);
    // The expectations above do not stop the helper, so this return keeps it from reading a null
    // record. Callers assert on the result before they use it.
    if (r.ctrl == nullptr || !r.success) return nullptr;
    EXPECT_NE(r.ctrl->CallbackFunc, nullptr);
    // Hands the full key to the base class, which follows a subscription until the broker has it.
    // Publishing before that point could lose the message.
    qt::StreamSandboxTest::Subscribed(Str(r.ctrl->CallbackKey));
    return r.ctrl;
  }
  // Passes ctrl on as it is, null included, which some tests rely on. The caller must release the
  // result, error or not.
  unSubscribeMQTTResult Unsubscribe(const std::string& channel, exportMQTTCtrl* ctrl) {
    return iUnSubscribe("STAND_ALONE", channel.c_str(), ctrl);
  }
  void Publish(const std::string& topic, const std::string& publisherCase) {
    // The case is JSON text; Messages turns it into the bytes that go out on the topic. A failed
    // assertion below leaves only this helper, and the test itself goes on to time out on its
    // missing event.
    auto bytes = Messages({publisherCase});
    ASSERT_EQ(bytes.size(), 1u);
    sandbox().Publish(topic, bytes[0]);
  }

  // Copies of the results whose blocks TearDown frees. A result that a test releases by itself
  // must not be put here.
  std::vector<subscribeResult> subscriptions_;
};

// The parameter is an index into StreamCases and not the case itself.
class StreamDeliveryTest : public StreamExportsTest,
                           public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamDeliveryTest, TheCallbackReceivesTheExactTextAndRecord) {
  const StreamCase& c = StreamCases()[GetParam()];
  const std::string channel = Login();
  SubscribeKey key;
  exportMQTTCtrl* ctrl = Subscribed(c.subscribe(channel.c_str(), c.callback, key.get()));
  ASSERT_NE(ctrl, nullptr);
  // The key is the channel followed by the topic ID, as in channel + ",bidofferv1,PTT"; the events
  // carry it without the channel.
  EXPECT_EQ(Str(ctrl->CallbackKey), channel + "," + c.topicID);
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));

  // The unwanted message has to go first: by the time the good one has been heard, the unwanted
  // one has had its turn, so no fixed waiting time is needed to show that it was dropped.
  if (!c.dropped.empty()) Publish(c.topic, c.dropped);
  Publish(c.topic, c.message);
  auto events = journal().WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_TRUE(e.isSuccess);
  // Compares addresses: the very pointer given at subscription must come back.
  EXPECT_EQ(e.subscribeKey, key.get());
  EXPECT_EQ(e.topicID, c.topicID);
  EXPECT_EQ(e.message, "");
  EXPECT_EQ(e.text, c.text);
  EXPECT_EQ(e.data, c.data);

  unSubscribeMQTTResult r = Unsubscribe(channel, ctrl);
  EXPECT_EQ(r.error.message, nullptr) << r.error.message;
  // This was the session's only subscription, so ending it ends the topic, and the stream
  // connection is closed with it, as the query at the end shows.
  EXPECT_TRUE(r.response.is_last_topic_symbol);
  EXPECT_EQ(Str(r.response.topic_id), c.lastTopicID);
  Release(r);
  EXPECT_FALSE(iIsConnect("STAND_ALONE", channel.c_str()));
}

INSTANTIATE_TEST_SUITE_P(EveryStream, StreamDeliveryTest,
                         ::testing::Range<size_t>(0, StreamCases().size()),
                         [](const auto& info) { return std::string(StreamCases()[info.param].name); });

TEST_F(StreamExportsTest, TwoCallbacksOnOneSymbolEachReceiveEveryEvent) {
  const std::string channel = Login();
  SubscribeKey first, second;
  // The expected text and topic of this entry are for the symbol "PTT", which both subscriptions
  // share.
  const auto& bidOffer = StreamCases()[0];
  exportMQTTCtrl* a = Subscribed(bidOffer.subscribe(channel.c_str(), bidOffer.callback, first.get()));
  exportMQTTCtrl* b =
      Subscribed(bidOffer.subscribe(channel.c_str(), bidOffer.callback, second.get()));
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->CallbackKey, b->CallbackKey);
  // The key names the topic and the handle names the registration. With equal keys, the handle is
  // all that lets the first be ended without the second.
  EXPECT_NE(a->CallbackFunc, b->CallbackFunc);

  Publish(bidOffer.topic, bidOffer.message);
  auto events = journal().WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].subscribeKey, first.get());  // in the order of subscription
  EXPECT_EQ(events[1].subscribeKey, second.get());
  for (const auto& e : events) EXPECT_EQ(e.text, bidOffer.text);

  unSubscribeMQTTResult r = Unsubscribe(channel, a);
  EXPECT_EQ(r.error.message, nullptr);
  // The second callback still uses the topic, so the broker subscription has to stay. The topic ID
  // is then an empty string, not null.
  EXPECT_FALSE(r.response.is_last_topic_symbol);
  EXPECT_EQ(Str(r.response.topic_id), "");
  Release(r);
  // A record that names no registration any more, and none at all: no error, nothing removed.
  for (exportMQTTCtrl* gone : {a, static_cast<exportMQTTCtrl*>(nullptr)}) {
    // The record of the first subscription was used already but not yet freed, so its key and its
    // old handle can still be read. It has the same key as the live second subscription, which
    // must survive the call.
    r = Unsubscribe(channel, gone);
    EXPECT_EQ(r.error.message, nullptr);
    EXPECT_FALSE(r.response.is_last_topic_symbol);
    EXPECT_EQ(Str(r.response.topic_id), "");
    Release(r);
  }
  Publish(bidOffer.topic, bidOffer.message);
  // Two events came before, so one more makes three. The first callback was called ahead of the
  // second until now; if it were still registered, its key would be at index 2.
  events = journal().WaitFor(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].subscribeKey, second.get());

  r = Unsubscribe(channel, b);
  EXPECT_EQ(r.error.message, nullptr);
  EXPECT_TRUE(r.response.is_last_topic_symbol);
  EXPECT_EQ(Str(r.response.topic_id), "bidofferv1,PTT");
  Release(r);
}

TEST_F(StreamExportsTest, ABrokerRejectionIsAFailedEvent) {
  const std::string channel = Login();
  SubscribeKey key;
  const auto& info = StreamCases()[2];
  ASSERT_NE(Subscribed(info.subscribe(channel.c_str(), info.callback, key.get())), nullptr);
  // The rejection comes as a message on a topic of its own and names the refused topic by its
  // filter. It has to be matched back to the subscription whose key is "infov1,AOT".
  sandbox().Publish(connection::kRejectionTopic,
                    R"({"messageID":1,"rejectSubscriptions":[{"topicFilter":)"
                    R"("proto/topic/infov1/AOT","errorMessage":"not <entitled> & \"x\""}]})");
  auto events = journal().WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  const Event& e = events[0];
  EXPECT_FALSE(e.isSuccess);
  EXPECT_EQ(e.subscribeKey, key.get());
  EXPECT_EQ(e.topicID, "infov1,AOT");
  EXPECT_EQ(e.message, R"(not <entitled> & "x")");
  EXPECT_EQ(e.text, R"({"is_success":false,"data":null,)"
                    R"("message":"not \u003centitled\u003e \u0026 \"x\""})");
  // The text says "data":null, yet the C record still points at a data record, with a null symbol
  // and five zeros. A callback can read the members without a null check on data.
  EXPECT_EQ(e.data, "<NULL>|0|0|0|0|0");
  // The registration stays.
  Publish(info.topic, info.message);
  // A second event, after the failed one, shows that a rejection of this kind does not unregister
  // the callback. A refusal in the SUBACK does, as the next test shows.
  ASSERT_EQ(journal().WaitFor(2).size(), 2u);
}

// The broker refuses one topic in its SUBACK. Its subscriber hears that once, and the key is
// forgotten: subscribing it again asks the broker again, and hears the refusal again. The
// session's other stream goes on.
TEST_F(StreamExportsTest, ARefusedSubscriptionIsAFailedEventEachTimeItIsSubscribed) {
  const std::string channel = Login();
  const auto& info = StreamCases()[2];
  SubscribeKey healthyKey;
  // This subscription holds the session's connection open, so the refusals below are seen on a
  // connection that is in use.
  ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1", "AOT",
                                             info.callback, healthyKey.get())),
            nullptr);
  const std::string refusedKey = channel + ",infov1," + qt::kRefusedSymbol;
  // One key per round, so an event can be tied to the subscription of its own round and not to a
  // leftover of the first.
  SubscribeKey keys[2];
  for (int round = 1; round <= 2; ++round) {
    char* key = keys[round - 1].get();
    subscribeResult r = iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1",
                                              qt::kRefusedSymbol, info.callback, key);
    // Kept for TearDown by hand: Subscribed is meant for subscriptions that the broker accepts.
    subscriptions_.push_back(r);
    ASSERT_TRUE(r.success) << Str(r.err.message);  // the broker answers later
    auto events = journal().WaitFor(1);
    ASSERT_EQ(events.size(), 1u) << "round " << round << ": the refusal was not heard";
    EXPECT_FALSE(events[0].isSuccess);
    EXPECT_EQ(events[0].subscribeKey, key);
    EXPECT_EQ(events[0].topicID, std::string("infov1,") + qt::kRefusedSymbol);
    EXPECT_EQ(events[0].message, "mqtt subscribe: subscription refused by the broker");
    EXPECT_EQ(events[0].text, R"({"is_success":false,"data":null,)"
                              R"("message":"mqtt subscribe: subscription refused by the broker"})");
    // Emptied so that the next WaitFor(1) counts the healthy stream's event and not the refusal
    // again.
    journal().Clear();

    Publish(info.topic, info.message);
    events = journal().WaitFor(1);
    // One event, for the healthy key, shows that the refused subscription did not disturb the
    // shared connection.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isSuccess);
    EXPECT_EQ(events[0].subscribeKey, healthyKey.get());
    journal().Clear();
  }
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));
}

TEST_F(StreamExportsTest, ALostConnectionIsAFailedEventAndTheNextSubscriptionReconnects) {
  const std::string channel = Login();
  // Read up front, because the requests for stream tokens are looked up by the access token they
  // were made with.
  const std::string access = AccessToken(channel);
  SubscribeKey key;
  exportMQTTCtrl* ctrl = Subscribed(iSubscribeBidOfferV1(
      "STAND_ALONE", channel.c_str(), "bidofferv1", "ABC",
      Callback<callbackSubscribeBidOfferV1>(), key.get()));
  ASSERT_NE(ctrl, nullptr);

  ::testing::internal::CaptureStdout();
  EXPECT_GE(sandbox().CutStreams(), 1);
  // The outcome is kept and asserted only after the capture has ended. An assertion in between
  // would leave the test with stdout still captured, and a later capture would then fail.
  bool handled = LostHandled(channel);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(handled);
  auto events = journal().WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].isSuccess);
  EXPECT_EQ(events[0].subscribeKey, key.get());
  EXPECT_EQ(events[0].topicID, "bidofferv1,ABC");
  EXPECT_EQ(events[0].message, "Connection lost");
  EXPECT_EQ(events[0].text, R"({"is_success":false,"data":null,"message":"Connection lost"})");
  // A null symbol, then twenty zeros for the ten prices and ten volumes.
  EXPECT_EQ(events[0].data, "<NULL>|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0");
  EXPECT_FALSE(iIsConnect("STAND_ALONE", channel.c_str()));

  unSubscribeMQTTResult r = Unsubscribe(channel, ctrl);
  // Without a connection the call fails and the topic ID is null. A call that succeeds but removes
  // nothing gives an empty string instead, as other tests here show.
  EXPECT_EQ(Str(r.error.message), "UnSubscribe mqtt not connect");
  EXPECT_FALSE(r.response.is_last_topic_symbol);
  EXPECT_EQ(r.response.topic_id, nullptr);
  Release(r);

  SubscribeKey again;
  ASSERT_NE(Subscribed(iSubscribeBidOfferV1("STAND_ALONE", channel.c_str(), "bidofferv1", "ABC",
                                            Callback<callbackSubscribeBidOfferV1>(), again.get())),
            nullptr);
  // The access token did not change, yet a second request was made: a reconnection fetches a new
  // stream token and does not use the old one again.
  EXPECT_EQ(TokenRequests(access).size(), 2u);
  auto upgrades = UpgradeTokens();
  ASSERT_EQ(upgrades.size(), 2u);
  // Written as a plain truth check, so a failure does not print the two tokens.
  EXPECT_TRUE(upgrades[0] != upgrades[1]);
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));
}

// A lost connection frees every registration of the session at once, and the allocator readily
// hands those blocks to the next subscriptions. An old control record, unsubscribed as the README
// advises once a later subscription has connected again, must still name only its own
// subscription: never end or unregister a newer one.
TEST_F(StreamExportsTest, AnOldHandleNeverEndsANewerSubscription) {
  constexpr int kCycles = 8;
  constexpr int kSubscriptions = 16;
  const std::string channel = Login();
  const auto& info = StreamCases()[2];
  // Even places keep their symbol in every round (the same key again), odd ones take a new one.
  auto symbol = [](int round, int i) {
    // For example, place 4 in round 3 is "R4" as in every round, while place 5 is "R5x3". The even
    // places test an old handle against a new registration under the same key, the odd ones
    // against a key that is gone.
    return "R" + std::to_string(i) + (i % 2 == 0 ? "" : "x" + std::to_string(round));
  };
  // Sized once for all nine rounds, 144 keys, and never grown, because the library holds pointers
  // into it. Round 2, place 3 uses index 2 * 16 + 3 = 35.
  std::vector<SubscribeKey> keys((kCycles + 1) * kSubscriptions);
  // How often each key has been subscribed so far. An even place is at its fourth time in round 3,
  // and the wait must be for that one, or the record of an earlier round would satisfy it at once.
  std::map<std::string, size_t> subscribedTimes;
  // Handles are only compared here, never followed.
  std::set<void*> handlesSeen;
  int reused = 0;
  // One round of subscriptions, each active at the broker when this returns.
  auto subscribeRound = [&](int round) {
    std::vector<std::pair<exportMQTTCtrl*, char*>> out;
    for (int i = 0; i < kSubscriptions; ++i) {
      char* key = keys[round * kSubscriptions + i].get();
      subscribeResult r = iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1",
                                                symbol(round, i).c_str(), info.callback, key);
      // The control records stay allocated until TearDown, so those of earlier rounds can still be
      // unsubscribed.
      subscriptions_.push_back(r);
      EXPECT_TRUE(r.success) << Str(r.err.message);
      // A short list makes the caller's size check fail, which stops the test.
      if (!r.success) return out;
      // insert reports false for a handle that was seen before, which means that one value has
      // named two subscriptions.
      if (!handlesSeen.insert(r.ctrl->CallbackFunc).second) ++reused;
      qt::StreamSandboxTest::Subscribed(r.ctrl->CallbackKey,
                                        ++subscribedTimes[r.ctrl->CallbackKey]);
      out.push_back({r.ctrl, key});
    }
    return out;
  };

  // Encoded once and sent to every topic: the events are told apart by subscribe key, not by
  // content.
  const std::string message = Messages({info.message}).at(0);
  auto current = subscribeRound(0);
  ASSERT_EQ(current.size(), size_t{kSubscriptions});
  for (int round = 1; round <= kCycles; ++round) {
    ::testing::internal::CaptureStdout();
    EXPECT_GE(sandbox().CutStreams(), 1);
    // Waits for the loss of this round by its number, since those of earlier rounds are on record
    // too.
    bool handled = steps_->Wait(channel, "connection lost", round).first;
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled) << "round " << round;
    // Every registration hears the loss once, so all sixteen failures must be in before the
    // journal is cleared. A late one would count towards the events published below.
    ASSERT_EQ(journal().WaitFor(kSubscriptions).size(), size_t{kSubscriptions});
    journal().Clear();

    // The new subscriptions must exist before the old records are unsubscribed. Only then can an
    // old handle hit a newer registration by mistake, and only then is there a connection, without
    // which the call would just report an error.
    auto next = subscribeRound(round);
    ASSERT_EQ(next.size(), size_t{kSubscriptions});
    for (auto& [ctrl, key] : current) {
      unSubscribeMQTTResult r = Unsubscribe(channel, ctrl);
      EXPECT_EQ(r.error.message, nullptr) << r.error.message;
      EXPECT_FALSE(r.response.is_last_topic_symbol)
          << "round " << round << ": an old handle removed " << ctrl->CallbackKey;
      Release(r);
    }

    for (int i = 0; i < kSubscriptions; ++i) {
      // One message per topic of this round, so each current subscription should be heard exactly
      // once.
      sandbox().Publish("proto/topic/infov1/" + symbol(round, i), message);
    }
    auto events = journal().WaitFor(kSubscriptions);
    std::set<const char*> heard;
    for (const auto& e : events) {
      // Failures are left out: a subscription that hears only that it has ended does not count as
      // alive.
      if (e.isSuccess) heard.insert(e.subscribeKey);
    }
    for (auto& [ctrl, key] : next) {
      EXPECT_TRUE(heard.count(key)) << "round " << round << ": " << ctrl->CallbackKey
                                    << " was ended by an old handle (" << reused
                                    << " handles given out again so far)";
    }
    journal().Clear();
    current = std::move(next);
  }
  EXPECT_EQ(reused, 0) << "handles named more than one subscription";
}

TEST_F(StreamExportsTest, ARefusedStreamTokenFailsAtOnceUntilTheAccessTokenChanges) {
  const std::string channel = Login();
  const std::string refusedAccess = AccessToken(channel);
  const std::string body = R"({"code":"SBX-401004","message":"Session unavailable"})";
  // From here on, the token request is answered with status 401 and this body, which must reach
  // the caller unchanged as the error message.
  ScriptToken(401, body);
  SubscribeKey key;
  // The second attempt gets the same error while the request count stays at one: the refusal is
  // remembered for the access token and not asked for again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    subscribeResult r = iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1", "AOT",
                                              Callback<callbackSubscribePriceInfoV1>(), key.get());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(Str(r.err.message), body);
    // Even a failed subscription returns a control record, with an empty key and a null handle,
    // and the caller has to free it.
    ASSERT_NE(r.ctrl, nullptr);
    EXPECT_EQ(Str(r.ctrl->CallbackKey), "");
    EXPECT_EQ(r.ctrl->CallbackFunc, nullptr);
    Release(r);
    EXPECT_EQ(TokenRequests(refusedAccess).size(), 1u);
  }
  UnscriptToken();
  // Changes the session's access token. Lifting the scripted answer would not be enough on its
  // own, since the refusal is tied to the old token.
  RefreshToken(channel);
  ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1", "AOT",
                                             Callback<callbackSubscribePriceInfoV1>(), key.get())),
            nullptr);
  // Looked up under the new token, so the request that was refused earlier is not counted.
  EXPECT_EQ(TokenRequests(AccessToken(channel)).size(), 1u);
  EXPECT_TRUE(journal().events.empty());
}

// A symbol for each kind of text that MQTT does not carry in a topic, and its refusal.
struct BadSymbol {
  std::string name, symbol, error;
};
const std::vector<BadSymbol>& BadSymbols() {
  static const std::vector<BadSymbol> symbols = {
      {"C0 control character", "P\x01T",
       R"(mqtt subscribe: the topic argument "P\u0001T" holds a control character (U+0001))"},
      {"DEL", "PT\x7f",
       R"(mqtt subscribe: the topic argument "PT\u007F" holds a control character (U+007F))"},
      {"C1 control character", "P\u0090T",
       R"(mqtt subscribe: the topic argument "P\u0090T" holds a control character (U+0090))"},
      {"Unicode non-character", "P\uFFFE",
       R"(mqtt subscribe: the topic argument "P\uFFFE" holds a Unicode non-character (U+FFFE))"},
      {"invalid UTF-8", "P\xc3(",
       R"(mqtt subscribe: the topic argument "P\xC3(" is not valid UTF-8 (byte \xC3))"},
      {"a topic over 65535 bytes", std::string(65517, 'A'),
       "mqtt subscribe: the topic \"proto/topic/infov1/" + std::string(45, 'A') +
           "...\" is 65536 bytes long, over the 65535 bytes that MQTT allows"},
  };
  return symbols;
}

TEST_F(StreamExportsTest, RefusalsBeforeAnythingIsSubscribed) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  struct Case {
    const char* name;
    std::function<subscribeResult(char* key)> subscribe;
    std::string error;
  };
  std::vector<Case> cases = {
      {"wildcard in a topic argument",
       [&](char* key) {
         // A wildcard would subscribe to topics beyond the one that was named, so it is refused
         // and not passed to the broker.
         return iSubscribeOrderEquityV1("STAND_ALONE", channel.c_str(), "ordereqv1", "acc/#",
                                        Callback<callbackSubscribeOrderEquityV1>(), key);
       },
       R"(mqtt subscribe: the topic argument "acc/#" holds a wildcard ("+" or "#"))"},
      {"wildcard in an interval",
       [&](char* key) {
         return iSubscribeCandlestickV1("STAND_ALONE", channel.c_str(), "cdlv1", "AOT", "+",
                                        Callback<callbackSubscribeCandlestickV1>(), key);
       },
       R"(mqtt subscribe: the topic argument "+" holds a wildcard ("+" or "#"))"},
  };
  for (const auto& [name, symbol, error] : BadSymbols()) {
    // The lambda runs after this loop, with references to symbol, and name is stored as a pointer.
    // Both stay valid because the loop binds to elements of a static vector; binding to copies
    // would leave them dangling.
    cases.push_back({name.c_str(),
                     [&](char* key) {
                       return iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1",
                                                    symbol.c_str(),
                                                    Callback<callbackSubscribePriceInfoV1>(), key);
                     },
                     error});
  }
  cases.insert(cases.end(), {
      {"control character in an interval",
       [&](char* key) {
         // The interval becomes part of the topic just as the symbol does, so it is checked by the
         // same rule.
         return iSubscribeCandlestickV1("STAND_ALONE", channel.c_str(), "cdlv1", "AOT", "1\x7f",
                                        Callback<callbackSubscribeCandlestickV1>(), key);
       },
       R"(mqtt subscribe: the topic argument "1\u007F" holds a control character (U+007F))"},
      {"no session",
       [&](char* key) {
         // One more letter makes a channel that never logged in.
         return iSubscribeBidOfferV1("STAND_ALONE", (channel + "x").c_str(), "bidofferv1", "AOT",
                                     Callback<callbackSubscribeBidOfferV1>(), key);
       },
       "Context was not found"},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubscribeKey key;
    subscribeResult r = c.subscribe(key.get());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(Str(r.err.message), c.error);
    ASSERT_NE(r.ctrl, nullptr);
    EXPECT_EQ(Str(r.ctrl->CallbackKey), "");
    EXPECT_EQ(r.ctrl->CallbackFunc, nullptr);
    Release(r);
  }
  // No stream token was asked for, so each refusal came before any attempt to connect.
  EXPECT_TRUE(TokenRequests(access).empty());
  EXPECT_FALSE(iIsConnect("STAND_ALONE", channel.c_str()));
}

// Topics beyond ASCII, up to MQTT's longest, are subscribed and delivered like any other.
TEST_F(StreamExportsTest, EveryTopicArgumentThatMQTTCarriesIsSubscribed) {
  const std::string channel = Login();
  // 65535 - 19 = 65516 letters, which makes the whole topic exactly as long as the limit. One more
  // gives the refused case in BadSymbols.
  const std::string longest(65535 - std::string_view("proto/topic/infov1/").size(), 'L');
  // Some of these sit right beside refused ones: U+00A0 follows the C1 control characters, and
  // U+FFFD comes just before the non-character U+FFFE. The emoji takes four bytes in UTF-8.
  const std::string symbols[] = {"ปตท", "Café", "P\u00A0T", "\uFFFD", "😀", longest};
  SubscribeKey keys[std::size(symbols)];
  for (size_t i = 0; i < std::size(symbols); ++i) {
    // Only the first eight bytes, which keeps the longest symbol from filling the log.
    SCOPED_TRACE(symbols[i].substr(0, 8));
    ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1",
                                               symbols[i].c_str(),
                                               Callback<callbackSubscribePriceInfoV1>(),
                                               keys[i].get())),
              nullptr);
  }
  for (const auto& symbol : symbols) {
    Publish("proto/topic/infov1/" + symbol, R"({"message":"InfoV1","fields":{"symbol":"X"}})");
  }
  // The messages are sent in the order of symbols, so event i belongs to symbol i and key i.
  auto events = journal().WaitFor(std::size(symbols));
  ASSERT_EQ(events.size(), std::size(symbols));
  for (size_t i = 0; i < std::size(symbols); ++i) {
    EXPECT_TRUE(events[i].isSuccess) << events[i].message;
    EXPECT_EQ(events[i].subscribeKey, keys[i].get());
    EXPECT_EQ(events[i].topicID, "infov1," + symbols[i]);
  }
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));
}

// The broker would close the session's whole stream connection for such a symbol: each is refused,
// and the session's other subscriber goes on receiving.
TEST_F(StreamExportsTest, ABadSymbolLeavesTheSessionsOtherStreamsAlone) {
  const std::string channel = Login();
  const auto& bidOffer = StreamCases()[0];
  SubscribeKey key;
  ASSERT_NE(Subscribed(bidOffer.subscribe(channel.c_str(), bidOffer.callback, key.get())),
            nullptr);
  for (const auto& [name, symbol, error] : BadSymbols()) {
    SCOPED_TRACE(name);
    SubscribeKey badKey;
    subscribeResult r = iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1",
                                              symbol.c_str(),
                                              Callback<callbackSubscribePriceInfoV1>(),
                                              badKey.get());
    EXPECT_FALSE(r.success);
    EXPECT_EQ(Str(r.err.message), error);
    // An accepted one has reached the broker once its task has the answer.
    if (r.success && r.ctrl != nullptr) steps_->Wait(Str(r.ctrl->CallbackKey), "subscribed");
    Release(r);
  }
  Publish(bidOffer.topic, bidOffer.message);
  auto events = journal().WaitFor(1);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events[0].isSuccess) << events[0].message;
  EXPECT_EQ(events[0].subscribeKey, key.get());
  EXPECT_EQ(events[0].text, bidOffer.text);
  // None of the refused subscriptions was heard, not even as a failure: they are reported through
  // the result alone.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));
}

// ---- A callback that unsubscribes itself ----

struct SelfUnsubscribe {
  std::string channel;
  exportMQTTCtrl* ctrl = nullptr;
  // Atomic because the callback runs on the library's side while the test reads it.
  std::atomic<int> calls{0};
  // Can be set only once; a second set_value would throw inside the callback. The call counter
  // keeps later events away from it.
  std::promise<unSubscribeMQTTResult> result;
};
// A plain C callback carries no state of its own, so it finds the test's through this pointer. Set
// it before subscribing, as an event may come at any time after that.
SelfUnsubscribe* selfUnsubscribe = nullptr;

void UnsubscribeItself(callbackSubscribePriceInfoV1* r) {
  journal().Add(TakeEvent(r));
  if (selfUnsubscribe->calls++ != 0) return;
  // Unsubscribes from within the call that is running. Unsubscribing normally waits for a running
  // call to end, and here that would mean waiting for itself.
  selfUnsubscribe->result.set_value(
      UnSubscribeMQTT("STAND_ALONE", selfUnsubscribe->channel.c_str(), *selfUnsubscribe->ctrl));
}

TEST_F(StreamExportsTest, ACallbackMayUnsubscribeItself) {
  SelfUnsubscribe state;
  selfUnsubscribe = &state;
  state.channel = Login();
  SubscribeKey key;
  const auto& info = StreamCases()[2];
  state.ctrl = Subscribed(iSubscribePriceInfoV1("STAND_ALONE", state.channel.c_str(), "infov1",
                                                "AOT", reinterpret_cast<void*>(&UnsubscribeItself),
                                                key.get()));
  // The control record must be in state before anything is published, since the callback
  // dereferences it.
  ASSERT_NE(state.ctrl, nullptr);
  auto done = state.result.get_future();
  Publish(info.topic, info.message);
  // The wait is bounded, so a deadlock shows as a failure and not as a test that hangs.
  ASSERT_EQ(done.wait_for(kStreamWait), std::future_status::ready) << "the callback deadlocked";
  unSubscribeMQTTResult r = done.get();
  EXPECT_EQ(r.error.message, nullptr) << r.error.message;
  EXPECT_TRUE(r.response.is_last_topic_symbol);
  EXPECT_EQ(Str(r.response.topic_id), "infov1,AOT");
  Release(r);
  EXPECT_FALSE(iIsConnect("STAND_ALONE", state.channel.c_str()));
  EXPECT_EQ(state.calls, 1);
}

// ---- Ending a registration while its event is on its way ----

struct EndOther {
  std::string channel;
  exportMQTTCtrl* other = nullptr;
  std::atomic<int> calls{0};
  // Written by the first callback and read by the test without a lock. The test reads it only
  // after the third callback's event has arrived, and that callback runs after the first has
  // returned.
  unSubscribeMQTTResult result{};
};
EndOther* endOther = nullptr;

void UnsubscribeTheNext(callbackSubscribePriceInfoV1* r) {
  journal().Add(TakeEvent(r));
  // Only the first event ends the other subscription. Doing it again would overwrite result and
  // leak the strings in it.
  if (endOther->calls++ != 0) return;
  endOther->result =
      UnSubscribeMQTT("STAND_ALONE", endOther->channel.c_str(), *endOther->other);
}

// The registry hands one event to every callback of its key; one that a callback before it
// unsubscribed does not get it.
TEST_F(StreamExportsTest, AnUnsubscribedCallbackGetsNoEventThatWasOnItsWay) {
  EndOther state;
  endOther = &state;
  state.channel = Login();
  const auto& info = StreamCases()[2];
  SubscribeKey first, second, third;
  ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", state.channel.c_str(), "infov1", "AOT",
                                             reinterpret_cast<void*>(&UnsubscribeTheNext),
                                             first.get())),
            nullptr);
  // Placed between the other two, so that it is next in line while the first callback runs, and
  // the third shows that the event still goes on past it.
  state.other = Subscribed(iSubscribePriceInfoV1("STAND_ALONE", state.channel.c_str(), "infov1",
                                                 "AOT", info.callback, second.get()));
  ASSERT_NE(state.other, nullptr);
  ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", state.channel.c_str(), "infov1", "AOT",
                                             info.callback, third.get())),
            nullptr);
  Publish(info.topic, info.message);
  auto events = journal().WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].subscribeKey, first.get());
  EXPECT_EQ(events[1].subscribeKey, third.get());
  EXPECT_EQ(state.result.error.message, nullptr) << state.result.error.message;
  // The first and third callbacks still use the topic.
  EXPECT_FALSE(state.result.response.is_last_topic_symbol);
  Release(state.result);
  Publish(info.topic, info.message);
  // Two events from each publication make four; the second subscription would have added a fifth.
  events = journal().WaitFor(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].subscribeKey, first.get());
  EXPECT_EQ(events[3].subscribeKey, third.get());
}

struct Blocking {
  // Tells the test that the callback is inside its call, the moment from which unsubscribing has
  // something to wait for.
  std::promise<void> entered;
  std::shared_future<void> release;
  std::atomic<int> calls{0};
  // Set as the callback's last step. If it is true once unsubscribing has returned, the call was
  // waited for.
  std::atomic<bool> left{false};
};
Blocking* blocking = nullptr;

void BlockOnFirstCall(callbackSubscribePriceInfoV1* r) {
  journal().Add(TakeEvent(r));
  if (blocking->calls++ != 0) return;
  blocking->entered.set_value();
  // Bounded, so the callback's thread is given back even when the test fails before it sets the
  // promise.
  blocking->release.wait_for(kStreamWait);
  blocking->left = true;
}

// Unsubscribing from another thread waits for a call in progress, after which the caller may
// release the subscribe key.
TEST_F(StreamExportsTest, UnsubscribingWaitsForTheCallbackThatRuns) {
  Blocking state;
  blocking = &state;
  std::promise<void> release;
  // Must be in place before the subscription, as the callback waits on it.
  state.release = release.get_future().share();
  const std::string channel = Login();
  const auto& info = StreamCases()[2];
  // On the heap, so that it can be released in the middle of the test, as a C caller would release
  // it.
  auto key = std::make_unique<SubscribeKey>();
  SubscribeKey staying;
  exportMQTTCtrl* ctrl = Subscribed(iSubscribePriceInfoV1(
      "STAND_ALONE", channel.c_str(), "infov1", "AOT", reinterpret_cast<void*>(&BlockOnFirstCall),
      key->get()));
  ASSERT_NE(ctrl, nullptr);
  ASSERT_NE(Subscribed(iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1", "AOT",
                                             info.callback, staying.get())),
            nullptr);
  Publish(info.topic, info.message);
  // Without this wait the unsubscription could come before the callback has started, and there
  // would be nothing to wait for.
  ASSERT_EQ(state.entered.get_future().wait_for(kStreamWait), std::future_status::ready);

  auto unsubscribed = std::async(std::launch::async, [&] {
    unSubscribeMQTTResult r = UnSubscribeMQTT("STAND_ALONE", channel.c_str(), *ctrl);
    // Read right after the call returns, before the callback could finish late and hide that it
    // was not waited for.
    const bool leftFirst = state.left;
    key.reset();  // the caller's to release now
    return std::pair{r, leftFirst};
  });
  // A timeout is the wanted result: the unsubscription must still be waiting while the callback is
  // held.
  EXPECT_EQ(unsubscribed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  auto [r, leftFirst] = unsubscribed.get();
  EXPECT_TRUE(leftFirst);
  EXPECT_EQ(r.error.message, nullptr) << r.error.message;
  Release(r);

  // The event went on to the other subscriber; later ones reach it alone.
  Publish(info.topic, info.message);
  auto events = journal().WaitFor(3);
  ASSERT_EQ(events.size(), 3u);
  // Index 0 is the blocked call. Index 1 is the same event passed on to the other subscriber, and
  // index 2 is the second publication.
  EXPECT_EQ(events[1].subscribeKey, staying.get());
  EXPECT_EQ(events[2].subscribeKey, staying.get());
  EXPECT_EQ(state.calls, 1);
}

// ---- A callback that throws ----

std::atomic<int> throwingCalls{0};
// What the callback throws, set anew by each case before it subscribes.
std::function<void()> throwOnFirstCall;

void ThrowOnFirstCall(callbackSubscribePriceInfoV1* r) {
  // The event is recorded and its strings are freed before the throw, so both are done even though
  // the call ends early.
  journal().Add(TakeEvent(r));
  if (throwingCalls++ == 0) throwOnFirstCall();
}

TEST_F(StreamExportsTest, AnExceptionFromTheCallbackIsWrittenAndDeliveryGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    // The whole expected output: the exception's own text, or "unknown exception" for a thrown
    // value that is not a std::exception, then a second line without a line break at its end.
    std::string written;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("boom"); }, "boom\nerror exception"},
      {"anything else", [] { throw 42; }, "unknown exception\nerror exception"},
  };
  const std::string channel = Login();
  const auto& info = StreamCases()[2];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the journal and the counter, so each starts them afresh.
    journal().Clear();
    throwingCalls = 0;
    throwOnFirstCall = c.raise;
    SubscribeKey key;
    exportMQTTCtrl* ctrl = Subscribed(
        iSubscribePriceInfoV1("STAND_ALONE", channel.c_str(), "infov1", "AOT",
                              reinterpret_cast<void*>(&ThrowOnFirstCall), key.get()));
    ASSERT_NE(ctrl, nullptr);
    ::testing::internal::CaptureStdout();
    Publish(info.topic, info.message);
    Publish(info.topic, info.message);
    // The second event also shows that the first call is over, so the text about its exception has
    // been written by the time the capture ends.
    auto events = journal().WaitFor(2);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(out, c.written);
    for (const auto& e : events) EXPECT_EQ(e.text, info.text);
    // Ends this case's subscription before its key goes out of scope and before the next case
    // publishes on the same topic.
    unSubscribeMQTTResult r = Unsubscribe(channel, ctrl);
    EXPECT_EQ(r.error.message, nullptr);
    Release(r);
  }
}

// ---- Connection query and odd control records ----

TEST_F(StreamExportsTest, TheConnectionQueryAndANullControlRecord) {
  const std::string channel = Login();
  SubscribeKey key;
  exportMQTTCtrl* ctrl = Subscribed(iSubscribeBidOfferV1(
      "STAND_ALONE", channel.c_str(), "bidofferv1", "AOT",
      Callback<callbackSubscribeBidOfferV1>(), key.get()));
  ASSERT_NE(ctrl, nullptr);
  // The same query as iIsConnect, but with the answer and the error as a record.
  isConnectMQTTResult connected = IsConnectMQTT("STAND_ALONE", channel.c_str());
  EXPECT_TRUE(connected.response.is_connect);
  EXPECT_EQ(connected.error.message, nullptr);

  // Removes nothing: an empty key and no handle.
  unSubscribeMQTTResult r = Unsubscribe(channel, nullptr);
  EXPECT_EQ(r.error.message, nullptr);
  EXPECT_FALSE(r.response.is_last_topic_symbol);
  EXPECT_EQ(Str(r.response.topic_id), "");
  Release(r);
  EXPECT_TRUE(iIsConnect("STAND_ALONE", channel.c_str()));

  // A keeper that does not hold the session closes the channel's connection.
  EXPECT_FALSE(iIsConnect("SLAVE", channel.c_str()));
  // The same question was answered with true a moment ago: asking with "SLAVE" was not just a
  // query but closed the connection.
  EXPECT_FALSE(iIsConnect("STAND_ALONE", channel.c_str()));
  // Null arguments are answered with false.
  EXPECT_FALSE(iIsConnect(nullptr, nullptr));
  EXPECT_TRUE(journal().events.empty());
}


// ---- The guards a C caller can reach ----

// A C caller may hand a guard no function at all: nothing is called and nothing is written.
TEST(StreamGuardsTest, ANullFunctionDoesNothing) {
  ::testing::internal::CaptureStdout();
  // The records are zero-initialised and hold no strings, so there is nothing to free when no
  // function takes them.
  callVoidFunctionWithBidOfferV1(nullptr, callbackSubscribeBidOfferV1{});
  callVoidFunctionWithCandlestickV1(nullptr, callbackSubscribeCandlestickV1{});
  callVoidFunctionWithOrderDerivativesV1(nullptr, callbackSubscribeOrderDerivativesV1{});
  callVoidFunctionWithOrderEquityV1(nullptr, callbackSubscribeOrderEquityV1{});
  callVoidFunctionWithPriceInfoV1(nullptr, callbackSubscribePriceInfoV1{});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace quillon::cinterface
