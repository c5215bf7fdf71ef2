/*
 * Checks how a described REST operation becomes one HTTP request and how the reply becomes a
 * status, an answer and an error. The fixture points the four host settings at sandbox gateways
 * below the test's own path and writes a configuration file. Session stores a login with a keeper
 * and gives the channel by which Call finds it. A call takes its host from the configuration,
 * sends directly or through a queue, and judges the reply. Tests script replies beforehand and
 * inspect the recorded requests afterwards.
 */
#include "access/repository/rest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "access/repository/queue.h"
#include "core/constant/constant.h"
#include "core/util/json.h"
#include "testing/loopback_socket.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

// Records and operations of the tests' own; the broker's endpoint tables are built on the same
// descriptors.
namespace quillon::rest_test {

struct Order {
  std::string Symbol;
  double Price = 0;
  int64_t Volume = 0;
  std::string Note;
};
constexpr auto Fields(util::Tag<Order>) {
  return std::tuple{util::Field{"symbol", &Order::Symbol}, util::Field{"price", &Order::Price},
                    util::Field{"volume", &Order::Volume},
                    util::Field{"note", &Order::Note, util::Omit::WhenEmpty}};
}

// A member missing from the reply keeps its default, so a reply without a price gives 0.
struct OrderInfo {
  std::string OrderNo;
  std::string Symbol;
  double Price = 0;
};
constexpr auto Fields(util::Tag<OrderInfo>) {
  return std::tuple{util::Field{"orderNo", &OrderInfo::OrderNo},
                    util::Field{"symbol", &OrderInfo::Symbol},
                    util::Field{"price", &OrderInfo::Price}};
}

struct CancelResult {
  std::string OrderNo;
  bool Success = false;
};
constexpr auto Fields(util::Tag<CancelResult>) {
  return std::tuple{util::Field{"orderNo", &CancelResult::OrderNo},
                    util::Field{"success", &CancelResult::Success}};
}

struct CancelResults {
  std::vector<CancelResult> Results;
};
constexpr auto Fields(util::Tag<CancelResults>) {
  return std::tuple{util::Field{"results", &CancelResults::Results}};
}

struct CandleQuery {
  std::string Symbol;
  int64_t Limit = 0;
};
// The values are given unescaped, and symbol comes first; on the wire they are expected escaped
// and sorted by name.
inline std::vector<connection::KeyValue> QueryParameters(const CandleQuery& q) {
  return {{"symbol", q.Symbol}, {"limit", std::to_string(q.Limit)}};
}

struct Candles {
  std::vector<double> Close;
};
constexpr auto Fields(util::Tag<Candles>) {
  return std::tuple{util::Field{"close", &Candles::Close}};
}

using repository::Accepted;
using repository::BaseAddress;
using repository::Endpoint;
using repository::HeaderSet;
using repository::InQuery;
using repository::NoAnswer;
using repository::NoBody;

// The first two placeholders of format take the host and the broker's identifier; the rest take
// the caller's arguments, whose types close the template list. With broker B1 and account ACC the
// path is /api/vamu/v1/B1/accounts/ACC/orders.
inline constexpr Endpoint<NoBody, std::vector<OrderInfo>, std::string> GetOrders{
    .name = "GetOrders",
    .method = "GET",
    .format = "%s/api/vamu/v1/%s/accounts/%s/orders",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<NoBody, OrderInfo, std::string, int64_t> GetDerivativesOrder{
    .name = "GetDerivativesOrder",
    .method = "GET",
    .format = "%s/api/vamud/v1/%s/accounts/%s/orders/%d",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<Order, OrderInfo, std::string> PlaceOrder{
    .name = "PlaceOrder",
    .method = "POST",
    .format = "%s/api/vamu/v1/%s/accounts/%s/orders",
    .headers = HeaderSet::Full,
    .securitiesType = constant::SecuritiesTypeEquity};

// NoAnswer means that the status alone decides: a 200 succeeds whatever its body holds.
inline constexpr Endpoint<Order, NoAnswer, std::string, std::string> ChangeOrder{
    .name = "ChangeOrder",
    .method = "PATCH",
    .format = "%s/api/vamu/v1/%s/accounts/%s/orders/%s/change",
    .headers = HeaderSet::Full,
    .securitiesType = constant::SecuritiesTypeEquity};

// Sends no body, yet the full header set still gives it a Content-Type.
inline constexpr Endpoint<NoBody, NoAnswer, std::string, std::string> CancelOrder{
    .name = "CancelOrder",
    .method = "PATCH",
    .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/orders/%s/cancel",
    .headers = HeaderSet::Full,
    .securitiesType = constant::SecuritiesTypeEquity};

// The optional list has three written forms: no value is null, an empty list is [], and a filled
// one is an array of strings. Statuses from 200 to 299 are accepted here, where PlaceOrder and
// ChangeOrder take 200 alone.
inline constexpr Endpoint<std::optional<std::vector<std::string>>, CancelResults, std::string>
    CancelOrders{.name = "CancelOrders",
                 .method = "PATCH",
                 .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/cancel",
                 .headers = HeaderSet::Full,
                 .securitiesType = constant::SecuritiesTypeEquity,
                 .accepted = Accepted::Any2xx};

// The query object goes into the URL instead of a body. With no path arguments from the caller,
// format has just the host, here the market one, and the broker.
inline constexpr Endpoint<InQuery<CandleQuery>, Candles> GetCandles{
    .name = "GetCandles",
    .method = "GET",
    .format = "%s/api/techchart/v1/%s/candlesticks",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeMarketData,
    .base = BaseAddress::Market};

// When the answer cannot be read, the error is written to stderr as well as returned.
inline constexpr Endpoint<NoBody, std::vector<OrderInfo>, std::string> GetPortfolios{
    .name = "GetPortfolios",
    .method = "GET",
    .format = "%s/api/vamu/v1/%s/accounts/%s/portfolios",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeEquity,
    .reportUnreadableAnswer = true};

namespace {

using quillon::testing::RecordedRequest;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;

// Session and the calls must name the same keeper, or the channel is not found.
constexpr const char* kDaemon = "STAND_ALONE";

// What a call gave, written so that one comparison covers it: the answer as JSON text.
struct Outcome {
  // 0 when there is no usable reply: nothing was sent, the host did not answer, or an accepted
  // reply could not be read.
  int64_t status;
  Err error;
  std::optional<std::string> answer;
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{status " << o.status << ", error " << (o.error ? "\"" + *o.error + "\"" : "none")
      << ", answer " << (o.answer ? *o.answer : "none") << "}";
}
// Writing the answer back as JSON evens out the form of the reply: a null list shows as [], and
// absent members appear with their defaults.
template <class Answer>
Outcome Seen(const repository::RestResult<Answer>& r) {
  std::optional<std::string> answer;
  if (r.answer) answer = util::ConvertToReader(*r.answer).first;
  return {r.status, r.error, answer};
}
Outcome Seen(const repository::RestResult<NoAnswer>& r) { return {r.status, r.error, std::nullopt}; }

// The reader's own wording is its business: "any text" stands for any error.
constexpr const char* kAnyText = "\x01any";
// Only the wording of the error is left open: it must be present and not empty, and status and
// answer must still match exactly.
bool Matches(const Outcome& want, const Outcome& got) {
  if (want.error && *want.error == kAnyText) {
    return got.error && !got.error->empty() && want.status == got.status &&
           want.answer == got.answer;
  }
  return want == got;
}

class RestTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from there, so without this check the
    // lines below would go on to use a sandbox that may not be up.
    if (HasFatalFailure()) return;
    // The four hosts as the sandbox's gateways, each below this test's own path.
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    hosts_.emplace_back("QUILLON_MARKET_HOST", sandbox().MarketHost() + Prefix());
    hosts_.emplace_back("QUILLON_MARKET_HOST_UAT", sandbox().MarketUatHost() + Prefix());
    // The default for tests that write no file of their own; broker B1 then reaches the UAT hosts.
    WriteConfig("environment=uat\nclear_log=30");
  }

  void WriteConfig(std::optional<std::string> content) {
    const auto path = home_.path() / "quillonsdk_config.txt";
    std::filesystem::remove(path);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it.
    if (content) std::ofstream(path) << *content;
  }

  // A stand-alone session as a login stores it; gives its channel identifier.
  std::string Session(const std::string& brokerID = "B1", bool queue = false,
                      const std::string& token = "access-1",
                      const std::string& appID = "rest") {
    // Later calls find the session by this keeper's name and the channel, not through this
    // variable, which ends with Session.
    auto keeper = repository::createDaemonInstance(kDaemon);
    EXPECT_FALSE(keeper->Start());
    // The prefix in the application identifier keeps the channels of different tests apart. The
    // token comes back as the Bearer value of the requests, and ua/1 as their User-Agent.
    auto [channel, err] = keeper->SetContext("", appID + Prefix(), "secret", "code", brokerID,
                                             token, "refresh-1", 3600, queue, 0, "ua/1");
    EXPECT_FALSE(err);
    return channel;
  }

  void Script(const std::string& method, const std::string& path, int status,
              const std::string& body) {
    sandbox().Script(ScriptedAnswer{method, Path(path), status, {}, body, 0});
  }

  // Loops rewrite the file and pass this same object again, so a call has to take its hosts from
  // the file as it stands and not from what an earlier call left here.
  config::Configuration Config;

 private:
  ScopedHome home_;
  // A list does not move its elements when it grows, which suits guards that restore a setting
  // when they are destroyed.
  std::list<ScopedEnv> hosts_;
};

const Order kOrder{"PTT", 33.25, 100, ""};

TEST_F(RestTest, AChannelTheKeeperDoesNotHoldSendsNothing) {
  const std::string channel = "nobody," + Prefix() + ",x";
  EXPECT_EQ(Seen(PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder)),
            (Outcome{0, "Context was not found", std::nullopt}));
  EXPECT_EQ(Seen(GetOrders.Call(Config, channel, kDaemon, "ACC")),
            (Outcome{0, "Context was not found", std::nullopt}));
  EXPECT_TRUE(Received().empty());
}

// Broker 098 overrides the configured environment: with environment=prod it still reaches api-uat
// and market-uat, where B1 goes to api and market.
TEST_F(RestTest, TheSandboxBrokerAlwaysGetsTheTestHosts) {
  struct Case {
    const char* config;
    const char* broker;
    const char* restGateway;
    const char* marketGateway;
  } cases[] = {
      {"environment=uat", "B1", "api-uat", "market-uat"},
      {"environment=prod", "B1", "api", "market"},
      {"clear_log=30\nenvironment=prod", "098", "api-uat", "market-uat"},
      {"environment=uat", "098", "api-uat", "market-uat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " " + c.broker);
    // Drops the requests of the case before, so that exactly two are expected below.
    sandbox().Reset(Prefix() + "/");
    WriteConfig(c.config);
    const std::string channel = Session(c.broker);
    GetOrders.Call(Config, channel, kDaemon, "ACC");
    GetCandles.Call(Config, channel, kDaemon, CandleQuery{"S", 1});
    auto received = Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].Gateway, c.restGateway);
    EXPECT_EQ(received[0].Path, Path("/api/vamu/v1/") + c.broker + "/accounts/ACC/orders");
    EXPECT_EQ(received[1].Gateway, c.marketGateway);
    EXPECT_EQ(received[1].Path, Path("/api/techchart/v1/") + c.broker + "/candlesticks");
  }
}

