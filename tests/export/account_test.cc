// The account, portfolio and trade exports, called through the C header as a C caller calls them,
// against the sandbox's fake broker; the generic service double stands in only where the broker
// cannot produce the outcome (an answer of an unexpected type, a status beyond 32 bits). Every
// result is released as the header says, so AddressSanitizer's leak check holds the exports to
// their ownership rule.
#include "export/account.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/service/account.h"
#include "access/service/order.h"
#include "access/service/portfolio.h"
#include "access/service/trade.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"
#include "testing/account_members.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::cinterface {
namespace {

using quillon::testing::RecordedRequest;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;
using quillon::testing::accounts::Blank;
using quillon::testing::accounts::Json;
using quillon::testing::accounts::Read;
using quillon::testing::accounts::Release;

// A whole result as plain values, read before it was released.
struct Seen {
  std::optional<std::string> error;
  bool success = false;
  int status = 0;
  std::optional<std::string> message;
  const void* data = nullptr;
  ptrdiff_t len = 0, cap = 0;
  std::vector<Json> elements;  // a list's elements, or the one record a result holds
};

std::optional<std::string> Opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

template <class E>
Seen TakeList(listResult r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), r.data.data, r.data.len, r.data.cap, {}};
  if (!r.error.message) {  // only then is `data` an allocation
    auto* items = static_cast<E*>(r.data.data);
    for (ptrdiff_t i = 0; i < r.data.len; ++i) {
      s.elements.push_back(Read(items[i]));
      Release(items[i]);
    }
    std::free(r.data.data);
  }
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}
template <class R>
Seen TakeRecord(R r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), nullptr, 0, 0, {Read(r.response.data)}};
  Release(r.response.data);
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}

// ---- The service double: answers what the test set ----

struct DoubleService {
  static inline Served answer;
  static inline int calls = 0;
  template <const auto& Operation, class... Args>
  Served Serve(const model::Context&, const Args&...) {
    ++calls;
    return answer;
  }
};

// Every REST export's body over the double, under the export's own name.
namespace doubled {
#undef QUILLON_REST_EXPORT
#define QUILLON_REST_EXPORT(SERVICE, NAME, ARITY, ...)                      \
  template <class... A>                                                      \
  auto NAME(context* ctx, A... args) {                                       \
    return Rest<DoubleService, repository::NAME, __VA_ARGS__>(ctx, args...); \
  }
#include "export/rest_exports.inc"
#undef QUILLON_REST_EXPORT
}  // namespace doubled

Served Business(bool success, int64_t status, std::any data, std::string message) {
  model::BusinessResponse r;
  r.Success = success;
  r.StatusCode = status;
  r.Data = std::move(data);
  r.Message = std::move(message);
  return {std::move(r), std::nullopt};
}

constexpr int64_t kBeyond32Bits = (int64_t{1} << 32) + 200;

class AccountExportsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    // The broker's hosts below this test's own path, so that its scripts and records are its own.
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    std::ofstream(home_.path() / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";

    // A stand-alone session as a login stores it, with broker identifier B1.
    auto keeper = repository::createDaemonInstance("STAND_ALONE");
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] = keeper->SetContext("", "accounts" + Prefix(), "secret", "code", "B1",
                                             "tok-ac", "refresh-ac", 3600, false, 0, "ua/ac");
    ASSERT_FALSE(err) << *err;
    channel_ = channel;
    unknown_ = "nobody" + Prefix();
  }

  // The caller's context of the session; `known` false names no session.
  context Context(bool known = true) {
    return context{false, (known ? channel_ : unknown_).data(), nullptr,
                   configuration{false, daemon_, 0, 0}};
  }

  void Script(const std::string& path, int status, const std::string& body) {
    sandbox().Script(ScriptedAnswer{"GET", Path(path), status, {}, body, 0});
  }

 private:
  ScopedHome home_;
  std::list<ScopedEnv> hosts_;
  std::string channel_, unknown_;
  char daemon_[12] = "STAND_ALONE";
};

