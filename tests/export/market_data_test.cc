// The candlestick export, called through the C header as a C caller calls it, against the
// sandbox's market-data host; a service double stands in only where the broker cannot produce the
// outcome (an answer of an unexpected type, a status beyond 32 bits). Every result is released
// as the header says (all six arrays in every outcome), so AddressSanitizer's leak check holds
// the export to its ownership rule, faults included.
#include "export/market_data.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/service/market_data.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"
#include "testing/rest_exports.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::cinterface {
namespace {

using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;
using testing::Business;
using testing::DoubleService;
using testing::kNullContext;
using testing::kNullRequest;
using testing::Opt;

// One array of a result as plain values.
struct Array {
  // Kept as an address to compare, not to read through: Take has freed the block by the time a
  // test looks at it. The elements are in values.
  const void* data = nullptr;
  ptrdiff_t len = 0, cap = 0;
  // Times and volumes are C ints and the rest are doubles. A double holds every 32-bit int
  // exactly, so one type serves all six arrays.
  std::vector<double> values;
};

// A whole result, read before it was released.
struct Seen {
  // An unset optional stands for NULL, which the tests keep apart from an empty text: a refusal
  // without a body has the message "", a local failure has none.
  std::optional<std::string> error;
  bool success = false;
  int status = 0;
  std::optional<std::string> message;
  int lastSequence = 0;
  Array arrays[6];  // time, open, high, low, close, volume
};

// The C record carries an untyped pointer, so the caller must name the element type. Take uses int
// for time and volume and double for the four price series; a wrong type would misread the memory.
template <class T>
Array Read(const recordArray& a) {
  Array out{a.data, a.len, a.cap, {}};
  const auto* items = static_cast<const T*>(a.data);
  // With NULL data no element is read, whatever the length says. The length is still copied above,
  // so Expect notices a NULL array that claims elements.
  for (ptrdiff_t i = 0; a.data && i < a.len; ++i) out.values.push_back(items[i]);
  return out;
}

// As the header says: every `data`, the message and the error, in every outcome.
Seen Take(marketDataGetCandlesTicksResult r) {
  // Everything is copied out here, before the first free below. The six arrays are listed in the
  // order that Values and the table of cases use.
  Seen s{Opt(r.error.message), r.response.success,          r.response.status_code,
         Opt(r.response.message), r.response.data.last_sequence,
         {Read<int>(r.time), Read<double>(r.open), Read<double>(r.high), Read<double>(r.low),
          Read<double>(r.close), Read<int>(r.volume)}};
  // Freeing NULL does nothing, so results with allocated arrays and faults with NULL arrays take
  // the same path.
  for (recordArray* a : {&r.time, &r.open, &r.high, &r.low, &r.close, &r.volume}) {
    std::free(a->data);
  }
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}

// The same call answered by DoubleService instead of the sandbox, so the table can hold answers
// that the broker cannot give.
marketDataGetCandlesTicksResult Doubled(context* ctx, MarketDataGetCandlesTicksRequest* req) {
  return testing::doubled::MarketDataGetCandlesTicks(ctx, req);
}

// The C records take char* where the tests have literals. The cast is sound only as long as
// nothing writes through the pointer.
char* S(const char* text) { return const_cast<char*>(text); }

// SetUp creates the daemon instance under this name, and the context's configuration carries the
// same text in daemon_. Keep the two alike.
constexpr const char* kDaemon = "STAND_ALONE";
constexpr const char* kPath = "/api/techchart/v1/B1/candlesticks";
// This is 4294967496, whose low 32 bits are 200. The table expects exactly that 200 as the C
// status.
constexpr int64_t kBeyond32Bits = (int64_t{1} << 32) + 200;

class CandlestickExportTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the sandbox is used.
    if (HasFatalFailure()) return;
    // Both hosts carry the test's prefix, and both are set although the configuration below
    // selects uat. The query test then reads from the received gateway which of the two was used.
    hosts_.emplace_back("QUILLON_MARKET_HOST", sandbox().MarketHost() + Prefix());
    hosts_.emplace_back("QUILLON_MARKET_HOST_UAT", sandbox().MarketUatHost() + Prefix());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon instance below is created.
    std::ofstream(home_.path() / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";

    auto keeper = repository::createDaemonInstance(kDaemon);
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] = keeper->SetContext("", "candles" + Prefix(), "secret", "code", "B1",
                                             "tok-cdl", "refresh-cdl", 3600, false, 0, "ua/cdl");
    // On failure this leaves SetUp early, with channel_ and unknown_ still empty.
    ASSERT_FALSE(err) << *err;
    channel_ = channel;
    // A channel name for which no context was ever set. The table uses it to obtain the failure
    // "Context was not found" without a request being sent.
    unknown_ = "nobody" + Prefix();
  }

  // The context points into the fixture's strings and its daemon_ array without owning them. It is
  // valid while the fixture lives and those strings are not changed.
  context Context(bool known = true) {
    return context{false, (known ? channel_ : unknown_).data(), nullptr,
                   configuration{false, daemon_, 0, 0}};
  }

  void Script(int status, const std::string& body) {
    sandbox().Script(ScriptedAnswer{"GET", Path(kPath), status, {}, body, 0});
  }

 private:
  ScopedHome home_;
  std::list<ScopedEnv> hosts_;
  std::string channel_, unknown_;
  // A writable array, since the configuration takes a plain char pointer. Twelve bytes hold the
  // eleven characters and the terminating zero.
  char daemon_[12] = "STAND_ALONE";
};

