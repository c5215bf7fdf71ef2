// What the tests of the REST exports share: reading a C result into plain values and releasing it
// as the header says (so AddressSanitizer's leak check holds the exports to their ownership rule),
// one generic service double for every operation, a session of the sandbox's fake broker, and
// one runner that takes a family's table of exports through every outcome.
//
// A family's test specialises CRecord<C> for each C record that its results hold.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "access/repository/daemon_common.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"
#include "export/rest_families.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::cinterface::testing {

using quillon::testing::RecordedRequest;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;

using Texts = std::vector<std::optional<std::string>>;  // nullopt: NULL

inline std::optional<std::string> Opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// One C record of a result as plain values: its strings, then its numbers and flags, each in
// member order.
struct Element {
  Texts texts;
  std::vector<double> numbers;
  bool operator==(const Element&) const = default;
};
inline void PrintTo(const Element& e, std::ostream* os) {
  *os << "{";
  for (const auto& t : e.texts) *os << (t ? "\"" + *t + "\"" : std::string("NULL")) << " ";
  *os << "|";
  for (double n : e.numbers) *os << " " << n;
  *os << "}";
}

// Reading and releasing one C record: Read(const C&) -> Element, Release(C&), and the number of
// its texts and numbers.
template <class C>
struct CRecord;

// A list of C int, as the trade report returns.
template <>
struct CRecord<int> {
  static Element Read(int n) { return {{}, {double(n)}}; }
  static void Release(int&) {}
};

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

template <class E>
Seen TakeList(listResult r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), true, r.data.data, r.data.len, r.data.cap, {}};
  if (!r.error.message) {  // only then is `data` an allocation
    auto* items = static_cast<E*>(r.data.data);
    for (ptrdiff_t i = 0; i < r.data.len; ++i) {
      s.elements.push_back(CRecord<E>::Read(items[i]));
      CRecord<E>::Release(items[i]);
    }
    std::free(r.data.data);
  }
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}
template <class R>
Seen Take(R r) {
  using C = std::remove_cvref_t<decltype(r.response.data)>;
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), false, nullptr, 0, 0, {CRecord<C>::Read(r.response.data)}};
  CRecord<C>::Release(r.response.data);
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}
Seen Take(listResult r) = delete;  // the element type must be named
inline Seen Take(defaultResult r) {
  Seen s{Opt(r.error.message), r.response.success, r.response.status_code,
         Opt(r.response.message), false, nullptr, 0, 0, {}};
  std::free(r.response.message);
  std::free(r.error.message);
  return s;
}

// ---- One double for every operation: the generic operation of a service, answering what the
// test set, for outcomes no broker answer produces ----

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

inline Served Business(bool success, int64_t status, std::any data, std::string message) {
  model::BusinessResponse r;
  r.Success = success;
  r.StatusCode = status;
  r.Data = std::move(data);
  r.Message = std::move(message);
  return {std::move(r), std::nullopt};
}

// The exports only read their request records; C callers hand string literals to them.
inline char* S(const char* text) { return const_cast<char*>(text); }

// The texts of the faults that name the caller's argument.
inline constexpr char kNullContext[] = "Internal Error: ctx is NULL; nothing was sent";
inline constexpr char kNullRequest[] =
    "Internal Error: the request record is NULL; nothing was sent";
inline constexpr char kNullOrderNos[] =
    "Internal Error: order_nos is NULL (also with count 0); nothing was sent";
inline std::string CountFault(const std::string& count) {
  return "Internal Error: count is " + count + ", outside 0 to 1073741824; nothing was sent";
}

// ---- Every export through every outcome ----

enum class Kind {
  List,     // listResult
  Record,   // {response {.., data, ..}, error}
  Plain,    // defaultResult: data is not read
};

// What the broker answers, and what the caller must then see.
struct Answer {
  int status;
  std::string body;
  std::vector<Element> seen;
};