// Broker 098 needs the environment line too, although its hosts do not depend on the value. A
// missing file, a missing line and an empty value give the same error.
TEST_F(RestTest, AConfigurationWithoutEnvironmentFailsBeforeSending) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    const char* broker;
  } cases[] = {
      {"no file", std::nullopt, "B1"},
      {"no environment line", "clear_log=30", "B1"},
      {"no environment line, sandbox broker", "clear_log=30", "098"},
      {"empty environment, sandbox broker", "environment=\nclear_log=30", "098"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    const std::string channel = Session(c.broker);
    EXPECT_EQ(Seen(PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder)),
              (Outcome{0, "Can not read configuration file", std::nullopt}));
  }
  EXPECT_TRUE(Received().empty());
}

// Unlike an empty value, an unknown name gets past the reading step, but it sets no host: Config
// stays at its defaults and the sending fails. The error's wording is left open and only has to be
// there.
TEST_F(RestTest, AnUnknownEnvironmentLeavesNoAddressAndFailsAtSending) {
  WriteConfig("environment=staging");
  const std::string channel = Session();
  auto result = PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder);
  EXPECT_EQ(result.status, 0);
  ASSERT_TRUE(result.error);
  EXPECT_NE(*result.error, "");
  EXPECT_EQ(Config, config::Configuration{});
}

