/*
 * Runs the frame behind the exports against a fake service. A C call enters Rest, which turns the
 * context and arguments into core values, calls Serve, and lets a shape turn the Served answer
 * into the C result: a list, a single record, or a result without data. ProbeService keeps its
 * answer and its recordings in static members, so Reset has to come before the call under test.
 * Results own their texts and blocks, which the Free overloads release, except for the shared
 * empty failure array. Faults take another way out and leave a zeroed result with an error text.
 */
#include "export/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A rule-following `i` wrapper is its export under a second name.
extern "C" int QuillonFrameTestTarget(int x) { return x + 1; }
// Defines iQuillonFrameTestTarget for the last test, which compares addresses: a forwarding
// function would also return 42 for 41, but would not be the same function.
QUILLON_I_WRAPPER_OF(QuillonFrameTestTarget)

namespace quillon::cinterface {

// A single-record result of this test only: {response {success, status_code, data, message},
// error}, as the families declare theirs.
struct probeResponse {
  bool success;
  int status_code;
  errorResponse data;
  char* message;
};
struct probeResult {
  probeResponse response;
  // The struct keyword makes the lookup skip names that are not types, so the member can carry the
  // name of its own type.
  struct error error;
};

struct probeRequest {
  char* symbol;
  int volume;
};
struct ProbeRequest {
  std::string Symbol;
  int64_t Volume = 0;
};
constexpr auto InFields(Tag<probeRequest>) {
  return std::tuple{Bind{&probeRequest::symbol, &ProbeRequest::Symbol},
                    Bind{&probeRequest::volume, &ProbeRequest::Volume}};
}

// One C record filled from two core records of the same shape.
struct placedC {
  char* order_no;
};
struct placedResponse {
  bool success;
  int status_code;
  placedC data;
  char* message;
};
struct placedResult {
  placedResponse response;
  struct error error;
};
struct PlacedByInvestor {
  std::string OrderNO;
};
struct PlacedByMarketRep {
  std::string OrderNO;
};
// With two possible core records the C record alone cannot settle the source, so the second Tag
// names it. Any K used here needs a member OrderNO.
template <class K>
constexpr auto OutFields(Tag<placedC>, Tag<K>) {
  return std::tuple{Bind{&placedC::order_no, &K::OrderNO}};
}

namespace {

// A service that records what reached it and answers what the test set.
struct ProbeService {
  static inline int calls = 0;
  static inline model::Context context;
  static inline std::vector<std::string> texts;
  static inline ProbeRequest request;
  static inline int64_t number = 0;
  static inline Served answer;
  static inline bool fault = false;