// One export of a family's table. `real` calls the export, `doubled` the same export's body over
// the service double.
struct Row {
  const char* name;
  Kind kind;
  const char* method;
  const char* path;  // with broker identifier B1
  std::function<Seen(context*)> real, doubled;
  std::any emptyData;  // what the service hands on a refusal
  Answer items;        // accepted, with items (a batch cancel's under 207)
  Answer none;         // accepted, with none
  size_t texts = 0, numbers = 0;  // a Record's C record: how many texts and numbers it has
  bool any2xx = false;            // a batch cancel: every 2xx is an acceptance
};

// Each row calls the real export and the same export body over the service double.
#define QUILLON_BOTH(take, call) \
  [](context* c) { return take(::call); }, [](context* c) { return take(doubled::call); }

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
inline const char* Name(Outcome o) {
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

// The one record of a Record result with every string `text` (NULL or "") and every number 0.
inline std::vector<Element> Blank(const Row& row, std::optional<std::string> text) {
  if (row.kind != Kind::Record) return {};
  return {{Texts(row.texts, text), std::vector<double>(row.numbers, 0)}};
}

// An accepted answer: success, "" as the message (allocated), a list's block a real allocation.
inline void ExpectAccepted(const Seen& s, const Row& row, int status,
                           const std::vector<Element>& seen) {
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_TRUE(s.success);
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, std::optional<std::string>(""));
  EXPECT_EQ(s.elements, seen);
  if (row.kind == Kind::List) {
    EXPECT_NE(s.data, nullptr);
    EXPECT_NE(s.data, EmptyFailureArray().data);
    EXPECT_EQ(s.len, static_cast<ptrdiff_t>(seen.size()));
    EXPECT_EQ(s.cap, s.len);
  }
}
inline void ExpectRefused(const Seen& s, const Row& row, int status, const std::string& body) {
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, status);
  EXPECT_EQ(s.message, body);
  EXPECT_EQ(s.elements, Blank(row, ""));
  if (row.kind == Kind::List) {
    EXPECT_NE(s.data, nullptr);  // an allocated empty block
    EXPECT_NE(s.data, EmptyFailureArray().data);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}
// Nothing usable: every member zero, strings NULL, a list's array {address, 0, 0}.
inline void ExpectFailed(const Seen& s, const Row& row, const std::string& error,
                         const void* array) {
  EXPECT_EQ(s.error, error);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.elements, Blank(row, std::nullopt));
  if (row.kind == Kind::List) {
    EXPECT_EQ(s.data, array);
    EXPECT_EQ(s.len, 0);
    EXPECT_EQ(s.cap, 0);
  }
}

// ---- A session of the fake broker ----

// A stand-alone session as a login stores it, with broker identifier B1, access token `token` and
// User-Agent `userAgent`; the broker's hosts lie below the test's own path.
class RestExportsTest : public SandboxTest {
 protected:
  RestExportsTest(std::string token, std::string userAgent)
      : token_(std::move(token)), userAgent_(std::move(userAgent)) {}

  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    std::ofstream(home_.path() / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";

    auto keeper = repository::createDaemonInstance(kDaemon);
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] = keeper->SetContext("", token_ + Prefix(), "secret", "code", "B1",
                                             token_, "refresh-" + token_, 3600, false, 0,
                                             userAgent_);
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

  // What reached the broker, byte for byte: method, raw target, every header field but those of
  // the transport itself in the order sent (Authorization, [Content-Type,] User-Agent), the body.
  struct Sent {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* path;
    bool contentType;
    std::string body;
  };
  void ExpectSent(const std::vector<Sent>& cases) {
    for (const Sent& k : cases) k.call();
    const auto received = Received();
    ASSERT_EQ(received.size(), cases.size());
    for (size_t i = 0; i < received.size(); ++i) {
      const Sent& k = cases[i];
      const RecordedRequest& r = received[i];
      SCOPED_TRACE(k.name);
      EXPECT_EQ(r.Method, k.method);
      EXPECT_EQ(r.Target, Path(k.path));  // as sent: no query, nothing decoded
      EXPECT_EQ(r.Body, k.body);
      std::vector<std::pair<std::string, std::string>> fields;
      for (const auto& [name, value] : r.Headers) {
        if (name != "Host" && name != "Content-Length" && name != "Connection") {
          fields.emplace_back(name, value);
        }
      }
      std::vector<std::pair<std::string, std::string>> want{{"Authorization", "Bearer " + token_}};
      if (k.contentType) want.emplace_back("Content-Type", "application/json");
      want.emplace_back("User-Agent", userAgent_);
      EXPECT_EQ(fields, want);
      const auto length = r.HeaderValues("Content-Length");
      if (k.body.empty()) {
        EXPECT_TRUE(length.empty() || length == std::vector<std::string>{"0"});
      } else {
        EXPECT_EQ(length, std::vector<std::string>{std::to_string(k.body.size())});
      }
    }
  }

