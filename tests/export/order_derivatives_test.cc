// The derivatives order exports, called through the C header as a C caller calls them, against
// the sandbox's fake broker; the service double stands in only where the broker cannot produce
// the outcome. Every result is released as the header says (AddressSanitizer checks for leaks).
#include "export/order_derivatives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/service/order.h"
#include "export/QuillonInterfacePY.h"
#include "testing/rest_exports.h"

namespace quillon::cinterface::testing {

// ---- Reading and releasing the records of this family ----

template <>
struct CRecord<order> {
  // Flattens the record into 17 texts and 9 numbers, each group in alphabetical order of the C
  // names. The expected elements below depend on these positions: for instance the symbol is text
  // 12 and the order number is number 3. A new field must be added here, in Release and in the
  // expected values together.
  static Element Read(const order& o) {
    return {{Opt(o.account_no), Opt(o.entry_date), Opt(o.entry_id), Opt(o.entry_time),
             Opt(o.is_stop_order_not_activate), Opt(o.position), Opt(o.price_type),
             Opt(o.reject_reason), Opt(o.show_status), Opt(o.side), Opt(o.status),
             Opt(o.status_meaning), Opt(o.symbol), Opt(o.tfx_order_no), Opt(o.trigger_condition),
             Opt(o.trigger_symbol), Opt(o.validity)},
            {double(o.balance_qty), double(o.cancel_qty), double(o.match_qty),
             double(o.order_no), o.price, double(o.qty), double(o.reject_code), o.trigger_price,
             double(o.version)}};
  }
  // Frees the 17 texts that Read copies, and not the record itself. A field missing from this list
  // would show up as a leak, and a NULL one does no harm.
  static void Release(order& o) {
    for (char* s : {o.account_no, o.entry_date, o.entry_id, o.entry_time,
                    o.is_stop_order_not_activate, o.position, o.price_type, o.reject_reason,
                    o.show_status, o.side, o.status, o.status_meaning, o.symbol, o.tfx_order_no,
                    o.trigger_condition, o.trigger_symbol, o.validity}) {
      std::free(s);
    }
  }
};

template <>
struct CRecord<cancelOrdersResponse> {
  // The nested error response is flattened with the rest, so an element has three texts, the code,
  // the message and the HTTP status, followed by two numbers.
  static Element Read(const cancelOrdersResponse& r) {
    return {{Opt(r.error_response.code), Opt(r.error_response.message), Opt(r.http_status)},
            {double(r.http_status_code), double(r.order_no)}};
  }
  // The nested error response is a plain member whose two texts are freed one by one; it is no
  // allocation of its own.
  static void Release(cancelOrdersResponse& r) {
    std::free(r.error_response.code);
    std::free(r.error_response.message);
    std::free(r.http_status);
  }
};

template <>
struct CRecord<responsePlaceOrder> {
  // The record holds a number and no text, which is why the text list is empty here and Release
  // below has nothing to free.
  static Element Read(const responsePlaceOrder& r) { return {{}, {double(r.order_no)}}; }
  static void Release(responsePlaceOrder&) {}
};

namespace {

// Every list export returns the same listResult type, so the element type has to be named by
// whoever reads it. These three wrappers fix it once; pairing an export with the wrong one would
// read its array as the wrong record.
Seen TakeOrders(listResult r) { return TakeList<order>(r); }
Seen TakeResults(listResult r) { return TakeList<cancelOrdersResponse>(r); }
// The array elements are C ints, although the service's answer holds 64-bit numbers. Larger values
// arrive reduced to their low 32 bits, as kNumbers shows.
Seen TakeNumbers(listResult r) { return TakeList<int>(r); }

class DerivativesExportsTest : public RestExportsTest {
 protected:
  DerivativesExportsTest() : RestExportsTest("tok-dv", "ua/dv") {}
};

// Requests shared by the calls of the table.
requestPlaceOrder investorPlace{true, S("1234"), S("OPEN"), 900.5, S("LIMIT"), S("LONG"),
                                nullptr, 0, nullptr, S("S50H25"), S("DAY"), 2};
// Here the price is 0 and the stop fields are filled, the reverse of the investor's record above.
requestPlaceMarketRepOrder marketRepPlace{false, S("CLOSE"), 0, S("MP"), S("SHORT"), S("ST"),
                                          1.5, S("S50"), S("S50M25"), S("IOC"), 1};
requestChangeOrder investorChange{nullptr, S("LIMIT"), 101.5, 0, S("1234")};
requestChangeMarketRepOrder marketRepChange{S("ACC2"), nullptr, nullptr, 0, 3};
requestCancelOrder investorCancel{S("1234")};
requestPlaceTradeReport tradeReport{S("B"), S("0001"), S("OPEN"), 12.5, S("S"), S("S50H25"),
                                    S("T"), 4};
// The table passes these with a count of 2. The scripted results name orders 11 and 12 as well,
// the latter as 4294967308, which is 2^32 + 12.
int orderNos[] = {11, 12};

// ---- What the broker answers with items, and what the caller must then see ----

const std::string kOrderJSON =
    R"({"accountNo":"ACC","balanceQty":4294967303,"cancelQty":-1,"entryDate":"2024-01-02",)"
    R"("entryId":"E1","entryTime":"09:00:01","isStopOrderNotActivate":"N",)"
    R"("matchQty":2147483648,"orderNo":4294967303,"position":"OPEN","price":12.5,)"
    R"("priceType":"LIMIT","qty":3,"rejectCode":-7,"rejectReason":"none","showStatus":"S",)"
    R"("side":"LONG","status":"O","statusMeaning":"M","symbol":"S50H25","tfxOrderNo":"T1",)"
    R"("triggerCondition":"C","triggerPrice":0.25,"triggerSymbol":"S50","validity":"DAY",)"
    R"("version":9,"unknown":[1]})";
// What a C caller must see of the JSON above. The balance and the order number 4294967303 are 2^32
// + 7 and arrive as 7; the matched quantity 2147483648 is 2^31 and arrives as -2147483648. Values
// within 32 bits keep their sign, and the unknown key leaves no trace.
const Element kOrderSeen{{"ACC", "2024-01-02", "E1", "09:00:01", "N", "OPEN", "LIMIT", "none",
                          "S", "LONG", "O", "M", "S50H25", "T1", "C", "S50", "DAY"},
                         {7, -1, -2147483648.0, 7, 12.5, 3, -7, 0.25, 9}};
// Only two fields are given, so this order shows the defaults for the others. The symbol is a JSON
// escape outside ASCII.
const std::string kSecondOrderJSON = R"({"orderNo":-5,"symbol":"\u0e01"})";
// Starts from a record in which everything is missing, with empty texts rather than NULL and zeros
// for numbers, and then sets the two fields that the JSON names.
Element SecondOrderSeen() {
  Element e{Texts(17, ""), std::vector<double>(9, 0)};
  // Index 3 is the order number in the order of CRecord's Read.
  e.numbers[3] = -5;
  // Index 12 is the symbol. The three bytes are the UTF-8 form of U+0E01, the character that the
  // JSON wrote as an escape.
  e.texts[12] = "\xE0\xB8\x81";
  return e;
}

const std::string kResultsJSON =
    R"({"results":[{"errorResponse":{"code":"","message":""},"httpStatus":"OK",)"
    R"("httpStatusCode":4294967496,"orderNo":11},)"
    R"({"errorResponse":{"code":"C404","message":"gone"},"httpStatus":"NOT_FOUND",)"
    R"("httpStatusCode":404,"orderNo":4294967308},{"orderNo":99}],"other":1})";
// Three results, one per object. Status 4294967496 is 2^32 + 200 and arrives as 200, and
// 4294967308 arrives as 12. The last object names only its order, so its texts are empty and its
// status is 0, with the missing nested error response read as two empty texts.
const std::vector<Element> kResultsSeen{{{"", "", "OK"}, {200, 11}},
                                        {{"C404", "gone", "NOT_FOUND"}, {404, 12}},
                                        {{"", "", ""}, {0, 99}}};

// An answer pairs the broker's status and body with the elements the caller must then read. Here a
// complete order precedes a sparse one, so a default leaking from one element into the next would
// be noticed.
const Answer kOrders{200, "[" + kOrderJSON + "," + kSecondOrderJSON + "]",
                     {kOrderSeen, SecondOrderSeen()}};
// A JSON null in place of the array is expected to read as an empty list, not as a failure.
const Answer kNoOrders{200, "null", {}};
const Answer kOrder{200, kOrderJSON, {kOrderSeen}};
// An empty object still yields one record, with all 17 texts empty and all 9 numbers zero.
const Answer kEmptyOrder{200, "{}", {{Texts(17, ""), std::vector<double>(9, 0)}}};
// The order number is 2^32 + 7, so the caller sees 7.
const Answer kPlaced{200, R"({"orderNo":4294967303})", {{{}, {7}}}};
const Answer kEmptyPlaced{200, "{}", {{{}, {0}}}};
// A batch cancel can succeed for some orders and fail for others. Status 207 is the HTTP code for
// such a mixed answer, and the expected elements show that its results are still delivered.
const Answer kResults{207, kResultsJSON, kResultsSeen};
const Answer kNoResults{200, R"({"results":[]})", {}};
// The middle number is 2^32 + 9 and arrives as 9. The negative one keeps its value.
const Answer kNumbers{200, "[101, 4294967305, -1]", {{{}, {101}}, {{}, {9}}, {{}, {-1}}}};
const Answer kNoNumbers{200, "[]", {}};
// The body is deliberately not JSON: the change and single cancel exports that use it return no
// record, so their answer must not be parsed.
const Answer kPlain{200, "not json", {}};
const Answer kEmptyPlain{200, "", {}};

std::vector<Row> Rows() {
  using model::OrderInfo;
  using Orders = std::vector<model::OrderInfo>;
  using Results = std::vector<model::ResultsCancelOrder>;
  // Each row names the request an export must send, how to call it, the type its data has in the
  // service, and a full and an empty answer. The two counts on the record rows are the texts and
  // numbers of the C record, 17 and 9 for an order, 0 and 1 for a placed one; they must follow
  // CRecord when a field is added.
  return {
      {"GetInvestorDerivativesOrders", Kind::List, "GET", "/api/vamud/v1/B1/accounts/ACC/orders",
       QUILLON_BOTH(TakeOrders, GetInvestorDerivativesOrders(c, "ACC")), Orders{}, kOrders,
       kNoOrders},
      {"GetInvestorDerivativesOrder", Kind::Record, "GET",
       "/api/vamud/v1/B1/accounts/ACC/orders/-5",
       QUILLON_BOTH(Take, GetInvestorDerivativesOrder(c, "ACC", -5)), OrderInfo{}, kOrder,
       kEmptyOrder, 17, 9},
      {"PlaceInvestorDerivativesOrder", Kind::Record, "POST",
       "/api/vamud/v1/B1/accounts/ACC/orders",
       QUILLON_BOTH(Take, PlaceInvestorDerivativesOrder(c, "ACC", &investorPlace)),
       model::ResponsePlaceOrder{}, kPlaced, kEmptyPlaced, 0, 1},
      {"ChangeInvestorDerivativesOrder", Kind::Plain, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/orders/7/change",
       QUILLON_BOTH(Take, ChangeInvestorDerivativesOrder(c, "ACC", 7, &investorChange)), {},
       kPlain, kEmptyPlain},
      {"CancelInvestorDerivativesOrder", Kind::Plain, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/orders/7/cancel",
       QUILLON_BOTH(Take, CancelInvestorDerivativesOrder(c, "ACC", 7, &investorCancel)), {},
       kPlain, kEmptyPlain},
      {"CancelInvestorDerivativesOrders", Kind::List, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/cancel",
       QUILLON_BOTH(TakeResults, CancelInvestorDerivativesOrders(c, "ACC", orderNos, 2, "1234")),
       Results{}, kResults, kNoResults, 0, 0, true},
      {"GetMarketRepDerivativesOrders", Kind::List, "GET", "/api/vamud/v1/B1/mktrep/orders",
       QUILLON_BOTH(TakeOrders, GetMarketRepDerivativesOrders(c)), Orders{}, kOrders, kNoOrders},
      {"GetMarketRepDerivativesOrdersByAccountNo", Kind::List, "GET",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders",
       QUILLON_BOTH(TakeOrders, GetMarketRepDerivativesOrdersByAccountNo(c, "ACC")), Orders{},
       kOrders, kNoOrders},
      {"GetMarketRepDerivativesOrder", Kind::Record, "GET", "/api/vamud/v1/B1/mktrep/orders/7",
       QUILLON_BOTH(Take, GetMarketRepDerivativesOrder(c, 7)), OrderInfo{}, kOrder, kEmptyOrder,
       17, 9},
      {"PlaceMarketRepDerivativesOrder", Kind::Record, "POST",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders",
       QUILLON_BOTH(Take, PlaceMarketRepDerivativesOrder(c, "ACC", &marketRepPlace)),
       model::ResponsePlaceOrder{}, kPlaced, kEmptyPlaced, 0, 1},
      {"ChangeMarketRepDerivativesOrder", Kind::Plain, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders/7/change",
       QUILLON_BOTH(Take, ChangeMarketRepDerivativesOrder(c, "ACC", 7, &marketRepChange)), {},
       kPlain, kEmptyPlain},
      {"CancelMarketRepDerivativesOrder", Kind::Plain, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders/7/cancel",
       QUILLON_BOTH(Take, CancelMarketRepDerivativesOrder(c, "ACC", 7)), {}, kPlain,
       kEmptyPlain},
      {"CancelMarketRepDerivativesOrders", Kind::List, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/cancel",
       QUILLON_BOTH(TakeResults, CancelMarketRepDerivativesOrders(c, "ACC", orderNos, 2)),
       Results{}, kResults, kNoResults, 0, 0, true},
      {"PlaceMarketRepDerivativesTradeReport", Kind::List, "POST",
       "/api/vamud/v1/B1/mktrep/orders/tradeReport",
       QUILLON_BOTH(TakeNumbers, PlaceMarketRepDerivativesTradeReport(c, &tradeReport)),
       std::vector<int64_t>{}, kNumbers, kNoNumbers},
  };
}

// The whole family runs through one table, so a new export of this kind needs a row in Rows and,
// if it returns a new record, a CRecord.
TEST_F(DerivativesExportsTest, EveryExportThroughEveryOutcome) { RunEveryOutcome(Rows()); }

// A trade report answer holding anything but whole numbers of 64 bits is unreadable: a local
// failure with the reader's text, not a list.
TEST_F(DerivativesExportsTest, TradeReportAnswerOfOtherThanWholeNumbersIsUnreadable) {
  context c = Context();
  // In turn a fraction, a number inside quotes, 2^63, which is one more than the largest signed
  // 64-bit number, and an object where an array is required. A number that fits 64 bits but not 32
  // is no such failure: it is accepted and cut down, as in kNumbers.
  for (const char* body : {"[1.5]", R"(["1"])", "[9223372036854775808]", R"({"a":1})"}) {
    SCOPED_TRACE(body);
    Script("POST", "/api/vamud/v1/B1/mktrep/orders/tradeReport", 200, body);
    // TakeNumbers also releases the result, so the failure path is covered by the leak check as
    // well.
    const Seen s = TakeNumbers(PlaceMarketRepDerivativesTradeReport(&c, &tradeReport));
    // A fatal check, because the next line dereferences the optional.
    ASSERT_NE(s.error, std::nullopt);
    EXPECT_NE(*s.error, "");
    // A failed list points at the shared address of EmptyFailureArray, not at NULL. That address
    // is no allocation, so a caller must not free it.
    EXPECT_EQ(s.data, EmptyFailureArray().data);
    // The broker answered 200, yet the caller sees 0, because a local failure does not report the
    // broker's status.
    EXPECT_EQ(s.status, 0);
  }
}

TEST_F(DerivativesExportsTest, ArgumentFaultsSendNothing) {
  context c = Context();
  // Only three elements, while one case below claims far more. The count therefore has to be
  // refused before the array is read.
  int three[] = {1, 2, 3};
  // A NULL array is refused even with a count of 0, whereas a real array with a count of 0 is
  // sent, as the byte-for-byte test shows. The calls refer to the context and the array of this
  // test by reference, so they must run before it returns.
  const std::vector<std::pair<std::function<Seen()>, std::string>> cases = {
      {[&] { return TakeResults(CancelInvestorDerivativesOrders(&c, "A", nullptr, 0, "1")); },
       kNullOrderNos},
      {[&] { return TakeResults(CancelInvestorDerivativesOrders(&c, "A", nullptr, 2, "1")); },
       kNullOrderNos},
      {[&] { return TakeResults(CancelInvestorDerivativesOrders(&c, "A", three, -1, "1")); },
       CountFault("-1")},
      {[&] { return TakeResults(CancelMarketRepDerivativesOrders(&c, "A", nullptr, 0)); },
       kNullOrderNos},
      {[&] {
         // This count is 1073741825, one above 2^30, and the fault text repeats it in decimal.
         return TakeResults(CancelMarketRepDerivativesOrders(&c, "A", three, (1 << 30) + 1));
       },
       CountFault("1073741825")},
      {[&] { return TakeResults(CancelMarketRepDerivativesOrders(&c, "A", three, -1)); },
       CountFault("-1")},
      {[&] { return Take(PlaceInvestorDerivativesOrder(&c, "A", nullptr)); }, kNullRequest},
      {[&] { return Take(PlaceMarketRepDerivativesOrder(&c, "A", nullptr)); }, kNullRequest},
      {[&] { return Take(ChangeInvestorDerivativesOrder(&c, "A", 1, nullptr)); }, kNullRequest},
      {[&] { return Take(ChangeMarketRepDerivativesOrder(&c, "A", 1, nullptr)); }, kNullRequest},
      {[&] { return Take(CancelInvestorDerivativesOrder(&c, "A", 1, nullptr)); }, kNullRequest},
      {[&] { return TakeNumbers(PlaceMarketRepDerivativesTradeReport(&c, nullptr)); },
       kNullRequest},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The cases have no names, so the index is what identifies a failing one.
    SCOPED_TRACE("case " + std::to_string(i));
    ExpectFault(cases[i].first(), cases[i].second);
  }
  // Checked after the loop, so one request sent by any of the cases is enough to fail the test.
  EXPECT_TRUE(Received().empty());
}

// What reaches the broker, byte for byte. Unscripted, the broker refuses each request with 404.
TEST_F(DerivativesExportsTest, RequestsAreTheBrokersByteForByte) {
  context c = Context();
  requestPlaceOrder fullPlace{true,       S("1234"), S("OPEN"),  900.5,    S("LIMIT"), S("LONG"),
                              S("BID>="), 901.25,    S("S50M25"), S("S50H25"), S("DAY"), -1};
  // Missing texts, a zero stop price and a zero volume are left out of the body, while the warning
  // flag and the price are sent even when false and 0.
  requestPlaceOrder emptyPlace{false, nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr, 0, nullptr, nullptr, nullptr, 0};
  requestPlaceMarketRepOrder fullRepPlace{true,  S("CLOSE"), 0.5,     S("MP"),    S("SHORT"),
                                          S("ST"), 1.5,      S("S50"), S("A<B"), S("IOC"), 7};
  // Empty braces give NULL texts and zeros, the same content that emptyPlace spells out, and the
  // expected body is the same too.
  requestPlaceMarketRepOrder emptyRepPlace{};
  requestChangeOrder fullChange{S("OPEN"), S("LIMIT"), 101.5, 3, S("1234")};
  // In a change the zero volume and the missing texts, the PIN among them, are left out, so the
  // body names the new price alone.
  requestChangeOrder onlyPrice{nullptr, nullptr, 101.5, 0, nullptr};
  // The space stays as it is, because this account number travels in the JSON body and not in the
  // path. The zero price is left out here, unlike in a placement.
  requestChangeMarketRepOrder onlyAccount{S("ACC 2"), nullptr, nullptr, 0, 0};
  // The price is large enough to be written with an exponent, so the expected body has 1e+21 and
  // not a row of zeros.
  requestChangeMarketRepOrder fullRepChange{S("A2"), S("CLOSE"), S("MP"), 1e21, -4};
  // A cancel sends its PIN even when it is NULL, as an empty text. That differs from a change,
  // where a missing PIN is left out.
  requestCancelOrder noPin{nullptr};
  requestPlaceTradeReport fullReport{S("B"), S("0001"), S("OPEN"), 12.5, S("S"), S("S50H25"),
                                     S("T"), -5};
  // Nothing in a trade report is sent when empty, not even the price, so the body shrinks to {}.
  requestPlaceTradeReport emptyReport{};
  // Three numbers for calls that pass a count of 2 or 0. The body must hold only 11 and 12 in the
  // first case, so the count and not the array decides; with 0 it holds null instead of an empty
  // array.
  int numbers[] = {11, 12, 13};
  // A negative number and both ends of the int range. The smallest int is written as a subtraction
  // because 2147483648 does not fit an int.
  int negative[] = {-1, 2147483647, -2147483647 - 1};

  // Each row gives the call, the method, the path, whether a body is sent, and that body, whose
  // keys are sorted by name. The account number is one escaped path segment: A/1 becomes A%2F1 and
  // .. becomes %2E%2E, since unescaped they would change which path is addressed. A NULL account
  // leaves the segment empty, hence the double slash. The two batch cancels differ: the investor's
  // wraps the numbers in an object with the PIN, the market rep's sends the bare array.
  ExpectSent({
      {"investor list", [&] { TakeOrders(GetInvestorDerivativesOrders(&c, "A/1")); }, "GET",
       "/api/vamud/v1/B1/accounts/A%2F1/orders", false, ""},
      {"investor one order, negative number",
       [&] { Take(GetInvestorDerivativesOrder(&c, "..", -5)); }, "GET",
       "/api/vamud/v1/B1/accounts/%2E%2E/orders/-5", false, ""},
      {"investor place, every value",
       [&] { Take(PlaceInvestorDerivativesOrder(&c, "ACC", &fullPlace)); }, "POST",
       "/api/vamud/v1/B1/accounts/ACC/orders", true,
       R"({"bypassWarning":true,"pin":"1234","position":"OPEN","price":900.5,)"
       R"("priceType":"LIMIT","side":"LONG","stopCondition":"BID\u003e=","stopPrice":901.25,)"
       R"("stopSymbol":"S50M25","symbol":"S50H25","validityType":"DAY","volume":-1})"},
      {"investor place, empty values",
       [&] { Take(PlaceInvestorDerivativesOrder(&c, "ACC", &emptyPlace)); }, "POST",
       "/api/vamud/v1/B1/accounts/ACC/orders", true, R"({"bypassWarning":false,"price":0})"},
      {"investor change, every value",
       [&] { Take(ChangeInvestorDerivativesOrder(&c, "ACC", -1, &fullChange)); }, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/orders/-1/change", true,
       R"({"newPosition":"OPEN","newPrice":101.5,"newPriceType":"LIMIT","newVolume":3,)"
       R"("pin":"1234"})"},
      {"investor change, the price alone",
       [&] { Take(ChangeInvestorDerivativesOrder(&c, "ACC", 1, &onlyPrice)); }, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/orders/1/change", true, R"({"newPrice":101.5})"},
      {"investor cancel without a PIN",
       [&] { Take(CancelInvestorDerivativesOrder(&c, "ACC", 2147483647, &noPin)); }, "PATCH",
       "/api/vamud/v1/B1/accounts/ACC/orders/2147483647/cancel", true, R"({"pin":""})"},
      {"investor batch cancel of the first two",
       [&] { TakeResults(CancelInvestorDerivativesOrders(&c, "ACC", numbers, 2, "1234")); },
       "PATCH", "/api/vamud/v1/B1/accounts/ACC/cancel", true,
       R"({"orders":[11,12],"pin":"1234"})"},
      {"investor batch cancel of no order",
       [&] { TakeResults(CancelInvestorDerivativesOrders(&c, "ACC", numbers, 0, nullptr)); },
       "PATCH", "/api/vamud/v1/B1/accounts/ACC/cancel", true, R"({"orders":null,"pin":""})"},
      {"market rep list", [&] { TakeOrders(GetMarketRepDerivativesOrders(&c)); }, "GET",
       "/api/vamud/v1/B1/mktrep/orders", false, ""},
      {"market rep list of an account",
       [&] { TakeOrders(GetMarketRepDerivativesOrdersByAccountNo(&c, nullptr)); }, "GET",
       "/api/vamud/v1/B1/mktrep/accounts//orders", false, ""},
      {"market rep one order", [&] { Take(GetMarketRepDerivativesOrder(&c, -2147483647 - 1)); },
       "GET", "/api/vamud/v1/B1/mktrep/orders/-2147483648", false, ""},
      {"market rep place, every value",
       [&] { Take(PlaceMarketRepDerivativesOrder(&c, "ACC", &fullRepPlace)); }, "POST",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders", true,
       R"({"bypassWarning":true,"position":"CLOSE","price":0.5,"priceType":"MP",)"
       R"("side":"SHORT","stopCondition":"ST","stopPrice":1.5,"stopSymbol":"S50",)"
       R"("symbol":"A\u003cB","validityType":"IOC","volume":7})"},
      {"market rep place, empty values",
       [&] { Take(PlaceMarketRepDerivativesOrder(&c, "ACC", &emptyRepPlace)); }, "POST",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders", true,
       R"({"bypassWarning":false,"price":0})"},
      {"market rep trade report, every value",
       [&] { TakeNumbers(PlaceMarketRepDerivativesTradeReport(&c, &fullReport)); }, "POST",
       "/api/vamud/v1/B1/mktrep/orders/tradeReport", true,
       R"({"buyer":"B","cpm":"0001","position":"OPEN","price":12.5,"seller":"S",)"
       R"("symbol":"S50H25","trType":"T","volume":-5})"},
      {"market rep trade report, empty values",
       [&] { TakeNumbers(PlaceMarketRepDerivativesTradeReport(&c, &emptyReport)); }, "POST",
       "/api/vamud/v1/B1/mktrep/orders/tradeReport", true, "{}"},
      {"market rep change, the account alone",
       [&] { Take(ChangeMarketRepDerivativesOrder(&c, "ACC", 1, &onlyAccount)); }, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders/1/change", true,
       R"({"newAccountNo":"ACC 2"})"},
      {"market rep change, every value",
       [&] { Take(ChangeMarketRepDerivativesOrder(&c, "ACC", 1, &fullRepChange)); }, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders/1/change", true,
       R"({"newAccountNo":"A2","newPosition":"CLOSE","newPrice":1e+21,"newPriceType":"MP",)"
       R"("newVolume":-4})"},
      {"market rep cancel: no body, no Content-Type",
       [&] { Take(CancelMarketRepDerivativesOrder(&c, "ACC", 5)); }, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/orders/5/cancel", false, ""},
      {"market rep batch cancel: the bare array",
       [&] { TakeResults(CancelMarketRepDerivativesOrders(&c, "ACC", negative, 3)); }, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/cancel", true, "[-1,2147483647,-2147483648]"},
      {"market rep batch cancel of no order",
       [&] { TakeResults(CancelMarketRepDerivativesOrders(&c, "ACC", numbers, 0)); }, "PATCH",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/cancel", true, "null"},
  });
}

}  // namespace
}  // namespace quillon::cinterface::testing
