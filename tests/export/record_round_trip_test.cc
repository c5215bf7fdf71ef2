// Every member of a C record carries a value of its own through each table that binds it: an
// answer's JSON key -> core record -> C record, and a C request record -> core record -> JSON
// body. The keys expected here are written apart from the code's tables, so that a swapped,
// missing or doubled binding in any layer fails. Flags cannot be told apart by their values:
// each runs in a variant of its own in which it alone is true.
//
// A record joins by a table of its members and one row in the instantiation of its direction.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/model.h"
#include "core/model/order.h"
#include "core/util/json.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"
#include "export/frame.h"
#include "export/member_count.h"
#include "export/order_derivatives.h"
#include "export/order_equity.h"

namespace quillon::cinterface {
namespace {

using Json = nlohmann::ordered_json;

// The kind of a value on the JSON side. An Int64 field of the core is answered with a value above
// 2^32, so that a C `int` member shows the low-32-bit rule as well.
enum class Kind { Text, Int32, Int64, Double, Bool };

// The 1 is widened before the shift, since shifting a 32-bit 1 by 32 places is undefined. The low
// 32 bits of the constant are zero, so adding it leaves the low half of a value as it was.
constexpr int64_t kAbove32Bits = int64_t{1} << 32;

// The value of row `i`; a flag is true only in its own variant (`only`).
Json SentValue(Kind kind, int i, std::optional<int> only) {
  // Each value names its row, so a swapped binding shows: row 3 gives "t3", 1003, 4294968299 or
  // 3.25 by its kind. Flags aside, no value is zero or empty, even in row 0, so none can pass for
  // a member left at its default.
  switch (kind) {
    case Kind::Text: return "t" + std::to_string(i);
    case Kind::Int32: return 1000 + i;
    case Kind::Int64: return kAbove32Bits + 1000 + i;
    // A quarter is exact in binary, so the value survives the trip through text and can be
    // compared for equality.
    case Kind::Double: return i + 0.25;
    // An empty optional equals no int, so the variant without a flag gives false in every row.
    case Kind::Bool: return only == i;
  }
  return nullptr;
}

// The flag rows of a table: one variant each, after the one with every flag false.
template <class Row>
std::vector<std::optional<int>> Variants(std::span<const Row> table) {
  // The variant with every flag false catches a member stuck at true. kEquityOrder, with flags in
  // rows 0, 1, 31, 32 and 33, gives six variants; a table without flags gives one.
  std::vector<std::optional<int>> out{std::nullopt};
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].kind == Kind::Bool) out.push_back(static_cast<int>(i));
  }
  return out;
}

std::string VariantName(std::optional<int> only, std::string_view key) {
  return only ? "variant with only " + std::string(key) + " true" : "variant with no flag true";
}

// Each key once, and one top-level key per member of the C record (a nested record's members
// share the key of the nested record).
template <class C, class Row>
void ExpectEveryMemberOnce(std::span<const Row> table) {
  std::set<std::string> keys, top;
  for (const Row& row : table) {
    EXPECT_TRUE(keys.insert(row.key).second) << "key listed twice: " << row.key;
    std::string_view key = row.key;
    // Without a dot, find returns npos and substr keeps the whole key; "errorResponse.code" is cut
    // to "errorResponse".
    top.insert(std::string(key.substr(0, key.find('.'))));
  }
  // The five rows of kEquityCancelOutcome give four top-level keys. The count does not look inside
  // a nested record, so the members of one must be listed with care by hand.
  EXPECT_EQ(top.size(), MemberCount<C>()) << "the table leaves a member of the C record out";
}

// Turns "errorResponse.code" into /errorResponse/code. Assigning through such a pointer creates
// the outer object on the way.
Json::json_pointer Pointer(std::string_view path) {
  std::string out = "/";
  for (char ch : path) out.push_back(ch == '.' ? '/' : ch);
  return Json::json_pointer(out);
}

// ---- Answers: core record -> C record ----

