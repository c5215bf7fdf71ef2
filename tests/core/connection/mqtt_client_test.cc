/*
 * Checks MQTTConnection and the callback registry behind MQTTManager, first without a broker and
 * then against the sandbox's. A subscribe call returns its handle before the broker has answered
 * for the topic, so the tests wait on two records: Journal collects what callbacks heard, and
 * Steps collects the "subscribed", "unsubscribed" and "connection lost" reports of the
 * subscription observer. The usual path is to take a Channel, subscribe with a Resource, wait in
 * Subscribed, publish bytes and read the Journal; publishing before that wait could lose the
 * message. Registry, observer, bounds and keep-alive are shared by the whole process, so channels
 * carry the test's name and settings are put back afterwards.
 */
#include "core/connection/mqtt_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/proto/stream_messages.h"
#include "testing/paused_service.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"
#include "testing/stream_publisher.h"
#include "testing/thread_count.h"

namespace quillon::connection {
namespace {

namespace qt = quillon::testing;
namespace pb = proto::pb;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// An upper limit for waits on events. A wait returns as soon as its condition holds, so the length
// costs time only when something is missing.
constexpr auto kWait = seconds(10);

// Works only while a test is running, as there is no current test otherwise. The name goes into
// channel identifiers and tokens and so keeps the tests' keys apart in the shared registry.
std::string TestName() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Sets the bounds of the waits for the broker for one test and puts the defaults back.
class ScopedMQTTBounds {
 public:
  ScopedMQTTBounds(milliseconds connect, milliseconds answer) { SetMQTTBounds(connect, answer); }
  // Puts back the defaults and not the values found on construction, so two of these must not be
  // nested.
  ~ScopedMQTTBounds() { SetMQTTBounds(kDefaultMQTTConnectBound, kDefaultMQTTAnswerBound); }
};

// Sets the keep-alive for one test and puts the default back.
class ScopedMQTTKeepAlive {
 public:
  // MQTT sends the keep-alive interval when it connects, so this object has to exist before the
  // channel's first subscription.
  explicit ScopedMQTTKeepAlive(seconds interval) { SetMQTTKeepAlive(interval); }
  ~ScopedMQTTKeepAlive() { SetMQTTKeepAlive(kDefaultMQTTKeepAlive); }
};

// What one callback received.
struct Heard {
  // The label that the test gave the callback, not a topic. It tells subscribers of one topic
  // apart.
  std::string Name;
  bool IsSuccess = false;
  std::string TopicID;
  std::string Message;
  std::string Symbol;  // of the decoded message, when there is one
  int64_t Number = 0;  // its total_volume, bid_volume1, volume or order volume
  // Kept for comparison alone, to see whether two callbacks were handed the same object. The
  // payload may be gone by the time a test looks at this, so it must not be followed.
  const model::Payload* Address = nullptr;
};

// Callbacks keep the journal's state alive: a delivery may still be running when the test's
// own objects go.
class Journal {
 public:
  // Makes a callback that records the payload under the given name and then runs the optional
  // extra step. The name and the extra step are copied into it; whatever that step captures by
  // reference has to outlive the last delivery.
  model::CallbackRef Callback(std::string name, std::function<void(const model::Payload&)> also = {}) {
    return std::make_shared<const model::PayloadCallback>(
        [state = state_, name, also](const model::Payload& p) {
          Heard r{name, p.IsSuccess, p.TopicID, p.Message, "", 0, &p};
          // The pointer form of any_cast gives null for another type, so the branches try one
          // message type after the other. A payload without one of these messages, such as a
          // failure, leaves Symbol empty and Number 0.
          if (auto* m = std::any_cast<std::shared_ptr<const pb::InfoV1>>(&p.Content)) {
            r.Symbol = (*m)->symbol();
            r.Number = (*m)->total_volume();
          } else if (auto* m = std::any_cast<std::shared_ptr<const pb::BidOfferV1>>(&p.Content)) {
            r.Symbol = (*m)->symbol();
            r.Number = (*m)->bid_volume1();
          } else if (auto* m =
                         std::any_cast<std::shared_ptr<const pb::CandlestickV1>>(&p.Content)) {
            r.Symbol = (*m)->symbol();
            r.Number = (*m)->volume();
          } else if (auto* m =
                         std::any_cast<std::shared_ptr<const pb::EquityOrderV1>>(&p.Content)) {
            r.Symbol = (*m)->symbol();
            r.Number = (*m)->volume();
          }
          {
            std::lock_guard lock(state->mu);
            state->events.push_back(r);
          }
          state->cv.notify_all();
          // Runs after the event is stored and the lock released, so it may use the journal or the
          // connection. The reverse side is that WaitFor can return before this step has finished;
          // a test that needs its result has to wait for that separately.
          if (also) also(p);
        });
  }
  std::vector<Heard> WaitFor(size_t n) {
    std::unique_lock lock(state_->mu);
    // The outcome of the wait is not reported. After a timeout the list is simply shorter than n,
    // and it may also be longer, which is why callers compare its size with the exact number.
    state_->cv.wait_for(lock, kWait, [&] { return state_->events.size() >= n; });
    return state_->events;
  }
  // Takes what is there without waiting. It suits tests that already know from Steps that the
  // deliveries are over.
  std::vector<Heard> Events() {
    std::lock_guard lock(state_->mu);
    return state_->events;
  }

 private:
  struct state {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Heard> events;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

// ---- Without a broker -----------------------------------------------------------------------

TEST(MQTTRejectionTest, TheRefusedFilterNamesTheTopicIdentifier) {
  // Topic filters are split at the slashes and their parts joined by commas into the identifier
  // that subscribers know. "proto/topic/infov1/AOT" gives its third and fourth parts. A
  // candlestick filter needs a fifth, the interval, and gives nothing without it. Order filters
  // have the account before the type, so the sixth part comes first and the fourth second. Empty
  // parts count, which is why "a//c/d" gives "c,d".
  struct Case {
    std::string filter;
    std::optional<std::string> topicID;
  } cases[] = {
      {"proto/topic/bidofferv1/AOT", "bidofferv1,AOT"},
      {"proto/topic/infov1/AOT", "infov1,AOT"},
      {"proto/topic/cdlv1/AOT/1m", "cdlv1,AOT,1m"},
      {"proto/topic/cdlv1/AOT", std::nullopt},
      {"proto/ua/_broker/acc-1/_front/ordereqv1", "ordereqv1,acc-1"},
      {"proto/ua/_broker/acc-1/_front/orderdvv1", "orderdvv1,acc-1"},
      {"a/b", std::nullopt},
      {"a/b/c", std::nullopt},
      {"a//c/d", "c,d"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(RejectedTopicID(c.filter), c.topicID);
  }
}

using Subscribe = std::function<Result<std::optional<model::MQTTCallback>>(
    MQTTConnection&, const std::string& channel, const std::optional<model::ResourceSubscribe>&,
    model::CallbackRef)>;

// Gives the different subscribe methods one signature, so a test can run the same argument through
// them in a loop. The name is for the failure trace.
struct Operation {
  std::string name;
  Subscribe subscribe;
};

// Each stream with the given argument in every place that goes into its topic name.
std::vector<Operation> Operations(const std::string& arg) {
  using R = const std::optional<model::ResourceSubscribe>&;
  using C = model::CallbackRef;
  using S = const std::string&;
  // The lambdas capture by value and so hold their own copy of the argument, since they are called
  // after this function has returned. Candlesticks appear twice because the symbol and the
  // interval both end up in the topic.
  return {
      {"bid/offer",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribeBidOffer(ch, "098", "bidofferv1", arg, res, cb);
       }},
      {"candlestick symbol",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribeCandlesTick(ch, "098", "cdlv1", arg, "1m", res, cb);
       }},
      {"candlestick interval",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribeCandlesTick(ch, "098", "cdlv1", "AOT", arg, res, cb);
       }},
      {"derivatives orders",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribeOrderDerivatives(ch, "098", "orderdvv1", arg, res, cb);
       }},
      {"equity orders",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribeOrderEquity(ch, "098", "ordereqv1", arg, res, cb);
       }},
      {"price information",
       [=](MQTTConnection& c, S ch, R res, C cb) {
         return c.SubscribePriceInfo(ch, "098", "infov1", arg, res, cb);
       }},
  };
}