  // Clears the recordings as well as setting the answer. It also switches fault off, so a test
  // that wants the service to throw must set fault after this call.
  static void Reset(Served next) {
    calls = 0;
    context = {};
    texts.clear();
    request = {};
    number = 0;
    answer = std::move(next);
    fault = false;
  }
  Served Answer() const {
    // Counted before the throw, so that a call which fails inside the service still shows up as
    // one call.
    ++calls;
    if (fault) throw std::runtime_error("inside the service");
    return answer;
  }
  // The one generic operation of a service, as the exports call it.
  template <const auto& Operation, class... Args>
  Served Serve(const model::Context& c, const Args&... args) {
    // Recording comes before Answer, so the arguments can be checked even when the answer is a
    // failure or an exception. The comma fold runs left to right, which keeps texts in argument
    // order; the overload of Record is picked by the core type of each argument.
    context = c;
    (Record(args), ...);
    return Answer();
  }
  static void Record(const std::string& text) { texts.push_back(text); }
  static void Record(const ProbeRequest& r) { request = r; }
  static void Record(int64_t n) { number = n; }
};

model::BusinessResponse Business(bool success, int64_t status, std::any data, std::string msg) {
  model::BusinessResponse r;
  r.Success = success;
  r.StatusCode = status;
  r.Data = std::move(data);
  r.Message = std::move(msg);
  return r;
}

Served Answered(model::BusinessResponse r) { return {std::move(r), std::nullopt}; }
// The optional text is what marks a local failure, not its content: a present but empty text is
// still an error, and the default response beside it carries no answer.
Served FailedLocally(std::string text) { return {model::BusinessResponse{}, std::move(text)}; }

// Rows of this test only: the frame reads their path arguments, request and answer types.
using repository::Endpoint;
using repository::HeaderSet;
// The template arguments are the request body, the answer and then the path arguments, so this row
// takes an account and answers a vector. Rest takes the row as a reference template argument,
// which requires an object with static storage. Serve does not look at the row, so its method,
// format and headers have no effect on these tests.
inline constexpr Endpoint<repository::NoBody, std::vector<model::Error>, std::string> ProbeList{
    .name = "ProbeList", .method = "GET", .format = "%s/%s/list/%s", .headers = HeaderSet::Short,
    .securitiesType = "Equity"};
// With a body type in the row, the call takes a pointer to the C request after the path arguments,
// and InFields above converts it.
inline constexpr Endpoint<ProbeRequest, model::Error, std::string> ProbePlace{
    .name = "ProbePlace", .method = "POST", .format = "%s/%s/place/%s",
    .headers = HeaderSet::Full, .securitiesType = "Equity"};
// The path argument is an int64_t while OneCall passes an int, so the value goes through the
// widening rule on its way to Record.
inline constexpr Endpoint<repository::NoBody, repository::NoAnswer, int64_t> ProbeOne{
    .name = "ProbeOne", .method = "PATCH", .format = "%s/%s/one/%d", .headers = HeaderSet::Short,
    .securitiesType = "Equity"};

// Arrays rather than literals, because the C members are plain char* and a string literal does not
// convert to that. They belong to the test and are not freed.
char kDaemon[] = "STAND_ALONE";
char kChannel[] = "app,098,code";
char kWarning[] = "ignored";

// The warning values and the 99 are set although they must not reach the core context: with zeros
// here, a member copied by mistake would go unnoticed. The -7 shows that the sign survives.
context Caller() {
  return context{true, kChannel, kWarning, configuration{true, kDaemon, -7, 99}};
}

listResult ListCall(context* c, const char* account) {
  return Rest<ProbeService, ProbeList, ListShape<errorResponse>>(c, account);
}
probeResult PlaceCall(context* c, const char* account, probeRequest* r) {
  return Rest<ProbeService, ProbePlace, RecordShape<probeResult>>(c, account, r);
}
defaultResult OneCall(context* c, int orderNo) {
  return Rest<ProbeService, ProbeOne, DefaultShape>(c, orderNo);
}

void Free(listResult& r) {
  // The error text tells who owns the array. Without one, the block and the texts in it belong to
  // this result, even at length 0; with one, data points to the shared empty failure array, which
  // must not be freed.
  if (!r.error.message) {
    auto* items = static_cast<errorResponse*>(r.data.data);
    for (ptrdiff_t i = 0; i < r.data.len; ++i) {
      std::free(items[i].code);
      std::free(items[i].message);
    }
    std::free(r.data.data);
  }
  std::free(r.response.message);
  std::free(r.error.message);
}
// free ignores NULL, so the same function serves successes and failures, whose record texts are
// NULL.
void Free(probeResult& r) {
  std::free(r.response.data.code);
  std::free(r.response.data.message);
  std::free(r.response.message);
  std::free(r.error.message);
}
void Free(defaultResult& r) {
  std::free(r.response.message);
  std::free(r.error.message);
}

TEST(CInterfaceFrame, ContextBecomesTheCoreContextOfItsSession) {
  ProbeService::Reset(Answered(Business(true, 200, std::vector<model::Error>{}, "")));
  context c = Caller();
  listResult r = ListCall(&c, nullptr);
  ASSERT_EQ(r.error.message, nullptr);
  const model::Context& k = ProbeService::context;
  EXPECT_EQ(k.ChannelID, "app,098,code");
  EXPECT_EQ(k.Configuration.DaemonType, "STAND_ALONE");
  EXPECT_TRUE(k.Configuration.EnableQueue);
  EXPECT_EQ(k.Configuration.MaxTorelation, -7);
  EXPECT_EQ(k.Configuration.RateLimit, 0);  // the caller's rate_limit plays no part
  EXPECT_FALSE(k.IsWarning);
  EXPECT_EQ(k.WarningMessage, "");
  EXPECT_EQ(ProbeService::texts, (std::vector<std::string>{""}));  // NULL reads as ""
  Free(r);

  c.channel_id = nullptr;
  r = ListCall(&c, "A1");
  EXPECT_EQ(ProbeService::context.ChannelID, "");
  Free(r);
}

TEST(CInterfaceFrame, ListOutcomes) {
  const std::vector<model::Error> three{{"c1", "m1"}, {"", ""}, {"c3", "m3"}};
  // An answer from the service, refusals included, keeps its status and gets an allocated message,
  // "" if it is empty. A local failure leaves the message NULL and sets the error instead. Data of
  // the wrong type counts as neither: the success and 200 of the service are dropped for 0 and
  // "Internal Error". The refusal also shows the narrowing of the status, from 2^32 + 400 to 400.
  struct Case {
    const char* name;
    Served served;
    bool success;
    int status;
    const char* message;  // NULL: none
    ptrdiff_t len;
    const char* error;  // NULL: none
  } cases[] = {
      {"success", Answered(Business(true, 200, three, "")), true, 200, "", 3, nullptr},
      {"empty success", Answered(Business(true, 200, std::vector<model::Error>{}, "")), true, 200,
       "", 0, nullptr},
      {"refusal", Answered(Business(false, (int64_t{1} << 32) + 400, std::vector<model::Error>{},
                                    "bad request")),
       false, 400, "bad request", 0, nullptr},
      {"local failure", FailedLocally("no session"), false, 0, nullptr, 0, "no session"},
      {"unexpected data", Answered(Business(true, 200, std::vector<int64_t>{1}, "")), false, 0,
       nullptr, 0, "Internal Error"},
      {"no data", Answered(Business(true, 200, std::any(), "")), false, 0, nullptr, 0,
       "Internal Error"},
  };
  context c = Caller();
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    ProbeService::Reset(k.served);
    listResult r = ListCall(&c, "A1");
    EXPECT_EQ(ProbeService::calls, 1);
    EXPECT_EQ(r.response.success, k.success);
    EXPECT_EQ(r.response.status_code, k.status);
    EXPECT_EQ(r.data.len, k.len);
    EXPECT_EQ(r.data.cap, k.len);
    ASSERT_NE(r.data.data, nullptr);  // an allocation, or the empty failure array
    if (k.message) {
      ASSERT_NE(r.response.message, nullptr);
      EXPECT_STREQ(r.response.message, k.message);
    } else {
      EXPECT_EQ(r.response.message, nullptr);
    }
    if (k.error) {
      ASSERT_NE(r.error.message, nullptr);
      EXPECT_STREQ(r.error.message, k.error);
      EXPECT_EQ(r.data.data, EmptyFailureArray().data);
    } else {
      EXPECT_EQ(r.error.message, nullptr);
      // An empty success has a block of its own, distinct from the failure array, so the caller
      // can free it like any other list.
      EXPECT_NE(r.data.data, EmptyFailureArray().data);
    }
    if (k.len == 3) {
      const auto* items = static_cast<const errorResponse*>(r.data.data);
      EXPECT_STREQ(items[0].code, "c1");
      EXPECT_STREQ(items[1].code, "");
      EXPECT_STREQ(items[1].message, "");
      EXPECT_STREQ(items[2].message, "m3");
    }
    Free(r);
  }
}

TEST(CInterfaceFrame, RecordOutcomes) {
  // A refusal still converts its default record, so code is an allocated "", while a failure
  // leaves the zero record with NULL texts. The local failure with an empty text checks that
  // callers must test the error for NULL and not for length.
  struct Case {
    const char* name;
    Served served;
    bool success;
    int status;
    const char* code;     // NULL: the zero record
    const char* message;  // NULL: none
    const char* error;
  } cases[] = {
      {"success", Answered(Business(true, 200, model::Error{"A", "B"}, "")), true, 200, "A", "",
       nullptr},
      {"refusal", Answered(Business(false, 403, model::Error{}, "no")), false, 403, "", "no",
       nullptr},
      {"local failure", FailedLocally(""), false, 0, nullptr, nullptr, ""},
      {"unexpected data", Answered(Business(true, 200, std::vector<model::Error>{}, "")), false, 0,
       nullptr, nullptr, "Internal Error"},
  };
  context c = Caller();
  probeRequest request{nullptr, -1};
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    ProbeService::Reset(k.served);
    probeResult r = PlaceCall(&c, "A1", &request);
    // Holds in the failure rows too, because the request is converted and recorded before the
    // service answers.
    EXPECT_EQ(ProbeService::request.Volume, -1);
    EXPECT_EQ(r.response.success, k.success);
    EXPECT_EQ(r.response.status_code, k.status);
    if (k.code) {
      EXPECT_STREQ(r.response.data.code, k.code);
      ASSERT_NE(r.response.data.message, nullptr);
      EXPECT_STREQ(r.response.message, k.message);
    } else {
      EXPECT_EQ(r.response.data.code, nullptr);
      EXPECT_EQ(r.response.data.message, nullptr);
      EXPECT_EQ(r.response.message, nullptr);
    }
    if (k.error) {
      ASSERT_NE(r.error.message, nullptr);  // an empty error text is still an error
      EXPECT_STREQ(r.error.message, k.error);
    } else {
      EXPECT_EQ(r.error.message, nullptr);
    }
    Free(r);
  }
}

