// The equity order exports, called through the C header as a C caller calls them, against the
// sandbox's fake broker; a service double stands in only where the broker cannot produce the
// outcome (an answer of an unexpected type, a status beyond 32 bits). Every result is released
// as the header says, so AddressSanitizer's leak check holds the exports to their ownership rule.
#include "export/order_equity.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/service/market_data.h"
#include "access/service/order.h"
#include "export/frame.h"
#include "export/market_data.h"
#include "export/QuillonInterfacePY.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::cinterface {
namespace {

using quillon::testing::RecordedRequest;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;

using Texts = std::vector<std::optional<std::string>>;  // nullopt: NULL

// One C record of a result as plain values: its strings, then its numbers and flags, each in
// member order.
struct Element {
  Texts texts;
  std::vector<double> numbers;
  bool operator==(const Element&) const = default;
};
void PrintTo(const Element& e, std::ostream* os) {
  *os << "{";
  for (const auto& t : e.texts) *os << (t ? "\"" + *t + "\"" : std::string("NULL")) << " ";
  *os << "|";
  for (double n : e.numbers) *os << " " << n;
  *os << "}";
}

// A whole result as plain values, read before it was released.
struct Seen {
  std::optional<std::string> error;
  bool success = false;
  int status = 0;
  std::optional<std::string> message;
  bool list = false;
  const void* data = nullptr;
  ptrdiff_t len = 0, cap = 0;
  std::vector<Element> elements;  // a list's elements, or the one record a result holds
};

std::optional<std::string> Opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// ---- Reading and releasing the records of this family ----

Element Read(const equityOrder& o) {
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
void Release(equityOrder& o) {
  for (char* s : {o.account_no, o.cancel_id, o.cancel_time, o.counter_party_member, o.enter_id,
                  o.entry_time, o.nvdr_flag, o.order_no, o.order_type, o.price_type,
                  o.reject_reason, o.qul_order_no, o.show_order_status,
                  o.show_order_status_meaning, o.side, o.status, o.symbol, o.trade_date,
                  o.trade_report_type, o.trade_time, o.validity}) {
    std::free(s);
  }
}

Element Read(const equityCancelOrdersResponse& r) {
  return {{Opt(r.error_response.code), Opt(r.error_response.message), Opt(r.http_status),
           Opt(r.order_no)},
          {double(r.http_status_code)}};
}
void Release(equityCancelOrdersResponse& r) {
  std::free(r.error_response.code);
  std::free(r.error_response.message);
  std::free(r.http_status);
  std::free(r.order_no);
}

Element Read(const responseEquityPlaceOrder& r) { return {{Opt(r.order_no)}, {}}; }
void Release(responseEquityPlaceOrder& r) { std::free(r.order_no); }

template <class E>
Seen TakeList(listResult r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), true, r.data.data, r.data.len, r.data.cap, {}};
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
         Opt(r.response.message), false, nullptr, 0, 0, {Read(r.response.data)}};
  Release(r.response.data);
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}
Seen Take(listResult r) = delete;  // the element type must be named
Seen Take(getEquityOrderResult r) { return TakeRecord(r); }
Seen Take(equityPlaceOrderResult r) { return TakeRecord(r); }
Seen Take(defaultResult r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), false, nullptr, 0, 0, {}};
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}
Seen TakeOrders(listResult r) { return TakeList<equityOrder>(r); }
Seen TakeResults(listResult r) { return TakeList<equityCancelOrdersResponse>(r); }

// ---- A service double: answers what the test set, for outcomes no broker answer produces ----

// One double serves every operation: the generic operation of a service, answering what the
// test set.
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

// The exports only read their request records; C callers hand string literals to them.
char* S(const char* text) { return const_cast<char*>(text); }

constexpr const char* kDaemon = "STAND_ALONE";
constexpr int64_t kBeyond32Bits = (int64_t{1} << 32) + 200;  // an int member gets 200

class EquityExportsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    // The broker's hosts below this test's own path, so that its scripts and records are its own.
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    std::ofstream(home_.path() / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";

    // A stand-alone session as a login stores it, with broker identifier B1.
    auto keeper = repository::createDaemonInstance(kDaemon);
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] = keeper->SetContext("", "equity" + Prefix(), "secret", "code", "B1",
                                             "tok-eq", "refresh-eq", 3600, false, 0, "ua/eq");
    ASSERT_FALSE(err) << *err;
    channel_ = channel;
    unknown_ = "nobody" + Prefix();
  }

  // The caller's context of the session; `known` false names no session.
  context Context(bool known = true) {
    return context{false, (known ? channel_ : unknown_).data(), nullptr,
                   configuration{false, daemon_, 0, 0}};
  }

  void Script(const std::string& method, const std::string& path, int status,
              const std::string& body) {
    sandbox().Script(ScriptedAnswer{method, Path(path), status, {}, body, 0});
  }

 private:
  ScopedHome home_;
  std::list<ScopedEnv> hosts_;
  std::string channel_, unknown_;
  char daemon_[12] = "STAND_ALONE";
};

enum class Kind { Orders, Order, Placed, Results, Plain };

// Requests shared by the calls of the table.
requestInvestorEquityPlaceOrder investorPlace{true, false, S("C"), S("1234"), 12.5, S("LIMIT"),
                                              0, S("B"), S("PTT"), S(""), S("DAY"), 100};
requestMarketRepEquityPlaceOrder marketRepPlace{false, true, S("C"), 0, S("ATO"), 10, S("S"),
                                                S("PTT"), S("1"), S("DAY"), 100};
requestInvestorEquityChangeOrder investorChange{false, 0, 13, S("LIMIT"), nullptr, 200,
                                                S("1234")};
requestMarketRepEquityChangeOrder marketRepChange{true, S("ACC2"), 0, 0, nullptr, nullptr, 300,
                                                  false};
requestEquityCancelOrder investorCancel{S("1234")};
char* orderNos[] = {S("O1"), S("O2")};

// Each row calls the real export and the same export body over the service double.
#define QUILLON_BOTH(take, call) \
  [](context* c) { return take(::call); }, [](context* c) { return take(doubled::call); }

struct Row {
  const char* name;
  Kind kind;
  const char* method;
  const char* path;  // with broker identifier B1
  std::function<Seen(context*)> real, doubled;
  std::any emptyData;  // what the service hands on a refusal
};

const Row kRows[] = {
    {"GetInvestorEquityOrders", Kind::Orders, "GET", "/api/vamu/v1/B1/accounts/ACC/orders",
     QUILLON_BOTH(TakeOrders, GetInvestorEquityOrders(c, "ACC")),
     std::vector<model::OrderInfoEquity>{}},
    {"GetInvestorEquityOrder", Kind::Order, "GET", "/api/vamu/v1/B1/accounts/ACC/orders/O1",
     QUILLON_BOTH(Take, GetInvestorEquityOrder(c, "ACC", "O1")), model::OrderInfoEquity{}},
    {"PlaceInvestorEquityOrder", Kind::Placed, "POST", "/api/vamu/v1/B1/accounts/ACC/orders",
     QUILLON_BOTH(Take, PlaceInvestorEquityOrder(c, "ACC", &investorPlace)),
     model::ResponseInvestorEquityPlaceOrder{}},
    {"ChangeInvestorEquityOrder", Kind::Plain, "PATCH",
     "/api/vamu/v1/B1/accounts/ACC/orders/O1/change",
     QUILLON_BOTH(Take, ChangeInvestorEquityOrder(c, "ACC", "O1", &investorChange)), std::any()},
    {"CancelInvestorEquityOrder", Kind::Plain, "PATCH",
     "/api/vamu/v1/B1/accounts/ACC/orders/O1/cancel",
     QUILLON_BOTH(Take, CancelInvestorEquityOrder(c, "ACC", "O1", &investorCancel)), std::any()},
    {"CancelInvestorEquityOrders", Kind::Results, "PATCH", "/api/vamu/v1/B1/accounts/ACC/cancel",
     QUILLON_BOTH(TakeResults, CancelInvestorEquityOrders(c, "ACC", orderNos, 2, "1234")),
     std::vector<model::ResultsEquityCancelOrder>{}},
    {"GetMarketRepEquityOrders", Kind::Orders, "GET", "/api/vamu/v1/B1/mktrep/orders",
     QUILLON_BOTH(TakeOrders, GetMarketRepEquityOrders(c)),
     std::vector<model::OrderInfoEquity>{}},
    {"GetMarketRepEquityOrdersByAccountNo", Kind::Orders, "GET",
     "/api/vamu/v1/B1/mktrep/accounts/ACC/orders",
     QUILLON_BOTH(TakeOrders, GetMarketRepEquityOrdersByAccountNo(c, "ACC")),
     std::vector<model::OrderInfoEquity>{}},
    {"GetMarketRepEquityOrder", Kind::Order, "GET", "/api/vamu/v1/B1/mktrep/orders/O1",
     QUILLON_BOTH(Take, GetMarketRepEquityOrder(c, "O1")), model::OrderInfoEquity{}},
    {"PlaceMarketRepEquityOrder", Kind::Placed, "POST",
     "/api/vamu/v1/B1/mktrep/accounts/ACC/orders",
     QUILLON_BOTH(Take, PlaceMarketRepEquityOrder(c, "ACC", &marketRepPlace)),
     model::ResponseEquityPlaceOrder{}},
    {"ChangeMarketRepEquityOrder", Kind::Plain, "PATCH",
     "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/change",
     QUILLON_BOTH(Take, ChangeMarketRepEquityOrder(c, "ACC", "O1", &marketRepChange)),
     std::any()},
    {"CancelMarketRepEquityOrder", Kind::Plain, "PATCH",
     "/api/vamu/v1/B1/mktrep/accounts/ACC/orders/O1/cancel",
     QUILLON_BOTH(Take, CancelMarketRepEquityOrder(c, "ACC", "O1")), std::any()},
    {"CancelMarketRepEquityOrders", Kind::Results, "PATCH",
     "/api/vamu/v1/B1/mktrep/accounts/ACC/cancel",
     QUILLON_BOTH(TakeResults, CancelMarketRepEquityOrders(c, "ACC", orderNos, 2)),
     std::vector<model::ResultsEquityCancelOrder>{}},
};
#undef QUILLON_BOTH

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