// Each topic argument that MQTT carries, and each that the broker would cut the connection for
// (or that would widen the subscription), with the refusal's exact text.
TEST(MQTTTopicCheckTest, EachArgumentIsTakenOrRefusedWithAReadableText) {
  // MQTT writes a string's length in two bytes, so a topic can have at most 65535. The fixed part
  // "proto/topic/infov1/" takes 19 of them and leaves 65516 for the symbol; one letter more must
  // be refused.
  const std::string longest(65535 - std::string_view("proto/topic/infov1/").size(), 'A');
  // An error text shows at most 64 bytes of the topic. With 19 for the fixed part, 45 letters
  // remain before the dots.
  const std::string shownAs(64 - std::string_view("proto/topic/infov1/").size(), 'A');
  const std::string prefix = "mqtt subscribe: the topic argument ";
  struct Case {
    std::string name;
    const char* format;
    std::vector<std::string> args;
    // nullopt means that the arguments are accepted; otherwise the whole text has to match. For
    // bytes that are not valid UTF-8 the text names the first byte of the bad sequence, so a
    // character cut short after E0 B8 is reported with E0.
    Err error;
  } cases[] = {
      {"ASCII", kPriceInfoTopic, {"AOT"}, std::nullopt},
      {"Thai", kPriceInfoTopic, {"ปตท"}, std::nullopt},
      {"Latin", kBidOfferTopic, {"Café"}, std::nullopt},
      {"no-break space after the C1 range", kPriceInfoTopic, {"P\u00A0T"}, std::nullopt},
      {"replacement character", kPriceInfoTopic, {"\uFFFD"}, std::nullopt},
      {"four bytes", kOrderEquityTopic, {"acc-😀"}, std::nullopt},
      {"symbol and interval", kCandlestickTopic, {"ปตท", "1m"}, std::nullopt},
      {"a topic of 65535 bytes", kPriceInfoTopic, {longest}, std::nullopt},

      {"C0", kPriceInfoTopic, {"P\x01T"},
       prefix + R"("P\u0001T" holds a control character (U+0001))"},
      {"tab", kBidOfferTopic, {"P\tT"},
       prefix + R"("P\u0009T" holds a control character (U+0009))"},
      {"NUL", kPriceInfoTopic, {std::string("P\0T", 3)},
       prefix + R"("P\u0000T" holds a control character (U+0000))"},
      {"DEL", kPriceInfoTopic, {"PT\x7f"},
       prefix + R"("PT\u007F" holds a control character (U+007F))"},
      {"C1", kOrderDerivativesTopic, {"P\u0085T"},
       prefix + R"("P\u0085T" holds a control character (U+0085))"},
      {"in the interval", kCandlestickTopic, {"AOT", "1\x1bm"},
       prefix + R"("1\u001Bm" holds a control character (U+001B))"},
      {"quotes and backslashes are escaped", kPriceInfoTopic, {"Q\"\\\x02"},
       prefix + R"("Q\"\\\u0002" holds a control character (U+0002))"},
      {"non-character U+FFFF", kPriceInfoTopic, {"P\uFFFF"},
       prefix + R"("P\uFFFF" holds a Unicode non-character (U+FFFF))"},
      {"non-character U+FDD0", kPriceInfoTopic, {"\uFDD0"},
       prefix + R"("\uFDD0" holds a Unicode non-character (U+FDD0))"},
      {"non-character U+1FFFE", kPriceInfoTopic, {"\U0001FFFE"},
       prefix + R"("\U0001FFFE" holds a Unicode non-character (U+1FFFE))"},
      {"a byte that is never UTF-8", kPriceInfoTopic, {"P\xffT"},
       prefix + R"("P\xFFT" is not valid UTF-8 (byte \xFF))"},
      {"overlong NUL", kPriceInfoTopic, {"\xc0\x80"},
       prefix + R"("\xC0\x80" is not valid UTF-8 (byte \xC0))"},
      {"surrogate", kPriceInfoTopic, {"\xed\xa0\x80"},
       prefix + R"("\xED\xA0\x80" is not valid UTF-8 (byte \xED))"},
      {"cut short", kPriceInfoTopic, {"ป\xe0\xb8"},
       prefix + R"("ป\xE0\xB8" is not valid UTF-8 (byte \xE0))"},
      {"past U+10FFFF", kPriceInfoTopic, {"\xf4\x90\x80\x80"},
       prefix + R"("\xF4\x90\x80\x80" is not valid UTF-8 (byte \xF4))"},
      {"wildcard", kPriceInfoTopic, {"A+B"}, prefix + R"("A+B" holds a wildcard ("+" or "#"))"},
      {"a topic of 65536 bytes", kPriceInfoTopic, {longest + "A"},
       "mqtt subscribe: the topic \"proto/topic/infov1/" + shownAs +
           "...\" is 65536 bytes long, over the 65535 bytes that MQTT allows"},
      {"too long with two arguments", kCandlestickTopic,
       {std::string(40000, 'S'), std::string(30000, 'I')},
       "mqtt subscribe: the topic \"proto/topic/cdlv1/" + std::string(46, 'S') +
           "...\" is 70019 bytes long, over the 65535 bytes that MQTT allows"},
      {"a long argument is cut in the text", kPriceInfoTopic, {std::string(100, 'A') + "\x01"},
       prefix + "\"" + std::string(64, 'A') + "...\" holds a control character (U+0001)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The views keep the strings' lengths, so an argument with a NUL inside reaches the check
    // whole.
    const std::vector<std::string_view> args(c.args.begin(), c.args.end());
    Err err = CheckTopicArguments(c.format, args);
    EXPECT_EQ(err, c.error);
    if (!err) continue;
    // The text quotes the bad argument but must itself be clean to print: valid UTF-8, which the
    // conversion leaves unchanged, and without control characters.
    EXPECT_EQ(util::ToValidUTF8(*err), *err);
    // The bytes are read as unsigned because the parts of Thai letters and of other characters
    // beyond ASCII would be negative in a signed char and fail the comparison with 0x20.
    for (unsigned char b : *err) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
  }
}

// Such arguments are refused before any connection is made (the resource here names a host that
// does not exist).
TEST(MQTTConnectionTest, TopicArgumentsMQTTCannotCarryAreRefusedBeforeAnything) {
  MQTTConnection conn;
  std::string ch = "app1,098," + TestName();
  model::ResourceSubscribe res{{"no-such-host.invalid:1"}, "token"};
  Journal j;
  for (const std::string& arg : {std::string("AO+T"), std::string("#"), std::string("A/#"),
                                 std::string("P\x01T"), std::string("P\0T", 3),
                                 std::string("P\xffT"), std::string("\uFFFF"),
                                 std::string(65536, 'A')}) {
    for (const auto& op : Operations(arg)) {
      SCOPED_TRACE(op.name + " " + arg.substr(0, 8));
      auto [handle, err] = op.subscribe(conn, ch, res, j.Callback("x"));
      ASSERT_TRUE(err);
      // Only the shared beginning is compared: a bad argument and a topic that is too long have
      // different texts, but both start this way. It also tells the refusal from a failed connect
      // to the host that does not exist.
      EXPECT_EQ(err->rfind("mqtt subscribe: the topic", 0), 0u) << *err;
      EXPECT_FALSE(handle);
    }
  }
  // The 8 arguments and 6 operations use one channel, so these two checks cover 48 refusals at
  // once.
  EXPECT_FALSE(conn.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

TEST(MQTTConnectionTest, ASetUpWithoutAStreamHostFailsAndLeavesNothing) {
  MQTTConnection conn;
  std::string ch = "Quillon_" + TestName();
  Journal j;
  // Two ways of giving no host: no resource at all, and a resource whose host list is empty. Both
  // have to end in the same readable error with no key left in the registry.
  for (const auto& res : {std::optional<model::ResourceSubscribe>(),
                          std::optional<model::ResourceSubscribe>(model::ResourceSubscribe{})}) {
    auto [handle, err] = conn.SubscribePriceInfo(ch, "098", "infov1", "AOT", res, j.Callback("x"));
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("no stream host"), std::string::npos) << *err;
    EXPECT_FALSE(handle);
  }
  EXPECT_FALSE(conn.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

TEST(MQTTConnectionTest, ACallbackIsRequired) {
  MQTTConnection conn;
  std::string ch = "Quillon_" + TestName();
  auto [handle, err] = conn.SubscribePriceInfo(ch, "098", "infov1", "AOT", std::nullopt, nullptr);
  ASSERT_TRUE(err);
  EXPECT_FALSE(handle);
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

TEST(MQTTConnectionTest, UnsubscribingWithoutAClientChangesNothing) {
  MQTTConnection conn;
  std::string ch = "app1,098," + TestName();
  Journal j;
  auto callback = j.Callback("x");
  // The key is registered directly, without a subscription. UnSubscribe thus meets a known key on
  // a channel that has no client.
  MQTTManager{}.RegisterCallback(ch, ch + ",infov1,AOT", callback);
  auto [r, err] = conn.UnSubscribe(ch, ch + ",infov1,AOT", callback);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "UnSubscribe mqtt not connect");
  EXPECT_FALSE(r.IsLastTopicSymbol);
  EXPECT_EQ(r.TopicID, "");
  // The failed call must not have removed the key.
  EXPECT_TRUE(MQTTManager{}.IsTopicIDExist(ch + ",infov1,AOT"));
  conn.Disconnect(ch);  // no client: only the registry is left alone too
  EXPECT_TRUE(MQTTManager{}.IsTopicIDExist(ch + ",infov1,AOT"));
  // The registry outlives the test, so the key has to be taken out by hand.
  MQTTManager{}.RemoveKeyRegisterCallback(ch);
}

// A peer that accepts the TCP connection and then says nothing: the bound ends the attempt.
TEST(MQTTConnectionTest, ASilentPeerFailsTheConnectWithinTheBound) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The zeroed address leaves the port at 0, which lets the system choose a free one. getsockname
  // then reads back which one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Listening is enough: the system completes TCP connections up to the backlog without accept
  // being called. The client therefore gets its connection and then waits for a TLS answer that
  // does not come.
  ASSERT_EQ(::listen(fd, 4), 0);
  ScopedMQTTBounds bounds(milliseconds(1000), milliseconds(1000));

  MQTTConnection conn;
  std::string ch = "Quillon_" + TestName();
  Journal j;
  model::ResourceSubscribe res{{"127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}, "token"};
  auto start = steady_clock::now();
  // Subscribing includes the connect, so the call itself blocks until the bound of 1000 ms has
  // passed. The socket is closed before the checks, because a failed ASSERT would leave the test
  // at once.
  auto [handle, err] = conn.SubscribePriceInfo(ch, "098", "infov1", "AOT", res, j.Callback("x"));
  auto took = steady_clock::now() - start;
  ::close(fd);

  ASSERT_TRUE(err);
  EXPECT_FALSE(handle);
  // Well above the 1000 ms bound to allow for a slow machine, yet low enough to show that the
  // bound ended the attempt.
  EXPECT_LT(took, seconds(5)) << *err;
  EXPECT_NE(err->find("timeout"), std::string::npos) << *err;
  EXPECT_FALSE(conn.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

// ---- Against the sandbox's broker -----------------------------------------------------------

// The steps that the subscription tasks and the lost-connection handling report.
class Steps {
 public:
  // Called from the connection's own threads while the test may be waiting, hence the lock. A
  // successful step is recorded too, with an empty error.
  void Record(const std::string& key, std::string_view step, const Err& err) {
    {
      std::lock_guard lock(mu_);
      list_.push_back({key, std::string(step), err});
    }
    cv_.notify_all();
  }
  // Waits until (key, step) happened count times; the error of its last time.
  Result<bool> Wait(const std::string& key, std::string_view step, size_t count = 1,
                    steady_clock::duration bound = kWait) {
    std::unique_lock lock(mu_);
    Err last;
    // Counts anew from the start of the list whenever it is woken, so count is the total since the
    // test began and not the number of new steps. A test that subscribes a key for the second time
    // has to wait for 2.
    bool ok = cv_.wait_for(lock, bound, [&] {
      size_t n = 0;
      for (const auto& s : list_) {
        if (s.key == key && s.step == step) {
          ++n;
          last = s.err;
        }
      }
      return n >= count;
    });
    // The two parts answer different questions: the first whether the step came in time, the
    // second how it ended. A subscription that the broker refused gives true and an error; one
    // that did not report gives false and no error.
    return {ok, last};
  }
  // Does not wait. It is meant for showing that a step happened no more often than expected.
  size_t Count(const std::string& key, std::string_view step) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& s : list_) n += s.key == key && s.step == step;
    return n;
  }

 private:
  struct step {
    std::string key, step;
    Err err;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<step> list_;
};

// Adds the broker side to the sandbox fixture: one connection object, the recorded steps, and the
// list of channels to close at the end.
class MQTTStreamTest : public qt::SandboxTest {
 protected:
  void SetUp() override {
    qt::SandboxTest::SetUp();
    // A fatal failure in the base class's SetUp ends just that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    // The observer keeps the steps alive: a task may report after the test has ended.
    SetSubscriptionObserver(
        [steps = steps_](const std::string& key, std::string_view step, const Err& err) {
          steps->Record(key, step, err);
        });
  }
  void TearDown() override {
    // Channels are closed first, while the observer is still in place, and the base class comes
    // last because closing needs its sandbox. Disconnecting a channel that has no client any more
    // changes nothing, so tests that lost or closed theirs need no special care.
    for (const auto& ch : channels_) conn_.Disconnect(ch);
    SetSubscriptionObserver(nullptr);
    qt::SandboxTest::TearDown();
  }

  // A channel of this test; "standalone" gives three comma-separated fields.
  std::string Channel(std::string_view form = "standalone") {
    // One form contains commas, such as "app1,098,Name", the other, "Quillon_Name", has none. Keys
    // also join channel, type and symbol with commas, so both forms have to be told apart from the
    // rest of the key. A second call in one test with the same form returns the same identifier.
    std::string ch = form == "standalone" ? "app1,098," + TestName() : "Quillon_" + TestName();
    channels_.push_back(ch);
    return ch;
  }
  model::ResourceSubscribe Resource() {
    // The counter makes the tokens of one test differ. The token has to be registered before it is
    // used, since the broker turns away one that it does not know.
    std::string token = "stream-" + TestName() + "-" + std::to_string(++tokens_);
    sandbox().RegisterStreamToken(token);
    return {{sandbox().ApiUatHost()}, token};
  }
  // Waits for the broker's answer to the key's topic subscription.
  void Subscribed(const std::string& key, size_t count = 1) {
    auto [ok, err] = steps_->Wait(key, "subscribed", count);
    // A failed ASSERT leaves this helper and not the calling test, which goes on to its next step
    // with the failure recorded.
    ASSERT_TRUE(ok) << "no subscription of " << key;
    ASSERT_FALSE(err) << *err;
  }
  // Message bytes made by the independent publisher, one per case.
  std::vector<std::string> Messages(const std::vector<std::string>& cases) {
    auto [bytes, err] = qt::PublishStreamMessages(cases);
    // Does not stop the test, so callers compare the number of messages with what they asked for
    // before they index into the result.
    EXPECT_FALSE(err) << *err;
    return bytes;
  }
  std::string Info(const std::string& symbol, int volume) {
    // The symbol is placed into the JSON unescaped, so it has to be plain text. The volume comes
    // back as Number in the journal, which lets a test tell one message from another.
    return R"({"message":"InfoV1","fields":{"symbol":")" + symbol +
           R"(","total_volume":)" + std::to_string(volume) + "}}";
  }

  MQTTConnection conn_;
  std::shared_ptr<Steps> steps_ = std::make_shared<Steps>();
  std::vector<std::string> channels_;
  int tokens_ = 0;
};

::testing::AssertionResult IsSubscribed(const Result<std::optional<model::MQTTCallback>>& r) {
  // Success means that a handle was returned and nothing more. Whether the broker took the topic
  // is known only after the "subscribed" step.
  if (r.second) return ::testing::AssertionFailure() << *r.second;
  if (!r.first) return ::testing::AssertionFailure() << "no handle";
  return ::testing::AssertionSuccess();
}

TEST_F(MQTTStreamTest, AWrongBearerTokenIsRefused) {
  std::string ch = Channel();
  Journal j;
  // The host is the real one, so the token is the one thing wrong here.
  model::ResourceSubscribe res{{sandbox().ApiUatHost()}, "never-registered"};
  auto [handle, err] = conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", res, j.Callback("A"));
  ASSERT_TRUE(err);
  EXPECT_FALSE(handle);
  EXPECT_NE(err->find("mqtt connect"), std::string::npos) << *err;
  // Error texts are likely to be logged or shown, so the token must not be part of them.
  EXPECT_EQ(err->find("never-registered"), std::string::npos) << "the token leaked: " << *err;
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

TEST_F(MQTTStreamTest, AServerOfAnotherCAIsRefused) {
  std::string ch = Channel();
  Journal j;
  model::ResourceSubscribe res = Resource();
  // The token is valid but the trusted roots are now another CA's. The failure therefore comes
  // from the broker's certificate, and it shows that the stream connection follows SSL_CERT_FILE
  // as well.
  qt::ScopedEnv otherRoots("SSL_CERT_FILE", sandbox().OtherCaFile());
  auto [handle, err] = conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", res, j.Callback("A"));
  ASSERT_TRUE(err);
  EXPECT_FALSE(handle);
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
}

TEST_F(MQTTStreamTest, TwoSubscribersOfOneKeyShareOneTopicSubscription) {
  std::string ch = Channel();
  std::string key = ch + ",infov1,AOT";
  Journal j;
  auto a = j.Callback("A");
  auto b = j.Callback("B");
  auto first = conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), a);
  ASSERT_TRUE(IsSubscribed(first));
  EXPECT_EQ(first.first->CallbackKey, key);
  EXPECT_EQ(first.first->CallbackFunc, a);
  ASSERT_TRUE(conn_.IsConnect(ch));
  // A connected channel needs no resource.
  auto second = conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", std::nullopt, b);
  ASSERT_TRUE(IsSubscribed(second));
  EXPECT_EQ(second.first->CallbackKey, key);
  Subscribed(key);

  auto messages = Messages({Info("AOT", 1), Info("AOT", 2)});
  ASSERT_EQ(messages.size(), 2u);
  sandbox().Publish("proto/topic/infov1/AOT", messages[0]);
  auto events = j.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  // Subscribers of one key are called in the order in which they subscribed.
  EXPECT_EQ(events[0].Name, "A");
  EXPECT_EQ(events[1].Name, "B");
  // The message is decoded once, and both callbacks see the same payload object.
  EXPECT_EQ(events[0].Address, events[1].Address);
  for (const auto& e : events) {
    EXPECT_TRUE(e.IsSuccess);
    EXPECT_EQ(e.TopicID, "infov1,AOT");
    EXPECT_EQ(e.Message, "");
    EXPECT_EQ(e.Symbol, "AOT");
    EXPECT_EQ(e.Number, 1);
  }

  auto [ra, errA] = conn_.UnSubscribe(ch, key, a);
  ASSERT_FALSE(errA) << *errA;
  // Another subscriber is left, so the topic stays subscribed. The result says so with a false
  // flag and an empty identifier.
  EXPECT_FALSE(ra.IsLastTopicSymbol);
  EXPECT_EQ(ra.TopicID, "");
  sandbox().Publish("proto/topic/infov1/AOT", messages[1]);
  // Two events came from the first message, and the second one adds a single event because A is
  // gone. A total of 3 with B last shows it.
  events = j.WaitFor(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].Name, "B");
  EXPECT_EQ(events[2].Number, 2);

  auto [rb, errB] = conn_.UnSubscribe(ch, key, b);
  ASSERT_FALSE(errB) << *errB;
  // Now the key has no subscriber left, and the result names the topic that was given up.
  EXPECT_TRUE(rb.IsLastTopicSymbol);
  EXPECT_EQ(rb.TopicID, "infov1,AOT");
  // Two subscribers, but the broker was asked once.
  EXPECT_EQ(steps_->Count(key, "subscribed"), 1u);
}

TEST_F(MQTTStreamTest, TwoCandlestickIntervalsAreTwoKeysAndTwoTopics) {
  std::string ch = Channel("master");
  Journal j;
  auto minute = conn_.SubscribeCandlesTick(ch, "098", "cdlv1", "AOT", "1m", Resource(),
                                           j.Callback("1m"));
  ASSERT_TRUE(IsSubscribed(minute));
  auto five = conn_.SubscribeCandlesTick(ch, "098", "cdlv1", "AOT", "5m", std::nullopt,
                                         j.Callback("5m"));
  ASSERT_TRUE(IsSubscribed(five));
  // The interval is part of the key and of the topic, so "1m" and "5m" of one symbol are
  // independent subscriptions.
  EXPECT_EQ(minute.first->CallbackKey, ch + ",cdlv1,AOT,1m");
  EXPECT_EQ(five.first->CallbackKey, ch + ",cdlv1,AOT,5m");
  Subscribed(ch + ",cdlv1,AOT,1m");
  Subscribed(ch + ",cdlv1,AOT,5m");

  auto messages = Messages({
      R"({"message":"CandlestickV1","fields":{"symbol":"AOT","interval":"1m","volume":1}})",
      R"({"message":"CandlestickV1","fields":{"symbol":"AOT","interval":"5m","volume":5}})",
  });
  ASSERT_EQ(messages.size(), 2u);
  sandbox().Publish("proto/topic/cdlv1/AOT/1m", messages[0]);
  sandbox().Publish("proto/topic/cdlv1/AOT/5m", messages[1]);
  auto events = j.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  // The two messages belong to different topics, so the test does not rely on their order and
  // looks the events up by name.
  std::map<std::string, Heard> byName;
  for (const auto& e : events) byName[e.Name] = e;
  EXPECT_EQ(byName["1m"].TopicID, "cdlv1,AOT,1m");
  EXPECT_EQ(byName["1m"].Number, 1);
  EXPECT_EQ(byName["5m"].TopicID, "cdlv1,AOT,5m");
  EXPECT_EQ(byName["5m"].Number, 5);
}

TEST_F(MQTTStreamTest, AMessageThatDoesNotDecodeIsDropped) {
  std::string ch = Channel();
  Journal j;
  auto sub = conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "PTT", Resource(), j.Callback("A"));
  ASSERT_TRUE(IsSubscribed(sub));
  Subscribed(ch + ",bidofferv1,PTT");
  auto messages = Messages({
      R"({"message":"BidOfferV1","fields":{"symbol":"PTT","bid_volume1":7}})",
  });
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/bidofferv1/PTT", qt::FromHex("0a"));  // a truncated field
  sandbox().Publish("proto/topic/bidofferv1/PTT", messages[0]);
  auto events = j.WaitFor(1);
  // The broken message went out first on the same topic. When the good one is the first and only
  // event, the broken one was dropped without a failed event and without harming the subscription.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].IsSuccess);
  EXPECT_EQ(events[0].TopicID, "bidofferv1,PTT");
  EXPECT_EQ(events[0].Number, 7);
}