// A member of a C record as read back.
using CValue = std::variant<const char*, bool, int, long long, double>;
// One overload for each type of the variant, so that it records the member's own type for
// ExpectMember to check. A char* goes to const char*, which ranks ahead of bool. A long would be
// ambiguous and fail to compile rather than be converted.
CValue Of(const char* v) { return v; }
CValue Of(bool v) { return v; }
CValue Of(int v) { return v; }
CValue Of(long long v) { return v; }
CValue Of(double v) { return v; }

// A lambda, not a pointer to member, because the path may reach into a nested record, as
// error_response.code does. It captures nothing and so converts to the function pointer that a
// constexpr table can hold.
#define C_MEMBER(path) [](const auto& c) { return Of(c.path); }

// Binds a broker key to the C member that must show its value. The row's index decides the value
// sent, so rows can be moved or inserted without editing an expected number.
template <class C>
struct AnswerMember {
  const char* key;  // the broker's key; "outer.inner" for a member of a nested record
  // The kind of the core field, not of the C member: balance is Int64 here, though its C member
  // keeps only the low 32 bits.
  Kind kind;
  CValue (*get)(const C&);
};

// The type of the JSON value picks the check, which then demands the matching type in the C
// record, so a number bound to a text member fails with a message. ASSERT leaves this function
// only: the caller goes on with its next row.
void ExpectMember(const char* key, const Json& sent, const CValue& got) {
  if (sent.is_string()) {
    const char* const* text = std::get_if<const char*>(&got);
    ASSERT_TRUE(text && *text) << key << ": not a C string";
    EXPECT_EQ(std::string(*text), sent.get<std::string>()) << key;
  } else if (sent.is_boolean()) {
    ASSERT_TRUE(std::holds_alternative<bool>(got)) << key << ": not a bool";
    EXPECT_EQ(std::get<bool>(got), sent.get<bool>()) << key;
  } else if (sent.is_number_integer()) {
    const auto whole = sent.get<int64_t>();
    // A C int shows the low 32 bits: 4294968299, sent in row 3, must read 1003. An Int32 value
    // such as 1017 passes the casts unchanged. A long long, below, must hold the whole value.
    if (const int* low = std::get_if<int>(&got)) {
      EXPECT_EQ(*low, static_cast<int>(static_cast<uint32_t>(whole))) << key << " (low 32 bits)";
    } else {
      ASSERT_TRUE(std::holds_alternative<long long>(got)) << key << ": not an integer";
      EXPECT_EQ(std::get<long long>(got), whole) << key;
    }
  } else {
    ASSERT_TRUE(std::holds_alternative<double>(got)) << key << ": not a double";
    EXPECT_EQ(std::get<double>(got), sent.get<double>()) << key;
  }
}

// Builds an answer from the table, parses it into the core record K, converts that to the C record
// and reads every member back, once for each variant. Callers name C and K themselves, which also
// lets a plain array convert to the span; deduction would refuse it.
template <class C, class K>
void CheckAnswer(std::span<const AnswerMember<C>> table) {
  ExpectEveryMemberOnce<C>(table);
  for (std::optional<int> only : Variants(table)) {
    SCOPED_TRACE(VariantName(only, only ? table[*only].key : ""));
    Json answer = Json::object();
    for (size_t i = 0; i < table.size(); ++i) {
      answer[Pointer(table[i].key)] = SentValue(table[i].kind, static_cast<int>(i), only);
    }
    K core{};
    // A failure leaves before ToC has produced the C strings, so there is nothing to free yet.
    ASSERT_EQ(util::ConvertJSONByteToStruct(answer.dump(), core), std::nullopt) << answer.dump();
    C out = ToC<C>(core);
    for (size_t i = 0; i < table.size(); ++i) {
      ExpectMember(table[i].key, answer[Pointer(table[i].key)], table[i].get(out));
    }
    // A failed ExpectMember has returned only to the loop above, so the release is reached even
    // then. Each text member must stand in the table once: left out, its string leaks; listed
    // under two keys, it is freed twice.
    for (const auto& row : table) {
      const CValue value = row.get(out);
      if (auto* text = std::get_if<const char*>(&value)) std::free(const_cast<char*>(*text));
    }
  }
}

