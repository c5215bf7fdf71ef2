// Reading the account, portfolio and trade answers: missing keys and null leave empty values,
// a value of the wrong kind or range drops the whole answer.
#include "core/model/account.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/trade.h"
#include "core/util/json.h"

namespace quillon::model {
namespace {

using util::ConvertJSONByteToStruct;

// Answer records leave nothing out when written, so their JSON text compares every member.
template <class T>
std::string Body(const T& value) {
  // Comparing the written text means T needs no equality operator. A failed write is reported but
  // does not stop the test, so the text is returned in either case.
  auto [text, err] = util::ConvertToReader(value);
  EXPECT_FALSE(err);
  return text;
}

// `want` empty: the answer cannot be read, and the target keeps what it held.
template <class T>
struct Case {
  std::string body;
  std::optional<T> want;
};
// Lets the tables say why a row has no expected value.
constexpr std::nullopt_t kUnreadable = std::nullopt;

// The target starts as `before`, which makes both outcomes visible. With Equity = 9 beforehand,
// "{}" must give an empty record, so old values do not survive a successful read, while "[]" must
// fail and leave the 9 in place.
template <class T>
void ExpectAnswers(const std::vector<Case<T>>& cases, const T& before = T{}) {
  for (const Case<T>& c : cases) {
    SCOPED_TRACE(c.body);
    T got = before;
    Err err = ConvertJSONByteToStruct(c.body, got);
    if (!c.want) {
      EXPECT_TRUE(err);
      EXPECT_EQ(Body(got), Body(before));
      continue;
    }
    // A fatal failure leaves only this helper: the remaining rows of this table are skipped, but
    // the calling test goes on to its next table.
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(Body(got), Body(*c.want));
  }
}

TEST(AccountRecordsTest, Accounts) {
  // Keys match in any letter case and unknown ones are skipped whatever they hold. An empty body
  // is an error, unlike the text null.
  ExpectAnswers<DerivativesAccountInfo>({
      {R"({"creditLine":5})", DerivativesAccountInfo{.CreditLine = 5}},
      {"{}", DerivativesAccountInfo{}},
      {"null", DerivativesAccountInfo{}},
      {R"({"CREDITLINE":1,"callforceflag":"F","other":[1]})",
       DerivativesAccountInfo{.CreditLine = 1, .CallForceFlag = "F"}},
      {R"({"cashBalance":"1"})", kUnreadable},
      {R"({"callForceFlag":1})", kUnreadable},
      {"[]", kUnreadable},
      {"", kUnreadable},
  }, DerivativesAccountInfo{.Equity = 9});
  // Without a `before`, the target starts empty, so the failing rows show only that nothing was
  // filled in. Numbers do not turn into booleans, nor quoted digits into numbers, and mtmRealtime
  // takes null but not a fraction.
  ExpectAnswers<EquityAccountInfo>({
      {R"({"accountType":"CASH","initialCashBalance":2.5,"canBuy":true,"mtmRealtime":null})",
       EquityAccountInfo{.AccountType = "CASH", .CanBuy = true, .InitialCashBalance = 2.5}},
      {R"({"forceAmount":1,"forceMargin":2})",
       EquityAccountInfo{.ForceAmount = 1, .ForceMargin = 2}},
      {R"({"cashBalance":"1"})", kUnreadable},
      {R"({"canSell":1})", kUnreadable},
      {R"({"mtmRealtime":1.5})", kUnreadable},
  });
}

TEST(AccountRecordsTest, DerivativesPortfolios) {
  using List = std::vector<PortfolioInfo>;
  // Position counts are 64-bit integers read without rounding: both limits pass and one step
  // beyond either fails. 10.5 is refused, and so is 1e3, although its value is whole. The list
  // held beforehand has one element, so "[]" and null must clear it.
  ExpectAnswers<List>({
      {"[]", List{}},
      {"null", List{}},
      {R"([{"actualLongPosition":10,"availableShortPosition":7,"actualShortPosition":9},
           {"symbol":"S50"}])",
       List{{.ActualLongPosition = 10, .ActualShortPosition = 9, .AvailableShortPosition = 7},
            {.Symbol = "S50"}}},
      {R"([{"openLongPosition":9223372036854775807,"openShortPosition":-9223372036854775808}])",
       List{{.OpenLongPosition = INT64_MAX, .OpenShortPosition = INT64_MIN}}},
      {R"([{"startLongPrice":12.5,"startLongCost":3000}])",
       List{{.StartLongCost = 3000, .StartLongPrice = 12.5}}},
      {"{}", kUnreadable},
      {R"([{"actualLongPosition":10.5}])", kUnreadable},
      {R"([{"actualLongPosition":1e3}])", kUnreadable},
      {R"([{"actualLongPosition":9223372036854775808}])", kUnreadable},
      {R"([{"actualLongPosition":-9223372036854775809}])", kUnreadable},
      {R"([{"actualLongPosition":"1"}])", kUnreadable},
      {R"([{"hasLongPosition":"true"}])", kUnreadable},
  }, List{{.Symbol = "kept"}});
}