TEST(CInterfaceFrame, RecordShapeReadsTheCoreRecordOfItsOperationWhenSeveralFillTheSameCRecord) {
  using Shape = RecordShape<placedResult>;
  // Reads tells at compile time which core types a shape accepts: a record shape takes either
  // record, and a list shape takes a vector of them but not a single one.
  static_assert(Shape::Reads<PlacedByInvestor> && Shape::Reads<PlacedByMarketRep>);
  static_assert(!ListShape<placedC>::Reads<PlacedByInvestor>);
  static_assert(ListShape<placedC>::Reads<std::vector<PlacedByMarketRep>>);
  const Served investor = Answered(Business(true, 200, PlacedByInvestor{"EQ1"}, ""));
  const Served marketRep = Answered(Business(true, 200, PlacedByMarketRep{"EQ2"}, ""));

  placedResult r = Shape::Fill<PlacedByInvestor>(investor);
  EXPECT_STREQ(r.response.data.order_no, "EQ1");
  // r is assigned again below, which overwrites its pointers, so its texts have to be freed first.
  std::free(r.response.data.order_no);
  std::free(r.response.message);
  r = Shape::Fill<PlacedByMarketRep>(marketRep);
  EXPECT_STREQ(r.response.data.order_no, "EQ2");
  std::free(r.response.data.order_no);
  std::free(r.response.message);

  // std::any matches on the exact type. The two records have the same layout, but a
  // PlacedByMarketRep is still not readable as a PlacedByInvestor.
  r = Shape::Fill<PlacedByInvestor>(marketRep);  // the other record is unexpected data
  EXPECT_STREQ(r.error.message, "Internal Error");
  EXPECT_EQ(r.response.data.order_no, nullptr);
  std::free(r.error.message);
}

