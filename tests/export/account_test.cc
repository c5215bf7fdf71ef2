// The account, portfolio and trade exports, called through the C header as a C caller calls them,
// against the sandbox's fake broker; the service double stands in only where the broker cannot
// produce the outcome. Every result is released as the header says (AddressSanitizer checks for
// leaks).
#include "export/account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "access/service/account.h"
#include "access/service/portfolio.h"
#include "access/service/trade.h"
#include "export/QuillonInterfacePY.h"
#include "testing/account_members.h"
#include "testing/rest_exports.h"

namespace quillon::cinterface::testing {

namespace accounts = quillon::testing::accounts;
using accounts::Json;

// ---- Reading and releasing the records of this family, by the tests' own member tables ----

// A record seen as JSON under the broker's keys, as the runner's plain values: its texts, then
// its numbers and flags, each in member order.
template <class C>
Element ElementOf(const Json& seen) {
  Element e;
  // Texts and numbers go to separate lists, so a position in either list counts only the members
  // of that sort. A key missing from the JSON makes at() throw, so the JSON must hold every member
  // of the table.
  for (const auto& m : accounts::Members<C>()) {
    const Json& v = seen.at(m.key);
    if (m.kind == accounts::Kind::Text) {
      // A null stays apart from an empty string here, which lets a test tell a NULL pointer from
      // "".
      e.texts.push_back(v.is_null() ? std::nullopt : std::optional<std::string>(v));
    } else {
      // Flags become 1 or 0. Integers pass through a double, which is exact up to 2^53 and beyond
      // that only for some values, such as powers of two.
      e.numbers.push_back(v.is_boolean() ? double(v.get<bool>()) : v.get<double>());
    }
  }
  return e;
}

// Joins the member tables to the CRecord interface: reading goes through JSON to an Element, and
// releasing frees what the record holds. The specialisations below only pick the C type, so a
// further record of this family needs a member table and one more such line.
template <class C>
struct AccountRecord {
  static Element Read(const C& c) { return ElementOf<C>(accounts::Read(c)); }
  static void Release(C& c) { accounts::Release(c); }
};
template <>
struct CRecord<accountInfo> : AccountRecord<accountInfo> {};
template <>
struct CRecord<equityAccountInfo> : AccountRecord<equityAccountInfo> {};
template <>
struct CRecord<portfolio> : AccountRecord<portfolio> {};
template <>
struct CRecord<equityPortfolio> : AccountRecord<equityPortfolio> {};
template <>
struct CRecord<trade> : AccountRecord<trade> {};
template <>
struct CRecord<EquityTrade> : AccountRecord<EquityTrade> {};

namespace {

class AccountExportsTest : public RestExportsTest {
 protected:
  AccountExportsTest() : RestExportsTest("tok-ac", "ua/ac") {}
};

template <class C>
size_t Count(bool texts) {
  // Adds one for each member whose sort matches the argument: true counts the texts, false all the
  // numbers and flags. The two counts together make up the whole member table.
  size_t n = 0;
  for (const auto& m : accounts::Members<C>()) n += (m.kind == accounts::Kind::Text) == texts;
  return n;
}

// An answer element with some members set, and what the caller sees of it: the blank record with
// those members (a null as the empty value; a key of no member not at all).
template <class C>
std::pair<Json, Element> Entry(const Json& set) {
  // The pair holds the JSON to send and the element to expect. For {"symbol": "AOT", "flag": null}
  // the null is sent as it stands, while the expected record has "AOT" as its symbol and the blank
  // value for flag.
  Json seen = accounts::Blank<C>("");
  for (const auto& [key, value] : set.items()) {
    // The contains test matters because operator[] would add an unknown key to the expected
    // record.
    if (seen.contains(key) && !value.is_null()) seen[key] = value;
  }
  return {set, ElementOf<C>(seen)};
}

// Each figure of its own, positions beyond 32 bits, a text in Thai, a null and an unknown key.
const auto kDerivativesAccount = Entry<accountInfo>(
    {{"creditLine", 1.5}, {"excessEquity", -2}, {"cashBalance", 3e6}, {"equity", 4.25},
     {"totalMR", 5}, {"totalMM", 6}, {"callForceFlag", "C"}, {"callForceMargin", 7.5},
     {"unknown", {1, 2}}});
// Texts that look like numbers stay texts, as "-1.5" here, and the null customerType is expected
// as an empty string.
const auto kEquityAccount = Entry<equityAccountInfo>(
    {{"accountType", "CREDIT_BALANCE"}, {"forceAmount", 11.5}, {"forceMargin", 12.5},
     {"canSell", true}, {"creditBalance", true}, {"clientType", "\u0e01"},
     {"mtmRealtime", "-1.5"}, {"initialCashBalance", 26}, {"lineAvail80", 33},
     {"customerType", nullptr}});
// The large positions are powers of two, 2^40 and -2^62, so they survive the runner's doubles
// without rounding and a cut to 32 bits would show.
const auto kPosition = Entry<portfolio>(
    {{"hasLongPosition", true}, {"accountNo", "ACC"}, {"actualLongPosition", int64_t{1} << 40},
     {"actualShortPosition", 9}, {"availableShortPosition", 7}, {"startLongPrice", 12.5},
     {"startLongCost", 3000}, {"startShortPosition", -(int64_t{1} << 62)},
     {"underlying", "SET50"}});
const auto kSecondPosition =
    Entry<portfolio>({{"symbol", "S50M24"}, {"hasShortPosition", true}, {"flag", 1}});
const auto kHolding = Entry<equityPortfolio>({{"symbol", "PTT"}, {"actualVolume", 1300},
                                              {"startPrice", 33.5}, {"startVolume", 1000},
                                              {"showNA", true}, {"nvdrFlag", "N"}});
const auto kSecondHolding = Entry<equityPortfolio>({{"symbol", "AOT"}, {"flag", nullptr}});
// The quantity is one above the largest signed 32-bit value and the order number is 2^33, so both
// need a 64-bit member.
const auto kTrade = Entry<trade>({{"accountNo", "ACC"}, {"orderNo", int64_t{1} << 33},
                                  {"qty", 2147483648LL}, {"ledgerSeq", 501},
                                  {"rejectCode", "R1"}, {"px", 907}, {"rejectReason", nullptr}});
const auto kSecondTrade = Entry<trade>({{"tradeNo", "T2"}});
// Unlike in kTrade the order number is a text, whose leading zeros must survive, and the quantity
// is the largest signed 32-bit value.
const auto kEquityTrade = Entry<EquityTrade>(
    {{"orderNo", "000123"}, {"qty", 2147483647}, {"px", 34.5}, {"brokerageFee", 25.88},
     {"clearingFee", 0.17}, {"tradingFee", 0.86}, {"trusteeId", "2"}});
const auto kSecondEquityTrade = Entry<EquityTrade>({{"qty", -5}});

// A record answer: the bare JSON object as the body and a single expected element.
Answer One(const std::pair<Json, Element>& entry) {
  return {200, entry.first.dump(), {entry.second}};
}
// A list answer: the expected elements stand in the order of the JSON array, so a read that
// reorders the list fails.
Answer Two(const std::pair<Json, Element>& a, const std::pair<Json, Element>& b) {
  return {200, Json::array({a.first, b.first}).dump(), {a.second, b.second}};
}
// The equity portfolio hands on its list alone: the total is not passed on.
const Answer kHoldings{200,
                       Json{{"portfolioList", {kHolding.first, kSecondHolding.first}},
                            {"totalPortfolio", {{"amount", 99.5}, {"symbol", "TOTAL"}}}}
                           .dump(),
                       {kHolding.second, kSecondHolding.second}};
// The total is filled in although the list is empty, so a read that took the total for a holding
// would return one element where none is expected.
const Answer kNoHoldings{
    200, R"({"portfolioList":[],"totalPortfolio":{"amount":5,"symbol":"ALL"}})", {}};
template <class C>
Answer EmptyRecord(const char* body) {
  // An empty object still yields one record with blank members, whereas an empty list yields no
  // element at all.
  return {200, body, {ElementOf<C>(accounts::Blank<C>(""))}};
}

// listResult is one type for all lists and does not tell what its array holds. These wrappers name
// the element type, and each must match its export, because the compiler cannot catch an array
// read with the wrong layout.
Seen TakePositions(listResult r) { return TakeList<portfolio>(r); }
Seen TakeHoldings(listResult r) { return TakeList<equityPortfolio>(r); }
Seen TakeTrades(listResult r) { return TakeList<trade>(r); }
Seen TakeEquityTrades(listResult r) { return TakeList<EquityTrade>(r); }

template <class C>
Row RecordRow(const char* name, const char* path, std::function<Seen(context*)> real,
              std::function<Seen(context*)> doubled, std::any empty, Answer items) {
  // The empty answer is the same for each record read, so it is built here: an object with spaces
  // around it. The two counts tell the runner how many texts and how many numbers and flags the C
  // record has.
  return Row{name, Kind::Record, "GET", path, std::move(real), std::move(doubled),
             std::move(empty), std::move(items), EmptyRecord<C>(" {} "), Count<C>(true),
             Count<C>(false)};
}
Row ListRow(const char* name, const char* path, std::function<Seen(context*)> real,
            std::function<Seen(context*)> doubled, std::any empty, Answer items, Answer none) {
  // The caller passes the empty answer itself, since an empty list comes in several forms. The
  // member counts are left out and keep their defaults.
  return Row{name, Kind::List, "GET", path, std::move(real), std::move(doubled),
             std::move(empty), std::move(items), std::move(none)};
}

// One row for each export of the family. QUILLON_BOTH supplies two arguments, the real call and
// the doubled one. The value after it is the empty core result; it travels in a std::any, so the
// compiler does not check that its type fits the export. Derivatives paths start with /api/vamud
// and equity paths with /api/vamu, and the market rep variants add /mktrep. The empty lists are
// spelled "[]", " [ ] ", "null" and, for one equity portfolio read, "{}".
std::vector<Row> Rows() {
  return {
      RecordRow<accountInfo>(
          "GetInvestorDerivativesAccountInfo", "/api/vamud/v1/B1/accounts/ACC/account-info",
          QUILLON_BOTH(Take, GetInvestorDerivativesAccountInfo(c, "ACC")),
          model::DerivativesAccountInfo{}, One(kDerivativesAccount)),
      RecordRow<accountInfo>(
          "GetMarketRepDerivativesAccountInfo",
          "/api/vamud/v1/B1/mktrep/accounts/ACC/account-info",
          QUILLON_BOTH(Take, GetMarketRepDerivativesAccountInfo(c, "ACC")),
          model::DerivativesAccountInfo{}, One(kDerivativesAccount)),
      RecordRow<equityAccountInfo>(
          "GetInvestorEquityAccountInfo", "/api/vamu/v1/B1/accounts/ACC/account-info",
          QUILLON_BOTH(Take, GetInvestorEquityAccountInfo(c, "ACC")), model::EquityAccountInfo{},
          One(kEquityAccount)),
      RecordRow<equityAccountInfo>(
          "GetMarketRepEquityAccountInfo", "/api/vamu/v1/B1/mktrep/accounts/ACC/account-info",
          QUILLON_BOTH(Take, GetMarketRepEquityAccountInfo(c, "ACC")),
          model::EquityAccountInfo{}, One(kEquityAccount)),
      ListRow("GetInvestorDerivativesPortfolios", "/api/vamud/v1/B1/accounts/ACC/portfolios",
              QUILLON_BOTH(TakePositions, GetInvestorDerivativesPortfolios(c, "ACC")),
              std::vector<model::PortfolioInfo>{}, Two(kPosition, kSecondPosition),
              {200, "[]", {}}),
      ListRow("GetMarketRepDerivativesPortfolios",
              "/api/vamud/v1/B1/mktrep/accounts/ACC/portfolios",
              QUILLON_BOTH(TakePositions, GetMarketRepDerivativesPortfolios(c, "ACC")),
              std::vector<model::PortfolioInfo>{}, Two(kPosition, kSecondPosition),
              {200, "null", {}}),
      ListRow("GetInvestorEquityPortfolios", "/api/vamu/v1/B1/accounts/ACC/portfolios",
              QUILLON_BOTH(TakeHoldings, GetInvestorEquityPortfolios(c, "ACC")),
              std::vector<model::PortfolioInfoEquity>{}, kHoldings, kNoHoldings),
      ListRow("GetMarketRepEquityPortfolios", "/api/vamu/v1/B1/mktrep/accounts/ACC/portfolios",
              QUILLON_BOTH(TakeHoldings, GetMarketRepEquityPortfolios(c, "ACC")),
              std::vector<model::PortfolioInfoEquity>{}, kHoldings, {200, "{}", {}}),
      ListRow("GetInvestorDerivativesTrades", "/api/vamud/v1/B1/accounts/ACC/trades",
              QUILLON_BOTH(TakeTrades, GetInvestorDerivativesTrades(c, "ACC")),
              std::vector<model::Trade>{}, Two(kTrade, kSecondTrade), {200, "null", {}}),
      ListRow("GetMarketRepDerivativesTrades", "/api/vamud/v1/B1/mktrep/accounts/ACC/trades",
              QUILLON_BOTH(TakeTrades, GetMarketRepDerivativesTrades(c, "ACC")),
              std::vector<model::Trade>{}, Two(kTrade, kSecondTrade), {200, " [ ] ", {}}),
      ListRow("GetInvestorEquityTrades", "/api/vamu/v1/B1/accounts/ACC/trades",
              QUILLON_BOTH(TakeEquityTrades, GetInvestorEquityTrades(c, "ACC")),
              std::vector<model::EquityTrade>{}, Two(kEquityTrade, kSecondEquityTrade),
              {200, "[]", {}}),
      ListRow("GetMarketRepEquityTrades", "/api/vamu/v1/B1/mktrep/accounts/ACC/trades",
              QUILLON_BOTH(TakeEquityTrades, GetMarketRepEquityTrades(c, "ACC")),
              std::vector<model::EquityTrade>{}, Two(kEquityTrade, kSecondEquityTrade),
              {200, "null", {}}),
  };
}

TEST_F(AccountExportsTest, EveryExportThroughEveryOutcome) { RunEveryOutcome(Rows()); }

// Accepted, but no value of the answer's type: a local failure with the reader's text, which the
// portfolio reads alone also write to standard error.
TEST_F(AccountExportsTest, AnUnreadableAnswerIsReportedOnStandardErrorByThePortfolioReadsAlone) {
  // These must be spelled exactly as the row names, because the search below compares the texts; a
  // misspelt name would make the test expect silence from that read.
  const std::string portfolios[] = {"GetInvestorDerivativesPortfolios",
                                    "GetMarketRepDerivativesPortfolios",
                                    "GetInvestorEquityPortfolios", "GetMarketRepEquityPortfolios"};
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]+\n)");
  for (const Row& row : Rows()) {
    // Each body goes to every read, so some fit: "[]" is a valid empty list, and a wrong type in a
    // member that a record does not have need not be an error. The success branch below takes up
    // those cases.
    for (const char* body : {"", R"({"cashBalance":"1"})", R"([{"actualLongPosition":10.5}])",
                             "[]", R"([{"orderNo":"7001"}])", R"([{"qty":2147483648}])"}) {
      SCOPED_TRACE(std::string(row.name) + ", answer '" + body + "'");
      sandbox().Reset(Prefix() + "/");
      Script("GET", row.path, 200, body);
      context c = Context();
      ::testing::internal::CaptureStderr();
      const Seen s = row.real(&c);
      // Ends the capture before any check or continue, because GoogleTest allows only one capture
      // of standard error at a time and the next round starts another.
      const std::string written = ::testing::internal::GetCapturedStderr();
      if (!s.error) {  // the answer fits this read after all ("[]" to a list)
        EXPECT_TRUE(s.success);
        EXPECT_EQ(written, "");
        continue;
      }
      EXPECT_NE(*s.error, "");
      // The broker answered 200, yet the caller sees 0: the failure arose locally while reading
      // the body.
      EXPECT_EQ(s.status, 0);
      // A failed list points at the shared empty failure array, while a failed record has a null
      // pointer.
      EXPECT_EQ(s.data, row.kind == Kind::List ? EmptyFailureArray().data : nullptr);
      if (std::find(std::begin(portfolios), std::end(portfolios), row.name) !=
          std::end(portfolios)) {
        EXPECT_TRUE(std::regex_match(written, line)) << written;
        // The date, the time and the two spaces take 20 characters, as in "2024/03/09 01:02:03 ",
        // and the rest must be the error handed to the caller. The size test is needed because
        // EXPECT_TRUE does not stop the test, and substr throws when the start lies past the end.
        if (written.size() > 20) EXPECT_EQ(written.substr(20), *s.error + "\n");
      } else {
        EXPECT_EQ(written, "");
      }
    }
  }
}