// ---- The twelve exports ----

enum class Kind { DerivativesAccount, EquityAccount, Positions, Holdings, Trades, EquityTrades };

bool IsList(Kind kind) { return kind != Kind::DerivativesAccount && kind != Kind::EquityAccount; }

// Each row calls the real export and the same export body over the service double.
#define BOTH(take, name) \
  [](context* c) { return take(::name(c, "ACC")); }, [](context* c) { return take(doubled::name(c, "ACC")); }

struct Row {
  const char* name;
  Kind kind;
  const char* path;  // with broker identifier B1 and account ACC
  std::function<Seen(context*)> real, doubled;
  std::any emptyData;  // what the service hands on a refusal
  bool reportsUnreadable;
};

const Row kRows[] = {
    {"GetInvestorDerivativesAccountInfo", Kind::DerivativesAccount,
     "/api/vamud/v1/B1/accounts/ACC/account-info",
     BOTH(TakeRecord, GetInvestorDerivativesAccountInfo), model::DerivativesAccountInfo{}, false},
    {"GetMarketRepDerivativesAccountInfo", Kind::DerivativesAccount,
     "/api/vamud/v1/B1/mktrep/accounts/ACC/account-info",
     BOTH(TakeRecord, GetMarketRepDerivativesAccountInfo), model::DerivativesAccountInfo{}, false},
    {"GetInvestorEquityAccountInfo", Kind::EquityAccount,
     "/api/vamu/v1/B1/accounts/ACC/account-info", BOTH(TakeRecord, GetInvestorEquityAccountInfo),
     model::EquityAccountInfo{}, false},
    {"GetMarketRepEquityAccountInfo", Kind::EquityAccount,
     "/api/vamu/v1/B1/mktrep/accounts/ACC/account-info",
     BOTH(TakeRecord, GetMarketRepEquityAccountInfo), model::EquityAccountInfo{}, false},
    {"GetInvestorDerivativesPortfolios", Kind::Positions,
     "/api/vamud/v1/B1/accounts/ACC/portfolios",
     BOTH(TakeList<portfolio>, GetInvestorDerivativesPortfolios),
     std::vector<model::PortfolioInfo>{}, true},
    {"GetMarketRepDerivativesPortfolios", Kind::Positions,
     "/api/vamud/v1/B1/mktrep/accounts/ACC/portfolios",
     BOTH(TakeList<portfolio>, GetMarketRepDerivativesPortfolios),
     std::vector<model::PortfolioInfo>{}, true},
    {"GetInvestorEquityPortfolios", Kind::Holdings, "/api/vamu/v1/B1/accounts/ACC/portfolios",
     BOTH(TakeList<equityPortfolio>, GetInvestorEquityPortfolios),
     std::vector<model::PortfolioInfoEquity>{}, true},
    {"GetMarketRepEquityPortfolios", Kind::Holdings,
     "/api/vamu/v1/B1/mktrep/accounts/ACC/portfolios",
     BOTH(TakeList<equityPortfolio>, GetMarketRepEquityPortfolios),
     std::vector<model::PortfolioInfoEquity>{}, true},
    {"GetInvestorDerivativesTrades", Kind::Trades, "/api/vamud/v1/B1/accounts/ACC/trades",
     BOTH(TakeList<trade>, GetInvestorDerivativesTrades), std::vector<model::Trade>{}, false},
    {"GetMarketRepDerivativesTrades", Kind::Trades, "/api/vamud/v1/B1/mktrep/accounts/ACC/trades",
     BOTH(TakeList<trade>, GetMarketRepDerivativesTrades), std::vector<model::Trade>{}, false},
    {"GetInvestorEquityTrades", Kind::EquityTrades, "/api/vamu/v1/B1/accounts/ACC/trades",
     BOTH(TakeList<EquityTrade>, GetInvestorEquityTrades), std::vector<model::EquityTrade>{},
     false},
    {"GetMarketRepEquityTrades", Kind::EquityTrades, "/api/vamu/v1/B1/mktrep/accounts/ACC/trades",
     BOTH(TakeList<EquityTrade>, GetMarketRepEquityTrades), std::vector<model::EquityTrade>{},
     false},
};
#undef BOTH