// Thirty-four rows, five of them flags. rejectCode is Int32 and is sent as 1017, without a high
// half, whereas version is sent as 2^32 + 1029.
constexpr AnswerMember<equityOrder> kEquityOrder[] = {
    {"canCancel", Kind::Bool, C_MEMBER(can_cancel)},
    {"canChangeAccount", Kind::Bool, C_MEMBER(can_change_account)},
    {"accountNo", Kind::Text, C_MEMBER(account_no)},
    {"balance", Kind::Int64, C_MEMBER(balance)},
    {"cancelId", Kind::Text, C_MEMBER(cancel_id)},
    {"cancelTime", Kind::Text, C_MEMBER(cancel_time)},
    {"cancelled", Kind::Int64, C_MEMBER(cancelled)},
    {"counterPartyMember", Kind::Text, C_MEMBER(counter_party_member)},
    {"enterId", Kind::Text, C_MEMBER(enter_id)},
    {"entryTime", Kind::Text, C_MEMBER(entry_time)},
    {"icebergVol", Kind::Int64, C_MEMBER(iceberg_vol)},
    {"matched", Kind::Int64, C_MEMBER(matched)},
    {"nvdrFlag", Kind::Text, C_MEMBER(nvdr_flag)},
    {"orderNo", Kind::Text, C_MEMBER(order_no)},
    {"orderType", Kind::Text, C_MEMBER(order_type)},
    {"price", Kind::Double, C_MEMBER(price)},
    {"priceType", Kind::Text, C_MEMBER(price_type)},
    {"rejectCode", Kind::Int32, C_MEMBER(reject_code)},
    {"rejectReason", Kind::Text, C_MEMBER(reject_reason)},
    {"qulOrderNo", Kind::Text, C_MEMBER(qul_order_no)},
    {"showOrderStatus", Kind::Text, C_MEMBER(show_order_status)},
    {"showOrderStatusMeaning", Kind::Text, C_MEMBER(show_order_status_meaning)},
    {"side", Kind::Text, C_MEMBER(side)},
    {"status", Kind::Text, C_MEMBER(status)},
    {"symbol", Kind::Text, C_MEMBER(symbol)},
    {"tradeDate", Kind::Text, C_MEMBER(trade_date)},
    {"tradeReportType", Kind::Text, C_MEMBER(trade_report_type)},
    {"tradeTime", Kind::Text, C_MEMBER(trade_time)},
    {"validity", Kind::Text, C_MEMBER(validity)},
    {"version", Kind::Int64, C_MEMBER(version)},
    {"vol", Kind::Int64, C_MEMBER(vol)},
    {"canChangePriceVol", Kind::Bool, C_MEMBER(can_change_price_vol)},  // the broker's casing
    {"canChangeTrusteeId", Kind::Bool, C_MEMBER(can_change_trustee_id)},
    {"tradeReport", Kind::Bool, C_MEMBER(trade_report)},
};

// Serves both the investor and the market rep answer, two core types that convert to the same C
// record.
constexpr AnswerMember<responseEquityPlaceOrder> kEquityPlaceOrder[] = {
    {"orderNo", Kind::Text, C_MEMBER(order_no)},
};

// The two dotted keys build one errorResponse object. httpStatusCode, in row 3, is sent as
// 4294968299 and read as 1003.
constexpr AnswerMember<equityCancelOrdersResponse> kEquityCancelOutcome[] = {
    {"errorResponse.code", Kind::Text, C_MEMBER(error_response.code)},
    {"errorResponse.message", Kind::Text, C_MEMBER(error_response.message)},
    {"httpStatus", Kind::Text, C_MEMBER(http_status)},
    {"httpStatusCode", Kind::Int64, C_MEMBER(http_status_code)},
    {"orderNo", Kind::Text, C_MEMBER(order_no)},
};