const std::string kResultsJSON =
    R"({"results":[{"errorResponse":{"code":"","message":""},"httpStatus":"OK",)"
    R"("httpStatusCode":4294967496,"orderNo":"O1"},)"
    R"({"errorResponse":{"code":"C404","message":"gone"},"httpStatus":"NOT_FOUND",)"
    R"("httpStatusCode":404,"orderNo":"O2"},{"orderNo":"O9"}],"other":1})";
const std::vector<Element> kResultsSeen{{{"", "", "OK", "O1"}, {200}},
                                        {{"C404", "gone", "NOT_FOUND", "O2"}, {404}},
                                        {{"", "", "", "O9"}, {0}}};

// The one record of a result with every string `text` (NULL or "") and every number 0.
std::vector<Element> Blank(Kind kind, std::optional<std::string> text) {
  switch (kind) {
    case Kind::Order:
      return {{Texts(21, text), std::vector<double>(13, 0)}};
    case Kind::Placed:
      return {{Texts(1, text), {}}};
    default:
      return {};
  }
}

struct Answer {
  int status;
  std::string body;
  std::vector<Element> seen;  // what an accepted answer gives
};
Answer WithItems(Kind kind) {
  switch (kind) {
    case Kind::Orders:
      return {200, "[" + kOrderJSON + "," + kSecondOrderJSON + "]",
              {kOrderSeen, SecondOrderSeen()}};
    case Kind::Order:
      return {200, kOrderJSON, {kOrderSeen}};
    case Kind::Placed:
      return {200, R"({"orderNo":"EQ-9"})", {{{"EQ-9"}, {}}}};
    case Kind::Results:  // more outcomes than numbers sent, under a 2xx other than 200
      return {207, kResultsJSON, kResultsSeen};
    case Kind::Plain:  // no answer is read, whatever the body holds
      return {200, "not json", {}};
  }
  return {};
}
Answer WithNone(Kind kind) {
  switch (kind) {
    case Kind::Orders:
      return {200, " [ ] ", {}};
    case Kind::Order:
    case Kind::Placed:
      return {200, "{}", Blank(kind, "")};
    case Kind::Results:
      return {200, R"({"results":null})", {}};
    case Kind::Plain:
      return {200, "", {}};
  }
  return {};
}

enum class Outcome {
  Items,           // accepted, with items
  None,            // accepted, with none
  Refusal,         // another status: the broker's text, the empty value of the data
  Status207,       // accepted by the batch cancels only
  LocalFailure,    // no session: nothing sent
  UnexpectedData,  // the service hands data of another type (service double)
  Beyond32Bits,    // a status of 2^32 + 200 (service double)
  NullContext,     // a fault: nothing sent
};
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Items: return "items";
    case Outcome::None: return "none";
    case Outcome::Refusal: return "refusal";
    case Outcome::Status207: return "status 207";
    case Outcome::LocalFailure: return "local failure";
    case Outcome::UnexpectedData: return "unexpected data";
    case Outcome::Beyond32Bits: return "status beyond 32 bits";
    case Outcome::NullContext: return "NULL context";
  }
  return "";
}