TEST_F(RestTest, RequestsCarryTheirHeaderSetAndBody) {
  const std::string channel = Session("B1", false, "tok-9");
  PlaceOrder.Call(Config, channel, kDaemon, "ACC", Order{"A<B", 1e21, -1, "n\xff"});
  GetOrders.Call(Config, channel, kDaemon, "ACC");
  CancelOrder.Call(Config, channel, kDaemon, "ACC", "7");
  CancelOrders.Call(Config, channel, kDaemon, "ACC", std::nullopt);
  CancelOrders.Call(Config, channel, kDaemon, "ACC", std::vector<std::string>{});
  CancelOrders.Call(Config, channel, kDaemon, "ACC", std::vector<std::string>{"1", "2"});

  struct Want {
    const char* method;
    std::string path;
    bool contentType;
    std::string body;
  } want[] = {
      {"POST", Path("/api/vamu/v1/B1/accounts/ACC/orders"), true,
       R"({"symbol":"A\u003cB","price":1e+21,"volume":-1,"note":"n\ufffd"})"},
      {"GET", Path("/api/vamu/v1/B1/accounts/ACC/orders"), false, ""},
      {"PATCH", Path("/api/vamu/v1/B1/mktrep/accounts/ACC/orders/7/cancel"), true, ""},
      {"PATCH", Path("/api/vamu/v1/B1/mktrep/accounts/ACC/cancel"), true, "null"},
      {"PATCH", Path("/api/vamu/v1/B1/mktrep/accounts/ACC/cancel"), true, "[]"},
      {"PATCH", Path("/api/vamu/v1/B1/mktrep/accounts/ACC/cancel"), true, R"(["1","2"])"},
  };
  auto received = Received();
  ASSERT_EQ(received.size(), std::size(want));
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    const RecordedRequest& r = received[i];
    EXPECT_EQ(r.Method, want[i].method);
    EXPECT_EQ(r.Path, want[i].path);
    EXPECT_EQ(r.Query, "");
    EXPECT_EQ(r.Body, want[i].body);
    // The whole list of values is compared, so a header sent twice fails just as a missing one
    // does.
    EXPECT_EQ(r.HeaderValues("Authorization"), std::vector<std::string>{"Bearer tok-9"});
    EXPECT_EQ(r.HeaderValues("User-Agent"), std::vector<std::string>{"ua/1"});
    EXPECT_EQ(r.HeaderValues("Content-Type"),
              want[i].contentType ? std::vector<std::string>{"application/json"}
                                  : std::vector<std::string>{});
    // The set's own order: Authorization, Content-Type, User-Agent.
    std::vector<std::string> order;
    // Headers outside the three, such as those an HTTP client adds, are skipped, so only the
    // relative order within the set counts.
    for (const auto& [name, value] : r.Headers) {
      for (const char* known : {"Authorization", "Content-Type", "User-Agent"}) {
        if (name == known) order.push_back(name);
      }
    }
    const std::vector<std::string> full{"Authorization", "Content-Type", "User-Agent"};
    const std::vector<std::string> brief{"Authorization", "User-Agent"};
    EXPECT_EQ(order, want[i].contentType ? full : brief);
  }
}