TEST_F(AccountExportsTest, AnAccountWithoutAFlagOrTextGetsEmptyStringsNotNULL) {
  context c = Context();
  Script("GET", "/api/vamud/v1/B1/accounts/ACC/account-info", 200, R"({"creditLine":5})");
  const Seen s = Take(GetInvestorDerivativesAccountInfo(&c, "ACC"));
  // Everything but creditLine is expected blank. ElementOf keeps null and "" apart, so a text left
  // NULL in the C record would not compare equal to this.
  Json want = accounts::Blank<accountInfo>("");
  want["creditLine"] = 5.0;
  EXPECT_EQ(s.elements, std::vector<Element>{ElementOf<accountInfo>(want)});
}

// What reaches the broker, byte for byte: method, raw path, the short header set, no body.
TEST_F(AccountExportsTest, RequestsAreTheBrokersByteForByte) {
  context c = Context();
  // Unscripted: the broker refuses each with 404, and the portfolio reads write nothing for that.
  ::testing::internal::CaptureStderr();
  // Each entry gives a label, the call and the request it must cause. The account is escaped as
  // one path segment: "A/1" becomes A%2F1, so its slash cannot split the path, and "A%1" becomes
  // A%251. Letters, digits and "-_.~" stay as they are, except that an account of dots alone is
  // escaped too, since "." and ".." have a meaning of their own in a path. The Thai letter is
  // escaped byte by byte, and a NULL account leaves an empty segment.
  ExpectSent({
      {"investor derivatives account", [&] { Take(GetInvestorDerivativesAccountInfo(&c, "A/1")); },
       "GET", "/api/vamud/v1/B1/accounts/A%2F1/account-info", false, ""},
      {"market rep derivatives account",
       [&] { Take(GetMarketRepDerivativesAccountInfo(&c, "A?1")); }, "GET",
       "/api/vamud/v1/B1/mktrep/accounts/A%3F1/account-info", false, ""},
      {"investor equity account", [&] { Take(GetInvestorEquityAccountInfo(&c, "..")); }, "GET",
       "/api/vamu/v1/B1/accounts/%2E%2E/account-info", false, ""},
      {"market rep equity account, NULL account",
       [&] { Take(GetMarketRepEquityAccountInfo(&c, nullptr)); }, "GET",
       "/api/vamu/v1/B1/mktrep/accounts//account-info", false, ""},
      {"investor derivatives portfolio",
       [&] { TakePositions(GetInvestorDerivativesPortfolios(&c, "A 1")); }, "GET",
       "/api/vamud/v1/B1/accounts/A%201/portfolios", false, ""},
      {"market rep derivatives portfolio",
       [&] { TakePositions(GetMarketRepDerivativesPortfolios(&c, "A-1_.~")); }, "GET",
       "/api/vamud/v1/B1/mktrep/accounts/A-1_.~/portfolios", false, ""},
      {"investor equity portfolio", [&] { TakeHoldings(GetInvestorEquityPortfolios(&c, ".")); },
       "GET", "/api/vamu/v1/B1/accounts/%2E/portfolios", false, ""},
      {"market rep equity portfolio",
       [&] { TakeHoldings(GetMarketRepEquityPortfolios(&c, "\xE0\xB8\x81")); }, "GET",
       "/api/vamu/v1/B1/mktrep/accounts/%E0%B8%81/portfolios", false, ""},
      {"investor derivatives trades", [&] { TakeTrades(GetInvestorDerivativesTrades(&c, "A#1")); },
       "GET", "/api/vamud/v1/B1/accounts/A%231/trades", false, ""},
      {"market rep derivatives trades",
       [&] { TakeTrades(GetMarketRepDerivativesTrades(&c, "ACC")); }, "GET",
       "/api/vamud/v1/B1/mktrep/accounts/ACC/trades", false, ""},
      {"investor equity trades", [&] { TakeEquityTrades(GetInvestorEquityTrades(&c, "A%1")); },
       "GET", "/api/vamu/v1/B1/accounts/A%251/trades", false, ""},
      {"market rep equity trades",
       [&] { TakeEquityTrades(GetMarketRepEquityTrades(&c, "ACC")); }, "GET",
       "/api/vamu/v1/B1/mktrep/accounts/ACC/trades", false, ""},
  });
  // Taking the text also ends the capture begun before the calls. It must be empty even though
  // four of the calls are portfolio reads, because a refusal by the broker is not an unreadable
  // answer.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quillon::cinterface::testing