// The broker's refusals arrive on its rejection topic; entries with too few fields are skipped,
// and those of the order topics reach the order subscription.
TEST_F(MQTTStreamTest, ARejectionReachesTheSubscribersOfItsTopic) {
  std::string ch = Channel();
  Journal j;
  auto bidoffer =
      conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "AOT", Resource(), j.Callback("bidoffer"));
  ASSERT_TRUE(IsSubscribed(bidoffer));
  auto orders = conn_.SubscribeOrderEquity(ch, "098", "ordereqv1", "acc-1", std::nullopt,
                                           j.Callback("orders"));
  ASSERT_TRUE(IsSubscribed(orders));
  auto candles = conn_.SubscribeCandlesTick(ch, "098", "cdlv1", "AOT", "1m", std::nullopt,
                                            j.Callback("candles"));
  ASSERT_TRUE(IsSubscribed(candles));

  // Text that is not JSON is ignored, and the next message on this topic is still handled.
  sandbox().Publish(kRejectionTopic, "not json");
  // The first entry's filter gives no topic identifier and is passed over without stopping the
  // rest. The third spells its field names in another case and still counts, and the unknown field
  // in the last one does no harm. That makes three events from four entries, in the order of the
  // list.
  sandbox().Publish(kRejectionTopic, R"({"MessageID":7,"RejectSubscriptions":[)"
                                     R"({"topicFilter":"a/b","errorMessage":"skipped"},)"
                                     R"({"topicFilter":"proto/topic/bidofferv1/AOT",)"
                                     R"("errorMessage":"not entitled"},)"
                                     R"({"TOPICFILTER":"proto/ua/_broker/acc-1/_front/ordereqv1",)"
                                     R"("errormessage":"no such account"},)"
                                     R"({"topicFilter":"proto/topic/cdlv1/AOT/1m",)"
                                     R"("errorMessage":"no candles","extra":1}]})");
  auto events = j.WaitFor(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Name, "bidoffer");
  EXPECT_EQ(events[0].TopicID, "bidofferv1,AOT");
  EXPECT_EQ(events[0].Message, "not entitled");
  EXPECT_EQ(events[1].Name, "orders");
  EXPECT_EQ(events[1].TopicID, "ordereqv1,acc-1");
  EXPECT_EQ(events[1].Message, "no such account");
  EXPECT_EQ(events[2].Name, "candles");
  EXPECT_EQ(events[2].TopicID, "cdlv1,AOT,1m");
  EXPECT_EQ(events[2].Message, "no candles");
  for (const auto& e : events) EXPECT_FALSE(e.IsSuccess);
  // A rejection that comes this way is only passed on: the key remains registered and the channel
  // connected. A refusal in the SUBACK is handled differently and removes the key, as the next
  // test shows.
  EXPECT_TRUE(MQTTManager{}.IsTopicIDExist(ch + ",bidofferv1,AOT"));
  EXPECT_TRUE(conn_.IsConnect(ch));
}

