/*
 * Pins the JSON form of the order records in both directions, for derivatives and for equity
 * orders. Requests go one way: a record is written with ConvertToReader and its text is compared
 * with the wanted body. Answers go the other way: a body is read with ConvertJSONByteToStruct into
 * a new record, which is then written again so that it can be compared with the wanted record as
 * text. Both directions use table drivers that take a list of rows and trace the failing one. The
 * tests share only constants and helpers and keep no state between them, so they can run in any
 * order.
 */
#include "core/model/order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillon::model {
namespace {

using util::ConvertJSONByteToStruct;
using util::ConvertToReader;

// This is 9223372036854775807. The answer tables put it next to 9223372036854775808, one more,
// which has to be refused instead of wrapping round to a negative number.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// This is -9223372036854775808. C++ has no literal for it: the minus sign would apply to
// 9223372036854775808, which does not fit a signed 64-bit type. The same value is spelled
// -9223372036854775807 - 1 further down.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
// JSON has no text for NaN or infinity. A record that holds one of them in a number member must
// fail to be written as a whole; the member is neither dropped nor turned into null.
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// Takes the place of the text when writing fails, so that failing and succeeding records fit in
// one table. It cannot be mistaken for real output, because no JSON text starts with an angle
// bracket.
constexpr const char* kWritingFails = "<writing fails>";

// Folds the two results of ConvertToReader, text and error, into one string that a row can compare
// with plain equality. It takes bare lists and optional lists as well as records. The reason for
// an error is dropped, so a row tells that writing failed but not why.
template <class T>
std::string Body(const T& value) {
  auto [text, err] = ConvertToReader(value);
  // The error is looked at first, so text that may have been written before the failure never
  // reaches a comparison.
  if (err) return kWritingFails;
  return text;
}

// One row of a writing table. Body runs while the table is being built, so a row holds finished
// text and records of different types can stand in one vector without this struct being a
// template.
struct BodyCase {
  std::string body;  // what the record is written as
  std::string want;
};

// Compares byte for byte, which makes key order, spacing and number format part of the check.
// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each bad row.
void ExpectBodies(const std::vector<BodyCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    // Several rows want the same text, for example those that must fail, so the wanted text alone
    // would not identify a row. The index counts from 0 in the order of the table.
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].want);
    EXPECT_EQ(cases[i].body, cases[i].want);
  }
}

// `want` empty: the answer cannot be read. Answer records leave nothing out when written, so
// their JSON text compares every member.
template <class T>
struct AnswerCase {
  // The text handed to the reader, which also serves as the trace of the row, so a failure shows
  // the input that caused it.
  std::string body;
  std::optional<T> want;
};
// Converts to an empty optional for each record type, so a single name marks the refused bodies in
// every answer table.
constexpr std::nullopt_t kUnreadable = std::nullopt;

// T cannot be deduced from a braced list, so callers have to name it, as in
// ExpectAnswers<ResponsePlaceOrder>({...}).
template <class T>
void ExpectAnswers(const std::vector<AnswerCase<T>>& cases) {
  for (const AnswerCase<T>& c : cases) {
    SCOPED_TRACE(c.body);
    // A new, value-initialized record for each row keeps members of an earlier row from showing
    // through. It also sets the starting point for keys that are absent or null: reading
    // {"orderNo":null} must leave the same record as ResponsePlaceOrder{}.
    T got{};
    Err err = ConvertJSONByteToStruct(c.body, got);
    // For a refused body only the presence of an error counts. What the record holds after the
    // failure is not looked at, and the loop goes on with the next row.
    if (!c.want) {
      EXPECT_TRUE(err);
      continue;
    }
    // ASSERT returns from this function, so the remaining rows of the table are skipped, while the
    // calling test still goes on to its next table. The stream adds the reader's own message.
    ASSERT_FALSE(err) << *err;
    // Writing both sides means T needs no equality operator, and a mismatch is printed as readable
    // JSON. It also levels the input: a body with the key "ORDERNO" and unknown extras is written
    // back with the plain key alone.
    EXPECT_EQ(Body(got), Body(*c.want));
  }
}