  static constexpr const char* kDaemon = "STAND_ALONE";

  // Runs every row of a family's table through every outcome against the session.
  void RunEveryOutcome(const std::vector<Row>& rows) {
    auto& t = *this;
    constexpr int64_t kBeyond32Bits = (int64_t{1} << 32) + 200;  // an int member gets 200
    const std::string refusal = R"({"code":"E400","message":"bad","additionalInfo":{}})";
    const void* failureArray = nullptr;  // the same address for every list export
    for (const Row& row : rows) {
      for (Outcome outcome : {Outcome::Items, Outcome::None, Outcome::Refusal, Outcome::Status207,
                              Outcome::LocalFailure, Outcome::UnexpectedData,
                              Outcome::Beyond32Bits, Outcome::NullContext}) {
        SCOPED_TRACE(std::string(row.name) + ", " + Name(outcome));
        t.sandbox().Reset(t.Prefix() + "/");
        DoubleService::calls = 0;
        context known = t.Context(), unknown = t.Context(false);
        size_t sent = 1;
        switch (outcome) {
          case Outcome::Items:
            t.Script(row.method, row.path, row.items.status, row.items.body);
            ExpectAccepted(row.real(&known), row, row.items.status, row.items.seen);
            break;
          case Outcome::None:
            t.Script(row.method, row.path, row.none.status, row.none.body);
            ExpectAccepted(row.real(&known), row, row.none.status, row.none.seen);
            break;
          case Outcome::Refusal:
            t.Script(row.method, row.path, 400, refusal);
            ExpectRefused(row.real(&known), row, 400, refusal);
            break;
          case Outcome::Status207:
            if (row.any2xx) {
              t.Script(row.method, row.path, 207, row.items.body);
              ExpectAccepted(row.real(&known), row, 207, row.items.seen);
            } else {
              t.Script(row.method, row.path, 207, row.items.body);
              ExpectRefused(row.real(&known), row, 207, row.items.body);
            }
            break;
          case Outcome::LocalFailure: {
            sent = 0;
            const Seen s = row.real(&unknown);
            ExpectFailed(s, row, "Context was not found", s.data);
            if (row.kind == Kind::List) {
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
            ExpectAccepted(row.doubled(&known), row, 200, Blank(row, ""));
            EXPECT_EQ(DoubleService::calls, 1);
            break;
          case Outcome::NullContext:
            sent = 0;
            ExpectFailed(row.real(nullptr), row, kNullContext, nullptr);
            ExpectFailed(row.doubled(nullptr), row, kNullContext, nullptr);
            EXPECT_EQ(DoubleService::calls, 0);
            break;
        }
        const auto received = t.Received();
        ASSERT_EQ(received.size(), sent);
        if (sent) {
          EXPECT_EQ(received[0].Method, row.method);
          EXPECT_EQ(received[0].Path, t.Path(row.path));
        }
      }
    }
    EXPECT_EQ(failureArray, EmptyFailureArray().data);
  }


 private:
  ScopedHome home_;
  std::list<ScopedEnv> hosts_;
  std::string token_, userAgent_, channel_, unknown_;
  char daemon_[12] = "STAND_ALONE";
};

// An argument fault: "Internal Error" and every member zero, nothing sent.
inline void ExpectFault(const Seen& s, const std::string& error) {
  EXPECT_EQ(s.error, std::optional<std::string>(error));
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.message, std::nullopt);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.len, 0);
  for (const Element& e : s.elements) {
    for (const auto& t : e.texts) EXPECT_EQ(t, std::nullopt);
  }
}

}  // namespace quillon::cinterface::testing