bool IsList(Kind kind) { return kind == Kind::Orders || kind == Kind::Results; }

// An accepted answer: success, "" as the message (allocated), a list's block a real allocation.
void ExpectAccepted(const Seen& s, const Row& row, int status, const std::vector<Element>& seen) {
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_TRUE(s.success);
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, std::optional<std::string>(""));
  EXPECT_EQ(s.elements, seen);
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
  EXPECT_EQ(s.elements, Blank(row.kind, ""));
  if (IsList(row.kind)) {
    EXPECT_NE(s.data, nullptr);  // an allocated empty block
    EXPECT_NE(s.data, EmptyFailureArray().data);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}
// Nothing usable: every member zero, strings NULL, a list's array {address, 0, 0}.
void ExpectFailed(const Seen& s, const Row& row, const std::string& error, const void* array) {
  EXPECT_EQ(s.error, error);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.elements, Blank(row.kind, std::nullopt));
  if (IsList(row.kind)) {
    EXPECT_EQ(s.data, array);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}

TEST_F(EquityExportsTest, EveryExportThroughEveryOutcome) {
  const std::string refusal = R"({"code":"E400","message":"bad","additionalInfo":{}})";
  const void* failureArray = nullptr;  // the same address for every list export
  for (const Row& row : kRows) {
    for (Outcome outcome : {Outcome::Items, Outcome::None, Outcome::Refusal, Outcome::Status207,
                            Outcome::LocalFailure, Outcome::UnexpectedData,
                            Outcome::Beyond32Bits, Outcome::NullContext}) {
      SCOPED_TRACE(std::string(row.name) + ", " + Name(outcome));
      sandbox().Reset(Prefix() + "/");
      DoubleService::calls = 0;
      context known = Context(), unknown = Context(false);
      size_t sent = 1;
      switch (outcome) {
        case Outcome::Items: {
          const Answer a = WithItems(row.kind);
          Script(row.method, row.path, a.status, a.body);
          ExpectAccepted(row.real(&known), row, a.status, a.seen);
          break;
        }
        case Outcome::None: {
          const Answer a = WithNone(row.kind);
          Script(row.method, row.path, a.status, a.body);
          ExpectAccepted(row.real(&known), row, a.status, a.seen);
          break;
        }
        case Outcome::Refusal:
          Script(row.method, row.path, 400, refusal);
          ExpectRefused(row.real(&known), row, 400, refusal);
          break;
        case Outcome::Status207:
          if (row.kind == Kind::Results) {
            Script(row.method, row.path, 207, kResultsJSON);
            ExpectAccepted(row.real(&known), row, 207, kResultsSeen);
          } else {
            Script(row.method, row.path, 207, R"({"orderNo":"EQ1"})");
            ExpectRefused(row.real(&known), row, 207, R"({"orderNo":"EQ1"})");
          }
          break;
        case Outcome::LocalFailure: {
          sent = 0;
          const Seen s = row.real(&unknown);
          ExpectFailed(s, row, "Context was not found", s.data);
          if (IsList(row.kind)) {
            EXPECT_NE(s.data, nullptr);
            if (!failureArray) failureArray = s.data;
            EXPECT_EQ(s.data, failureArray);
          }
          break;
        }
        case Outcome::UnexpectedData:
          sent = 0;
          DoubleService::answer = Business(true, 200, std::string("another type"), "");
          if (row.kind == Kind::Plain) {  // the data is not read
            ExpectAccepted(row.doubled(&known), row, 200, {});
          } else {
            ExpectFailed(row.doubled(&known), row, "Internal Error", EmptyFailureArray().data);
          }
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
        EXPECT_EQ(received[0].Method, row.method);
        EXPECT_EQ(received[0].Path, Path(row.path));
      }
    }
  }
  EXPECT_EQ(failureArray, EmptyFailureArray().data);
}