// For each request the first row is an empty record, which shows the keys that are always sent,
// and a later row sets the members to pin key names and their order. The remaining rows look at
// numbers. The designated initializers have to follow declaration order, so moving a member within
// its struct stops these rows from compiling.
TEST(OrderRecordsTest, DerivativesRequestBodies) {
  using OrderNumbers = std::optional<std::vector<int64_t>>;
  // Doubles are written with the fewest digits that read back to the same value, so 0.1 + 0.2
  // gives 0.30000000000000004. Exponents start at 1e21 and below 1e-6: 1e20 is written out in
  // full, 1e21 becomes 1e+21, 0.000001 stays decimal. The double nearest to 9223372036854775807
  // comes out as 9223372036854776000, while the integer volume keeps all its digits. Even -5e-324,
  // the negative double closest to zero, is not empty and keeps its key.
  ExpectBodies({
      // Place: "bypassWarning" and "price" always, also as false and 0; the rest when set.
      {Body(RequestPlaceOrder{}), R"({"bypassWarning":false,"price":0})"},
      {Body(RequestPlaceOrder{.BypassWarning = true,
                              .Pin = "123456",
                              .Position = "OPEN",
                              .Price = 101.5,
                              .PriceType = "LIMIT",
                              .Side = "LONG",
                              .StopCondition = "LAST_PAID_OR_HIGHER",
                              .StopPrice = 102.25,
                              .StopSymbol = "S50H24",
                              .Symbol = "S50M24",
                              .ValidityType = "DAY",
                              .Volume = 3}),
       R"({"bypassWarning":true,"pin":"123456","position":"OPEN","price":101.5,)"
       R"("priceType":"LIMIT","side":"LONG","stopCondition":"LAST_PAID_OR_HIGHER",)"
       R"("stopPrice":102.25,"stopSymbol":"S50H24","symbol":"S50M24","validityType":"DAY",)"
       R"("volume":3})"},
      // Negative zero is empty; a negative number is not.
      {Body(RequestPlaceOrder{.Price = -0.0, .StopPrice = -0.0, .Volume = -1}),
       R"({"bypassWarning":false,"price":0,"volume":-1})"},
      {Body(RequestPlaceOrder{.Price = 0.1 + 0.2, .StopPrice = 1e21, .Volume = kMax64}),
       R"({"bypassWarning":false,"price":0.30000000000000004,"stopPrice":1e+21,)"
       R"("volume":9223372036854775807})"},
      {Body(RequestPlaceOrder{.Price = 1e-7, .StopPrice = 0.000001}),
       R"({"bypassWarning":false,"price":1e-7,"stopPrice":0.000001})"},
      {Body(RequestPlaceOrder{.Price = 1e20, .StopPrice = -5e-324}),
       R"({"bypassWarning":false,"price":100000000000000000000,"stopPrice":-5e-324})"},
      {Body(RequestPlaceOrder{.Price = 9223372036854775807.0,
                              .StopPrice = 999999999999999900000.0}),
       R"({"bypassWarning":false,"price":9223372036854776000,)"
       R"("stopPrice":999999999999999900000})"},
      {Body(RequestPlaceOrder{.Price = kNaN}), kWritingFails},
      {Body(RequestPlaceOrder{.StopPrice = kInf}), kWritingFails},
      {Body(RequestPlaceMarketRepOrder{}), R"({"bypassWarning":false,"price":0})"},
      {Body(RequestPlaceMarketRepOrder{.BypassWarning = true,
                                       .Position = "CLOSE",
                                       .Price = 99,
                                       .PriceType = "MARKET",
                                       .Side = "SHORT",
                                       .StopCondition = "SESSION",
                                       .StopPrice = 98.5,
                                       .StopSymbol = "S50U24",
                                       .Symbol = "S50Z24",
                                       .ValidityType = "FOK",
                                       .Volume = 10}),
       R"({"bypassWarning":true,"position":"CLOSE","price":99,"priceType":"MARKET",)"
       R"("side":"SHORT","stopCondition":"SESSION","stopPrice":98.5,"stopSymbol":"S50U24",)"
       R"("symbol":"S50Z24","validityType":"FOK","volume":10})"},
      {Body(RequestPlaceMarketRepOrder{.Price = -kInf}), kWritingFails},
      // Change: nothing is sent unless set, so a change to 0 cannot be expressed.
      {Body(RequestChangeOrder{}), "{}"},
      {Body(RequestChangeOrder{.NewPrice = 101.5}), R"({"newPrice":101.5})"},
      {Body(RequestChangeOrder{.NewPosition = "OPEN",
                               .NewPrice = 0.5,
                               .NewPriceType = "LIMIT",
                               .NewVolume = 2,
                               .Pin = "0000"}),
       R"({"newPosition":"OPEN","newPrice":0.5,"newPriceType":"LIMIT","newVolume":2,)"
       R"("pin":"0000"})"},
      {Body(RequestChangeMarketRepOrder{}), "{}"},
      {Body(RequestChangeMarketRepOrder{.NewAccountNo = "0001234-6",
                                        .NewPosition = "AUTO",
                                        .NewPrice = 1234.5,
                                        .NewPriceType = "LIMIT",
                                        .NewVolume = -7}),
       R"({"newAccountNo":"0001234-6","newPosition":"AUTO","newPrice":1234.5,)"
       R"("newPriceType":"LIMIT","newVolume":-7})"},
      {Body(RequestChangeMarketRepOrder{.NewPrice = kNaN}), kWritingFails},
      // Cancel: "pin" always; the order list is null when absent and [] only when empty.
      {Body(RequestCancelOrder{}), R"({"pin":""})"},
      {Body(RequestCancelOrder{.Pin = "12\"34\\"}), R"({"pin":"12\"34\\"})"},
      {Body(RequestCancelOrders{}), R"({"orders":null,"pin":""})"},
      {Body(RequestCancelOrders{.Orders = std::vector<int64_t>{}, .Pin = "1"}),
       R"({"orders":[],"pin":"1"})"},
      {Body(RequestCancelOrders{.Orders = std::vector<int64_t>{7, -1, kMin64}, .Pin = "1"}),
       R"({"orders":[7,-1,-9223372036854775808],"pin":"1"})"},
      {Body(OrderNumbers{}), "null"},
      {Body(OrderNumbers{std::vector<int64_t>{}}), "[]"},
      {Body(OrderNumbers{std::vector<int64_t>{1, 2}}), "[1,2]"},
      // Trade report: every key only when set, price and volume included.
      {Body(RequestPlaceTradeReport{}), "{}"},
      {Body(RequestPlaceTradeReport{.Buyer = "0001",
                                    .Cpm = "0002",
                                    .Position = "OPEN",
                                    .Price = 950.1,
                                    .Seller = "0003",
                                    .Symbol = "S50H24",
                                    .TrType = "BI",
                                    .Volume = 5}),
       R"({"buyer":"0001","cpm":"0002","position":"OPEN","price":950.1,"seller":"0003",)"
       R"("symbol":"S50H24","trType":"BI","volume":5})"},
      {Body(RequestPlaceTradeReport{.Price = kNaN}), kWritingFails},
  });
}