// No row is a flag, so a single variant covers the record; isStopOrderNotActivate is a text
// despite its name. orderNo is a number here, sent as 4294968304 from row 8, where the equity
// order has a text.
constexpr AnswerMember<order> kDerivativesOrder[] = {
    {"accountNo", Kind::Text, C_MEMBER(account_no)},
    {"balanceQty", Kind::Int64, C_MEMBER(balance_qty)},
    {"cancelQty", Kind::Int64, C_MEMBER(cancel_qty)},
    {"entryDate", Kind::Text, C_MEMBER(entry_date)},
    {"entryId", Kind::Text, C_MEMBER(entry_id)},
    {"entryTime", Kind::Text, C_MEMBER(entry_time)},
    {"isStopOrderNotActivate", Kind::Text, C_MEMBER(is_stop_order_not_activate)},
    {"matchQty", Kind::Int64, C_MEMBER(match_qty)},
    {"orderNo", Kind::Int64, C_MEMBER(order_no)},
    {"position", Kind::Text, C_MEMBER(position)},
    {"price", Kind::Double, C_MEMBER(price)},
    {"priceType", Kind::Text, C_MEMBER(price_type)},
    {"qty", Kind::Int64, C_MEMBER(qty)},
    {"rejectCode", Kind::Int64, C_MEMBER(reject_code)},
    {"rejectReason", Kind::Text, C_MEMBER(reject_reason)},
    {"showStatus", Kind::Text, C_MEMBER(show_status)},
    {"side", Kind::Text, C_MEMBER(side)},
    {"status", Kind::Text, C_MEMBER(status)},
    {"statusMeaning", Kind::Text, C_MEMBER(status_meaning)},
    {"symbol", Kind::Text, C_MEMBER(symbol)},
    {"tfxOrderNo", Kind::Text, C_MEMBER(tfx_order_no)},
    {"triggerCondition", Kind::Text, C_MEMBER(trigger_condition)},
    {"triggerPrice", Kind::Double, C_MEMBER(trigger_price)},
    {"triggerSymbol", Kind::Text, C_MEMBER(trigger_symbol)},
    {"validity", Kind::Text, C_MEMBER(validity)},
    {"version", Kind::Int64, C_MEMBER(version)},
};

constexpr AnswerMember<responsePlaceOrder> kDerivativesPlaceOrder[] = {
    {"orderNo", Kind::Int64, C_MEMBER(order_no)},
};

// The shape of kEquityCancelOutcome, except that orderNo is a whole number: row 4 sends
// 4294968300.
constexpr AnswerMember<cancelOrdersResponse> kDerivativesCancelOutcome[] = {
    {"errorResponse.code", Kind::Text, C_MEMBER(error_response.code)},
    {"errorResponse.message", Kind::Text, C_MEMBER(error_response.message)},
    {"httpStatus", Kind::Text, C_MEMBER(http_status)},
    {"httpStatusCode", Kind::Int64, C_MEMBER(http_status_code)},
    {"orderNo", Kind::Int64, C_MEMBER(order_no)},
};

// The checks are templates over many record types. A plain function pointer hides those types, so
// one parameter type serves every case; it accepts only lambdas without captures.
struct RecordCase {
  const char* name;
  void (*run)();
};
// googletest builds the test's name from this, so it must be unique within an instantiation and
// use only letters, digits and underscores. Hence _investor and _marketrep for the two cases of
// one C record.
std::string CaseName(const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; }
// googletest finds this through the namespace of RecordCase, so it must stay beside it; without it
// a case would be printed as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class AnswerRoundTrip : public ::testing::TestWithParam<RecordCase> {};