// ---- What the broker answers, and what the caller must then see ----

// An answer element with some members set; the caller sees the blank record with them.
template <class C>
std::pair<Json, Json> Entry(Json set) {
  Json seen = Blank<C>("");
  for (const auto& [key, value] : set.items()) {
    seen[key] = value.is_null() ? Json(Blank<C>("")[key]) : value;
  }
  return {set, seen};
}

struct Answer {
  std::string body;
  std::vector<Json> seen;
};

// Each figure of its own, positions beyond 32 bits, a text in Thai, a null and an unknown key.
Answer WithItems(Kind kind) {
  switch (kind) {
    case Kind::DerivativesAccount: {
      auto [sent, seen] = Entry<accountInfo>({{"creditLine", 1.5}, {"excessEquity", -2},
                                              {"cashBalance", 3e6}, {"equity", 4.25},
                                              {"totalMR", 5}, {"totalMM", 6},
                                              {"callForceFlag", "C"}, {"callForceMargin", 7.5}});
      sent["unknown"] = {1, 2};
      return {sent.dump(), {seen}};
    }
    case Kind::EquityAccount: {
      auto [sent, seen] = Entry<equityAccountInfo>(
          {{"accountType", "CREDIT_BALANCE"}, {"forceAmount", 11.5}, {"forceMargin", 12.5},
           {"canSell", true}, {"creditBalance", true}, {"clientType", "\u0e01"},
           {"mtmRealtime", "-1.5"}, {"initialCashBalance", 26}, {"lineAvail80", 33},
           {"customerType", nullptr}});
      return {sent.dump(), {seen}};
    }
    case Kind::Positions: {
      auto [first, firstSeen] = Entry<portfolio>(
          {{"hasLongPosition", true}, {"accountNo", "ACC"},
           {"actualLongPosition", int64_t{1} << 40}, {"actualShortPosition", 9},
           {"availableShortPosition", 7}, {"startLongPrice", 12.5}, {"startLongCost", 3000},
           {"startShortPosition", -(int64_t{1} << 62)}, {"underlying", "SET50"}});
      auto [second, secondSeen] =
          Entry<portfolio>({{"symbol", "S50M24"}, {"hasShortPosition", true}, {"flag", 1}});
      secondSeen.erase("flag");  // no member of the record
      return {Json::array({first, second}).dump(), {firstSeen, secondSeen}};
    }
    case Kind::Holdings: {
      auto [first, firstSeen] = Entry<equityPortfolio>(
          {{"symbol", "PTT"}, {"actualVolume", 1300}, {"startPrice", 33.5}, {"startVolume", 1000},
           {"showNA", true}, {"nvdrFlag", "N"}});
      auto [second, secondSeen] = Entry<equityPortfolio>({{"symbol", "AOT"}, {"flag", nullptr}});
      Json answer{{"portfolioList", {first, second}},
                  {"totalPortfolio", {{"amount", 99.5}, {"symbol", "TOTAL"}}}};
      return {answer.dump(), {firstSeen, secondSeen}};
    }
    case Kind::Trades: {
      auto [first, firstSeen] = Entry<trade>(
          {{"accountNo", "ACC"}, {"orderNo", int64_t{1} << 33}, {"qty", 2147483648LL},
           {"ledgerSeq", 501}, {"rejectCode", "R1"}, {"px", 907}, {"rejectReason", nullptr}});
      auto [second, secondSeen] = Entry<trade>({{"tradeNo", "T2"}});
      return {Json::array({first, second}).dump(), {firstSeen, secondSeen}};
    }
    case Kind::EquityTrades: {
      auto [first, firstSeen] = Entry<EquityTrade>(
          {{"orderNo", "000123"}, {"qty", 2147483647}, {"px", 34.5}, {"brokerageFee", 25.88},
           {"clearingFee", 0.17}, {"tradingFee", 0.86}, {"trusteeId", "2"}});
      auto [second, secondSeen] = Entry<EquityTrade>({{"qty", -5}});
      return {Json::array({first, second}).dump(), {firstSeen, secondSeen}};
    }
  }
  return {};
}