TEST(OrderRecordsTest, EquityRequestBodies) {
  using OrderNumbers = std::optional<std::vector<std::string>>;
  ExpectBodies({
      // Place: "bypassWarning", "qtyOpen" and "trusteeIdType" always; a price of 0 is left out.
      {Body(RequestInvestorEquityPlaceOrder{}),
       R"({"bypassWarning":false,"qtyOpen":0,"trusteeIdType":""})"},
      {Body(RequestInvestorEquityPlaceOrder{.BypassWarning = true,
                                            .ClientType = "INDIVIDUAL",
                                            .Pin = "123456",
                                            .Price = 32.75,
                                            .PriceNotNullWhenPriceTypeIsLIMIT = true,
                                            .PriceType = "LIMIT",
                                            .QtyOpen = 100,
                                            .Side = "BUY",
                                            .Symbol = "PTT",
                                            .TrusteeIdType = "LOCAL",
                                            .ValidityType = "DAY",
                                            .Volume = 1000}),
       R"({"bypassWarning":true,"clientType":"INDIVIDUAL","pin":"123456","price":32.75,)"
       R"("priceNotNUllWhenPriceTypeIsLIMIT":true,"priceType":"LIMIT","qtyOpen":100,)"
       R"("side":"BUY","symbol":"PTT","trusteeIdType":"LOCAL","validityType":"DAY",)"
       R"("volume":1000})"},
      {Body(RequestInvestorEquityPlaceOrder{.Price = -0.0, .QtyOpen = -0.0}),
       R"({"bypassWarning":false,"qtyOpen":0,"trusteeIdType":""})"},
      // Texts: JSON escapes plus <, >, &, U+2028/U+2029; bytes that are not UTF-8 as U+FFFD.
      {Body(RequestInvestorEquityPlaceOrder{
           .Symbol = "a\"b\\c\n\r\t\x01<>&\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9\xFF"}),
       R"({"bypassWarning":false,"qtyOpen":0,)"
       R"("symbol":"a\"b\\c\n\r\t\u0001\u003c\u003e\u0026\u2028\u2029)"
       "\xC3\xA9"
       R"(\ufffd","trusteeIdType":""})"},
      {Body(RequestInvestorEquityPlaceOrder{.QtyOpen = kNaN}), kWritingFails},
      {Body(RequestMarketRepEquityPlaceOrder{}),
       R"({"bypassWarning":false,"qtyOpen":0,"trusteeIdType":""})"},
      {Body(RequestMarketRepEquityPlaceOrder{.BypassWarning = true,
                                             .ClientType = "FOREIGN",
                                             .Price = 0.01,
                                             .PriceNotNullWhenPriceTypeIsLIMIT = true,
                                             .PriceType = "LIMIT",
                                             .QtyOpen = 1e21,
                                             .Side = "SELL",
                                             .Symbol = "AOT",
                                             .TrusteeIdType = "NVDR",
                                             .ValidityType = "IOC",
                                             .Volume = 200}),
       R"({"bypassWarning":true,"clientType":"FOREIGN","price":0.01,)"
       R"("priceNotNUllWhenPriceTypeIsLIMIT":true,"priceType":"LIMIT","qtyOpen":1e+21,)"
       R"("side":"SELL","symbol":"AOT","trusteeIdType":"NVDR","validityType":"IOC",)"
       R"("volume":200})"},
      {Body(RequestMarketRepEquityPlaceOrder{.Price = kInf}), kWritingFails},
      // Change: every key only when set, the flag only when true.
      {Body(RequestInvestorEquityChangeOrder{}), "{}"},
      {Body(RequestInvestorEquityChangeOrder{.BypassWarning = true}), R"({"bypassWarning":true})"},
      {Body(RequestInvestorEquityChangeOrder{.BypassWarning = true,
                                             .NewIcebergVolume = 100,
                                             .NewPrice = 33.25,
                                             .NewPriceType = "LIMIT",
                                             .NewTrusteeIdType = "LOCAL",
                                             .NewVolume = 500,
                                             .Pin = "123456"}),
       R"({"bypassWarning":true,"newIcebergVolume":100,"newPrice":33.25,)"
       R"("newPriceType":"LIMIT","newTrusteeIdType":"LOCAL","newVolume":500,"pin":"123456"})"},
      {Body(RequestMarketRepEquityChangeOrder{}), "{}"},
      {Body(RequestMarketRepEquityChangeOrder{.BypassWarning = true,
                                              .NewAccountNO = "0012345",
                                              .NewIcebergVolume = -1,
                                              .NewPrice = 1.5,
                                              .NewPriceNotNullWhenNewPriceTypeIsLIMIT = true,
                                              .NewPriceType = "LIMIT",
                                              .NewTrusteeIdType = "FOREIGN",
                                              .NewVolume = 300}),
       R"({"bypassWarning":true,"newAccountNo":"0012345","newIcebergVolume":-1,)"
       R"("newPrice":1.5,"newPriceNotNullWhenNewPriceTypeIsLIMIT":true,)"
       R"("newPriceType":"LIMIT","newTrusteeIdType":"FOREIGN","newVolume":300})"},
      {Body(RequestMarketRepEquityChangeOrder{.NewPrice = kNaN}), kWritingFails},
      // Cancel.
      {Body(RequestEquityCancelOrder{}), R"({"pin":""})"},
      {Body(RequestCancelInvestorEquityOrders{}), R"({"orders":null,"pin":""})"},
      {Body(RequestCancelInvestorEquityOrders{.Orders = std::vector<std::string>{}}),
       R"({"orders":[],"pin":""})"},
      {Body(RequestCancelInvestorEquityOrders{.Orders = std::vector<std::string>{"A1", "<2>", ""},
                                              .Pin = "9"}),
       R"({"orders":["A1","\u003c2\u003e",""],"pin":"9"})"},
      {Body(OrderNumbers{}), "null"},
      {Body(OrderNumbers{std::vector<std::string>{}}), "[]"},
      {Body(OrderNumbers{std::vector<std::string>{"1", "2"}}), R"(["1","2"])"},
  });
}