TEST_P(AnswerRoundTrip, EveryMemberHoldsTheValueOfItsOwnKey) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(
    EquityOrders, AnswerRoundTrip,
    ::testing::Values(
        RecordCase{"equityOrder",
                   [] { CheckAnswer<equityOrder, model::OrderInfoEquity>(kEquityOrder); }},
        RecordCase{"responseEquityPlaceOrder_investor",
                   [] {
                     CheckAnswer<responseEquityPlaceOrder,
                                 model::ResponseInvestorEquityPlaceOrder>(kEquityPlaceOrder);
                   }},
        RecordCase{"responseEquityPlaceOrder_marketrep",
                   [] {
                     CheckAnswer<responseEquityPlaceOrder, model::ResponseEquityPlaceOrder>(
                         kEquityPlaceOrder);
                   }},
        RecordCase{"equityCancelOrdersResponse",
                   [] {
                     CheckAnswer<equityCancelOrdersResponse, model::ResultsEquityCancelOrder>(
                         kEquityCancelOutcome);
                   }}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    DerivativesOrders, AnswerRoundTrip,
    ::testing::Values(
        RecordCase{"order", [] { CheckAnswer<order, model::OrderInfo>(kDerivativesOrder); }},
        RecordCase{"responsePlaceOrder",
                   [] {
                     CheckAnswer<responsePlaceOrder, model::ResponsePlaceOrder>(
                         kDerivativesPlaceOrder);
                   }},
        RecordCase{"cancelOrdersResponse",
                   [] {
                     CheckAnswer<cancelOrdersResponse, model::ResultsCancelOrder>(
                         kDerivativesCancelOutcome);
                   }}),
    CaseName);

// ---- Requests: C record -> core record -> JSON body ----

// What a row puts into its member: the member's type picks the value. The text lives in the
// caller's list of Sent values until the conversion is done.
struct Sent {
  std::string text;
  int64_t number = 0;
  double real = 0;
  bool flag = false;
};
// Stores a pointer into v.text and copies nothing, so v must neither move nor change until the
// conversion is done. The cast only fits the text to the C member's char*.
void Put(char*& member, const Sent& v) { member = const_cast<char*>(v.text.c_str()); }
void Put(int& member, const Sent& v) { member = static_cast<int>(v.number); }
void Put(long long& member, const Sent& v) { member = v.number; }
void Put(double& member, const Sent& v) { member = v.real; }
void Put(bool& member, const Sent& v) { member = v.flag; }

// The member's exact type picks the Put overload: a non-const reference admits no conversion, so a
// member of a type without an overload does not compile.
#define C_FIELD(member) [](auto& c, const Sent& v) { Put(c.member, v); }

// The counterpart of AnswerMember, with a setter for the getter. Its keys are looked up whole in
// the body, so the dotted form has no use here.
template <class C>
struct RequestMember {
  const char* key;  // the body key the member fills
  Kind kind;        // of the C member
  void (*set)(C&, const Sent&);
};

// Fills a C request from the table, converts it to the core record and on to a JSON body, then
// compares both ways: each row's key must hold its value, and the body may hold no other key.
template <class C>
void CheckRequest(std::span<const RequestMember<C>> table) {
  ExpectEveryMemberOnce<C>(table);
  for (std::optional<int> only : Variants(table)) {
    SCOPED_TRACE(VariantName(only, only ? table[*only].key : ""));
    // Sized at once and never grown: a short text may lie inside the string object itself, so
    // moving an element would leave the request's char* dangling.
    std::vector<Sent> sent(table.size());
    C request{};
    for (size_t i = 0; i < table.size(); ++i) {
      const Json value = SentValue(table[i].kind, static_cast<int>(i), only);
      // Repeats the formulas of SentValue, which gives the expected values below, so the two must
      // change together. The number lacks the 2^32 of an Int64 row: whole numbers in request
      // tables must be Int32.
      sent[i] = Sent{"t" + std::to_string(i), 1000 + static_cast<int64_t>(i), i + 0.25,
                     value.is_boolean() && value.get<bool>()};
      // Comes after the assignment above, which may move the text's characters.
      table[i].set(request, sent[i]);
    }
    auto [body, err] = util::ConvertToReader(ToCore(request));
    ASSERT_EQ(err, std::nullopt);
    const Json doc = Json::parse(body);
    ASSERT_TRUE(doc.is_object()) << body;
    std::set<std::string> expected;
    for (size_t i = 0; i < table.size(); ++i) {
      const char* key = table[i].key;
      expected.insert(key);
      const Json want = SentValue(table[i].kind, static_cast<int>(i), only);
      // The variant in which a flag alone is true proves its binding. A missing key reads as false
      // because the bodies differ: an empty place order writes bypassWarning false, an empty
      // change writes {}.
      if (table[i].kind == Kind::Bool) {
        // A false flag may be left out.
        const Json got = doc.contains(key) ? doc[key] : Json(false);
        EXPECT_EQ(got, want) << key << " in " << body;
        continue;
      }
      // The other values are never zero or empty, so leaving out empty members cannot excuse a
      // missing key. The check must come before the lookup: doc is const, and [] with a missing
      // key is then undefined.
      ASSERT_TRUE(doc.contains(key)) << key << " missing from " << body;
      if (want.is_string()) {
        EXPECT_EQ(doc[key], want) << key << " in " << body;
      } else {
        ASSERT_TRUE(doc[key].is_number()) << key << " in " << body;
        // Compared as doubles, so 1005 and 1005.0 count as the same number.
        EXPECT_EQ(doc[key].get<double>(), want.get<double>()) << key << " in " << body;
      }
    }
    // Finds a member written a second time under a wrong key, which the loop over the table would
    // never look up.
    for (const auto& [key, value] : doc.items()) {
      EXPECT_TRUE(expected.contains(key)) << "unexpected key " << key << " in " << body;
    }
  }
}

// The broker spells the place orders' flag "NUll"; the change's flag is "Null".
constexpr RequestMember<requestInvestorEquityPlaceOrder> kInvestorEquityPlaceOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"priceNotNUllWhenPriceTypeIsLIMIT", Kind::Bool,
     C_FIELD(price_not_null_when_price_type_is_limit)},
    {"clientType", Kind::Text, C_FIELD(client_type)},
    {"pin", Kind::Text, C_FIELD(pin)},
    {"price", Kind::Double, C_FIELD(price)},
    {"priceType", Kind::Text, C_FIELD(price_type)},
    {"qtyOpen", Kind::Int32, C_FIELD(qty_open)},
    {"side", Kind::Text, C_FIELD(side)},
    {"symbol", Kind::Text, C_FIELD(symbol)},
    {"trusteeIdType", Kind::Text, C_FIELD(trustee_id_type)},
    {"validityType", Kind::Text, C_FIELD(validity_type)},
    {"volume", Kind::Int32, C_FIELD(volume)},
};