// An account must not add a path step, a query or a fragment. The percent sign is escaped too, so
// a%2F goes out as a%252F and cannot turn into a slash. A lone . or .. is escaped because URL
// handling would resolve it away, while the dot inside -._~ stays.
TEST_F(RestTest, EveryCallerTextStaysOneSegment) {
  struct Case {
    std::string account;
    const char* written;
  } cases[] = {
      {"a/b", "a%2Fb"},   {"a?b=1", "a%3Fb%3D1"}, {"a#b", "a%23b"}, {".", "%2E"},
      {"..", "%2E%2E"},   {"x y", "x%20y"},       {"a%2F", "a%252F"}, {"-._~", "-._~"},
      {"\xE0\xB8\x81", "%E0%B8%81"}, {"", ""},
  };
  const std::string channel = Session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    sandbox().Reset(Prefix() + "/");
    GetOrders.Call(Config, channel, kDaemon, c.account);
    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Target, Path("/api/vamu/v1/B1/accounts/") + c.written + "/orders");
  }

  sandbox().Reset(Prefix() + "/");
  GetDerivativesOrder.Call(Config, channel, kDaemon, "A/1", -5);
  // The smallest int64_t has no positive counterpart, so a writer that negated the number first
  // would overflow.
  GetDerivativesOrder.Call(Config, channel, kDaemon, "A", std::numeric_limits<int64_t>::min());
  // The broker's identifier is a path segment as well and gets the same escaping.
  const std::string slashBroker = Session("b/r ?");
  GetOrders.Call(Config, slashBroker, kDaemon, "A");
  auto received = Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Target, Path("/api/vamud/v1/B1/accounts/A%2F1/orders/-5"));
  EXPECT_EQ(received[1].Target, Path("/api/vamud/v1/B1/accounts/A/orders/-9223372036854775808"));
  EXPECT_EQ(received[2].Target, Path("/api/vamu/v1/b%2Fr%20%3F/accounts/A/orders"));
}

