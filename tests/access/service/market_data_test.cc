// The candlestick operation through MarketDataService and its repository row, against the
// sandbox's market-data hosts: the exact query of each request as the broker received it, and the
// business response of each kind of answer.
#include "access/service/market_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/repository/queue.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::service {
namespace {

using model::RequestGetCandlesTicks;
using model::ResponseGetCandlesTicks;
using quillon::testing::RecordedRequest;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;

constexpr const char* kDaemon = "STAND_ALONE";
constexpr const char* kPath = "/api/techchart/v1/B1/candlesticks";

// Gives each test a home directory with its own configuration file and hosts that point into the
// sandbox. A test stores a session, scripts an answer if it needs one, fetches, and then reads the
// recorded requests.
class MarketDataServiceTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the sandbox hosts are used.
    if (HasFatalFailure()) return;
    // Every host below this test's own path; only the market-data hosts may be used.
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    hosts_.emplace_back("QUILLON_MARKET_HOST", sandbox().MarketHost() + Prefix());
    hosts_.emplace_back("QUILLON_MARKET_HOST_UAT", sandbox().MarketUatHost() + Prefix());
    Configure("environment=uat\nclear_log=30");
  }

  // Replaces the whole file, so a test that calls this again keeps no line of the configuration
  // written by SetUp.
  void Configure(const std::string& content) {
    std::ofstream(home_.path() / "quillonsdk_config.txt", std::ios::trunc) << content;
  }

  // The context of a stand-alone session as a login stores it.
  model::Context Session(const std::string& broker = "B1", bool queue = false) {
    auto keeper = repository::createDaemonInstance(kDaemon);
    // The function returns a value, so the ASSERT macros, which need a void function, cannot be
    // used; a failure is recorded and the test goes on.
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] =
        keeper->SetContext("", "candles" + std::string(queue ? "-queued" : "") + Prefix(),
                           "secret", "code", broker, "tok-md", "refresh-md", 3600, queue, 0,
                           "ua/md");
    EXPECT_FALSE(err);
    // Only the channel and the daemon type go into the context. Token, broker and user agent stay
    // in the keeper's session, and the requests show that they are read from there.
    model::Context context;
    context.ChannelID = channel;
    context.Configuration.DaemonType = kDaemon;
    return context;
  }

  Result<model::BusinessResponse> Fetch(const model::Context& context,
                                        const RequestGetCandlesTicks& request) {
    MarketDataService service;  // a fresh record per call, as the C interface makes it
    // The template argument selects the repository row, and with it the path and the answer type.
    return service.Serve<repository::MarketDataGetCandlesTicks>(context, request);
  }

  // The default path belongs to broker B1; for a session of another broker the path must be passed
  // along.
  void Script(int status, const std::string& body, const std::string& path = kPath) {
    sandbox().Script(ScriptedAnswer{"GET", Path(path), status, {}, body, 0});
  }

 private:
  ScopedHome home_;
  // A list builds its elements in place and does not relocate them as it grows, so ScopedEnv need
  // not be movable.
  std::list<ScopedEnv> hosts_;
};

TEST_F(MarketDataServiceTest, TheQueryReachesTheMarketHostExactly) {
  // Empty strings are left out of the query, while limit and normalized are sent even at 0 and
  // false. The names come in alphabetical order, and values are form-encoded: "A B&C" becomes
  // A+B%26C, with a plus for the blank.
  struct Case {
    const char* name;
    RequestGetCandlesTicks request;
    const char* query;
  } cases[] = {
      {"all empty", {}, "limit=0&normalized=false"},
      {"negative limit", {.Interval = "1m", .Symbol = "PTT", .Limit = -5},
       "interval=1m&limit=-5&normalized=false&symbol=PTT"},
      {"start and end given",
       {.Interval = "1d",
        .Symbol = "PTT",
        .Limit = 100,
        .Normalized = true,
        .Start = "2024-05-01",
        .End = "2024-05-31"},
       "end=2024-05-31&interval=1d&limit=100&normalized=true&start=2024-05-01&symbol=PTT"},
      {"a blank and an ampersand in the symbol", {.Symbol = "A B&C", .Limit = 1},
       "limit=1&normalized=false&symbol=A+B%26C"},
      {"every value its own", {.Interval = "I", .Symbol = "S", .Limit = 3, .Start = "B", .End = "E"},
       "end=E&interval=I&limit=3&normalized=false&start=B&symbol=S"},
  };
  const model::Context context = Session();
  for (const Case& c : cases) Fetch(context, c.request);  // unscripted: refused with 404

  const auto received = Received();
  // Must be fatal, because the loop below uses the request index to read cases, and extra requests
  // would run past its end. The fetches run one after another, so request i belongs to case i.
  ASSERT_EQ(received.size(), std::size(cases));
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const RecordedRequest& r = received[i];
    EXPECT_EQ(r.Gateway, "market-uat");
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, Path(kPath));
    EXPECT_EQ(r.Query, cases[i].query);
    // The target is the raw request line value, so this also catches a difference in escaping that
    // the split fields might hide.
    EXPECT_EQ(r.Target, Path(kPath) + "?" + cases[i].query);
    EXPECT_EQ(r.Body, "");
    // Leaves out the headers that belong to the connection and compares the others as an ordered
    // list. An additional header, such as a Content-Type on this GET without a body, would
    // therefore fail the test.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : r.Headers) {
      if (name != "Host" && name != "Content-Length" && name != "Connection") {
        fields.emplace_back(name, value);
      }
    }
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"Authorization", "Bearer tok-md"}, {"User-Agent", "ua/md"}}));
  }
}