// The investor's rows without the PIN, eleven for twelve. Two flags give three variants, and a
// swap of the two shows where one alone is true.
constexpr RequestMember<requestMarketRepEquityPlaceOrder> kMarketRepEquityPlaceOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"priceNotNUllWhenPriceTypeIsLIMIT", Kind::Bool,
     C_FIELD(price_not_null_when_price_type_is_limit)},
    {"clientType", Kind::Text, C_FIELD(client_type)},
    {"price", Kind::Double, C_FIELD(price)},
    {"priceType", Kind::Text, C_FIELD(price_type)},
    {"qtyOpen", Kind::Int32, C_FIELD(qty_open)},
    {"side", Kind::Text, C_FIELD(side)},
    {"symbol", Kind::Text, C_FIELD(symbol)},
    {"trusteeIdType", Kind::Text, C_FIELD(trustee_id_type)},
    {"validityType", Kind::Text, C_FIELD(validity_type)},
    {"volume", Kind::Int32, C_FIELD(volume)},
};

constexpr RequestMember<requestEquityCancelOrder> kEquityCancelOrder[] = {
    {"pin", Kind::Text, C_FIELD(pin)},
};

// Has a PIN, but neither the new account number nor the price's not-null flag of the market rep's
// change. One flag gives two variants.
constexpr RequestMember<requestInvestorEquityChangeOrder> kInvestorEquityChangeOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"newIcebergVolume", Kind::Int32, C_FIELD(new_iceberg_volume)},
    {"newPrice", Kind::Double, C_FIELD(new_price)},
    {"newPriceType", Kind::Text, C_FIELD(new_price_type)},
    {"newTrusteeIdType", Kind::Text, C_FIELD(new_trustee_id_type)},
    {"newVolume", Kind::Int32, C_FIELD(new_volume)},
    {"pin", Kind::Text, C_FIELD(pin)},
};