// A status that the operation does not accept is a refusal: it is kept, and the body becomes the
// error, even when empty. An accepted status whose body cannot be read gives status 0 and the
// reader's error, so a 200 with an empty body ends as 0.
TEST_F(RestTest, StatusAndAnswerRules) {
  const std::string channel = Session();
  struct Case {
    const char* name;
    const char* method;
    const char* path;  // below the test's prefix
    int status;
    std::string body;
    // The operations give different answer types; wrapping each call in Seen lets one table hold
    // them all.
    std::function<Outcome()> call;
    Outcome want;
  };
  auto place = [&] { return Seen(PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder)); };
  auto change = [&] { return Seen(ChangeOrder.Call(Config, channel, kDaemon, "ACC", "O1", kOrder)); };
  auto cancel = [&] {
    return Seen(CancelOrders.Call(Config, channel, kDaemon, "ACC",
                                  std::vector<std::string>{"1"}));
  };
  auto list = [&] { return Seen(GetOrders.Call(Config, channel, kDaemon, "ACC")); };
  const char* placePath = "/api/vamu/v1/B1/accounts/ACC/orders";
  const char* changePath = "/api/vamu/v1/B1/accounts/ACC/orders/O1/change";
  const char* cancelPath = "/api/vamu/v1/B1/mktrep/accounts/ACC/cancel";
  const std::string refusal = R"({"code":"E1","message":"bad","additionalInfo":{}})";
  // Key names match in either case, and unknown members are passed over. 201 and 204 are refusals
  // where only 200 is accepted, while the cancelling operation takes 207 and 299 and stops at 300.
  // null reads as an empty list, but {} is no list.
  const Case cases[] = {
      {"200 read, keys matched regardless of case", "POST", placePath, 200,
       R"({"ORDERNO":"X1","Symbol":"PTT","unknown":[1]})", place,
       {200, std::nullopt, R"({"orderNo":"X1","symbol":"PTT","price":0})"}},
      {"201 to a 200-only operation is a refusal", "POST", placePath, 201, R"({"orderNo":"X1"})",
       place, {201, R"({"orderNo":"X1"})", std::nullopt}},
      {"400 gives the body byte for byte", "POST", placePath, 400, refusal, place,
       {400, refusal, std::nullopt}},
      {"500 with an empty body gives an empty text", "POST", placePath, 500, "", place,
       {500, "", std::nullopt}},
      {"200 with an empty body cannot be read", "POST", placePath, 200, "", place,
       {0, kAnyText, std::nullopt}},
      {"200 with text after the value", "POST", placePath, 200, "{} {}", place,
       {0, kAnyText, std::nullopt}},
      {"200 with a member of the wrong kind", "POST", placePath, 200, R"({"price":"1"})", place,
       {0, kAnyText, std::nullopt}},
      {"no answer: 200 whatever the body", "PATCH", changePath, 200, "not json", change,
       {200, std::nullopt, std::nullopt}},
      {"no answer: 204 is a refusal with an empty text", "PATCH", changePath, 204, "", change,
       {204, "", std::nullopt}},
      {"no answer: 400 with the body", "PATCH", changePath, 400, refusal, change,
       {400, refusal, std::nullopt}},
      {"2xx operation: 207 read and kept", "PATCH", cancelPath, 207,
       R"({"results":[{"orderNo":"1","success":true}]})", cancel,
       {207, std::nullopt, R"({"results":[{"orderNo":"1","success":true}]})"}},
      {"2xx operation: 299 read", "PATCH", cancelPath, 299, R"({"results":null})", cancel,
       {299, std::nullopt, R"({"results":[]})"}},
      {"2xx operation: 300 is a refusal", "PATCH", cancelPath, 300, "x", cancel,
       {300, "x", std::nullopt}},
      {"2xx operation: 200 with an empty body", "PATCH", cancelPath, 200, "", cancel,
       {0, kAnyText, std::nullopt}},
      {"list: null is an empty list", "GET", placePath, 200, "null", list,
       {200, std::nullopt, "[]"}},
      {"list: [] is an empty list", "GET", placePath, 200, " [ ] ", list,
       {200, std::nullopt, "[]"}},
      {"list: an object is no list", "GET", placePath, 200, "{}", list,
       {0, kAnyText, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().Reset(Prefix() + "/");
    Script(c.method, c.path, c.status, c.body);
    Outcome got = c.call();
    EXPECT_TRUE(Matches(c.want, got)) << ::testing::PrintToString(got);
    // One request in each case: a refusal, even a 500, is not sent again.
    EXPECT_EQ(Received().size(), 1u);
  }
}

TEST_F(RestTest, ABodyThatCannotBeWrittenFailsBeforeSending) {
  // A queued session, so the failure is expected even where the request would pass through a
  // queue. JSON has no form for NaN or infinity, so the body cannot be written.
  const std::string channel = Session("B1", true);
  for (double price : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(price);
    auto result = PlaceOrder.Call(Config, channel, kDaemon, "ACC", Order{"PTT", price, 1, ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.answer);
    ASSERT_TRUE(result.error);
    EXPECT_NE(*result.error, "");
  }
  EXPECT_TRUE(Received().empty());
}

TEST_F(RestTest, TheQueueSwitchOfTheSessionDecides) {
  for (bool queue : {false, true}) {
    SCOPED_TRACE(queue);
    // Separate application identifiers give each pass a channel of its own, so a manager made for
    // one session is not mistaken for the other's.
    const std::string channel = Session("B1", queue, "tok-q", queue ? "queued-" : "direct-");
    Script("GET", "/api/vamu/v1/B1/accounts/ACC/orders", 200, "[]");
    Script("POST", "/api/vamu/v1/B1/accounts/ACC/orders", 200, "{}");
    Script("GET", "/api/techchart/v1/B1/candlesticks", 200, "{}");
    EXPECT_EQ(GetOrders.Call(Config, channel, kDaemon, "ACC").status, 200);
    EXPECT_EQ(PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder).status, 200);
    EXPECT_EQ(GetCandles.Call(Config, channel, kDaemon, CandleQuery{}).status, 200);
    // Managers are found by channel, securities type and method together, so the three calls of a
    // queued session lead to three of them, and a direct session has none.
    EXPECT_EQ(repository::isManagerExist(channel + "EquityGET"), queue);
    EXPECT_EQ(repository::isManagerExist(channel + "EquityPOST"), queue);
    EXPECT_EQ(repository::isManagerExist(channel + "MarketDataGET"), queue);
    for (const RecordedRequest& r : Received()) {
      EXPECT_EQ(r.HeaderValues("Authorization"), std::vector<std::string>{"Bearer tok-q"});
    }
    sandbox().Reset(Prefix() + "/");
  }
}

TEST_F(RestTest, AQueryRequestGoesToTheMarketHostWithItsParameters) {
  const std::string channel = Session();
  Script("GET", "/api/techchart/v1/B1/candlesticks", 200, R"({"close":[1.5,2]})");
  auto [status, answer, err] =
      GetCandles.Call(Config, channel, kDaemon, CandleQuery{"A B&C", -3});
  EXPECT_EQ(status, 200);
  ASSERT_FALSE(err) << *err;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Close, (std::vector<double>{1.5, 2}));
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Gateway, "market-uat");
  // Sorted by name, although QueryParameters gives symbol first. A space becomes + in the query,
  // where a path segment has %20.
  EXPECT_EQ(received[0].Query, "limit=-3&symbol=A+B%26C");
  EXPECT_EQ(received[0].Body, "");
}