// Sets out the reading rules on the smallest record. Keys match in any mix of case, unknown keys
// are skipped together with nested values, and null leaves a member empty. An integer member
// accepts plain digits only: 1.0 and 1e3 are refused although their values are whole.
TEST(OrderRecordsTest, PlaceAnswers) {
  // A top-level null counts as an empty record, but empty text and a list do not. The text has to
  // hold exactly one value, with blanks allowed around it: {"orderNo":1} {} fails for what follows
  // the first value, and {"orderNo":1 fails for the missing brace.
  ExpectAnswers<ResponsePlaceOrder>({
      {R"({"orderNo":123})", ResponsePlaceOrder{123}},
      {R"( {"ORDERNO":-5,"unknown":[1,{"x":null}]} )", ResponsePlaceOrder{-5}},
      {R"({"orderNo":9223372036854775807})", ResponsePlaceOrder{kMax64}},
      {R"({"orderNo":-9223372036854775808})", ResponsePlaceOrder{kMin64}},
      {R"({"orderNo":null})", ResponsePlaceOrder{}},
      {"{}", ResponsePlaceOrder{}},
      {"null", ResponsePlaceOrder{}},
      {R"({"orderNo":9223372036854775808})", kUnreadable},
      {R"({"orderNo":-9223372036854775809})", kUnreadable},
      {R"({"orderNo":"123"})", kUnreadable},
      {R"({"orderNo":1.5})", kUnreadable},
      {R"({"orderNo":1.0})", kUnreadable},
      {R"({"orderNo":1e3})", kUnreadable},
      {R"({"orderNo":true})", kUnreadable},
      {"", kUnreadable},
      {"[]", kUnreadable},
      {R"({"orderNo":1} {})", kUnreadable},
      {R"({"orderNo":1)", kUnreadable},
  });
  // Here the order number is a text, so the types are refused the other way round: a bare 123 is
  // an error and is not converted to "123", just as "123" is an error for the derivatives record
  // above.
  ExpectAnswers<ResponseInvestorEquityPlaceOrder>({
      {R"({"orderNo":"2024A-0001"})", ResponseInvestorEquityPlaceOrder{"2024A-0001"}},
      {R"({"OrderNO":"7","x":1})", ResponseInvestorEquityPlaceOrder{"7"}},
      {R"({"orderNo":null})", ResponseInvestorEquityPlaceOrder{}},
      {R"({"orderNo":123})", kUnreadable},
      {R"({"orderNo":["1"]})", kUnreadable},
  });
  ExpectAnswers<ResponseEquityPlaceOrder>({
      {R"({"orderNo":"X\u0041"})", ResponseEquityPlaceOrder{"XA"}},
      {R"({"orderno":""})", ResponseEquityPlaceOrder{}},
      {R"({"orderNo":123})", kUnreadable},
  });
}