// The C member is spelled new_accountNo here, but new_account_no in requestChangeMarketRepOrder.
constexpr RequestMember<requestMarketRepEquityChangeOrder> kMarketRepEquityChangeOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"newAccountNo", Kind::Text, C_FIELD(new_accountNo)},
    {"newIcebergVolume", Kind::Int32, C_FIELD(new_iceberg_volume)},
    {"newPrice", Kind::Double, C_FIELD(new_price)},
    {"newPriceType", Kind::Text, C_FIELD(new_price_type)},
    {"newTrusteeIdType", Kind::Text, C_FIELD(new_trustee_id_type)},
    {"newVolume", Kind::Int32, C_FIELD(new_volume)},
    {"newPriceNotNullWhenNewPriceTypeIsLIMIT", Kind::Bool,
     C_FIELD(new_price_not_null_when_new_price_type_is_limit)},
};

// price and stopPrice are both doubles; rows 3 and 7 send 3.25 and 7.25, so a swap of the two
// fails.
constexpr RequestMember<requestPlaceOrder> kPlaceOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"pin", Kind::Text, C_FIELD(pin)},
    {"position", Kind::Text, C_FIELD(position)},
    {"price", Kind::Double, C_FIELD(price)},
    {"priceType", Kind::Text, C_FIELD(price_type)},
    {"side", Kind::Text, C_FIELD(side)},
    {"stopCondition", Kind::Text, C_FIELD(stop_condition)},
    {"stopPrice", Kind::Double, C_FIELD(stop_price)},
    {"stopSymbol", Kind::Text, C_FIELD(stop_symbol)},
    {"symbol", Kind::Text, C_FIELD(symbol)},
    {"validityType", Kind::Text, C_FIELD(validity_type)},
    {"volume", Kind::Int32, C_FIELD(volume)},
};

// Without the PIN the later rows move up by one: price is now 2.25 and stopPrice 6.25, with
// nothing else to edit.
constexpr RequestMember<requestPlaceMarketRepOrder> kPlaceMarketRepOrder[] = {
    {"bypassWarning", Kind::Bool, C_FIELD(bypass_warning)},
    {"position", Kind::Text, C_FIELD(position)},
    {"price", Kind::Double, C_FIELD(price)},
    {"priceType", Kind::Text, C_FIELD(price_type)},
    {"side", Kind::Text, C_FIELD(side)},
    {"stopCondition", Kind::Text, C_FIELD(stop_condition)},
    {"stopPrice", Kind::Double, C_FIELD(stop_price)},
    {"stopSymbol", Kind::Text, C_FIELD(stop_symbol)},
    {"symbol", Kind::Text, C_FIELD(symbol)},
    {"validityType", Kind::Text, C_FIELD(validity_type)},
    {"volume", Kind::Int32, C_FIELD(volume)},
};

constexpr RequestMember<requestCancelOrder> kCancelOrder[] = {
    {"pin", Kind::Text, C_FIELD(pin)},
};

// With no flag, a single variant sets and checks all five members.
constexpr RequestMember<requestChangeOrder> kChangeOrder[] = {
    {"newPosition", Kind::Text, C_FIELD(new_position)},
    {"newPriceType", Kind::Text, C_FIELD(new_price_type)},
    {"newPrice", Kind::Double, C_FIELD(new_price)},
    {"newVolume", Kind::Int32, C_FIELD(new_volume)},
    {"pin", Kind::Text, C_FIELD(pin)},
};

