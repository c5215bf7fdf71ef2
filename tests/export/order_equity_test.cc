// The equity order exports, called through the C header as a C caller calls them, against the
// sandbox's fake broker; the service double stands in only where the broker cannot produce the
// outcome (an answer of an unexpected type, a status beyond 32 bits). Every result is released
// as the header says, so AddressSanitizer's leak check holds the exports to their ownership rule.
#include "export/order_equity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/service/order.h"
#include "export/QuillonInterfacePY.h"
#include "testing/rest_exports.h"

namespace quillon::cinterface::testing {

// ---- Reading and releasing the records of this family ----

template <>
struct CRecord<equityOrder> {
// Positions are the contract, as an Element carries no member names: kOrderSeen, the indexes 7 and
// 16 in SecondOrderSeen and the counts 21 and 13 in Rows all rely on this order of 21 texts and 13
// numbers. A member added here must be added in the same place there.
static Element Read(const equityOrder& o) {
  // Flags and whole numbers need the explicit double(), as braces refuse the narrowing from an
  // integer variable. A 32-bit int fits a double exactly, so the comparison loses nothing.
  return {{Opt(o.account_no), Opt(o.cancel_id), Opt(o.cancel_time), Opt(o.counter_party_member),
           Opt(o.enter_id), Opt(o.entry_time), Opt(o.nvdr_flag), Opt(o.order_no),
           Opt(o.order_type), Opt(o.price_type), Opt(o.reject_reason), Opt(o.qul_order_no),
           Opt(o.show_order_status), Opt(o.show_order_status_meaning), Opt(o.side),
           Opt(o.status), Opt(o.symbol), Opt(o.trade_date), Opt(o.trade_report_type),
           Opt(o.trade_time), Opt(o.validity)},
          {double(o.can_cancel), double(o.can_change_account), double(o.balance),
           double(o.cancelled), double(o.iceberg_vol), double(o.matched), o.price,
           double(o.reject_code), double(o.version), double(o.vol),
           double(o.can_change_price_vol), double(o.can_change_trustee_id),
           double(o.trade_report)}};
}
// Frees the same 21 strings that Read copies. The pointers are not reset, so a record must be read
// before its release and released only once. A string missing from this list would show as a leak.
static void Release(equityOrder& o) {
  for (char* s : {o.account_no, o.cancel_id, o.cancel_time, o.counter_party_member, o.enter_id,
                  o.entry_time, o.nvdr_flag, o.order_no, o.order_type, o.price_type,
                  o.reject_reason, o.qul_order_no, o.show_order_status,
                  o.show_order_status_meaning, o.side, o.status, o.symbol, o.trade_date,
                  o.trade_report_type, o.trade_time, o.validity}) {
    std::free(s);
  }
}
};

template <>
struct CRecord<equityCancelOrdersResponse> {
static Element Read(const equityCancelOrdersResponse& r) {
  // The nested error_response is flattened to the front, so the texts run code, message,
  // http_status, order_no, as in {"C404", "gone", "NOT_FOUND", "O2"}.
  return {{Opt(r.error_response.code), Opt(r.error_response.message), Opt(r.http_status),
           Opt(r.order_no)},
          {double(r.http_status_code)}};
}
// error_response is held by value: its two strings are freed, and there is no outer pointer to
// free.
static void Release(equityCancelOrdersResponse& r) {
  std::free(r.error_response.code);
  std::free(r.error_response.message);
  std::free(r.http_status);
  std::free(r.order_no);
}
};

template <>
struct CRecord<responseEquityPlaceOrder> {
  static Element Read(const responseEquityPlaceOrder& r) { return {{Opt(r.order_no)}, {}}; }
  static void Release(responseEquityPlaceOrder& r) { std::free(r.order_no); }
};

namespace {

// Both record types travel in the same listResult, whose type does not name its elements. These
// two wrappers fix the choice; a list taken as the wrong record would be misread and wrongly
// freed.
Seen TakeOrders(listResult r) { return TakeList<equityOrder>(r); }
Seen TakeResults(listResult r) { return TakeList<equityCancelOrdersResponse>(r); }

class EquityExportsTest : public RestExportsTest {
 protected:
  EquityExportsTest() : RestExportsTest("tok-eq", "ua/eq") {}
};

// Requests shared by the calls of the table.
requestInvestorEquityPlaceOrder investorPlace{true, false, S("C"), S("1234"), 12.5, S("LIMIT"),
                                              0, S("B"), S("PTT"), S(""), S("DAY"), 100};
// The initialisers follow the member order of the C struct. A market rep's order has no PIN, so
// the price 0 comes straight after the client type "C".
requestMarketRepEquityPlaceOrder marketRepPlace{false, true, S("C"), 0, S("ATO"), 10, S("S"),
                                                S("PTT"), S("1"), S("DAY"), 100};
requestInvestorEquityChangeOrder investorChange{false, 0, 13, S("LIMIT"), nullptr, 200,
                                                S("1234")};
// Apart from the bypass flag, only the account and the volume are set: iceberg volume and price
// are 0, both types are NULL, and the closing false is the price's not-null flag.
requestMarketRepEquityChangeOrder marketRepChange{true, S("ACC2"), 0, 0, nullptr, nullptr, 300,
                                                  false};
requestEquityCancelOrder investorCancel{S("1234")};
// Two numbers go out, while kResultsJSON answers with three outcomes: the list the caller sees is
// sized by the answer, not by the count sent.
char* orderNos[] = {S("O1"), S("O2")};

// ---- What the broker answers with items, and what the caller must then see ----

const std::string kOrderJSON =
    R"({"accountNo":"ACC","balance":4294967496,"canCancel":true,"canChangeAccount":false,)"
    R"("canChangePriceVol":true,"canChangeTrusteeId":true,"cancelId":"","cancelTime":"10:00",)"
    R"("cancelled":-1,"counterPartyMember":"CP","enterId":"E1","entryTime":"09:00:01",)"
    R"("icebergVol":5,"matched":2147483648,"nvdrFlag":"N","orderNo":"EQ1","orderType":"OT",)"
    R"("price":12.5,"priceType":"LIMIT","rejectCode":-7,"rejectReason":"none",)"
    R"("qulOrderNo":"Q1","showOrderStatus":"S","showOrderStatusMeaning":"M","side":"B",)"
    R"("status":"O","symbol":"PTT","tradeDate":"2024-01-02","tradeReport":true,)"
    R"("tradeReportType":"TR","tradeTime":"09:00","validity":"DAY","version":3,"vol":100,)"
    R"("unknown":[1]})";
// The numbers follow Read's order, not the JSON's. Whole numbers keep their low 32 bits: balance
// 4294967496 is 2^32 + 200 and arrives as 200, matched 2147483648 is 2^31 and arrives as
// -2147483648. The key "unknown" has no member and is ignored.
const Element kOrderSeen{{"ACC", "", "10:00", "CP", "E1", "09:00:01", "N", "EQ1", "OT", "LIMIT",
                          "none", "Q1", "S", "M", "B", "O", "PTT", "2024-01-02", "TR", "09:00",
                          "DAY"},
                         {1, 0, 200, -1, 5, -2147483648.0, 12.5, -7, 3, 100, 1, 1, 1}};
const std::string kSecondOrderJSON = R"({"orderNo":"EQ2","symbol":"\u0e01"})";
Element SecondOrderSeen() {
  Element e{Texts(21, ""), std::vector<double>(13, 0)};
  e.texts[7] = "EQ2";
  e.texts[16] = "\xE0\xB8\x81";
  return e;
}

// Three shapes of outcome: an empty error with a status code of 2^32 + 200, a filled error, and an
// order number alone. The key "other" beside the list is to be ignored.
const std::string kResultsJSON =
    R"({"results":[{"errorResponse":{"code":"","message":""},"httpStatus":"OK",)"
    R"("httpStatusCode":4294967496,"orderNo":"O1"},)"
    R"({"errorResponse":{"code":"C404","message":"gone"},"httpStatus":"NOT_FOUND",)"
    R"("httpStatusCode":404,"orderNo":"O2"},{"orderNo":"O9"}],"other":1})";
// The first status code shows the low 32 bits, 200. The third outcome has no errorResponse at all
// and still yields empty strings for its code and message.
const std::vector<Element> kResultsSeen{{{"", "", "OK", "O1"}, {200}},
                                        {{"C404", "gone", "NOT_FOUND", "O2"}, {404}},
                                        {{"", "", "", "O9"}, {0}}};

// An Answer is a status, a body and the elements the caller must then see. These constants copy
// the strings and elements above during initialisation, which runs in order of definition within a
// file, so they must stay below them.
const Answer kOrders{200, "[" + kOrderJSON + "," + kSecondOrderJSON + "]",
                     {kOrderSeen, SecondOrderSeen()}};
const Answer kNoOrders{200, " [ ] ", {}};
const Answer kOrder{200, kOrderJSON, {kOrderSeen}};
// An empty object is still one order, of 21 empty texts and 13 zeros, whereas kNoOrders holds no
// element.
const Answer kEmptyOrder{200, "{}", {{Texts(21, ""), std::vector<double>(13, 0)}}};
const Answer kPlaced{200, R"({"orderNo":"EQ-9"})", {{{"EQ-9"}, {}}}};
const Answer kEmptyPlaced{200, "{}", {{Texts(1, ""), {}}}};
// More outcomes than numbers sent, under a 2xx other than 200.
const Answer kResults{207, kResultsJSON, kResultsSeen};
const Answer kNoResults{200, R"({"results":null})", {}};
// No answer is read, whatever the body holds.
const Answer kPlain{200, "not json", {}};
const Answer kEmptyPlain{200, "", {}};

// One row for each of the thirteen exports: name, shape of the result, HTTP method, path, call, a
// default core value of the answer's type, then the answers with and without items. Record rows
// add how many texts and numbers the record has, 21 and 13 for an order; the two batch cancels end
// in true.
std::vector<Row> Rows() {
  using model::OrderInfoEquity;
  using Orders = std::vector<model::OrderInfoEquity>;
  using Results = std::vector<model::ResultsEquityCancelOrder>;
  // QUILLON_BOTH has to supply the context c that the calls name, as nothing here declares it. The
  // requests and orderNos are namespace-scope objects, so their addresses stay valid after Rows
  // returns.
  return {
      {"GetInvestorEquityOrders", Kind::List, "GET", "/api/vamu/v1/B1/accounts/ACC/orders",
       QUILLON_BOTH(TakeOrders, GetInvestorEquityOrders(c, "ACC")), Orders{}, kOrders, kNoOrders},
      {"GetInvestorEquityOrder", Kind::Record, "GET", "/api/vamu/v1/B1/accounts/ACC/orders/O1",
       QUILLON_BOTH(Take, GetInvestorEquityOrder(c, "ACC", "O1")), OrderInfoEquity{}, kOrder,
       kEmptyOrder, 21, 13},
      {"PlaceInvestorEquityOrder", Kind::Record, "POST", "/api/vamu/v1/B1/accounts/ACC/orders",
       QUILLON_BOTH(Take, PlaceInvestorEquityOrder(c, "ACC", &investorPlace)),
       model::ResponseInvestorEquityPlaceOrder{}, kPlaced, kEmptyPlaced, 1, 0},
      {"ChangeInvestorEquityOrder", Kind::Plain, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/orders/O1/change",
       QUILLON_BOTH(Take, ChangeInvestorEquityOrder(c, "ACC", "O1", &investorChange)), {},
       kPlain, kEmptyPlain},
      {"CancelInvestorEquityOrder", Kind::Plain, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/orders/O1/cancel",
       QUILLON_BOTH(Take, CancelInvestorEquityOrder(c, "ACC", "O1", &investorCancel)), {},
       kPlain, kEmptyPlain},
      {"CancelInvestorEquityOrders", Kind::List, "PATCH", "/api/vamu/v1/B1/accounts/ACC/cancel",
       QUILLON_BOTH(TakeResults, CancelInvestorEquityOrders(c, "ACC", orderNos, 2, "1234")),
       Results{}, kResults, kNoResults, 0, 0, true},
      {"GetMarketRepEquityOrders", Kind::List, "GET", "/api/vamu/v1/B1/mktrep/orders",
       QUILLON_BOTH(TakeOrders, GetMarketRepEquityOrders(c)), Orders{}, kOrders, kNoOrders},
      {"GetMarketRepEquityOrdersByAccountNo", Kind::List, "GET",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders",
       QUILLON_BOTH(TakeOrders, GetMarketRepEquityOrdersByAccountNo(c, "ACC")), Orders{},
       kOrders, kNoOrders},
      {"GetMarketRepEquityOrder", Kind::Record, "GET", "/api/vamu/v1/B1/mktrep/orders/O1",
       QUILLON_BOTH(Take, GetMarketRepEquityOrder(c, "O1")), OrderInfoEquity{}, kOrder,
       kEmptyOrder, 21, 13},
      {"PlaceMarketRepEquityOrder", Kind::Record, "POST",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders",
       QUILLON_BOTH(Take, PlaceMarketRepEquityOrder(c, "ACC", &marketRepPlace)),
       model::ResponseEquityPlaceOrder{}, kPlaced, kEmptyPlaced, 1, 0},
      {"ChangeMarketRepEquityOrder", Kind::Plain, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/change",
       QUILLON_BOTH(Take, ChangeMarketRepEquityOrder(c, "ACC", "O1", &marketRepChange)), {},
       kPlain, kEmptyPlain},
      {"CancelMarketRepEquityOrder", Kind::Plain, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/cancel",
       QUILLON_BOTH(Take, CancelMarketRepEquityOrder(c, "ACC", "O1")), {}, kPlain, kEmptyPlain},
      {"CancelMarketRepEquityOrders", Kind::List, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/cancel",
       QUILLON_BOTH(TakeResults, CancelMarketRepEquityOrders(c, "ACC", orderNos, 2)), Results{},
       kResults, kNoResults, 0, 0, true},
  };
}

TEST_F(EquityExportsTest, EveryExportThroughEveryOutcome) { RunEveryOutcome(Rows()); }

// Each case breaks one argument and keeps the others valid, so the expected message can come from
// that fault alone. A NULL array is refused even with count 0, whereas a real array with count 0
// is sent as an empty batch in the next test.
TEST_F(EquityExportsTest, ArgumentFaultsSendNothing) {
  context c = Context();
  // Two entries serve even the count 1073741825: it must be refused before an entry is read, or
  // the call would run far past the array.
  char* withNull[] = {S("O1"), nullptr};
  struct Case {
    const char* name;
    // Returning Seen brings list, record and plain results to one type, and the wrapping delays
    // the call until the loop has set its trace. The lambdas hold c and withNull by reference, so
    // they must run within this test.
    std::function<Seen()> call;
    std::string error;
  } cases[] = {
      {"investor batch, NULL array",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", nullptr, 0, "1")); },
       kNullOrderNos},
      {"investor batch, NULL array with a count",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", nullptr, 2, "1")); },
       kNullOrderNos},
      {"investor batch, count -1",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", withNull, -1, "1")); },
       CountFault("-1")},
      {"investor batch, NULL context",
       [&] { return TakeResults(CancelInvestorEquityOrders(nullptr, "A", withNull, 1, "1")); },
       kNullContext},
      {"market rep batch, NULL array",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", nullptr, 0)); },
       kNullOrderNos},
      {"market rep batch, count above 2^30",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", withNull, (1 << 30) + 1)); },
       CountFault("1073741825")},
      {"market rep batch, count -1",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", withNull, -1)); },
       CountFault("-1")},
      {"NULL investor place request",
       [&] { return Take(PlaceInvestorEquityOrder(&c, "A", nullptr)); }, kNullRequest},
      {"NULL market rep place request",
       [&] { return Take(PlaceMarketRepEquityOrder(&c, "A", nullptr)); }, kNullRequest},
      {"NULL investor change request",
       [&] { return Take(ChangeInvestorEquityOrder(&c, "A", "O", nullptr)); }, kNullRequest},
      {"NULL market rep change request",
       [&] { return Take(ChangeMarketRepEquityOrder(&c, "A", "O", nullptr)); }, kNullRequest},
      {"NULL cancel request",
       [&] { return Take(CancelInvestorEquityOrder(&c, "A", "O", nullptr)); }, kNullRequest},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ExpectFault(k.call(), k.error);
  }
  // Checked once after all twelve cases, so a failure here does not tell which case sent the
  // request.
  EXPECT_TRUE(Received().empty());
}

// What reaches the broker, byte for byte: method, path, the header set in its order, the body.
// Unscripted, the broker refuses each request with 404.
TEST_F(EquityExportsTest, RequestsAreTheBrokersByteForByte) {
  context c = Context();
  // The quote in the trustee type must be escaped in the body, and the volume -1 must reach the
  // broker unchanged.
  requestInvestorEquityPlaceOrder fullPlace{true,     true,       S("I"),   S("1234"),
                                            12.5,     S("LIMIT"), 300,      S("BUY"),
                                            S("PTT"), S("T\"1"),  S("DAY"), -1};
  // All zero and NULL. The body still names three keys, bypassWarning false, qtyOpen 0 and
  // trusteeIdType "", and leaves out the rest, price and volume included.
  requestInvestorEquityPlaceOrder emptyPlace{};
  requestMarketRepEquityPlaceOrder fullMarketRepPlace{true,    true,     S("C"),   0.000001,
                                                      S("MP"), -5,       S("SELL"), S("A<B"),
                                                      S("0"),  S("IOC"), 2147483647};
  requestMarketRepEquityPlaceOrder emptyMarketRepPlace{};
  requestInvestorEquityChangeOrder fullChange{true, 7, 1e21, S("LIMIT"), S("2"), 9, S("1234")};
  // Unlike an empty place order, an empty change leaves out every key, even the false
  // bypassWarning, and sends {}.
  requestInvestorEquityChangeOrder emptyChange{};
  requestMarketRepEquityChangeOrder fullMarketRepChange{true, S("ACC 2"), -1, 0.1, S("MP"),
                                                        S("3"), 4, true};
  requestMarketRepEquityChangeOrder emptyMarketRepChange{};
  // A NULL PIN inside a request is no fault and goes out as an empty string; only a NULL request
  // is refused.
  requestEquityCancelOrder noPin{nullptr};
  // A NULL entry becomes "" in its place and the repeated number is kept, giving ["O1","","O1"].
  // With count 0 the same array is sent as null, not [].
  char* three[] = {S("O1"), nullptr, S("O1")};

  // A row gives the call, the method, the path, whether Content-Type is sent, and the body.
  // Arguments are escaped as path segments: A/1 becomes A%2F1, and .. becomes %2E%2E so that it
  // cannot act as a step up the path; a NULL account leaves an empty segment. Body keys are
  // expected in alphabetical order, whatever the order of the C members. The results go through
  // Take and its kin, though nothing looks at them, because a refused call's result must be
  // released too.
  ExpectSent({
      {"investor list", [&] { TakeOrders(GetInvestorEquityOrders(&c, "A/1")); }, "GET",
       "/api/vamu/v1/B1/accounts/A%2F1/orders", false, ""},
      {"investor one order", [&] { Take(GetInvestorEquityOrder(&c, "..", "12/3")); }, "GET",
       "/api/vamu/v1/B1/accounts/%2E%2E/orders/12%2F3", false, ""},
      {"investor place, every value",
       [&] { Take(PlaceInvestorEquityOrder(&c, "ACC", &fullPlace)); },
       "POST", "/api/vamu/v1/B1/accounts/ACC/orders", true,
       R"({"bypassWarning":true,"clientType":"I","pin":"1234","price":12.5,)"
       R"("priceNotNUllWhenPriceTypeIsLIMIT":true,"priceType":"LIMIT","qtyOpen":300,)"
       R"("side":"BUY","symbol":"PTT","trusteeIdType":"T\"1","validityType":"DAY","volume":-1})"},
      {"investor place, empty values",
       [&] { Take(PlaceInvestorEquityOrder(&c, "ACC", &emptyPlace)); },
       "POST", "/api/vamu/v1/B1/accounts/ACC/orders", true,
       R"({"bypassWarning":false,"qtyOpen":0,"trusteeIdType":""})"},
      {"investor change, every value",
       [&] { Take(ChangeInvestorEquityOrder(&c, "ACC", "O 1", &fullChange)); }, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/orders/O%201/change", true,
       R"({"bypassWarning":true,"newIcebergVolume":7,"newPrice":1e+21,"newPriceType":"LIMIT",)"
       R"("newTrusteeIdType":"2","newVolume":9,"pin":"1234"})"},
      {"investor change, empty values",
       [&] { Take(ChangeInvestorEquityOrder(&c, "ACC", "O1", &emptyChange)); }, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/orders/O1/change", true, "{}"},
      {"investor cancel without a PIN",
       [&] { Take(CancelInvestorEquityOrder(&c, "ACC", "O1", &noPin)); }, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/orders/O1/cancel", true, R"({"pin":""})"},
      {"investor batch cancel",
       [&] { TakeResults(CancelInvestorEquityOrders(&c, "ACC", three, 3, "1234")); }, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/cancel", true, R"({"orders":["O1","","O1"],"pin":"1234"})"},
      {"investor batch cancel of no order",
       [&] { TakeResults(CancelInvestorEquityOrders(&c, "ACC", three, 0, nullptr)); }, "PATCH",
       "/api/vamu/v1/B1/accounts/ACC/cancel", true, R"({"orders":null,"pin":""})"},
      {"market rep list", [&] { TakeOrders(GetMarketRepEquityOrders(&c)); }, "GET",
       "/api/vamu/v1/B1/mktrep/orders", false, ""},
      {"market rep list of an account",
       [&] { TakeOrders(GetMarketRepEquityOrdersByAccountNo(&c, nullptr)); }, "GET",
       "/api/vamu/v1/B1/mktrep/accounts//orders", false, ""},
      {"market rep one order", [&] { Take(GetMarketRepEquityOrder(&c, "12/3")); }, "GET",
       "/api/vamu/v1/B1/mktrep/orders/12%2F3", false, ""},
      {"market rep place, every value",
       [&] { Take(PlaceMarketRepEquityOrder(&c, "ACC", &fullMarketRepPlace)); }, "POST",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders", true,
       R"({"bypassWarning":true,"clientType":"C","price":0.000001,)"
       R"("priceNotNUllWhenPriceTypeIsLIMIT":true,"priceType":"MP","qtyOpen":-5,"side":"SELL",)"
       R"("symbol":"A\u003cB","trusteeIdType":"0","validityType":"IOC","volume":2147483647})"},
      {"market rep place, empty values",
       [&] { Take(PlaceMarketRepEquityOrder(&c, "ACC", &emptyMarketRepPlace)); }, "POST",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders", true,
       R"({"bypassWarning":false,"qtyOpen":0,"trusteeIdType":""})"},
      {"market rep change, every value",
       [&] { Take(ChangeMarketRepEquityOrder(&c, "ACC", "O1", &fullMarketRepChange)); }, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/change", true,
       R"({"bypassWarning":true,"newAccountNo":"ACC 2","newIcebergVolume":-1,"newPrice":0.1,)"
       R"("newPriceNotNullWhenNewPriceTypeIsLIMIT":true,"newPriceType":"MP",)"
       R"("newTrusteeIdType":"3","newVolume":4})"},
      {"market rep change, empty values",
       [&] { Take(ChangeMarketRepEquityOrder(&c, "ACC", "O1", &emptyMarketRepChange)); }, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/change", true, "{}"},
      {"market rep cancel: no body, yet Content-Type",
       [&] { Take(CancelMarketRepEquityOrder(&c, "ACC", "O1")); }, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/cancel", true, ""},
      {"market rep batch cancel",
       [&] { TakeResults(CancelMarketRepEquityOrders(&c, "ACC", three, 3)); }, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/cancel", true, R"(["O1","","O1"])"},
      {"market rep batch cancel of no order",
       [&] { TakeResults(CancelMarketRepEquityOrders(&c, "ACC", three, 0)); }, "PATCH",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/cancel", true, "null"},
  });
}

}  // namespace
}  // namespace quillon::cinterface::testing