// A wrong type makes the whole answer unreadable at whatever depth it sits: the order number of an
// entry, or the code two levels down inside "errorResponse". The bare list at the end keeps its
// positions when an entry is null: [1,null] is read as 1 and 0, not as a list of one.
TEST(OrderRecordsTest, BatchCancelAndTradeReportAnswers) {
  // The nested braces of a wanted record open the record, its result list and one entry, in that
  // order. An "errorResponse" of null gives the same entry as one with empty code and message.
  // Reading does not tell a null list from an empty one, whereas the cancel requests above write
  // the two differently.
  ExpectAnswers<ResponseCancelOrders>({
      {R"({"results":[)"
       R"({"errorResponse":{"code":"","message":""},"httpStatus":"OK","httpStatusCode":200,)"
       R"("orderNo":1},)"
       R"({"errorResponse":{"code":"EC-404","message":"Order not found"},)"
       R"("httpStatus":"NOT_FOUND","httpStatusCode":404,"orderNo":9223372036854775807}]})",
       ResponseCancelOrders{{{.HTTPStatus = "OK", .HTTPStatusCode = 200, .OrderNO = 1},
                             {.ErrorResponse = {"EC-404", "Order not found"},
                              .HTTPStatus = "NOT_FOUND",
                              .HTTPStatusCode = 404,
                              .OrderNO = kMax64}}}},
      {R"({"Results":[{"ERRORRESPONSE":null,"HttpStatusCode":207,"more":1}]})",
       ResponseCancelOrders{{{.HTTPStatusCode = 207}}}},
      {R"({"results":null})", ResponseCancelOrders{}},
      {R"({"results":[]})", ResponseCancelOrders{}},
      {"null", ResponseCancelOrders{}},
      {R"({"results":{}})", kUnreadable},
      {R"({"results":[{"orderNo":"1"}]})", kUnreadable},
      {R"({"results":[{"errorResponse":"text"}]})", kUnreadable},
      {R"({"results":[{"errorResponse":{"code":404}}]})", kUnreadable},
      {R"({"results":[{"httpStatusCode":"200"}]})", kUnreadable},
      {R"({"results":[{"httpStatus":404}]})", kUnreadable},
      {R"([{"orderNo":1}])", kUnreadable},
  });
  // The same shape with a text as order number, so here the number 1 is refused. The status code
  // is range-checked as well: 9223372036854775808 is an error and is not cut down to fit.
  ExpectAnswers<ResponseEquityCancelOrders>({
      {R"({"results":[{"errorResponse":{"code":"E1","message":"m"},"httpStatus":"BAD_REQUEST",)"
       R"("httpStatusCode":400,"orderNo":"A1"}]})",
       ResponseEquityCancelOrders{{{.ErrorResponse = {"E1", "m"},
                                    .HTTPStatus = "BAD_REQUEST",
                                    .HTTPStatusCode = 400,
                                    .OrderNO = "A1"}}}},
      {R"({"results":null})", ResponseEquityCancelOrders{}},
      {R"({"results":[{"orderNo":1}]})", kUnreadable},
      {R"({"results":[{"httpStatusCode":9223372036854775808}]})", kUnreadable},
  });
  // The trade report's answer: a bare list of int64.
  ExpectAnswers<std::vector<int64_t>>({
      {"[1,-2,9223372036854775807]", std::vector<int64_t>{1, -2, kMax64}},
      {" [ 7 ] ", std::vector<int64_t>{7}},
      {"[1,null]", std::vector<int64_t>{1, 0}},
      {"[]", std::vector<int64_t>{}},
      {"null", std::vector<int64_t>{}},
      {"[1.5]", kUnreadable},
      {R"(["1"])", kUnreadable},
      {"[9223372036854775808]", kUnreadable},
      {"{}", kUnreadable},
      {"1", kUnreadable},
  });
}