TEST(CInterfaceFrame, DefaultOutcomesDoNotReadData) {
  context c = Caller();
  // The same empty std::any makes a list call end in "Internal Error"; here it passes, since this
  // shape has no data to fill.
  ProbeService::Reset(Answered(Business(true, 200, std::any(), "")));
  defaultResult r = OneCall(&c, -2);
  EXPECT_EQ(ProbeService::number, -2);
  EXPECT_EQ(r.error.message, nullptr);
  EXPECT_TRUE(r.response.success);
  ASSERT_NE(r.response.message, nullptr);
  EXPECT_STREQ(r.response.message, "");  // allocated, not NULL
  Free(r);

  ProbeService::Reset(FailedLocally("request not sent"));
  r = OneCall(&c, 1);
  EXPECT_STREQ(r.error.message, "request not sent");
  EXPECT_EQ(r.response.message, nullptr);
  EXPECT_EQ(r.response.status_code, 0);
  Free(r);
}

TEST(CInterfaceFrame, EmptyFailureArrayIsTheSameForEveryLocalFailure) {
  context c = Caller();
  std::vector<void*> seen;
  // The last text equals the one used for faults, but it arrives as a local failure, so data is
  // the shared array and not NULL.
  for (const char* text : {"first", "second", "Internal Error"}) {
    ProbeService::Reset(FailedLocally(text));
    listResult r = ListCall(&c, "A1");
    EXPECT_EQ(r.data.len, 0);
    EXPECT_EQ(r.data.cap, 0);
    seen.push_back(r.data.data);
    Free(r);  // leaves the empty failure array alone
  }
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1], seen[2]);
}