// The broker refuses a topic in its SUBACK. Every key waiting on that topic hears it once, as a
// failed event, and is forgotten: subscribing it again asks the broker again.
TEST_F(MQTTStreamTest, EveryKeyWaitingOnARefusedTopicHearsTheRefusal) {
  std::string ch = Channel();
  Journal j;
  // Two topic types of one symbol: two keys on one topic.
  const std::vector<std::string> types = {"infov1", "infov1-copy"};
  for (int round = 1; round <= 2; ++round) {
    for (const auto& type : types) {
      // Only the very first subscription brings a resource, since it is the one that opens the
      // connection. The later ones, the second round's included, use the channel that is already
      // connected.
      ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(
          ch, "098", type, qt::kRefusedSymbol, round == 1 && type == types[0]
                                                   ? std::optional(Resource())
                                                   : std::nullopt,
          j.Callback(type))));
    }
    // The journal keeps the events of earlier rounds, so with two types the totals are 2 and then
    // 4.
    auto events = j.WaitFor(round * types.size());
    ASSERT_EQ(events.size(), round * types.size()) << "round " << round;
    std::map<std::string, int> heard;
    for (const auto& e : events) {
      ++heard[e.Name];
      EXPECT_FALSE(e.IsSuccess);
      // The identifier contains the type that the subscriber gave, so the two keys can be told
      // apart although they share one topic.
      EXPECT_EQ(e.TopicID, e.Name + "," + qt::kRefusedSymbol);
      EXPECT_EQ(e.Message, "mqtt subscribe: subscription refused by the broker");
    }
    for (const auto& type : types) {
      EXPECT_EQ(heard[type], round) << type;
      const std::string key = ch + "," + type + "," + qt::kRefusedSymbol;
      // The step did happen, but with an error, hence both parts of the result are required. A
      // second such step in round 2 shows that the broker was asked again and no old refusal was
      // reused.
      auto [answered, err] = steps_->Wait(key, "subscribed", round);
      EXPECT_TRUE(answered && err) << key;
      EXPECT_FALSE(MQTTManager{}.IsTopicIDExist(key)) << key;
    }
  }
  // A refused topic does not cost the channel its connection.
  EXPECT_TRUE(conn_.IsConnect(ch));
}