// Accepted with nothing in it: a record of empty values, an empty list.
Answer WithNone(Kind kind) {
  switch (kind) {
    case Kind::DerivativesAccount: return {"null", {Blank<accountInfo>("")}};
    case Kind::EquityAccount: return {" {} ", {Blank<equityAccountInfo>("")}};
    case Kind::Positions: return {"[]", {}};
    case Kind::Holdings:  // the total is not handed on
      return {R"({"portfolioList":[],"totalPortfolio":{"amount":5,"symbol":"ALL"}})", {}};
    case Kind::Trades: return {"null", {}};
    case Kind::EquityTrades: return {" [ ] ", {}};
  }
  return {};
}

// Accepted, but no value of the answer's type.
std::string Unreadable(Kind kind) {
  switch (kind) {
    case Kind::DerivativesAccount: return R"({"cashBalance":"1"})";
    case Kind::EquityAccount: return "";
    case Kind::Positions: return R"([{"actualLongPosition":10.5}])";
    case Kind::Holdings: return "[]";  // an array where an object belongs
    case Kind::Trades: return R"([{"orderNo":"7001"}])";
    case Kind::EquityTrades: return R"([{"qty":2147483648}])";
  }
  return "";
}

// The one record of a result with every string `text` (NULL or "") and every number 0.
std::vector<Json> Blank(Kind kind, const Json& text) {
  switch (kind) {
    case Kind::DerivativesAccount: return {Blank<accountInfo>(text)};
    case Kind::EquityAccount: return {Blank<equityAccountInfo>(text)};
    default: return {};
  }
}

enum class Outcome {
  Items,           // accepted, with items
  None,            // accepted, with none
  Refusal,         // another status: the broker's text, the empty value of the data
  LocalFailure,    // no session: nothing sent
  Unreadable,      // accepted, but the body cannot be read: a local failure
  UnexpectedData,  // the service hands data of another type (service double)
  Beyond32Bits,    // a status of 2^32 + 200 (service double)
  NullContext,     // a fault: nothing sent
};
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Items: return "items";
    case Outcome::None: return "none";
    case Outcome::Refusal: return "refusal";
    case Outcome::LocalFailure: return "local failure";
    case Outcome::Unreadable: return "unreadable answer";
    case Outcome::UnexpectedData: return "unexpected data";
    case Outcome::Beyond32Bits: return "status beyond 32 bits";
    case Outcome::NullContext: return "NULL context";
  }
  return "";
}

// An accepted answer: success, "" as the message (allocated), a list's block a real allocation.
void ExpectAccepted(const Seen& s, const Row& row, int status, const std::vector<Json>& seen) {
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_TRUE(s.success);
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, std::optional<std::string>(""));
  EXPECT_EQ(Json(s.elements), Json(seen));
  if (IsList(row.kind)) {
    EXPECT_NE(s.data, nullptr);
    EXPECT_NE(s.data, EmptyFailureArray().data);
    EXPECT_EQ(s.len, static_cast<ptrdiff_t>(seen.size()));
    EXPECT_EQ(s.cap, s.len);
  }
}
void ExpectRefused(const Seen& s, const Row& row, int status, const std::string& body) {
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, body);
  EXPECT_EQ(Json(s.elements), Json(Blank(row.kind, "")));  // "" strings, not NULL
  if (IsList(row.kind)) {
    EXPECT_NE(s.data, nullptr);  // an allocated empty block
    EXPECT_NE(s.data, EmptyFailureArray().data);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}