TEST_F(RestTest, OnlyOperationsThatSaySoReportAnUnreadableAnswer) {
  const std::string channel = Session();
  // Both replies are an accepted status with nothing to read, so a difference in output comes from
  // reportUnreadableAnswer.
  Script("GET", "/api/vamu/v1/B1/accounts/ACC/portfolios", 200, "");
  Script("GET", "/api/vamu/v1/B1/accounts/ACC/orders", 200, "");
  ::testing::internal::CaptureStderr();
  auto portfolios = GetPortfolios.Call(Config, channel, kDaemon, "ACC");
  const std::string reported = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  auto orders = GetOrders.Call(Config, channel, kDaemon, "ACC");
  const std::string silent = ::testing::internal::GetCapturedStderr();

  // Checked only after both captures have ended, so leaving the test here does not leave stderr
  // redirected.
  ASSERT_TRUE(portfolios.error);
  EXPECT_EQ(portfolios.status, 0);
  // The report is a time stamp, the returned error and a newline. The error becomes part of a
  // pattern, so its special characters get a backslash first: a.b turns into a\.b. Otherwise its
  // punctuation would be read as regex syntax.
  EXPECT_TRUE(std::regex_match(
      reported, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" +
                           std::regex_replace(*portfolios.error,
                                              std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "\n")))
      << reported;
  EXPECT_EQ(orders.status, 0);
  EXPECT_EQ(silent, "");
}

TEST_F(RestTest, NoAnswerFromTheHostIsAFailureWithoutStatus) {
  // The temporary socket is gone at the end of this statement, and only its address is kept. It
  // replaces the host that broker B1 gets under environment=uat; the fixture's value returns when
  // the test ends.
  ScopedEnv dead("QUILLON_API_HOST_UAT", quillon::testing::LoopbackSocket(false).host());
  // Both ways of sending must report the failure alike, so the queue has to hand the error back to
  // the caller.
  for (bool queue : {false, true}) {
    SCOPED_TRACE(queue);
    const std::string channel = Session("B1", queue, "t", queue ? "q-" : "d-");
    auto result = PlaceOrder.Call(Config, channel, kDaemon, "ACC", kOrder);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.answer);
    ASSERT_TRUE(result.error);
    EXPECT_NE(*result.error, "");
  }
}

}  // namespace
}  // namespace quillon::rest_test