TEST_F(MarketDataServiceTest, TheSandboxBrokerGetsTheTestMarketHost) {
  // With environment=prod only the broker can lead to the test host: 098 goes to market-uat
  // although the configuration says prod, and B1 goes to market.
  Configure("environment=prod\nclear_log=30");
  // No answer is scripted because only the recorded requests matter. The order of the two calls
  // fixes the indexes used below.
  Fetch(Session("098"), {.Symbol = "PTT"});
  Fetch(Session("B1"), {.Symbol = "PTT"});
  const auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Gateway, "market-uat");
  EXPECT_EQ(received[0].Path, Path("/api/techchart/v1/098/candlesticks"));
  EXPECT_EQ(received[1].Gateway, "market");
}

TEST_F(MarketDataServiceTest, EveryKindOfAnswerBecomesItsBusinessResponse) {
  // A refusal still carries data of the operation's type, just with empty contents. The 201 case
  // shows it: the body has lastSequence 1, yet the data stays at its default and the body ends up
  // in Message.
  struct Case {
    const char* name;
    int status;
    std::string body;
    Err error;                       // set: no business response
    bool success;
    ResponseGetCandlesTicks data;    // of the business response
    std::string message;
  } cases[] = {
      {"candles", 200,
       R"({"lastSequence":12,"time":[60,120],"open":[1.5,2.5],"high":[3.5,4.5],)"
       R"("low":[0.5,1],"close":[2.5,3],"volume":[10,20]})",
       std::nullopt, true, {12, {60, 120}, {1.5, 2.5}, {3.5, 4.5}, {0.5, 1}, {2.5, 3}, {10, 20}},
       ""},
      {"an object without series", 200, R"({"lastSequence":7})", std::nullopt, true, {7}, ""},
      {"a refusal", 400, R"({"code":"E1","message":"bad interval"})", std::nullopt, false, {},
       R"({"code":"E1","message":"bad interval"})"},
      {"a refusal without a body", 401, "", std::nullopt, false, {}, ""},
      {"201 is no acceptance", 201, R"({"lastSequence":1})", std::nullopt, false, {},
       R"({"lastSequence":1})"},
  };
  const model::Context context = Session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so each answer is scripted right before the request that is to
    // receive it.
    Script(c.status, c.body);
    auto [response, err] = Fetch(context, {.Symbol = "PTT"});
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(response.Success, c.success);
    EXPECT_EQ(response.StatusCode, c.status);
    EXPECT_EQ(response.Message, c.message);
    const auto* data = model::DataAs<ResponseGetCandlesTicks>(response);
    // Stops before the dereference below; DataAs gives null when Data holds another type.
    ASSERT_NE(data, nullptr) << "Data holds another type";
    EXPECT_EQ(*data, c.data);
  }
}

TEST_F(MarketDataServiceTest, FailuresWithoutAUsableAnswerAreErrors) {
  const model::Context context = Session();
  // The status is an accepted 200, but the time series wants numbers and gets the text "09:00". An
  // answer that cannot be read becomes an error, not a response with partial data.
  Script(200, R"({"time":["09:00"]})");
  auto [unreadable, readErr] = Fetch(context, {.Symbol = "PTT"});
  ASSERT_TRUE(readErr);
  // Only asks for some text, leaving the wording of the reading error open.
  EXPECT_NE(*readErr, "");

  // A copy, so that the unknown channel is the only difference from the context that just reached
  // the broker.
  model::Context nobody = context;
  nobody.ChannelID = "nobody" + Prefix();
  auto [none, sessionErr] = Fetch(nobody, {.Symbol = "PTT"});
  EXPECT_EQ(sessionErr, Err("Context was not found"));
  EXPECT_EQ(Received().size(), 1u);  // the unknown session sent nothing
}

TEST_F(MarketDataServiceTest, AQueuedSessionUsesAMarketDataQueueOfItsOwn) {
  const model::Context context = Session("B1", true);
  // An empty object is a readable answer: the series are simply missing, and the response is still
  // a success.
  Script(200, "{}");
  auto [response, err] = Fetch(context, {.Symbol = "PTT"});
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(response.Success);
  // The queue's name is the channel ID followed by the service and the HTTP method. The second
  // check makes sure that the request did not go through the queue of equity requests.
  EXPECT_TRUE(repository::isManagerExist(context.ChannelID + "MarketDataGET"));
  EXPECT_FALSE(repository::isManagerExist(context.ChannelID + "EquityGET"));
}

}  // namespace
}  // namespace quillon::service
