/*
 * Pins the schemas of the stream messages and checks how payloads in protobuf wire format are
 * decoded into them. The schema tests render the compiled descriptors as text and compare that
 * with literal tables, so a changed number, name or type shows up as a text difference. The
 * decoding tests build payloads in two ways, through the publisher helper from JSON specs and
 * through small byte writers that can produce malformed or mistyped fields. Each payload goes to
 * DecodeStreamMessage, which returns a message pointer and an optional error text. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/proto/stream_messages.h"
#include "testing/stream_publisher.h"

namespace quillon::proto {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Message and enum fields are handled first because type_name() would yield just "message" or
// "enum" for them, hiding which type is meant. Scalars fall through and give their schema keyword,
// such as "int64".
std::string TypeWord(const FieldDescriptor& f) {
  if (f.message_type() != nullptr) return f.message_type()->full_name();
  if (f.enum_type() != nullptr) {
    // Needs an enum nested in a message: containing_type() is null for one declared at file level.
    // The outer name keeps the two PriceType enums apart, as in "enum OrderDerivV1.PriceType".
    return "enum " + f.enum_type()->containing_type()->name() + "." + f.enum_type()->name();
  }
  return f.type_name();
}

// One line per schema file, message, field and enum, in the words of the broker's tables.
std::string Describe(const Descriptor& d) {
  google::protobuf::FileDescriptorProto file;
  // The syntax, imports and options are read from the proto form of the file descriptor, which
  // CopyTo fills from the compiled schema.
  d.file()->CopyTo(&file);
  std::string out = file.name() + " " + file.syntax() + " " + file.package() + " imports";
  for (const auto& dep : file.dependency()) out += " " + dep;
  // None of the expected texts contains this suffix, so adding any file-level option to a schema
  // fails its comparison.
  if (file.has_options()) out += " with options";
  out += "\n" + d.name() + "\n";
  // Fields and enums come in declaration order, not sorted by number, so moving a field within its
  // message changes the text even if its number stays.
  for (int i = 0; i < d.field_count(); ++i) {
    const FieldDescriptor& f = *d.field(i);
    out += std::to_string(f.number()) + " " + f.name() + " " + TypeWord(f);
    // A plain proto3 field is singular, outside any oneof, and tracks presence exactly when it is
    // a message. The presence test alone would miss a repeated scalar (no presence, not a message)
    // and a message in a oneof (presence, message), hence the two checks before it. An "optional"
    // scalar has presence without being a message and is marked too.
    if (f.is_repeated() || f.containing_oneof() != nullptr || f.has_presence() !=
                                                                   (f.message_type() != nullptr)) {
      out += " (not plain)";
    }
    out += "\n";
  }
  // Covers the enums nested directly in this message, with each value's name followed by its
  // number.
  for (int i = 0; i < d.enum_type_count(); ++i) {
    const auto& e = *d.enum_type(i);
    out += e.name() + ":";
    for (int k = 0; k < e.value_count(); ++k) {
      out += " " + e.value(k)->name() + " " + std::to_string(e.value(k)->number());
    }
    out += "\n";
  }
  return out;
}

TEST(StreamMessagesTest, SchemasAreTheBrokers) {
  // EXPECT rather than ASSERT lets the remaining schemas be compared after one mismatch, so a
  // single run shows every difference.
  EXPECT_EQ(Describe(*pb::BidOfferV1::descriptor()),
            "bidoffer.proto proto3 quillon.openapi.protobuf.v1 imports google/type/money.proto\n"
            "BidOfferV1\n"
            "1 symbol string\n"
            "2 bid_price1 google.type.Money\n3 bid_price2 google.type.Money\n"
            "4 bid_price3 google.type.Money\n5 bid_price4 google.type.Money\n"
            "6 bid_price5 google.type.Money\n7 ask_price1 google.type.Money\n"
            "8 ask_price2 google.type.Money\n9 ask_price3 google.type.Money\n"
            "10 ask_price4 google.type.Money\n11 ask_price5 google.type.Money\n"
            "12 bid_volume1 int64\n13 bid_volume2 int64\n14 bid_volume3 int64\n"
            "15 bid_volume4 int64\n16 bid_volume5 int64\n17 ask_volume1 int64\n"
            "18 ask_volume2 int64\n19 ask_volume3 int64\n20 ask_volume4 int64\n"
            "21 ask_volume5 int64\n");
  EXPECT_EQ(Describe(*pb::CandlestickV1::descriptor()),
            "candlestick.proto proto3 quillon.openapi.protobuf.v1 imports "
            "google/protobuf/timestamp.proto google/type/money.proto\n"
            "CandlestickV1\n"
            "1 symbol string\n2 interval string\n3 last_sequence int64\n"
            "4 time google.protobuf.Timestamp\n5 open google.type.Money\n"
            "6 high google.type.Money\n7 low google.type.Money\n8 close google.type.Money\n"
            "9 volume int64\n");
  EXPECT_EQ(Describe(*pb::InfoV1::descriptor()),
            "info.proto proto3 quillon.openapi.protobuf.v1 imports google/type/money.proto\n"
            "InfoV1\n"
            "1 symbol string\n2 high google.type.Money\n3 low google.type.Money\n"
            "4 last google.type.Money\n5 total_volume int64\n"
            "6 projected_open_price google.type.Money\n");
  EXPECT_EQ(Describe(*pb::EquityOrderV1::descriptor()),
            "order_eq.proto proto3 quillon.openapi.protobuf.v1 imports google/type/date.proto "
            "google/type/money.proto google/type/timeofday.proto\n"
            "EquityOrderV1\n"
            "1 version int32\n2 order_no string\n3 ext_order_no string\n4 account_no string\n"
            "5 entry_time google.type.TimeOfDay\n6 trade_date google.type.Date\n"
            "7 symbol string\n8 is_nvdr bool\n9 price google.type.Money\n"
            "10 price_type enum EquityOrderV1.PriceType\n11 side enum EquityOrderV1.BuySell\n"
            "12 volume int64\n13 matched_volume int64\n14 balance_volume int64\n"
            "15 cancelled_volume int64\n16 status string\n17 can_cancel bool\n"
            "18 can_change bool\n19 can_change_price_vol bool\n"
            "PriceType: UNDEFINED_PRICE_TYPE 0 LIMIT 1 ATO 2 ATC 3 MARKET 4 SPECIAL_MARKET 5 "
            "MARKET_TO_LIMIT 6\n"
            "BuySell: UNDEFINED_BUYSELL 0 BUY 1 SELL 2\n");
  // The enum lines follow the order of declaration, not of use: PriceType comes first although
  // LongShort is used by the lower field number 8.
  EXPECT_EQ(Describe(*pb::OrderDerivV1::descriptor()),
            "order_dv.proto proto3 quillon.openapi.protobuf.v1 imports "
            "google/protobuf/timestamp.proto google/type/money.proto\n"
            "OrderDerivV1\n"
            "1 version int32\n2 order_no string\n3 ext_order_no string\n4 account_no string\n"
            "5 enter_id string\n6 entry_time google.protobuf.Timestamp\n7 series_id string\n"
            "8 side enum OrderDerivV1.LongShort\n9 position enum OrderDerivV1.Position\n"
            "10 price google.type.Money\n11 price_type enum OrderDerivV1.PriceType\n"
            "12 volume int64\n13 balance_volume int64\n14 matched_volume int64\n"
            "15 cancelled_volume int64\n16 valid enum OrderDerivV1.Valid\n17 until string\n"
            "18 status string\n19 can_cancel bool\n20 can_change bool\n"
            "21 can_change_price_vol bool\n22 is_trade_report bool\n"
            "PriceType: UNDEFINED_PRICE_TYPE 0 LIMIT 1 ATO 2 ATC 3 MARKET 4 SPECIAL_MARKET 5 "
            "MARKET_TO_LIMIT 6\n"
            "LongShort: UNDEFINED_LONGSHORT 0 LONG 1 SHORT 2 LONG_AND_SHORT 3\n"
            "Position: UNDEFINED_POSITION 0 OPEN 1 CLOSE 2 AUTO 3\n"
            "Valid: UNDEFINED_VALID 0 FOK 1 IOC 2 GTD 3 GTC 4 GTT 5 GTS 6 AUCTION 7 DAY 8 "
            "AUTO_M 9\n");
}

// Each imported type is reached through a field that uses it, so the check covers the definition
// the stream schemas are really linked against. The two entry_time fields differ in type:
// TimeOfDay for equity orders, Timestamp for derivatives.
TEST(StreamMessagesTest, ImportedTypesKeepTheirPublishedNumbers) {
  auto fields = [](const Descriptor* d) {
    std::string out = d->full_name() + ":";
    for (int i = 0; i < d->field_count(); ++i) {
      out += " " + std::to_string(d->field(i)->number()) + " " + d->field(i)->name() + " " +
             d->field(i)->type_name();
    }
    return out;
  };
  const auto* money = pb::BidOfferV1::descriptor()->FindFieldByName("bid_price1")->message_type();
  const auto* date = pb::EquityOrderV1::descriptor()->FindFieldByName("trade_date")->message_type();
  const auto* time = pb::EquityOrderV1::descriptor()->FindFieldByName("entry_time")->message_type();
  const auto* stamp =
      pb::OrderDerivV1::descriptor()->FindFieldByName("entry_time")->message_type();
  EXPECT_EQ(fields(money), "google.type.Money: 1 currency_code string 2 units int64 3 nanos int32");
  EXPECT_EQ(fields(date), "google.type.Date: 1 year int32 2 month int32 3 day int32");
  EXPECT_EQ(fields(time),
            "google.type.TimeOfDay: 1 hours int32 2 minutes int32 3 seconds int32 4 nanos int32");
  EXPECT_EQ(fields(stamp), "google.protobuf.Timestamp: 1 seconds int64 2 nanos int32");
}

// A number without a declared name comes back as its decimal text. Proto3 enums are open, so such
// numbers can arrive on the wire; the cases cover one just past the range (4 for LongShort), a
// negative one and the largest int32.
TEST(StreamMessagesTest, EnumValueNames) {
  struct Case {
    std::string got, want;
  };
  const std::vector<Case> cases = {
      {EnumValueName(pb::EquityOrderV1::SELL), "SELL"},
      {EnumValueName(pb::EquityOrderV1::UNDEFINED_BUYSELL), "UNDEFINED_BUYSELL"},
      {EnumValueName(static_cast<pb::EquityOrderV1::BuySell>(7)), "7"},
      {EnumValueName(pb::EquityOrderV1::MARKET_TO_LIMIT), "MARKET_TO_LIMIT"},
      {EnumValueName(static_cast<pb::EquityOrderV1::PriceType>(-3)), "-3"},
      {EnumValueName(pb::OrderDerivV1::SPECIAL_MARKET), "SPECIAL_MARKET"},
      {EnumValueName(pb::OrderDerivV1::LONG_AND_SHORT), "LONG_AND_SHORT"},
      {EnumValueName(static_cast<pb::OrderDerivV1::LongShort>(4)), "4"},
      {EnumValueName(pb::OrderDerivV1::CLOSE), "CLOSE"},
      {EnumValueName(pb::OrderDerivV1::AUTO_M), "AUTO_M"},
      {EnumValueName(static_cast<pb::OrderDerivV1::Valid>(2147483647)), "2147483647"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].got, cases[i].want);
  }
}

// Zero bytes are a valid encoding of a message with nothing set, so decoding must succeed. Scalars
// and enums then read as their defaults, while message fields can still be told apart as absent
// through has_...().
TEST(StreamMessagesTest, EmptyPayloadLeavesEveryFieldAbsent) {
  auto [bid, e1] = DecodeStreamMessage<pb::BidOfferV1>("");
  // The assertion has to come before the message pointer is used, since a failed decode gives
  // null. The streamed *e1 is evaluated only on failure, when the optional holds a text.
  ASSERT_FALSE(e1) << *e1;
  EXPECT_EQ(bid->symbol(), "");
  EXPECT_FALSE(bid->has_bid_price1());
  EXPECT_FALSE(bid->has_ask_price5());
  EXPECT_EQ(bid->ask_volume5(), 0);
  auto [candle, e2] = DecodeStreamMessage<pb::CandlestickV1>("");
  ASSERT_FALSE(e2) << *e2;
  EXPECT_FALSE(candle->has_time());
  auto [eq, e3] = DecodeStreamMessage<pb::EquityOrderV1>("");
  ASSERT_FALSE(e3) << *e3;
  EXPECT_EQ(eq->side(), pb::EquityOrderV1::UNDEFINED_BUYSELL);
  EXPECT_FALSE(eq->has_trade_date());
  auto [dv, e4] = DecodeStreamMessage<pb::OrderDerivV1>("");
  ASSERT_FALSE(e4) << *e4;
  EXPECT_FALSE(dv->has_entry_time());
  auto [info, e5] = DecodeStreamMessage<pb::InfoV1>("");
  ASSERT_FALSE(e5) << *e5;
  EXPECT_FALSE(info->has_projected_open_price());
}

// The failures name what went wrong; the wrong wire type also names the field.
TEST(StreamMessagesTest, FailureTexts) {
  // The "raw" entries put a chosen field number and wire type into the payload. The first sends
  // int64 field 13 as bytes; the second puts a fixed64 at number 3 inside field 2, a Money, so its
  // error names Money.nanos and not the InfoV1 field around it.
  auto [specs, err] = testing::PublishStreamMessages({
      R"({"message":"OrderDerivV1","raw":[[13,"bytes","05"]]})",
      R"({"message":"InfoV1","fields":{"symbol":"S"},"raw":[[2,"message",[[3,"fixed64",1]]]]})",
  });
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(DecodeStreamMessage<pb::OrderDerivV1>(specs[0]).second,
            "proto: field quillon.openapi.protobuf.v1.OrderDerivV1.balance_volume (13) arrived "
            "as length-delimited, declared varint");
  EXPECT_EQ(DecodeStreamMessage<pb::InfoV1>(specs[1]).second,
            "proto: field google.type.Money.nanos (3) arrived as fixed64, declared varint");
  // 0a is the tag of field 1, length-delimited, with no length after it. The payload is cut short
  // rather than mistyped, so the text names the message and no field.
  EXPECT_EQ(DecodeStreamMessage<pb::InfoV1>(testing::FromHex("0a")).second,
            "proto: quillon.openapi.protobuf.v1.InfoV1: cannot parse invalid wire-format data");
  auto [none, noneErr] = DecodeStreamMessage<pb::InfoV1>(testing::FromHex("0a"));
  EXPECT_EQ(none, nullptr);
}

// Wire bytes written by hand, for the faults a publisher would not make.
std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}
// The shift binds tighter than the or, so the low three bits hold the wire type: Tag(12, 0) is 96,
// the single byte 0x60.
std::string Tag(uint64_t number, int wire) { return Varint(number << 3 | wire); }
std::string Len(uint64_t number, const std::string& body) {
  return Tag(number, 2) + Varint(body.size()) + body;
}
// Wire type 1 takes eight bytes; any other value is written with four, which fits only wire type
// 5.
std::string Fixed(uint64_t number, int wire) {
  return Tag(number, wire) + std::string(wire == 1 ? 8 : 4, '\x01');
}

// A wrong wire type is found at any depth, and named as the decoded message names it: first a
// fault of the message itself, then the one inside the lowest field number; a number the
// schema does not know may come in any wire type, whatever its bytes hold.
TEST(StreamMessagesTest, WireTypeFaultsAtAnyDepth) {
  // One well-formed Money body and two with a single mistyped field each, reused below under
  // different outer numbers.
  const std::string money = Len(1, "THB") + Tag(2, 0) + Varint(11) + Tag(3, 0) + Varint(5);
  const std::string nanosFixed32 = Len(1, "THB") + Fixed(3, 5);
  const std::string unitsFixed64 = Fixed(2, 1);
  const std::string bid = "quillon.openapi.protobuf.v1.BidOfferV1.";
  // The rows vary which fault should win. With a bad units in field 7 followed by a bad nanos in
  // field 3, nanos is reported, because 3 is lower although it comes later on the wire. A mistyped
  // field 12 beats a nested fault that precedes it. A field sent twice is checked in both
  // occurrences. Wire types 3 and 4 open and close a group: under unknown number 60, a fixed64
  // numbered 12 is not taken for bid_volume1, yet checking resumes after the group ends and finds
  // the fault in field 8.
  struct Case {
    std::string payload;
    std::string want;  // empty: decodes
  } cases[] = {
      {Len(1, "S") + Len(2, money) + Tag(12, 0) + Varint(100), ""},
      {Tag(2, 0) + Varint(1), "proto: field " + bid + "bid_price1 (2) arrived as varint, declared "
                                                      "length-delimited"},
      {Len(4, unitsFixed64),
       "proto: field google.type.Money.units (2) arrived as fixed64, declared varint"},
      {Len(7, unitsFixed64) + Len(3, nanosFixed32),
       "proto: field google.type.Money.nanos (3) arrived as fixed32, declared varint"},
      {Len(3, nanosFixed32) + Fixed(12, 5),
       "proto: field " + bid + "bid_volume1 (12) arrived as fixed32, declared varint"},
      {Len(5, money) + Len(5, unitsFixed64),
       "proto: field google.type.Money.units (2) arrived as fixed64, declared varint"},
      {Len(1, "S") + Fixed(1, 1),
       "proto: field " + bid + "symbol (1) arrived as fixed64, declared length-delimited"},
      {Len(50, unitsFixed64) + Fixed(51, 1) + Fixed(52, 5) + Tag(53, 0) + Varint(1), ""},
      {Len(6, Fixed(9, 1) + Len(10, "x") + Tag(11, 3) + Tag(1, 0) + Varint(1) + Tag(11, 4)), ""},
      {Tag(60, 3) + Tag(12, 1) + std::string(8, '\0') + Tag(60, 4), ""},
      {Tag(60, 3) + Len(2, money) + Tag(60, 4) + Len(8, unitsFixed64),
       "proto: field google.type.Money.units (2) arrived as fixed64, declared varint"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto [msg, err] = DecodeStreamMessage<pb::BidOfferV1>(cases[i].payload);
    EXPECT_EQ(err.value_or(""), cases[i].want);
    // The pointer must be null exactly when an error is expected, so a failed decode hands out no
    // partial message.
    EXPECT_EQ(msg == nullptr, !cases[i].want.empty());
  }
  // The nested check follows the type of the field: here it is Timestamp that holds the mistyped
  // number, next to a correct Money in field 5.
  auto [candle, candleErr] =
      DecodeStreamMessage<pb::CandlestickV1>(Len(4, Fixed(1, 1)) + Len(5, money));
  EXPECT_EQ(candleErr.value_or(""),
            "proto: field google.protobuf.Timestamp.seconds (1) arrived as fixed64, declared "
            "varint");
}

// Numbers the schema does not know are skipped; the known ones still arrive.
TEST(StreamMessagesTest, UnknownNumbersAreSkipped) {
  // The adjacent raw strings join into a single spec, so one payload comes back. Numbers 13 and 14
  // are known and sent raw, 1000 is unknown to the order, and the Money in field 9 carries an
  // unknown 9 ahead of units, which must still read as 7.
  auto [payloads, err] = testing::PublishStreamMessages({
      R"({"message":"EquityOrderV1","fields":{"symbol":"PTT","side":"BUY"},)"
      R"("raw":[[13,"varint",40],[14,"varint",60],[1000,"text","x"],)"
      R"([9,"message",[[9,"varint",1],[2,"varint",7]]]]})",
  });
  ASSERT_FALSE(err) << *err;
  auto [msg, decodeErr] = DecodeStreamMessage<pb::EquityOrderV1>(payloads[0]);
  ASSERT_FALSE(decodeErr) << *decodeErr;
  EXPECT_EQ(msg->symbol(), "PTT");
  EXPECT_EQ(msg->side(), pb::EquityOrderV1::BUY);
  EXPECT_EQ(msg->matched_volume(), 40);
  EXPECT_EQ(msg->balance_volume(), 60);
  EXPECT_EQ(msg->price().units(), 7);
}

}  // namespace
}  // namespace quillon::proto