// No answer within the bound (none can come within 0 ms) is a failed event; the answer that comes
// later leaves no key behind, and the key subscribes afresh.
TEST_F(MQTTStreamTest, NoAnswerWithinTheBoundIsAFailedEventAndALateAnswerLeavesNoKey) {
  std::string ch = Channel();
  Journal j;
  // Opens the channel under the normal bounds, so the 0 ms below concern just the answer to the
  // second topic.
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), j.Callback("healthy"))));
  Subscribed(ch + ",infov1,AOT");
  const std::string key = ch + ",bidofferv1,LATE";
  {
    // The wait for the step is inside this block on purpose: the task has to have run into the 0
    // ms bound before the default is put back.
    ScopedMQTTBounds bounds(kDefaultMQTTConnectBound, milliseconds(0));
    ASSERT_TRUE(IsSubscribed(
        conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "LATE", std::nullopt, j.Callback("late"))));
    auto [answered, err] = steps_->Wait(key, "subscribed");
    ASSERT_TRUE(answered && err);
    EXPECT_EQ(*err, "mqtt subscribe: no answer from the broker within 0 ms");
  }
  auto events = j.WaitFor(1);
  ASSERT_EQ(events.size(), 1u) << "the subscriber was not told";
  EXPECT_EQ(events[0].Name, "late");
  EXPECT_FALSE(events[0].IsSuccess);
  EXPECT_EQ(events[0].TopicID, "bidofferv1,LATE");
  EXPECT_EQ(events[0].Message, "mqtt subscribe: no answer from the broker within 0 ms");
  EXPECT_FALSE(MQTTManager{}.IsTopicIDExist(key));

  // The broker answers subscriptions in order: once the new one is answered, so was the late one.
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "LATE", std::nullopt, j.Callback("again"))));
  // The subscription that timed out already reported one "subscribed" step with an error, so the
  // new answer is the second.
  Subscribed(key, 2);
  sandbox().Publish("proto/topic/bidofferv1/LATE",
                    Messages({R"({"message":"BidOfferV1","fields":{"symbol":"LATE"}})"}).at(0));
  events = j.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  // One further event, and it belongs to the new subscriber: the one that timed out stayed
  // forgotten when its answer arrived.
  EXPECT_EQ(events[1].Name, "again");
  EXPECT_TRUE(events[1].IsSuccess);
}