constexpr RequestMember<requestChangeMarketRepOrder> kChangeMarketRepOrder[] = {
    {"newAccountNo", Kind::Text, C_FIELD(new_account_no)},
    {"newPosition", Kind::Text, C_FIELD(new_position)},
    {"newPriceType", Kind::Text, C_FIELD(new_price_type)},
    {"newPrice", Kind::Double, C_FIELD(new_price)},
    {"newVolume", Kind::Int32, C_FIELD(new_volume)},
};

// buyer and seller are texts alike, told apart by their rows as "t0" and "t4".
constexpr RequestMember<requestPlaceTradeReport> kPlaceTradeReport[] = {
    {"buyer", Kind::Text, C_FIELD(buyer)},
    {"cpm", Kind::Text, C_FIELD(cpm)},
    {"position", Kind::Text, C_FIELD(position)},
    {"price", Kind::Double, C_FIELD(price)},
    {"seller", Kind::Text, C_FIELD(seller)},
    {"symbol", Kind::Text, C_FIELD(symbol)},
    {"trType", Kind::Text, C_FIELD(tr_type)},
    {"volume", Kind::Int32, C_FIELD(volume)},
};

// A class of its own keeps the two directions apart, so both can use the prefixes EquityOrders and
// DerivativesOrders while sharing RecordCase and CaseName.
class RequestRoundTrip : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RequestRoundTrip, EveryMemberFillsItsOwnKey) { GetParam().run(); }

// A request case names only the C type, as the result of ToCore settles the core type; an answer
// case must name both.
INSTANTIATE_TEST_SUITE_P(
    EquityOrders, RequestRoundTrip,
    ::testing::Values(
        RecordCase{"requestInvestorEquityPlaceOrder",
                   [] { CheckRequest<requestInvestorEquityPlaceOrder>(kInvestorEquityPlaceOrder); }},
        RecordCase{"requestMarketRepEquityPlaceOrder",
                   [] {
                     CheckRequest<requestMarketRepEquityPlaceOrder>(kMarketRepEquityPlaceOrder);
                   }},
        RecordCase{"requestEquityCancelOrder",
                   [] { CheckRequest<requestEquityCancelOrder>(kEquityCancelOrder); }},
        RecordCase{"requestInvestorEquityChangeOrder",
                   [] {
                     CheckRequest<requestInvestorEquityChangeOrder>(kInvestorEquityChangeOrder);
                   }},
        RecordCase{"requestMarketRepEquityChangeOrder",
                   [] {
                     CheckRequest<requestMarketRepEquityChangeOrder>(kMarketRepEquityChangeOrder);
                   }}),
    CaseName);

// A new request record needs its table above and a case here: the table alone runs no check.
INSTANTIATE_TEST_SUITE_P(
    DerivativesOrders, RequestRoundTrip,
    ::testing::Values(
        RecordCase{"requestPlaceOrder", [] { CheckRequest<requestPlaceOrder>(kPlaceOrder); }},
        RecordCase{"requestPlaceMarketRepOrder",
                   [] { CheckRequest<requestPlaceMarketRepOrder>(kPlaceMarketRepOrder); }},
        RecordCase{"requestCancelOrder", [] { CheckRequest<requestCancelOrder>(kCancelOrder); }},
        RecordCase{"requestChangeOrder", [] { CheckRequest<requestChangeOrder>(kChangeOrder); }},
        RecordCase{"requestChangeMarketRepOrder",
                   [] { CheckRequest<requestChangeMarketRepOrder>(kChangeMarketRepOrder); }},
        RecordCase{"requestPlaceTradeReport",
                   [] { CheckRequest<requestPlaceTradeReport>(kPlaceTradeReport); }}),
    CaseName);

}  // namespace
}  // namespace quillon::cinterface