// Claims more elements than a list may have, without holding them.
struct HugeList {
  size_t size() const { return (size_t{1} << 30) + 1; }
  // Null iterators suffice, because the length check throws before the loop over the elements
  // would start.
  const model::Error* begin() const { return nullptr; }
  const model::Error* end() const { return nullptr; }
};

// Faults end as "Internal Error" (and, for a fault in an argument, which it is) with every other
// member zero, and nothing is sent.
TEST(CInterfaceFrame, FaultsGiveInternalErrorAndZeroResults) {
  context c = Caller();
  probeRequest request{nullptr, 1};
  const Served list = Answered(Business(true, 200, std::vector<model::Error>{{"c", "m"}}, ""));
  const Served record = Answered(Business(true, 200, model::Error{"c", "m"}, ""));
  struct Case {
    const char* name;
    Served answer;
    bool serviceThrows;
    // Each row sets one of the two callables and leaves the other null; the loop below uses that
    // to choose the result type. wantCalls is 0 where the fault comes before the service and 1
    // where the service itself throws.
    std::function<listResult()> list;
    std::function<probeResult()> record;
    int wantCalls;
    const char* error;
  } cases[] = {
      {"NULL context (list)", list, false, [] { return ListCall(nullptr, "A1"); }, nullptr, 0,
       "Internal Error: ctx is NULL; nothing was sent"},
      {"NULL context (record)", record, false, nullptr,
       [&] { return PlaceCall(nullptr, "A1", &request); }, 0,
       "Internal Error: ctx is NULL; nothing was sent"},
      {"NULL request", record, false, nullptr, [&] { return PlaceCall(&c, "A1", nullptr); }, 0,
       "Internal Error: the request record is NULL; nothing was sent"},
      {"exception inside the service", list, true, [&] { return ListCall(&c, "A1"); }, nullptr,
       1, "Internal Error"},
      {"list over 2^30 elements", list, false,
       [] {
         // No row above answers with a HugeList, so the barrier is entered directly. ToCArray
         // throws while r is being filled; r is lost with the unwinding, and the barrier returns a
         // fresh zero result with the error text.
         return Barrier<listResult>([] {
           listResult r{};
           r.data = ToCArray<errorResponse>(HugeList{});
           r.response.message = CString("never reached");
           return r;
         });
       },
       nullptr, 0, "Internal Error"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    ProbeService::Reset(k.answer);
    // Has to follow Reset, which sets fault to false.
    ProbeService::fault = k.serviceThrows;
    if (k.list) {
      listResult r = k.list();
      ASSERT_NE(r.error.message, nullptr);
      EXPECT_STREQ(r.error.message, k.error);
      // A fault differs from a local failure here: data is NULL and not the shared array, so a
      // caller must look at the error before using data.
      EXPECT_EQ(r.data.data, nullptr);  // {NULL, 0, 0} after a fault
      EXPECT_EQ(r.data.len, 0);
      EXPECT_EQ(r.data.cap, 0);
      EXPECT_FALSE(r.response.success);
      EXPECT_EQ(r.response.status_code, 0);
      EXPECT_EQ(r.response.message, nullptr);
      std::free(r.error.message);
    } else {
      probeResult r = k.record();
      ASSERT_NE(r.error.message, nullptr);
      EXPECT_STREQ(r.error.message, k.error);
      EXPECT_FALSE(r.response.success);
      EXPECT_EQ(r.response.status_code, 0);
      EXPECT_EQ(r.response.data.code, nullptr);
      EXPECT_EQ(r.response.data.message, nullptr);
      EXPECT_EQ(r.response.message, nullptr);
      std::free(r.error.message);
    }
    EXPECT_EQ(ProbeService::calls, k.wantCalls);
  }
}

TEST(CInterfaceFrame, RuleFollowingWrapperIsItsExport) {
  EXPECT_EQ(iQuillonFrameTestTarget(41), 42);
  EXPECT_EQ(reinterpret_cast<void*>(&iQuillonFrameTestTarget),
            reinterpret_cast<void*>(&QuillonFrameTestTarget));
}

}  // namespace
}  // namespace quillon::cinterface