// Both forms of channel identifier. Keys of another channel whose identifier begins with the
// same characters are untouched.
class MQTTLostConnectionTest : public MQTTStreamTest,
                               public ::testing::WithParamInterface<std::string> {};

// Two keys with three subscribers are on the channel when its connection is cut. Each subscriber
// has to hear of it exactly once, and afterwards neither keys nor client may be left.
TEST_P(MQTTLostConnectionTest, EverySubscriptionHearsOnceAndTheChannelIsDropped) {
  std::string ch = Channel(GetParam());
  // Begins with all the characters of the first channel. Clearing keys by a plain comparison of
  // beginnings, without the comma that follows the channel, would take this one along.
  std::string other = ch + "x";
  Journal j;
  auto a = j.Callback("A");
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), a)));
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", std::nullopt, j.Callback("B"))));
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "PTT", std::nullopt, j.Callback("C"))));
  Subscribed(ch + ",infov1,AOT");
  Subscribed(ch + ",bidofferv1,PTT");
  // Registered without a client, because the test needs just the key and its stop signal, which
  // must stay unset.
  StopSignalRef untouched =
      MQTTManager{}.RegisterCallback(other, other + ",infov1,AOT", j.Callback("D")).Stop;

  ::testing::internal::CaptureStdout();
  EXPECT_GE(sandbox().CutStreams(), 1);
  // The line on standard output is written while the loss is handled. Capturing starts before the
  // cut and ends after this step so that the whole line is caught.
  auto [handled, none] = steps_->Wait(ch, "connection lost");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(handled);

  // No further wait is needed: the step is reported after the callbacks have been called.
  auto events = j.Events();
  ASSERT_EQ(events.size(), 3u);
  std::map<std::string, Heard> byName;
  for (const auto& e : events) byName[e.Name] = e;
  EXPECT_EQ(byName["A"].TopicID, "infov1,AOT");
  EXPECT_EQ(byName["B"].TopicID, "infov1,AOT");
  EXPECT_EQ(byName["C"].TopicID, "bidofferv1,PTT");
  for (const auto& e : events) {
    EXPECT_FALSE(e.IsSuccess);
    EXPECT_EQ(e.Message, "Connection lost");
  }
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_EQ(out, "Connection lost, reason: connection closed -- [channelID :: " + ch + "]\n");
  EXPECT_TRUE(MQTTManager{}.IsTopicIDExist(other + ",infov1,AOT"));
  EXPECT_FALSE(untouched->IsSet());
  // This channel did not come from Channel, so TearDown does not know it.
  MQTTManager{}.RemoveKeyRegisterCallback(other);

  auto [r, err] = conn_.UnSubscribe(ch, ch + ",infov1,AOT", a);
  // After a loss the caller's old handle is void. Unsubscribing with it gives the same error as on
  // a channel that was never connected.
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "UnSubscribe mqtt not connect");
  EXPECT_FALSE(r.IsLastTopicSymbol);
}

INSTANTIATE_TEST_SUITE_P(BothChannelForms, MQTTLostConnectionTest,
                         ::testing::Values("standalone", "master"));

// The lost client's keys are dropped before their callbacks hear of it, so a callback that
// subscribes again gets a new client and a subscription that stays.
TEST_F(MQTTStreamTest, ASubscriptionMadeFromALostConnectionCallbackStays) {
  std::string ch = Channel();
  std::string key = ch + ",infov1,AOT";
  Journal j;
  // Prepared in advance so that the callback, which runs on another thread, has nothing to do but
  // subscribe.
  model::ResourceSubscribe fresh = Resource();
  Result<std::optional<model::MQTTCallback>> again;
  auto renewed = j.Callback("renewed");
  auto lost = j.Callback("lost", [&](const model::Payload& p) {
    // The extra step runs for whatever this callback hears, so the message has to be checked;
    // otherwise an ordinary event would subscribe as well.
    if (p.Message == "Connection lost") {
      again = conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", fresh, renewed);
    }
  });
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), lost)));
  Subscribed(key);

  ::testing::internal::CaptureStdout();
  sandbox().CutStreams();
  auto [handled, none] = steps_->Wait(ch, "connection lost");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(handled);
  // Written by the callback on another thread. Reading it here is in order because the step waited
  // for above is reported after the callbacks are done.
  ASSERT_TRUE(IsSubscribed(again));
  EXPECT_TRUE(conn_.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.IsTopicIDExist(key));
  // The first answer belonged to the lost client, the second comes from the new one.
  Subscribed(key, 2);

  auto messages = Messages({Info("AOT", 9)});
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/infov1/AOT", messages[0]);
  auto events = j.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Name, "lost");
  EXPECT_EQ(events[1].Name, "renewed");
  EXPECT_EQ(events[1].Number, 9);
}

// A broker that hangs (its process stopped, its sockets open) is noticed through the keep-alive:
// every subscriber of every key hears "Connection lost" once, and a subscribe after the broker
// is back connects anew. The short interval keeps the suite fast; the default one is the only
// test here that waits out real time, for the bound users are promised.
struct SilentBrokerCase {
  const char* Name;
  seconds KeepAlive;
  // How long the loss may take to be noticed. It is longer than the keep-alive because an
  // unanswered ping is needed before the silence can be told from an idle stream.
  seconds Within;
};

// Lets GoogleTest print the case's name in its output instead of the raw bytes of the struct.
void PrintTo(const SilentBrokerCase& c, std::ostream* os) { *os << c.Name; }