// Nothing usable: every member zero, strings NULL, a list's array {address, 0, 0}. An empty
// `error` stands for any non-empty text.
void ExpectFailed(const Seen& s, const Row& row, const std::string& error, const void* array) {
  if (error.empty()) {
    ASSERT_TRUE(s.error);
    EXPECT_NE(*s.error, "");
  } else {
    EXPECT_EQ(s.error, error);
  }
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(Json(s.elements), Json(Blank(row.kind, nullptr)));
  if (IsList(row.kind)) {
    EXPECT_EQ(s.data, array);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}

// A stderr line of the core: local date and time, the text, a line break.
bool IsReportLine(const std::string& line) {
  return std::regex_match(line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]+\n)"));
}

TEST_F(AccountExportsTest, EveryExportThroughEveryOutcome) {
  const std::string refusal = "account not found";
  for (const Row& row : kRows) {
    for (Outcome outcome : {Outcome::Items, Outcome::None, Outcome::Refusal,
                            Outcome::LocalFailure, Outcome::Unreadable, Outcome::UnexpectedData,
                            Outcome::Beyond32Bits, Outcome::NullContext}) {
      SCOPED_TRACE(std::string(row.name) + ", " + Name(outcome));
      sandbox().Reset(Prefix() + "/");
      DoubleService::calls = 0;
      context known = Context(), unknown = Context(false);
      size_t sent = 1;
      switch (outcome) {
        case Outcome::Items: {
          const Answer a = WithItems(row.kind);
          Script(row.path, 200, a.body);
          ExpectAccepted(row.real(&known), row, 200, a.seen);
          break;
        }
        case Outcome::None: {
          const Answer a = WithNone(row.kind);
          Script(row.path, 200, a.body);
          ExpectAccepted(row.real(&known), row, 200, a.seen);
          break;
        }
        case Outcome::Refusal:
          Script(row.path, 404, refusal);
          ExpectRefused(row.real(&known), row, 404, refusal);
          break;
        case Outcome::LocalFailure: {
          sent = 0;
          const Seen s = row.real(&unknown);
          ExpectFailed(s, row, "Context was not found", EmptyFailureArray().data);
          break;
        }
        case Outcome::Unreadable: {
          Script(row.path, 200, Unreadable(row.kind));
          ::testing::internal::CaptureStderr();
          const Seen s = row.real(&known);
          const std::string written = ::testing::internal::GetCapturedStderr();
          ExpectFailed(s, row, "", EmptyFailureArray().data);
          if (row.reportsUnreadable) {
            EXPECT_TRUE(IsReportLine(written)) << written;
            if (s.error && written.size() > 20) EXPECT_EQ(written.substr(20), *s.error + "\n");
          } else {
            EXPECT_EQ(written, "");
          }
          break;
        }
        case Outcome::UnexpectedData:
          sent = 0;
          DoubleService::answer = Business(true, 200, std::string("another type"), "");
          ExpectFailed(row.doubled(&known), row, "Internal Error", EmptyFailureArray().data);
          EXPECT_EQ(DoubleService::calls, 1);
          break;
        case Outcome::Beyond32Bits:
          sent = 0;
          DoubleService::answer = Business(true, kBeyond32Bits, row.emptyData, "");
          ExpectAccepted(row.doubled(&known), row, 200, Blank(row.kind, ""));
          EXPECT_EQ(DoubleService::calls, 1);
          break;
        case Outcome::NullContext:
          sent = 0;
          ExpectFailed(row.real(nullptr), row, "Internal Error", nullptr);
          ExpectFailed(row.doubled(nullptr), row, "Internal Error", nullptr);
          EXPECT_EQ(DoubleService::calls, 0);
          break;
      }
      const auto received = Received();
      ASSERT_EQ(received.size(), sent);
      if (sent) {
        EXPECT_EQ(received[0].Method, "GET");
        EXPECT_EQ(received[0].Path, Path(row.path));
      }
    }
  }
}