TEST_F(EquityExportsTest, ArgumentFaultsSendNothing) {
  context c = Context();
  char* withNull[] = {S("O1"), nullptr};
  struct Case {
    const char* name;
    std::function<Seen()> call;
  } cases[] = {
      {"investor batch, NULL array",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", nullptr, 0, "1")); }},
      {"investor batch, NULL array with a count",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", nullptr, 2, "1")); }},
      {"investor batch, count -1",
       [&] { return TakeResults(CancelInvestorEquityOrders(&c, "A", withNull, -1, "1")); }},
      {"market rep batch, NULL array",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", nullptr, 0)); }},
      {"market rep batch, count above 2^30",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", withNull, (1 << 30) + 1)); }},
      {"market rep batch, count -1",
       [&] { return TakeResults(CancelMarketRepEquityOrders(&c, "A", withNull, -1)); }},
      {"NULL investor place request",
       [&] { return Take(PlaceInvestorEquityOrder(&c, "A", nullptr)); }},
      {"NULL market rep place request",
       [&] { return Take(PlaceMarketRepEquityOrder(&c, "A", nullptr)); }},
      {"NULL investor change request",
       [&] { return Take(ChangeInvestorEquityOrder(&c, "A", "O", nullptr)); }},
      {"NULL market rep change request",
       [&] { return Take(ChangeMarketRepEquityOrder(&c, "A", "O", nullptr)); }},
      {"NULL cancel request",
       [&] { return Take(CancelInvestorEquityOrder(&c, "A", "O", nullptr)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Seen s = k.call();
    EXPECT_EQ(s.error, std::optional<std::string>("Internal Error"));
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.message, std::nullopt);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.len, 0);
    for (const Element& e : s.elements) {
      for (const auto& t : e.texts) EXPECT_EQ(t, std::nullopt);
    }
  }
  EXPECT_TRUE(Received().empty());
}

// What reaches the broker, byte for byte: method, path, the header set in its order, the body.
TEST_F(EquityExportsTest, RequestsAreTheBrokersByteForByte) {
  context c = Context();
  requestInvestorEquityPlaceOrder fullPlace{true,     true,       S("I"),   S("1234"),
                                            12.5,     S("LIMIT"), 300,      S("BUY"),
                                            S("PTT"), S("T\"1"),  S("DAY"), -1};
  requestInvestorEquityPlaceOrder emptyPlace{};
  requestMarketRepEquityPlaceOrder fullMarketRepPlace{true,    true,     S("C"),   0.000001,
                                                      S("MP"), -5,       S("SELL"), S("A<B"),
                                                      S("0"),  S("IOC"), 2147483647};
  requestMarketRepEquityPlaceOrder emptyMarketRepPlace{};
  requestInvestorEquityChangeOrder fullChange{true, 7, 1e21, S("LIMIT"), S("2"), 9, S("1234")};
  requestInvestorEquityChangeOrder emptyChange{};
  requestMarketRepEquityChangeOrder fullMarketRepChange{true, S("ACC 2"), -1, 0.1, S("MP"),
                                                        S("3"), 4, true};
  requestMarketRepEquityChangeOrder emptyMarketRepChange{};
  requestEquityCancelOrder noPin{nullptr};
  char* three[] = {S("O1"), nullptr, S("O1")};

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* path;
    bool contentType;
    std::string body;
  } cases[] = {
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
  };
  for (const Case& k : cases) k.call();  // unscripted: the broker refuses each with 404

  const auto received = Received();
  ASSERT_EQ(received.size(), std::size(cases));
  for (size_t i = 0; i < received.size(); ++i) {
    const Case& k = cases[i];
    const RecordedRequest& r = received[i];
    SCOPED_TRACE(k.name);
    EXPECT_EQ(r.Method, k.method);
    EXPECT_EQ(r.Target, Path(k.path));  // as sent: no query, nothing decoded
    EXPECT_EQ(r.Body, k.body);
    // Every field but those of the transport itself, in the order sent.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : r.Headers) {
      if (name != "Host" && name != "Content-Length" && name != "Connection") {
        fields.emplace_back(name, value);
      }
    }
    std::vector<std::pair<std::string, std::string>> want{{"Authorization", "Bearer tok-eq"}};
    if (k.contentType) want.emplace_back("Content-Type", "application/json");
    want.emplace_back("User-Agent", "ua/eq");
    EXPECT_EQ(fields, want);
    const auto length = r.HeaderValues("Content-Length");
    if (k.body.empty()) {
      EXPECT_TRUE(length.empty() || length == std::vector<std::string>{"0"});
    } else {
      EXPECT_EQ(length, std::vector<std::string>{std::to_string(k.body.size())});
    }
  }
}

}  // namespace
}  // namespace quillon::cinterface
