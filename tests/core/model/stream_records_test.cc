/*
 * Runs published stream messages through the whole path from bytes to the JSON text of an event:
 * decoding, turning the message into a record, and writing. Cases() lists what to publish and what
 * must come of it, and Payloads() has the bytes made in one publisher run. The parameterized test
 * uses one row number for both, so the two lists have to stay aligned. DecodeAndWrite stops at the
 * first stage that fails and reports which one it was. Two plain tests at the end start from the
 * response instead, one with failed events and one with a record filled in by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/model/stream.h"
#include "core/proto/stream_messages.h"
#include "testing/stream_publisher.h"

namespace quillon::model {
namespace {

namespace pb = proto::pb;

// The numeric values are used as indexes into kMessageNames, so the two have to keep the same
// order.
enum class Kind { BidOffer, Candlestick, Info, OrderEquity, OrderDerivatives };
// Looked up by the number of the Kind: Kind::Info is 2 and entry 2 is "InfoV1". A new Kind needs
// its name at the matching place here and a case of its own in DecodeAndWrite.
constexpr std::array<const char*, 5> kMessageNames = {"BidOfferV1", "CandlestickV1", "InfoV1",
                                                      "EquityOrderV1", "OrderDerivV1"};

// Tells how far a payload gets. Undecodable means that the bytes do not give a message, NoRecord
// that the message is well formed but cannot become a record, for instance because its timestamp
// is out of range, and Text that an event was written.
enum class Outcome { Text, Undecodable, NoRecord };

// Each row sets either spec or hex. An empty spec counts as set: it publishes a message without
// fields, while nullptr means that nothing is published for the row. Both are bare pointers, so
// they must point to literals or to strings that outlive the table.
struct StreamCase {
  // Becomes the last part of the test's name, so it must be unique and may hold only letters,
  // digits and underscores.
  const char* name;
  Kind kind;
  const char* spec;  // the publisher's case without its message name; nullptr when hex is given
  const char* hex;   // literal payload bytes, for what no encoder writes
  Outcome outcome;
  std::string text;  // the whole JSON text of a delivered event, else a part of the error
};

// Inserts the data as it stands, without quoting or escaping, so the argument has to be a complete
// JSON value already.
std::string Delivered(const std::string& data) {
  return R"({"is_success":true,"data":)" + data + R"(,"message":""})";
}

// An event carries all its keys even when the payload is empty. A receiver sees 0 or an empty text
// for a field that was not sent, never a missing key.
const std::string kBidOfferZero = Delivered(
    R"({"symbol":"","bid_price1":0,"bid_price2":0,"bid_price3":0,"bid_price4":0,)"
    R"("bid_price5":0,"ask_price1":0,"ask_price2":0,"ask_price3":0,"ask_price4":0,)"
    R"("ask_price5":0,"bid_volume1":0,"bid_volume2":0,"bid_volume3":0,"bid_volume4":0,)"
    R"("bid_volume5":0,"ask_volume1":0,"ask_volume2":0,"ask_volume3":0,"ask_volume4":0,)"
    R"("ask_volume5":0})");

// A price is units plus billionths in nanos, both with the same sign: 12 and 500000000 give 12.5,
// -1 and -250000000 give -1.25. The units of ask_price3 are 2^53 + 1, which no double can hold, so
// 9007199254740992 is expected. For ask_price1 the exact arithmetic matters: nanos of 100 must
// give 1.0000000000000001e-7, while dividing 100 by 1e9 would give 1e-7. The absent bid_price4 and
// bid_volume5 must come out as 0.
const std::string kBidOfferFullSpec =
    R"("fields":{"symbol":"PTT","bid_price1":{"units":12,"nanos":500000000},)"
    R"("bid_price2":{"units":-1,"nanos":-250000000},"bid_price3":{"units":12},)"
    R"("bid_price5":{"currency_code":"THB","nanos":1},"ask_price1":{"nanos":100},)"
    R"("ask_price2":{"nanos":1000},"ask_price3":{"units":9007199254740993},)"
    R"("ask_price4":{"units":9223372036854775807,"nanos":999999999},)"
    R"("ask_price5":{"nanos":-999999999},"bid_volume1":4294967297,"bid_volume2":-1,)"
    R"("bid_volume3":9223372036854775807,"bid_volume4":-9223372036854775808,)"
    R"("ask_volume1":1,"ask_volume2":2,"ask_volume3":3,"ask_volume4":4,"ask_volume5":5})";
// Has to stay below the string it is built from, because strings at namespace level are
// initialized in the order in which the file declares them.
const std::string kBidOfferTruncatedSpec = kBidOfferFullSpec + R"(,"truncate":1)";

// The mark %T% holds the place of the time, the one value that the timestamp rows change. Until it
// is replaced this is not valid JSON.
const std::string kCandleZero = R"({"symbol":"","interval":"","last_sequence":0,"time":%T%,)"
                                R"("open":0,"high":0,"low":0,"close":0,"volume":0})";

// Takes the seconds as text, so a value such as -62135596800 lands in the wanted event exactly as
// the row spells it.
std::string CandleAt(const std::string& seconds) {
  std::string data = kCandleZero;
  // The 3 is the length of the mark. The mark must be present: otherwise find returns npos and
  // replace throws.
  data.replace(data.find("%T%"), 3, seconds);
  return Delivered(data);
}

// Time and date are joined without padding, so 9:05:00 would be "9:5:0" and empty ones are "0:0:0"
// and "0/0/0". An absent time or date gives the same text as one that is present with zeros, which
// is why two rows share this constant. The date runs day, month, year.
const std::string kEquityZero = Delivered(
    R"({"version":0,"order_no":"","ext_order_no":"","account_no":"","entry_time":"0:0:0",)"
    R"("trade_date":"0/0/0","symbol":"","is_nvdr":false,"price":0,)"
    R"("price_type":"UNDEFINED_PRICE_TYPE","side":"UNDEFINED_BUYSELL","volume":0,)"
    R"("matched_volume":0,"balance_volume":0,"cancelled_volume":0,"status":"",)"
    R"("can_cancel":false,"can_change":false,"can_change_price_vol":false})");

// Fills in the part from "side" to "matched_volume" and leaves the rest empty. The commas before
// and after that part are in the surrounding text, so the argument must not start or end with one.
// The entry time is fixed at 0, so a row that uses this has to send a timestamp of zero.
std::string Derivatives(const std::string& middle) {
  return Delivered(
      R"({"version":0,"order_no":"","ext_order_no":"","account_no":"","enter_id":"",)"
      R"("entry_time":0,"series_id":"",)" +
      middle +
      R"(,"cancelled_volume":0,"valid":"UNDEFINED_VALID","until":"","status":"",)"
      R"("can_cancel":false,"can_change":false,"can_change_price_vol":false,)"
      R"("is_trade_report":false})");
}
// The balance comes before the matched volume here, the reverse of the equity event. The order
// matters because events are compared as whole text.
const std::string kDerivativesZeroMiddle =
    R"("side":"UNDEFINED_LONGSHORT","position":"UNDEFINED_POSITION","price":0,)"
    R"("price_type":"UNDEFINED_PRICE_TYPE","volume":0,"balance_volume":0,"matched_volume":0)";

// Candlesticks and derivatives orders need a timestamp: without one there is no record, while a
// present but empty one gives 0. Valid seconds run from -62135596800, the start of year 1, to
// 253402300799, the last second of year 9999, and nanos from 0 to 999999999; the rows one step
// outside these limits give no record. Nanos are dropped without rounding, so -1 second with
// 500000000 nanos stays -1. The equity order's time of day is not checked at all: 23:59:60 passes
// through.
const std::vector<StreamCase>& Cases() {
  // A known field that comes with another wire type fails with "arrived as", damaged bytes and
  // text that is not UTF-8 fail with "cannot parse", and unknown fields are skipped, also inside a
  // nested message. An enum number without a name is written as that number in quotes, such as
  // "7". Fields 13 and 14 change meaning between the order messages: with 5 and 6 in them an
  // equity order has 5 matched and a balance of 6, a derivatives order a balance of 5 and 6
  // matched.
  static const std::vector<StreamCase> cases = {
      // --- bid/offer ---
      {"BidOfferEveryField", Kind::BidOffer, kBidOfferFullSpec.c_str(), nullptr, Outcome::Text,
       Delivered(R"({"symbol":"PTT","bid_price1":12.5,"bid_price2":-1.25,"bid_price3":12,)"
                 R"("bid_price4":0,"bid_price5":1e-9,"ask_price1":1.0000000000000001e-7,)"
                 R"("ask_price2":0.0000010000000000000002,"ask_price3":9007199254740992,)"
                 R"("ask_price4":9223372036854776000,"ask_price5":-0.999999999,)"
                 R"("bid_volume1":4294967297,"bid_volume2":-1,)"
                 R"("bid_volume3":9223372036854775807,"bid_volume4":-9223372036854775808,)"
                 R"("bid_volume5":0,"ask_volume1":1,"ask_volume2":2,"ask_volume3":3,)"
                 R"("ask_volume4":4,"ask_volume5":5})")},
      {"BidOfferEmptyPayload", Kind::BidOffer, "", nullptr, Outcome::Text, kBidOfferZero},
      {"BidOfferEscapes", Kind::BidOffer,
       R"("fields":{"symbol":"A&B<C>\"\\\n\t\r\u0001\u2028\u2029\u0e44\u0e17\u0e22/"})", nullptr,
       Outcome::Text,
       R"({"is_success":true,"data":{"symbol":"A\u0026B\u003cC\u003e\"\\\n\t\r\u0001\u2028\u2029)"
       "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2/"
       R"(","bid_price1":0,"bid_price2":0,"bid_price3":0,"bid_price4":0,)"
       R"("bid_price5":0,"ask_price1":0,"ask_price2":0,"ask_price3":0,"ask_price4":0,)"
       R"("ask_price5":0,"bid_volume1":0,"bid_volume2":0,"bid_volume3":0,"bid_volume4":0,)"
       R"("bid_volume5":0,"ask_volume1":0,"ask_volume2":0,"ask_volume3":0,"ask_volume4":0,)"
       R"("ask_volume5":0},"message":""})"},
      {"BidOfferUnknownFieldsSkipped", Kind::BidOffer,
       R"("fields":{"symbol":"X","bid_volume1":5},"raw":[[99,"varint",7],[100,"bytes","0102"],)"
       R"([2,"message",[[2,"varint",3],[50,"fixed32",1]]],[200,"fixed64",-1]])",
       nullptr, Outcome::Text,
       Delivered(R"({"symbol":"X","bid_price1":3,"bid_price2":0,"bid_price3":0,"bid_price4":0,)"
                 R"("bid_price5":0,"ask_price1":0,"ask_price2":0,"ask_price3":0,"ask_price4":0,)"
                 R"("ask_price5":0,"bid_volume1":5,"bid_volume2":0,"bid_volume3":0,)"
                 R"("bid_volume4":0,"bid_volume5":0,"ask_volume1":0,"ask_volume2":0,)"
                 R"("ask_volume3":0,"ask_volume4":0,"ask_volume5":0})")},
      {"BidOfferVolumeAsBytes", Kind::BidOffer, R"("raw":[[12,"bytes","01"]])", nullptr,
       Outcome::Undecodable, "arrived as"},
      {"BidOfferSymbolAsVarint", Kind::BidOffer, R"("raw":[[1,"varint",5]])", nullptr,
       Outcome::Undecodable, "arrived as"},
      {"BidOfferPriceAsFixed64", Kind::BidOffer, R"("raw":[[2,"fixed64",5]])", nullptr,
       Outcome::Undecodable, "arrived as"},
      {"BidOfferMoneyUnitsAsFixed64", Kind::BidOffer,
       R"("fields":{"symbol":"X"},"raw":[[2,"message",[[2,"fixed64",5]]]])", nullptr,
       Outcome::Undecodable, "arrived as"},
      {"BidOfferSymbolNotUTF8", Kind::BidOffer, R"("raw":[[1,"bytes","41ff42"]])", nullptr,
       Outcome::Undecodable, "cannot parse"},
      {"BidOfferTruncated", Kind::BidOffer, kBidOfferTruncatedSpec.c_str(), nullptr,
       Outcome::Undecodable, "cannot parse"},
      {"BidOfferGarbage", Kind::BidOffer, nullptr, "ffffffffffffffffffffff", Outcome::Undecodable,
       "cannot parse"},
      {"BidOfferFieldNumberZero", Kind::BidOffer, nullptr, "0001", Outcome::Undecodable,
       "cannot parse"},
      {"BidOfferLengthPastEnd", Kind::BidOffer, nullptr, "0a05414243", Outcome::Undecodable,
       "cannot parse"},
      {"BidOfferTagWithoutValue", Kind::BidOffer, nullptr, "60", Outcome::Undecodable,
       "cannot parse"},

      // --- candlesticks ---
      {"CandleEveryField", Kind::Candlestick,
       R"("fields":{"symbol":"AOT","interval":"1m","last_sequence":9223372036854775807,)"
       R"("time":{"seconds":1700000000,"nanos":999999999},)"
       R"("open":{"units":12,"nanos":500000000},"high":{"units":13},)"
       R"("low":{"units":-1,"nanos":-250000000},"volume":4294967296})",
       nullptr, Outcome::Text,
       Delivered(R"({"symbol":"AOT","interval":"1m","last_sequence":9223372036854775807,)"
                 R"("time":1700000000,"open":12.5,"high":13,"low":-1.25,"close":0,)"
                 R"("volume":4294967296})")},
      {"CandleFirstValidSecond", Kind::Candlestick,
       R"("fields":{"time":{"seconds":-62135596800}})", nullptr, Outcome::Text,
       CandleAt("-62135596800")},
      {"CandleLastValidInstant", Kind::Candlestick,
       R"("fields":{"time":{"seconds":253402300799,"nanos":999999999}})", nullptr, Outcome::Text,
       CandleAt("253402300799")},
      {"CandleZeroTimePresent", Kind::Candlestick, R"("fields":{"time":{}})", nullptr,
       Outcome::Text, CandleAt("0")},
      {"CandleNegativeSecondsKeepTheirSecond", Kind::Candlestick,
       R"("fields":{"time":{"seconds":-1,"nanos":500000000}})", nullptr, Outcome::Text,
       CandleAt("-1")},
      {"CandleYear10000", Kind::Candlestick, R"("fields":{"time":{"seconds":253402300800}})",
       nullptr, Outcome::NoRecord, "out of range"},
      {"CandleBeforeYear1", Kind::Candlestick, R"("fields":{"time":{"seconds":-62135596801}})",
       nullptr, Outcome::NoRecord, "out of range"},
      {"CandleNanosOfAWholeSecond", Kind::Candlestick,
       R"("fields":{"time":{"seconds":0,"nanos":1000000000}})", nullptr, Outcome::NoRecord,
       "out of range"},
      {"CandleNegativeNanos", Kind::Candlestick, R"("fields":{"time":{"nanos":-1}})", nullptr,
       Outcome::NoRecord, "out of range"},
      {"CandleEmptyPayloadHasNoTime", Kind::Candlestick, "", nullptr, Outcome::NoRecord,
       "no timestamp"},
      {"CandleSecondsAsFixed64", Kind::Candlestick,
       R"("raw":[[4,"message",[[1,"fixed64",1]]]])", nullptr, Outcome::Undecodable,
       "arrived as"},

      // --- price information ---
      {"InfoEveryField", Kind::Info,
       R"("fields":{"symbol":"CPALL","high":{"units":12,"nanos":500000000},)"
       R"("low":{"units":-1,"nanos":-250000000},"last":{"nanos":500000000},)"
       R"("total_volume":8589934592,"projected_open_price":{}})",
       nullptr, Outcome::Text,
       Delivered(R"({"symbol":"CPALL","high":12.5,"low":-1.25,"last":0.5,)"
                 R"("total_volume":8589934592,"projected_open_price":0})")},
      {"InfoEmptyPayload", Kind::Info, "", nullptr, Outcome::Text,
       Delivered(R"({"symbol":"","high":0,"low":0,"last":0,"total_volume":0,)"
                 R"("projected_open_price":0})")},
      {"InfoMixedSignsAndExtremes", Kind::Info,
       R"("fields":{"high":{"units":-9223372036854775808},"low":{"units":1,"nanos":-500000000},)"
       R"("last":{"nanos":123456789},"projected_open_price":{"units":-5,"nanos":-5},)"
       R"("total_volume":-9223372036854775808})",
       nullptr, Outcome::Text,
       Delivered(R"({"symbol":"","high":-9223372036854776000,"low":0.5,)"
                 R"("last":0.12345678900000001,"total_volume":-9223372036854775808,)"
                 R"("projected_open_price":-5.000000005})")},

      // --- equity orders ---
      {"EquityEveryField", Kind::OrderEquity,
       R"("fields":{"version":2147483647,"order_no":"O1","ext_order_no":"E1",)"
       R"("account_no":"ACC","entry_time":{"hours":9,"minutes":5,"seconds":0,"nanos":123},)"
       R"("trade_date":{"year":2021,"month":3,"day":4},"symbol":"PTT","is_nvdr":true,)"
       R"("price":{"units":12,"nanos":500000000},"price_type":"MARKET_TO_LIMIT","side":"SELL",)"
       R"("volume":100,"matched_volume":40,"balance_volume":60,"cancelled_volume":0,)"
       R"("status":"M","can_cancel":true,"can_change":false,"can_change_price_vol":true})",
       nullptr, Outcome::Text,
       Delivered(R"({"version":2147483647,"order_no":"O1","ext_order_no":"E1",)"
                 R"("account_no":"ACC","entry_time":"9:5:0","trade_date":"4/3/2021",)"
                 R"("symbol":"PTT","is_nvdr":true,"price":12.5,)"
                 R"("price_type":"MARKET_TO_LIMIT","side":"SELL","volume":100,)"
                 R"("matched_volume":40,"balance_volume":60,"cancelled_volume":0,)"
                 R"("status":"M","can_cancel":true,"can_change":false,)"
                 R"("can_change_price_vol":true})")},
      {"EquityEmptyPayload", Kind::OrderEquity, "", nullptr, Outcome::Text, kEquityZero},
      {"EquityZeroTimeAndDatePresent", Kind::OrderEquity,
       R"("fields":{"entry_time":{},"trade_date":{}})", nullptr, Outcome::Text, kEquityZero},
      {"EquityUnknownEnumNumbers", Kind::OrderEquity,
       R"("fields":{"side":7,"price_type":-1,"version":-2147483648})", nullptr, Outcome::Text,
       Delivered(R"({"version":-2147483648,"order_no":"","ext_order_no":"","account_no":"",)"
                 R"("entry_time":"0:0:0","trade_date":"0/0/0","symbol":"","is_nvdr":false,)"
                 R"("price":0,"price_type":"-1","side":"7","volume":0,"matched_volume":0,)"
                 R"("balance_volume":0,"cancelled_volume":0,"status":"","can_cancel":false,)"
                 R"("can_change":false,"can_change_price_vol":false})")},
      {"EquityField13IsMatchedVolume", Kind::OrderEquity,
       R"("raw":[[13,"varint",5],[14,"varint",6]])", nullptr, Outcome::Text,
       Delivered(R"({"version":0,"order_no":"","ext_order_no":"","account_no":"",)"
                 R"("entry_time":"0:0:0","trade_date":"0/0/0","symbol":"","is_nvdr":false,)"
                 R"("price":0,"price_type":"UNDEFINED_PRICE_TYPE","side":"UNDEFINED_BUYSELL",)"
                 R"("volume":0,"matched_volume":5,"balance_volume":6,"cancelled_volume":0,)"
                 R"("status":"","can_cancel":false,"can_change":false,)"
                 R"("can_change_price_vol":false})")},
      {"EquityTimeAndDateTakenAsTheyCome", Kind::OrderEquity,
       R"("fields":{"entry_time":{"hours":23,"minutes":59,"seconds":60,"nanos":999999999},)"
       R"("trade_date":{"year":9999,"month":12,"day":31}})",
       nullptr, Outcome::Text,
       Delivered(R"({"version":0,"order_no":"","ext_order_no":"","account_no":"",)"
                 R"("entry_time":"23:59:60","trade_date":"31/12/9999","symbol":"",)"
                 R"("is_nvdr":false,"price":0,"price_type":"UNDEFINED_PRICE_TYPE",)"
                 R"("side":"UNDEFINED_BUYSELL","volume":0,"matched_volume":0,)"
                 R"("balance_volume":0,"cancelled_volume":0,"status":"","can_cancel":false,)"
                 R"("can_change":false,"can_change_price_vol":false})")},
      {"EquityHoursAsBytes", Kind::OrderEquity, R"("raw":[[5,"message",[[1,"bytes","09"]]]])",
       nullptr, Outcome::Undecodable, "arrived as"},
      {"EquityBoolAsFixed32", Kind::OrderEquity, R"("raw":[[8,"fixed32",1]])", nullptr,
       Outcome::Undecodable, "arrived as"},

      // --- derivatives orders ---
      {"DerivativesEveryField", Kind::OrderDerivatives,
       R"("fields":{"version":1,"order_no":"D1","account_no":"ACC-D","enter_id":"U1",)"
       R"("entry_time":{"seconds":1614834000,"nanos":999999999},"series_id":"S50H21",)"
       R"("side":"LONG_AND_SHORT","position":"AUTO","price":{"units":950,"nanos":100000000},)"
       R"("price_type":"ATO","volume":10,"balance_volume":3,"matched_volume":7,)"
       R"("valid":"AUTO_M","until":"2021-03-31","status":"Pending","can_cancel":true,)"
       R"("can_change":true,"is_trade_report":true})",
       nullptr, Outcome::Text,
       Delivered(R"({"version":1,"order_no":"D1","ext_order_no":"","account_no":"ACC-D",)"
                 R"("enter_id":"U1","entry_time":1614834000,"series_id":"S50H21",)"
                 R"("side":"LONG_AND_SHORT","position":"AUTO","price":950.1,)"
                 R"("price_type":"ATO","volume":10,"balance_volume":3,"matched_volume":7,)"
                 R"("cancelled_volume":0,"valid":"AUTO_M","until":"2021-03-31",)"
                 R"("status":"Pending","can_cancel":true,"can_change":true,)"
                 R"("can_change_price_vol":false,"is_trade_report":true})")},
      {"DerivativesField13IsBalanceVolume", Kind::OrderDerivatives,
       R"("fields":{"entry_time":{}},"raw":[[13,"varint",5],[14,"varint",6]])", nullptr,
       Outcome::Text,
       Derivatives(R"("side":"UNDEFINED_LONGSHORT","position":"UNDEFINED_POSITION",)"
                   R"("price":0,"price_type":"UNDEFINED_PRICE_TYPE","volume":0,)"
                   R"("balance_volume":5,"matched_volume":6)")},
      {"DerivativesUnknownEnumNumbers", Kind::OrderDerivatives,
       R"("fields":{"entry_time":{},"side":4,"position":9,"price_type":7,"valid":10})", nullptr,
       Outcome::Text,
       Delivered(R"({"version":0,"order_no":"","ext_order_no":"","account_no":"",)"
                 R"("enter_id":"","entry_time":0,"series_id":"","side":"4","position":"9",)"
                 R"("price":0,"price_type":"7","volume":0,"balance_volume":0,)"
                 R"("matched_volume":0,"cancelled_volume":0,"valid":"10","until":"",)"
                 R"("status":"","can_cancel":false,"can_change":false,)"
                 R"("can_change_price_vol":false,"is_trade_report":false})")},
      {"DerivativesZeroEntryTimePresent", Kind::OrderDerivatives, R"("fields":{"entry_time":{}})",
       nullptr, Outcome::Text, Derivatives(kDerivativesZeroMiddle)},
      {"DerivativesEmptyPayloadHasNoTime", Kind::OrderDerivatives, "", nullptr,
       Outcome::NoRecord, "no timestamp"},
      {"DerivativesEntryTimeNanosTooLarge", Kind::OrderDerivatives,
       R"("fields":{"entry_time":{"seconds":1,"nanos":1000000000}})", nullptr, Outcome::NoRecord,
       "out of range"},
      {"DerivativesSideAsFixed32", Kind::OrderDerivatives,
       R"("fields":{"entry_time":{}},"raw":[[8,"fixed32",1]])", nullptr, Outcome::Undecodable,
       "arrived as"},
      {"DerivativesNanosAsBytes", Kind::OrderDerivatives,
       R"("raw":[[6,"message",[[2,"bytes","00"]]]])", nullptr, Outcome::Undecodable,
       "arrived as"},
  };
  return cases;
}

// The bytes of every case, made by one run of the publisher.
const std::vector<std::string>& Payloads() {
  // Runs once, on the first call, and its result is kept even when the publisher fails, so later
  // rows do not try to publish again. The failure is then recorded in whichever test asked first.
  static const std::vector<std::string> payloads = [] {
    std::vector<std::string> specs;
    // Maps a position among the published specs to its row, since rows given as hex leave gaps. If
    // rows 0, 1 and 3 are published, this holds 0, 1, 3 and the third payload belongs to row 3.
    std::vector<size_t> published;
    for (size_t i = 0; i < Cases().size(); ++i) {
      const StreamCase& c = Cases()[i];
      if (c.spec == nullptr) continue;
      std::string spec = R"({"message":")" + std::string(kMessageNames[size_t(c.kind)]) + "\"";
      // The comma is added only when something follows it. An empty spec gives
      // {"message":"InfoV1"}, which would not be valid JSON with a trailing comma.
      if (*c.spec != '\0') spec += std::string(",") + c.spec;
      specs.push_back(spec + "}");
      published.push_back(i);
    }
    auto [bytes, err] = testing::PublishStreamMessages(specs);
    // Has its full size from the start, so that looking up a row stays in range even when
    // publishing fails and this list is returned with empty payloads.
    std::vector<std::string> all(Cases().size());
    if (err) {
      // ADD_FAILURE is used because the lambda returns a value; the ASSERT macros work only in
      // functions that return void.
      ADD_FAILURE() << *err;
      return all;
    }
    for (size_t i = 0; i < Cases().size(); ++i) {
      if (Cases()[i].hex != nullptr) all[i] = testing::FromHex(Cases()[i].hex);
    }
    // Relies on the publisher giving one payload for each spec, in the order of the specs.
    for (size_t k = 0; k < published.size(); ++k) all[published[k]] = bytes[k];
    return all;
  }();
  return payloads;
}

// What really came out of a payload, in the same two terms as the expectation in StreamCase, so
// that the test can compare them side by side.
struct Made {
  Outcome outcome;
  std::string text;  // the JSON text, or the error
};

// What the core makes of one payload: decode, record, JSON text of the delivered event.
template <class M>
Made DecodeAndWrite(std::string_view payload) {
  // The message may be used only once the error has been ruled out. The same holds for the record
  // and the text in the steps below, so each step returns before the next one touches its result.
  auto [msg, err] = proto::DecodeStreamMessage<M>(payload);
  if (err) return {Outcome::Undecodable, *err};
  // The argument's type decides which record is made, so the caller names only the message type
  // and the record type follows from it.
  auto [record, recordErr] = ToRecord(*msg);
  if (recordErr) return {Outcome::NoRecord, *recordErr};
  using R = decltype(record);
  // R is the plain record type even though it is taken from a structured binding, so const R can
  // be used with make_shared. The record is moved into the shared object and must not be read
  // after this line.
  StreamResponse<R> response{true, std::make_shared<const R>(std::move(record)), ""};
  auto [text, textErr] = StreamResponseJSON(response);
  // Writing has no outcome of its own. The prefix in the text is what tells this failure from one
  // in decoding when a test prints it.
  if (textErr) return {Outcome::Undecodable, "writing: " + *textErr};
  return {Outcome::Text, text};
}

// Turns the Kind of a row, known only at run time, into the template argument for the message
// type. There is no default branch, so compilers that warn about incomplete switches can point out
// a Kind that was added without a case.
Made DecodeAndWrite(Kind kind, std::string_view payload) {
  switch (kind) {
    case Kind::BidOffer: return DecodeAndWrite<pb::BidOfferV1>(payload);
    case Kind::Candlestick: return DecodeAndWrite<pb::CandlestickV1>(payload);
    case Kind::Info: return DecodeAndWrite<pb::InfoV1>(payload);
    case Kind::OrderEquity: return DecodeAndWrite<pb::EquityOrderV1>(payload);
    case Kind::OrderDerivatives: return DecodeAndWrite<pb::OrderDerivV1>(payload);
  }
  // Reached only with a value that is none of the enumerators. It gives such a row a failing
  // result instead of running off the end of the function.
  return {Outcome::Undecodable, "no such kind"};
}

// Words make a failed comparison readable: gtest would print a bare enum class value as raw bytes.
const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::Text: return "text";
    case Outcome::Undecodable: return "undecodable";
    case Outcome::NoRecord: return "no record";
  }
  return "?";
}

// The parameter is the row number and not the row itself, because the payload has to be found
// under the same number.
class StreamRecordsTest : public ::testing::TestWithParam<size_t> {};

TEST_P(StreamRecordsTest, PublishedMessageGivesItsText) {
  const StreamCase& c = Cases()[GetParam()];
  Made run = DecodeAndWrite(c.kind, Payloads()[GetParam()]);
  // One side is made a std::string so that characters are compared and not two pointers. ASSERT
  // ends the test here when the outcomes differ, since comparing an event with an error message
  // would tell nothing; the printed text gives the event or the error that came instead.
  ASSERT_EQ(OutcomeName(run.outcome), std::string(OutcomeName(c.outcome))) << run.text;
  if (c.outcome == Outcome::Text) {
    EXPECT_EQ(run.text, c.text);
  } else {
    // Only a characteristic part of an error has to appear, so the wording around it can change
    // without touching the table. A delivered event, by contrast, must match as a whole.
    EXPECT_NE(run.text.find(c.text), std::string::npos) << run.text;
  }
}

// The range takes its end from the table, so a new row becomes a test without a change here.
// Naming tests after their rows lets a filter pick one, as in
// Table/StreamRecordsTest.PublishedMessageGivesItsText/InfoEmptyPayload.
INSTANTIATE_TEST_SUITE_P(Table, StreamRecordsTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// A failed event keeps the three keys and carries null as its data, neither leaving the key out
// nor sending a record of zeros. With the data gone, nothing in the text depends on the kind of
// event, so one string serves for the five response types.
TEST(StreamRecordsTest, FailedEventHasNullData) {
  const std::string lost = R"({"is_success":false,"data":null,"message":"Connection lost"})";
  EXPECT_EQ(StreamResponseJSON(BidOfferResponseV1{false, nullptr, "Connection lost"}).first, lost);
  EXPECT_EQ(StreamResponseJSON(CandlestickResponseV1{false, nullptr, "Connection lost"}).first,
            lost);
  EXPECT_EQ(StreamResponseJSON(PriceInfoResponseV1{false, nullptr, "Connection lost"}).first,
            lost);
  EXPECT_EQ(StreamResponseJSON(OrderEquityResponseV1{false, nullptr, "Connection lost"}).first,
            lost);
  EXPECT_EQ(
      StreamResponseJSON(OrderDerivativesResponseV1{false, nullptr, "Connection lost"}).first,
      lost);
  // The message is escaped like any other text of an event, angle brackets and ampersand included.
  EXPECT_EQ(StreamResponseJSON(PriceInfoResponseV1{false, nullptr, "not <allowed> & \"x\""}).first,
            R"({"is_success":false,"data":null,"message":"not \u003callowed\u003e \u0026 \"x\""})");
}

TEST(StreamRecordsTest, RecordWrittenFromItsFields) {
  auto info = std::make_shared<PriceInfoV1>();
  info->Symbol = "A\xFF";
  // Set directly, this price is written as 1e-7. The longer 1.0000000000000001e-7 in the bid/offer
  // row therefore comes from converting nanos, not from writing.
  info->Last = 1e-7;
  info->TotalVolume = 1;
  EXPECT_EQ(StreamResponseJSON(PriceInfoResponseV1{true, info, ""}).first,
            R"({"is_success":true,"data":{"symbol":"A\ufffd","high":0,"low":0,"last":1e-7,)"
            R"("total_volume":1,"projected_open_price":0},"message":""})");
}

}  // namespace
}  // namespace quillon::model