class MQTTSilentBrokerTest : public MQTTStreamTest,
                             public ::testing::WithParamInterface<SilentBrokerCase> {};

TEST_P(MQTTSilentBrokerTest, EverySubscriberHearsOfItAndASubscribeAfterItWorks) {
  ScopedMQTTKeepAlive keepAlive(GetParam().KeepAlive);
  std::string ch = Channel();
  Journal j;
  // Five subscribers on two keys, so that both the second key and the later subscribers of a key
  // are seen to hear of the loss.
  const std::vector<std::pair<std::string, std::string>> subscribers = {
      {"AOT 1", "infov1,AOT"},     {"AOT 2", "infov1,AOT"},     {"AOT 3", "infov1,AOT"},
      {"PTT 1", "bidofferv1,PTT"}, {"PTT 2", "bidofferv1,PTT"},
  };
  // The same resource is passed throughout. It matters for the first subscription, and the others
  // find the channel connected.
  model::ResourceSubscribe res = Resource();
  for (const auto& [name, topicID] : subscribers) {
    auto callback = j.Callback(name);
    auto sub = topicID == "infov1,AOT"
                   ? conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", res, callback)
                   : conn_.SubscribeBidOffer(ch, "098", "bidofferv1", "PTT", res, callback);
    ASSERT_TRUE(IsSubscribed(sub));
  }
  Subscribed(ch + ",infov1,AOT");
  Subscribed(ch + ",bidofferv1,PTT");

  // Stopping the process leaves its sockets open, so no close reaches the client. Only the missing
  // answer to a ping can reveal that the broker is gone.
  qt::PausedService paused(sandbox(), "mosquitto");
  ::testing::internal::CaptureStdout();
  auto [handled, none] = steps_->Wait(ch, "connection lost", 1, GetParam().Within);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Comes before the checks, so the broker runs again even if one of them ends the test, and the
  // later subscribe has something to connect to.
  paused.Resume();
  ASSERT_TRUE(handled) << "no \"Connection lost\" within " << GetParam().Within.count() << " s";

  auto events = j.Events();
  ASSERT_EQ(events.size(), subscribers.size());
  std::map<std::string, Heard> byName;
  for (const auto& e : events) byName[e.Name] = e;
  for (const auto& [name, topicID] : subscribers) {
    SCOPED_TRACE(name);
    ASSERT_EQ(byName.count(name), 1u);
    EXPECT_FALSE(byName[name].IsSuccess);
    EXPECT_EQ(byName[name].TopicID, topicID);
    EXPECT_EQ(byName[name].Message, "Connection lost");
  }
  // The reason in the middle is not compared, because it depends on how the silence was noticed.
  // The beginning and the channel are fixed.
  EXPECT_EQ(out.rfind("Connection lost, reason: ", 0), 0u) << out;
  EXPECT_NE(out.find("[channelID :: " + ch + "]"), std::string::npos) << out;
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));

  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), j.Callback("again"))));
  Subscribed(ch + ",infov1,AOT", 2);
  auto messages = Messages({Info("AOT", 4)});
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/infov1/AOT", messages[0]);
  // The five failed events are still in the journal, so the message for the new subscriber is the
  // sixth.
  events = j.WaitFor(subscribers.size() + 1);
  ASSERT_EQ(events.size(), subscribers.size() + 1);
  EXPECT_EQ(events.back().Name, "again");
  EXPECT_TRUE(events.back().IsSuccess);
  EXPECT_EQ(events.back().Number, 4);
}

// The short case allows 15 s for a 2 s interval, the default one 30 s. The last argument makes the
// test names end in "Short" and "Default" instead of a number.
INSTANTIATE_TEST_SUITE_P(
    KeepAlives, MQTTSilentBrokerTest,
    ::testing::Values(SilentBrokerCase{"Short", seconds(2), seconds(15)},
                      SilentBrokerCase{"Default", kDefaultMQTTKeepAlive, seconds(30)}),
    [](const auto& info) { return std::string(info.param.Name); });

// Neither the broker nor the gateway cuts a healthy connection that carries nothing but the
// keep-alive's pings for several intervals.
TEST_F(MQTTStreamTest, AnIdleSubscriptionOutlivesSeveralKeepAlives) {
  constexpr seconds kKeepAlive(2);
  ScopedMQTTKeepAlive keepAlive(kKeepAlive);
  std::string ch = Channel();
  Journal j;
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), j.Callback("idle"))));
  Subscribed(ch + ",infov1,AOT");

  // The wait is for a loss that must not come.
  auto [lost, none] = steps_->Wait(ch, "connection lost", 1, 4 * kKeepAlive);
  EXPECT_FALSE(lost);
  EXPECT_TRUE(conn_.IsConnect(ch));
  // IsConnect alone could still be true on a dead connection, so a message is sent through to show
  // that the stream works.
  auto messages = Messages({Info("AOT", 5)});
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/infov1/AOT", messages[0]);
  auto events = j.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].IsSuccess);
  EXPECT_EQ(events[0].Number, 5);
}

TEST_F(MQTTStreamTest, UnsubscribingTheLastKeyDisconnectsTheChannel) {
  std::string ch = Channel("master");
  Journal j;
  auto aot = j.Callback("AOT");
  auto ptt = j.Callback("PTT");
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), aot)));
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "PTT", std::nullopt, ptt)));

  auto [r1, err1] = conn_.UnSubscribe(ch, ch + ",infov1,AOT", aot);
  ASSERT_FALSE(err1) << *err1;
  // The flag concerns the key and not the channel: AOT has no subscriber left although PTT keeps
  // the connection open.
  EXPECT_TRUE(r1.IsLastTopicSymbol);
  EXPECT_TRUE(conn_.IsConnect(ch));
  auto [r2, err2] = conn_.UnSubscribe(ch, ch + ",infov1,PTT", ptt);
  ASSERT_FALSE(err2) << *err2;
  EXPECT_TRUE(r2.IsLastTopicSymbol);
  EXPECT_EQ(r2.TopicID, "infov1,PTT");
  // With the last key gone the channel is closed by UnSubscribe itself, without a call to
  // Disconnect.
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_TRUE(MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(ch));
  // A close that the user asked for is no loss, so no callback hears "Connection lost".
  EXPECT_TRUE(j.Events().empty());
}

// A callback runs on the core's delivery thread, so it may unsubscribe (and so disconnect)
// without waiting for itself. The task's unsubscribe, which the client may accept on the closing
// connection and then never answer, ends with the close and not with the (here long) bound.
TEST_F(MQTTStreamTest, ACallbackMayUnsubscribeItself) {
  // The bound of 60 s is far beyond the 10 s that the waits below allow. If the "unsubscribed"
  // step arrives in time, it was the close that ended the task.
  ScopedMQTTBounds bounds(kDefaultMQTTConnectBound, 6 * kWait);
  std::string ch = Channel();
  std::string key = ch + ",infov1,AOT";
  Journal j;
  // Declared before the callback is made because the lambda has to name it: UnSubscribe finds the
  // subscriber by its callback object.
  model::CallbackRef self;
  Result<model::UnSubscribeMQTTResponse> result;
  std::promise<void> returned;
  std::atomic<int> calls{0};
  self = j.Callback("self", [&](const model::Payload&) {
    // Unsubscribing and fulfilling the promise may happen once only, as a second set_value would
    // throw.
    if (calls++ != 0) return;
    result = conn_.UnSubscribe(ch, key, self);
    returned.set_value();
  });
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", Resource(), self)));
  Subscribed(key);
  auto messages = Messages({Info("AOT", 1)});
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/infov1/AOT", messages[0]);
  ASSERT_EQ(j.WaitFor(1).size(), 1u);
  // The journal records the event before the extra step runs, so WaitFor does not show that
  // UnSubscribe has returned. The promise does, and it makes reading result from this thread
  // sound.
  ASSERT_EQ(returned.get_future().wait_for(kWait), std::future_status::ready);
  ASSERT_TRUE(steps_->Wait(key, "unsubscribed").first);
  ASSERT_FALSE(result.second) << *result.second;
  EXPECT_TRUE(result.first.IsLastTopicSymbol);
  EXPECT_EQ(result.first.TopicID, "infov1,AOT");
  EXPECT_FALSE(MQTTManager{}.IsTopicIDExist(key));
  EXPECT_FALSE(conn_.IsConnect(ch));
  EXPECT_EQ(calls, 1);
}