TEST_F(AccountExportsTest, AnAccountWithoutAFlagOrTextGetsEmptyStringsNotNULL) {
  context c = Context();
  Script("/api/vamud/v1/B1/accounts/ACC/account-info", 200, R"({"creditLine":5})");
  const Seen s = TakeRecord(GetInvestorDerivativesAccountInfo(&c, "ACC"));
  Json want = Blank<accountInfo>("");
  want["creditLine"] = 5.0;
  ASSERT_EQ(s.elements.size(), 1u);
  EXPECT_EQ(s.elements[0], want);
  EXPECT_EQ(s.elements[0]["callForceFlag"], "");
}

// What reaches the broker, byte for byte: method, raw path, the short header set in its order,
// no body.
TEST_F(AccountExportsTest, RequestsAreTheBrokersByteForByte) {
  context c = Context();
  struct Case {
    std::function<void()> call;
    const char* target;
  } cases[] = {
      {[&] { TakeRecord(GetInvestorDerivativesAccountInfo(&c, "A/1")); },
       "/api/vamud/v1/B1/accounts/A%2F1/account-info"},
      {[&] { TakeRecord(GetMarketRepDerivativesAccountInfo(&c, "A?1")); },
       "/api/vamud/v1/B1/mktrep/accounts/A%3F1/account-info"},
      {[&] { TakeRecord(GetInvestorEquityAccountInfo(&c, "..")); },
       "/api/vamu/v1/B1/accounts/%2E%2E/account-info"},
      {[&] { TakeRecord(GetMarketRepEquityAccountInfo(&c, nullptr)); },
       "/api/vamu/v1/B1/mktrep/accounts//account-info"},
      {[&] { TakeList<portfolio>(GetInvestorDerivativesPortfolios(&c, "A 1")); },
       "/api/vamud/v1/B1/accounts/A%201/portfolios"},
      {[&] { TakeList<portfolio>(GetMarketRepDerivativesPortfolios(&c, "A-1_.~")); },
       "/api/vamud/v1/B1/mktrep/accounts/A-1_.~/portfolios"},
      {[&] { TakeList<equityPortfolio>(GetInvestorEquityPortfolios(&c, ".")); },
       "/api/vamu/v1/B1/accounts/%2E/portfolios"},
      {[&] { TakeList<equityPortfolio>(GetMarketRepEquityPortfolios(&c, "\xE0\xB8\x81")); },
       "/api/vamu/v1/B1/mktrep/accounts/%E0%B8%81/portfolios"},
      {[&] { TakeList<trade>(GetInvestorDerivativesTrades(&c, "A#1")); },
       "/api/vamud/v1/B1/accounts/A%231/trades"},
      {[&] { TakeList<trade>(GetMarketRepDerivativesTrades(&c, "ACC")); },
       "/api/vamud/v1/B1/mktrep/accounts/ACC/trades"},
      {[&] { TakeList<EquityTrade>(GetInvestorEquityTrades(&c, "A%1")); },
       "/api/vamu/v1/B1/accounts/A%251/trades"},
      {[&] { TakeList<EquityTrade>(GetMarketRepEquityTrades(&c, "ACC")); },
       "/api/vamu/v1/B1/mktrep/accounts/ACC/trades"},
  };
  // Unscripted: the broker refuses each with 404, and the portfolios write nothing for that.
  ::testing::internal::CaptureStderr();
  for (const Case& k : cases) k.call();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const auto received = Received();
  ASSERT_EQ(received.size(), std::size(cases));
  for (size_t i = 0; i < received.size(); ++i) {
    const RecordedRequest& r = received[i];
    SCOPED_TRACE(cases[i].target);
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Target, Path(cases[i].target));  // as sent: no query, nothing decoded
    EXPECT_EQ(r.Body, "");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : r.Headers) {
      if (name != "Host" && name != "Content-Length" && name != "Connection") {
        fields.emplace_back(name, value);
      }
    }
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"Authorization", "Bearer tok-ac"}, {"User-Agent", "ua/ac"}}));
    const auto length = r.HeaderValues("Content-Length");
    EXPECT_TRUE(length.empty() || length == std::vector<std::string>{"0"});
  }
}

}  // namespace
}  // namespace quillon::cinterface