// Checks the derivatives order record alone and in lists. The stop flag is a text in this record,
// so "false" in quotes is read while a bare true or false is refused.
TEST(OrderRecordsTest, DerivativesOrderAnswers) {
  // The numbers all differ, so a quantity that is read into the wrong member shows up in the
  // comparison. Reject code and version sit at the two ends of the 64-bit range, which a detour
  // through double would not keep exact.
  const OrderInfo full{.AccountNO = "0001234-6",
                       .BalanceQTY = 1,
                       .CancelQTY = 2,
                       .EntryDate = "2024-03-01",
                       .EntryID = "E1",
                       .EntryTime = "2024-03-01T09:45:00Z",
                       .IsStopOrderNotActivate = "false",
                       .MatchQTY = 3,
                       .OrderNO = 4,
                       .Position = "OPEN",
                       .Price = 950.1,
                       .PriceType = "LIMIT",
                       .QTY = 6,
                       .RejectCode = -9223372036854775807 - 1,
                       .RejectReason = "none",
                       .ShowStatus = "Q",
                       .Side = "LONG",
                       .Status = "Q",
                       .StatusMeaning = "Queuing",
                       .Symbol = "S50H24",
                       .TFXOrderNO = "T9",
                       .TriggerCondition = "ASK_OR_LOWER",
                       .TriggerPrice = 949.5,
                       .TriggerSymbol = "S50M24",
                       .Validity = "DAY",
                       .Version = kMax64};
  // Serves both as a body of its own and as an entry in the list table below. The compiler joins
  // the adjacent pieces with nothing between them, so each piece has to bring its own commas.
  const std::string full_body =
      R"({"accountNo":"0001234-6","balanceQty":1,"cancelQty":2,"entryDate":"2024-03-01",)"
      R"("entryId":"E1","entryTime":"2024-03-01T09:45:00Z","isStopOrderNotActivate":"false",)"
      R"("matchQty":3,"orderNo":4,"position":"OPEN","price":950.1,"priceType":"LIMIT",)"
      R"("qty":6,"rejectCode":-9223372036854775808,"rejectReason":"none","showStatus":"Q",)"
      R"("side":"LONG","status":"Q","statusMeaning":"Queuing","symbol":"S50H24",)"
      R"("tfxOrderNo":"T9","triggerCondition":"ASK_OR_LOWER","triggerPrice":949.5,)"
      R"("triggerSymbol":"S50M24","validity":"DAY","version":9223372036854775807})";
  // A price may be written as an integer: 100 is read into the double. The reverse does not hold,
  // since 4.5 is refused as an order number. Quoted numbers are refused for both.
  ExpectAnswers<OrderInfo>({
      {full_body, full},
      {R"({"ACCOUNTNO":"a","Price":100,"TfxOrderNo":"t","extra":{"k":[1,2]},"qTy":-1})",
       OrderInfo{.AccountNO = "a", .Price = 100, .QTY = -1, .TFXOrderNO = "t"}},
      {R"({"accountNo":null,"orderNo":null,"price":null,"isStopOrderNotActivate":null})",
       OrderInfo{}},
      {R"({"orderNo":"4"})", kUnreadable},
      {R"({"orderNo":4.5})", kUnreadable},
      {R"({"isStopOrderNotActivate":true})", kUnreadable},
      {R"({"isStopOrderNotActivate":false})", kUnreadable},
      {R"({"price":"950.1"})", kUnreadable},
      {R"({"version":9223372036854775808})", kUnreadable},
      {R"({"rejectCode":-9223372036854775809})", kUnreadable},
      {R"({"symbol":1})", kUnreadable},
      {"[{}]", kUnreadable},
  });
  // A list is read whole or not at all. In [{"orderNo":1},{"orderNo":"2"}] the first entry is
  // good, yet the second makes the answer unreadable; a bad entry is not skipped.
  ExpectAnswers<std::vector<OrderInfo>>({
      {"null", std::vector<OrderInfo>{}},
      {"[]", std::vector<OrderInfo>{}},
      {"[" + full_body + R"(,{"orderNo":2,"Symbol":"S"}])",
       std::vector<OrderInfo>{full, {.OrderNO = 2, .Symbol = "S"}}},
      {R"([{"orderNo":1},{"orderNo":"2"}])", kUnreadable},
      {R"([1])", kUnreadable},
      {"{}", kUnreadable},
  });
}