TEST(AccountRecordsTest, EquityPortfolios) {
  using R = ResponseEquityPortfolio;
  // A nested list or record may be null and then stays empty, but an object in place of the list,
  // or the reverse, fails. One bad member inside a list element is enough to drop the whole
  // answer.
  ExpectAnswers<R>({
      {"{}", R{}},
      {"null", R{}},
      {R"({"portfolioList":[{"symbol":"PTT","actualVolume":1300.5}]})",
       R{.PortfolioInfoListEquity = {{.ActualVolume = 1300.5, .Symbol = "PTT"}}}},
      {R"({"totalPortfolio":{"amount":5,"showNA":true}})",
       R{.TotalEquityPortfolio = {.Amount = 5, .ShowNA = true}}},
      {R"({"portfolioList":null,"totalPortfolio":null})", R{}},
      {"[]", kUnreadable},
      {R"({"portfolioList":{}})", kUnreadable},
      {R"({"totalPortfolio":[]})", kUnreadable},
      {R"({"portfolioList":[{"startVolume":"1"}]})", kUnreadable},
  });
}

TEST(AccountRecordsTest, Trades) {
  using Trades = std::vector<Trade>;
  using EquityTrades = std::vector<EquityTrade>;
  // Both numbers lie beyond 32 bits: 8589934592 is 2 to the 33rd and 2147483648 is one more than
  // the largest signed 32-bit value. The order number must be a JSON number here.
  ExpectAnswers<Trades>({
      {"[]", Trades{}},
      {"null", Trades{}},
      {R"([{"orderNo":8589934592,"qty":2147483648,"rejectCode":"R1"}])",
       Trades{{.OrderNO = 8589934592, .QTY = 2147483648, .RejectCode = "R1"}}},
      {R"([{"orderNo":"7001"}])", kUnreadable},
      {R"([{"rejectCode":7}])", kUnreadable},
      {"{}", kUnreadable},
  });
  // Equity trades differ in two members. The order number is text, which keeps the leading zeros
  // of "000123", and the quantity is a signed 32-bit integer, so 2147483648 is refused here
  // although it is accepted above.
  ExpectAnswers<EquityTrades>({
      {"[]", EquityTrades{}},
      {"null", EquityTrades{}},
      {R"([{"orderNo":"000123","qty":2147483647},{"qty":-2147483648}])",
       EquityTrades{{.OrderNO = "000123", .QTY = 2147483647}, {.QTY = INT32_MIN}}},
      {R"([{"qty":2147483648}])", kUnreadable},
      {R"([{"qty":-2147483649}])", kUnreadable},
      {R"([{"orderNo":123}])", kUnreadable},
  });
}

}  // namespace
}  // namespace quillon::model