// The request most cases share. Its contents matter little to them, because the script or the
// double decides the answer; the mapping to a query has a test of its own.
MarketDataGetCandlesTicksRequest request{S("1d"), S("PTT"), 3, false, nullptr, nullptr};

// Values as the caller must see them, per array, in the result's order.
using Values = std::vector<std::vector<double>>;
// Six empty series, not an empty list: Expect indexes all six, so each Values in the table needs
// six entries.
const Values kNoValues(6);

enum class Arrays {
  Allocated,  // six distinct allocations (also of length 0)
  Null,       // six NULL: a fault
};

struct Case {
  const char* name;
  // Deferred, because the table is built completely before the loop resets the sandbox. A script
  // set up while the table was being built would precede that reset.
  std::function<Seen()> call;
  size_t sent;  // requests that reach the broker
  std::optional<std::string> error;
  bool success;
  int status;
  std::optional<std::string> message;
  int lastSequence;
  Values values;
  Arrays arrays;
};

// The reader's own wording is its business: this stands for any text.
constexpr const char* kAnyText = "\x01any";

void Expect(const Case& c, const Seen& s) {
  if (c.error == kAnyText) {
    EXPECT_TRUE(s.error && !s.error->empty());
  } else {
    EXPECT_EQ(s.error, c.error);
  }
  EXPECT_EQ(s.success, c.success);
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(s.message, c.message);
  EXPECT_EQ(s.lastSequence, c.lastSequence);
  // Collects the addresses of the six arrays. A set drops duplicates, so its size tells whether
  // two of them share a block.
  std::set<const void*> blocks;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("array " + std::to_string(i));
    const Array& a = s.arrays[i];
    EXPECT_EQ(a.values, c.values[i]);
    EXPECT_EQ(a.len, static_cast<ptrdiff_t>(c.values[i].size()));
    // No spare capacity is reported: the capacity equals the length, also for empty and NULL
    // arrays.
    EXPECT_EQ(a.cap, a.len);
    if (c.arrays == Arrays::Null) {
      EXPECT_EQ(a.data, nullptr);
    } else {
      EXPECT_NE(a.data, nullptr);
      EXPECT_NE(a.data, EmptyFailureArray().data);  // never the shared failure address
      blocks.insert(a.data);
    }
  }
  // Fewer than six addresses would mean that a caller who frees every array, as Take does, frees
  // one block twice. This holds for arrays of length 0 too, which must still be six separate
  // blocks.
  if (c.arrays == Arrays::Allocated) {
    EXPECT_EQ(blocks.size(), 6u) << "blocks are shared";
  }
}