// The reject code is a 32-bit number in this record and a 64-bit one in the derivatives record.
// Here 2147483647 is the last value that is read, and 2147483648 is refused.
TEST(OrderRecordsTest, EquityOrderAnswers) {
  // The flags are set to true because false is also their empty value; a flag that was never read
  // would otherwise compare as equal. The numbers differ from one another for the same reason as
  // in the derivatives record.
  const OrderInfoEquity full{.AccountNO = "0012345",
                             .Balance = 1,
                             .CanCancel = true,
                             .CanChangeAccount = true,
                             .CanChangePriceVol = true,
                             .CanChangeTrusteeId = true,
                             .CancelId = "C1",
                             .CancelTime = "10:00:01",
                             .Cancelled = 2,
                             .CounterPartyMember = "013",
                             .EnterId = "E1",
                             .EntryTime = "09:59:00",
                             .IcebergVol = 3,
                             .Matched = 4,
                             .NvdrFlag = "N",
                             .OrderNo = "A0001",
                             .OrderType = "Normal",
                             .Price = 32.75,
                             .PriceType = "LIMIT",
                             .RejectCode = 2147483647,
                             .RejectReason = "",
                             .QulOrderNo = "Q1",
                             .ShowOrderStatus = "M",
                             .ShowOrderStatusMeaning = "Matched",
                             .Side = "BUY",
                             .Status = "M",
                             .Symbol = "PTT",
                             .TradeDate = "2024-03-01",
                             .TradeReport = true,
                             .TradeReportType = "AOM",
                             .TradeTime = "10:00:00",
                             .Validity = "DAY",
                             .Version = -1,
                             .Vol = kMax64};
  // Flags are bare true and false here, unlike the quoted stop flag of the derivatives record, so
  // "tradeReport":"false" in quotes is refused.
  const std::string full_body =
      R"({"accountNo":"0012345","balance":1,"canCancel":true,"canChangeAccount":true,)"
      R"("canChangePriceVol":true,"canChangeTrusteeId":true,"cancelId":"C1",)"
      R"("cancelTime":"10:00:01","cancelled":2,"counterPartyMember":"013","enterId":"E1",)"
      R"("entryTime":"09:59:00","icebergVol":3,"matched":4,"nvdrFlag":"N","orderNo":"A0001",)"
      R"("orderType":"Normal","price":32.75,"priceType":"LIMIT","rejectCode":2147483647,)"
      R"("rejectReason":"","qulOrderNo":"Q1","showOrderStatus":"M",)"
      R"("showOrderStatusMeaning":"Matched","side":"BUY","status":"M","symbol":"PTT",)"
      R"("tradeDate":"2024-03-01","tradeReport":true,"tradeReportType":"AOM",)"
      R"("tradeTime":"10:00:00","validity":"DAY","version":-1,"vol":9223372036854775807})";
  // The one result that all four spellings of the key must lead to: this flag set and the other
  // members empty.
  const OrderInfoEquity price_vol{.CanChangePriceVol = true};
  // For the flag, null has the effect of an absent key and leaves it false. Neither 1 nor "true"
  // is converted to a boolean.
  ExpectAnswers<OrderInfoEquity>({
      {full_body, full},
      // The flag without a key of its own takes any mix of case.
      {R"({"canChangePriceVol":true})", price_vol},
      {R"({"CanChangePriceVol":true})", price_vol},
      {R"({"CANCHANGEPRICEVOL":true})", price_vol},
      {R"({"canchangepricevol":true})", price_vol},
      {R"({"canChangePriceVol":null})", OrderInfoEquity{}},
      {R"({"canChangePriceVol":"true"})", kUnreadable},
      {R"({"canChangePriceVol":1})", kUnreadable},
      // No "qulOrderNo": left empty; keys of no member are skipped.
      {R"({"orderNo":"A1","somethingNew":{"a":1},"RejectCode":-2147483648})",
       OrderInfoEquity{.OrderNo = "A1", .RejectCode = -2147483647 - 1}},
      {R"({"rejectCode":2147483648})", kUnreadable},
      {R"({"rejectCode":-2147483649})", kUnreadable},
      {R"({"rejectCode":1.0})", kUnreadable},
      {R"({"orderNo":123})", kUnreadable},
      {R"({"tradeReport":"false"})", kUnreadable},
      {R"({"vol":9223372036854775808})", kUnreadable},
  });
  // The {} that ends the text is an entry in its own right with its members empty, so the result
  // has two orders, not one.
  ExpectAnswers<std::vector<OrderInfoEquity>>({
      {"null", std::vector<OrderInfoEquity>{}},
      {"[" + full_body + R"(,{}])", std::vector<OrderInfoEquity>{full, {}}},
      {R"([{"orderNo":"A1"},{"rejectCode":2147483648}])", kUnreadable},
  });
}

}  // namespace
}  // namespace quillon::model