// The old task's unsubscribe may not overtake the new task's subscribe of the same topic.
TEST_F(MQTTStreamTest, UnsubscribingAndAtOnceSubscribingAgainKeepsTheTopic) {
  std::string ch = Channel();
  std::string key = ch + ",infov1,AOT";
  Journal j;
  auto keep = j.Callback("keep");
  // A second key keeps the channel connected. Without it, unsubscribing AOT would close the
  // connection and the next round would not test two tasks on one client.
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "PTT", Resource(), keep)));
  auto messages = Messages({Info("AOT", 1), Info("AOT", 2), Info("AOT", 3)});
  ASSERT_EQ(messages.size(), 3u);
  size_t expected = 0;
  model::CallbackRef current = j.Callback("round 0");
  ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", std::nullopt, current)));
  Subscribed(key);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    auto [r, err] = conn_.UnSubscribe(ch, key, current);
    ASSERT_FALSE(err) << *err;
    ASSERT_TRUE(r.IsLastTopicSymbol);
    current = j.Callback("round " + std::to_string(round));
    // Follows the unsubscribe without waiting, so the old key's task and the new one's are under
    // way together.
    ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1", "AOT", std::nullopt, current)));
    // One subscription was made before the loop, so round 1 waits for the second answer, round 2
    // for the third.
    Subscribed(key, round + 1);
    // Publishing waits until the old unsubscribe is finished too. Had it reached the broker after
    // the new subscribe, the topic would be gone by now and the message would not arrive.
    ASSERT_TRUE(steps_->Wait(key, "unsubscribed", round).first);
    sandbox().Publish("proto/topic/infov1/AOT", messages[round - 1]);
    auto events = j.WaitFor(++expected);
    ASSERT_EQ(events.size(), expected);
    // The latest event comes from this round's callback, and the exact total shows that the
    // replaced ones heard nothing.
    EXPECT_EQ(events.back().Name, "round " + std::to_string(round));
    EXPECT_EQ(events.back().Number, round);
  }
}

// Threads do not grow with the keys: one worker thread advances the subscription tasks of all
// of them, and the keys' unsubscriptions leave the count where it was.
TEST_F(MQTTStreamTest, ManyKeysRunOnAConstantNumberOfThreads) {
  constexpr int kKeys = 200;
  std::string ch = Channel("master");
  Journal j;
  auto key = [&](int i) { return ch + ",infov1,S" + std::to_string(i); };
  std::vector<model::CallbackRef> callbacks;
  // Kept in a list because unsubscribing needs the same callback object that was subscribed.
  for (int i = 0; i < kKeys; ++i) callbacks.push_back(j.Callback("S" + std::to_string(i)));
  ASSERT_TRUE(IsSubscribed(
      conn_.SubscribePriceInfo(ch, "098", "infov1", "S0", Resource(), callbacks[0])));
  Subscribed(key(0));
  // Taken after the first key is answered, so the threads of the client and of the worker are
  // already in the count. The other 199 keys may add nothing to it.
  const size_t base = qt::ThreadCount();

  for (int i = 1; i < kKeys; ++i) {
    ASSERT_TRUE(IsSubscribed(conn_.SubscribePriceInfo(ch, "098", "infov1",
                                                      "S" + std::to_string(i), std::nullopt,
                                                      callbacks[i])));
  }
  for (int i = 1; i < kKeys; ++i) Subscribed(key(i));
  EXPECT_LE(qt::ThreadCount(), base);

  // Starts at 1: key 0 has to stay, or the last unsubscribe would close the channel and change the
  // number of threads.
  for (int i = 1; i < kKeys; ++i) {
    auto [r, err] = conn_.UnSubscribe(ch, key(i), callbacks[i]);
    ASSERT_FALSE(err) << *err;
    EXPECT_TRUE(r.IsLastTopicSymbol);
  }
  for (int i = 1; i < kKeys; ++i) ASSERT_TRUE(steps_->Wait(key(i), "unsubscribed").first) << i;
  EXPECT_LE(qt::ThreadCountOnceAtMost(base), base);

  // The key that stayed still hears its topic.
  auto messages = Messages({Info("S0", 3)});
  ASSERT_EQ(messages.size(), 1u);
  sandbox().Publish("proto/topic/infov1/S0", messages[0]);
  auto events = j.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name, "S0");
  EXPECT_EQ(events[0].Number, 3);
}

// Concurrent first subscriptions of one channel end with one client: a second client with the
// same identifier would make the broker drop the first.
TEST_F(MQTTStreamTest, ConcurrentFirstSubscriptionsShareOneClient) {
  std::string ch = Channel("master");
  Journal j;
  const std::vector<std::string> symbols = {"AOT", "PTT", "SCB", "KBANK"};
  // Sized in advance so that each thread writes to its own element and no lock is needed.
  std::vector<Result<std::optional<model::MQTTCallback>>> results(symbols.size());
  std::vector<model::ResourceSubscribe> resources;
  // Made here and not in the threads, because Resource counts up tokens_ without a lock. Each
  // thread has one of its own, since it is not known which of them will open the connection.
  for (size_t i = 0; i < symbols.size(); ++i) resources.push_back(Resource());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < symbols.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] = conn_.SubscribePriceInfo(ch, "098", "infov1", symbols[i], resources[i],
                                            j.Callback(symbols[i]));
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> cases;
  for (size_t i = 0; i < symbols.size(); ++i) {
    ASSERT_TRUE(IsSubscribed(results[i]));
    Subscribed(ch + ",infov1," + symbols[i]);
    // The index becomes the volume, which gives the messages different contents.
    cases.push_back(Info(symbols[i], static_cast<int>(i)));
  }
  auto messages = Messages(cases);
  ASSERT_EQ(messages.size(), symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    sandbox().Publish("proto/topic/infov1/" + symbols[i], messages[i]);
  }
  auto events = j.WaitFor(symbols.size());
  ASSERT_EQ(events.size(), symbols.size());
  for (const auto& e : events) {
    EXPECT_TRUE(e.IsSuccess) << e.Name << ": " << e.Message;
    // The callbacks are named after their symbols, so equality shows that a message reached the
    // subscriber of its own topic and no other.
    EXPECT_EQ(e.Symbol, e.Name);
  }
  // Had two clients connected under one identifier, the broker would have dropped the first, and
  // this step would have been recorded.
  EXPECT_EQ(steps_->Count(ch, "connection lost"), 0u);
  EXPECT_TRUE(conn_.IsConnect(ch));
}

}  // namespace
}  // namespace quillon::connection