TEST_F(CandlestickExportTest, EveryOutcome) {
  const double k2p31 = -2147483648.0;  // 2^31 as a C int
  const std::string refusal = R"({"code":"E400","message":"bad interval","additionalInfo":{}})";
  // The closures below hold pointers or references to these two contexts, so they may run only
  // inside this test body.
  context known = Context(), unknown = Context(false);
  // Passes both pointers on unchanged, NULL included, which is how the two NULL rows reach the
  // real export.
  const auto real = [&](context* c, MarketDataGetCandlesTicksRequest* r) {
    return [c, r] { return Take(MarketDataGetCandlesTicks(c, r)); };
  };
  const auto scripted = [&](int status, std::string body) {
    // The script is set when the case runs, after the loop's reset, and directly before the call
    // that consumes it.
    return [this, status, body, call = real(&known, &request)] {
      Script(status, body);
      return call();
    };
  };
  // Here a NULL context means the known one, so this helper cannot express the NULL context case;
  // that row uses the real export. The answer is stored in a static member and therefore has to be
  // set right before each call.
  const auto doubled = [&](Served answer, context* c = nullptr,
                           MarketDataGetCandlesTicksRequest* r = &request) {
    return [answer, c, r, &known] {
      DoubleService::answer = answer;
      return Take(Doubled(c ? c : &known, r));
    };
  };

  // The rows show three kinds of failure. A broker refusal sets no error and keeps status and
  // body. A local failure sets the error, status 0 and no message, yet still allocates six empty
  // arrays. A fault leaves all six NULL. The time series fixes the length: with three times, one
  // open price is padded to 4, 0, 0, while four open prices are a fault, as is a single volume
  // when the answer has no time at all.
  const Case cases[] = {
      // Every field its own value; 2^32+5 arrives as 5 and 2^31 as -2^31.
      {"candles", scripted(200,
                           R"({"lastSequence":2147483648,"time":[10,4294967301,2147483648],)"
                           R"("open":[1.5,1.25,1.125],"high":[2.5,2.25,2.125],)"
                           R"("low":[0.5,0.25,0.125],"close":[3.5,3.25,3.125],)"
                           R"("volume":[2147483648,20,4294967301]})"),
       1, std::nullopt, true, 200, "", -2147483648,
       {{10, 5, k2p31}, {1.5, 1.25, 1.125}, {2.5, 2.25, 2.125}, {0.5, 0.25, 0.125},
        {3.5, 3.25, 3.125}, {k2p31, 20, 5}},
       Arrays::Allocated},
      {"last sequence beyond 32 bits", scripted(200, R"({"lastSequence":4294967301})"), 1,
       std::nullopt, true, 200, "", 5, kNoValues, Arrays::Allocated},
      // Shorter series fill the time series' length, the rest zero.
      {"shorter series", scripted(200, R"({"time":[1,2,3],"open":[4],"volume":[5,6]})"), 1,
       std::nullopt, true, 200, "", 0, {{1, 2, 3}, {4, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                        {5, 6, 0}},
       Arrays::Allocated},
      {"no candles", scripted(200, R"({"lastSequence":4,"time":[],"open":[],"high":[],)"
                                   R"("low":[],"close":[],"volume":[]})"),
       1, std::nullopt, true, 200, "", 4, kNoValues, Arrays::Allocated},
      {"refusal", scripted(400, refusal), 1, std::nullopt, false, 400, refusal, 0, kNoValues,
       Arrays::Allocated},
      {"refusal without a body", scripted(401, ""), 1, std::nullopt, false, 401, "", 0,
       kNoValues, Arrays::Allocated},
      {"local failure: no session", real(&unknown, &request), 0, "Context was not found", false,
       0, std::nullopt, 0, kNoValues, Arrays::Allocated},
      {"local failure: unreadable answer", scripted(200, R"({"time":"x"})"), 1, kAnyText,
       false, 0, std::nullopt, 0, kNoValues, Arrays::Allocated},
      {"unexpected data", doubled(Business(true, 200, std::string("another type"), "")), 0,
       "Internal Error", false, 0, std::nullopt, 0, kNoValues, Arrays::Allocated},
      {"no data at all", doubled(Business(false, 400, std::any(), "no")), 0, "Internal Error",
       false, 0, std::nullopt, 0, kNoValues, Arrays::Allocated},
      {"status beyond 32 bits",
       doubled(Business(true, kBeyond32Bits, model::ResponseGetCandlesTicks{.Time = {1}}, "")), 0,
       std::nullopt, true, 200, "", 0, {{1}, {0}, {0}, {0}, {0}, {0}}, Arrays::Allocated},
      // Faults: nothing allocated, every array NULL.
      {"open longer than time", scripted(200, R"({"time":[1,2,3],"open":[1,2,3,4]})"), 1,
       "Internal Error", false, 0, std::nullopt, 0, kNoValues, Arrays::Null},
      {"volume longer than time", scripted(200, R"({"lastSequence":1,"volume":[1]})"), 1,
       "Internal Error", false, 0, std::nullopt, 0, kNoValues, Arrays::Null},
      {"close longer than time, served",
       doubled(Business(true, 200,
                        model::ResponseGetCandlesTicks{.Time = {1}, .Close = {1, 2}}, "")),
       0, "Internal Error", false, 0, std::nullopt, 0, kNoValues, Arrays::Null},
      {"NULL context", real(nullptr, &request), 0, kNullContext, false, 0, std::nullopt, 0,
       kNoValues, Arrays::Null},
      {"NULL request", real(&known, nullptr), 0, kNullRequest, false, 0, std::nullopt, 0,
       kNoValues, Arrays::Null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a clean sandbox, so the number of requests compared below is its own.
    sandbox().Reset(Prefix() + "/");
    Expect(c, c.call());
    EXPECT_EQ(Received().size(), c.sent);
  }
}

TEST_F(CandlestickExportTest, TheDoubleIsNotCalledOnAFault) {
  // The counter is static and other tests may have raised it, so it is set to zero first.
  DoubleService::calls = 0;
  const Seen s = Take(Doubled(nullptr, &request));
  EXPECT_EQ(s.error, std::optional<std::string>(kNullContext));
  context c = Context();
  Take(Doubled(&c, nullptr));
  // One call had no context and the other no request; neither may get as far as the service.
  EXPECT_EQ(DoubleService::calls, 0);
}

// Each member of the C request reaches its own query parameter; NULL texts are left out.
TEST_F(CandlestickExportTest, TheRequestRecordBecomesTheQuery) {
  context c = Context();
  // Every text differs from the others, so a member sent under the wrong parameter name would show
  // in the query.
  MarketDataGetCandlesTicksRequest distinct{S("I1"), S("S2"), 3, true, S("B4"), S("E5")};
  MarketDataGetCandlesTicksRequest nulls{nullptr, nullptr, -1, false, nullptr, nullptr};
  // Empty texts are left out just as NULL ones are: the third query below has no interval, start
  // or end. The limit is the smallest int, written as a subtraction because 2147483648 itself does
  // not fit an int. The symbol shows the escaping, a space as + and & as %26.
  MarketDataGetCandlesTicksRequest low{S(""), S("A B&C"), -2147483647 - 1, false, S(""), S("")};
  // Two calls go through the name with the leading i and one through the plain name. All three are
  // held to the same gateway, path and token below.
  Take(iMarketDataGetCandlesTicks(&c, &distinct));
  Take(iMarketDataGetCandlesTicks(&c, &nulls));
  Take(MarketDataGetCandlesTicks(&c, &low));
  const auto received = Received();
  ASSERT_EQ(received.size(), 3u);
  // The parameters appear sorted by name, not in the order of the C members.
  EXPECT_EQ(received[0].Query, "end=E5&interval=I1&limit=3&normalized=true&start=B4&symbol=S2");
  // The number and the flag are sent even when all texts are missing, and -1 is passed on as it
  // is.
  EXPECT_EQ(received[1].Query, "limit=-1&normalized=false");
  EXPECT_EQ(received[2].Query, "limit=-2147483648&normalized=false&symbol=A+B%26C");
  for (const auto& r : received) {
    // The uat gateway follows from environment=uat in the configuration file that SetUp wrote.
    EXPECT_EQ(r.Gateway, "market-uat");
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, Path(kPath));
    EXPECT_EQ(r.HeaderValues("Authorization"), std::vector<std::string>{"Bearer tok-cdl"});
  }
}

}  // namespace
}  // namespace quillon::cinterface
