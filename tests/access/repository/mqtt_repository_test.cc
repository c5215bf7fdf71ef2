#include "access/repository/mqtt.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/connection/http_client.h"
#include "core/proto/stream_messages.h"
#include "testing/stream_sandbox.h"

namespace quillon::repository {
namespace {

namespace qt = quillon::testing;
namespace pb = proto::pb;
using qt::kStreamWait;

// What callbacks heard; kept alive by the callbacks, which may outlive the test's objects.
class Heard {
 public:
  model::CallbackRef Callback() {
    return std::make_shared<const model::PayloadCallback>([state = state_](const model::Payload& p) {
      std::string symbol;
      if (auto* m = std::any_cast<std::shared_ptr<const pb::InfoV1>>(&p.Content)) {
        symbol = (*m)->symbol();
      }
      {
        std::lock_guard lock(state->mu);
        state->events.push_back({p.IsSuccess, p.TopicID, p.Message, symbol});
      }
      state->cv.notify_all();
    });
  }
  struct Event {
    bool IsSuccess;
    std::string TopicID, Message, Symbol;
  };
  std::vector<Event> WaitFor(size_t n) {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, kStreamWait, [&] { return state_->events.size() >= n; });
    return state_->events;
  }
  size_t Count() {
    std::lock_guard lock(state_->mu);
    return state_->events.size();
  }

 private:
  struct state {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Event> events;
  };
  std::shared_ptr<state> state_ = std::make_shared<state>();
};

::testing::AssertionResult IsSubscribed(const Result<std::optional<model::MQTTCallback>>& r) {
  if (r.second) return ::testing::AssertionFailure() << *r.second;
  if (!r.first) return ::testing::AssertionFailure() << "no handle";
  return ::testing::AssertionSuccess();
}

class MQTTRepositoryTest : public qt::StreamSandboxTest {
 protected:
  Result<std::optional<model::MQTTCallback>> SubscribeInfo(const std::string& channel,
                                                           const std::string& symbol,
                                                           model::CallbackRef callback) {
    return MQTTRepositoriy{}.SubscribePriceInfo(kStandAlone, channel, "infov1", symbol,
                                                std::move(callback));
  }
  std::string Info(const std::string& symbol) {
    auto bytes = Messages({R"({"message":"InfoV1","fields":{"symbol":")" + symbol + R"("}})"});
    return bytes.empty() ? std::string() : bytes[0];
  }
  // Publishes an AOT price once the channel's subscription of it is in: the one event heard.
  void ExpectAOTHeard(const std::string& channel, Heard& heard) {
    Subscribed(channel + ",infov1,AOT");
    sandbox().Publish("proto/topic/infov1/AOT", Info("AOT"));
    auto events = heard.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].IsSuccess);
    EXPECT_EQ(events[0].TopicID, "infov1,AOT");
    EXPECT_EQ(events[0].Symbol, "AOT");
  }
};

TEST_F(MQTTRepositoryTest, AStreamTokenIsFetchedOnlyForAChannelWithoutConnection) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  MQTTRepositoriy repository;
  Heard heard;
  auto aot = heard.Callback();
  auto first = repository.SubscribePriceInfo(kStandAlone, channel, "infov1", "AOT", aot);
  ASSERT_TRUE(IsSubscribed(first));
  EXPECT_EQ(first.first->CallbackKey, channel + ",infov1,AOT");
  EXPECT_EQ(first.first->CallbackFunc, aot);
  EXPECT_TRUE(repository.IsConnectMQTT(kStandAlone, channel));

  auto requests = TokenRequests(access);
  ASSERT_EQ(requests.size(), 1u);
  const auto& token = requests[0];
  EXPECT_EQ(token.Gateway, "api-uat");  // broker "098" always asks the test host
  EXPECT_EQ(token.Method, "GET");
  EXPECT_EQ(token.Target, TokenPath());
  EXPECT_EQ(token.Body, "");
  for (const char* absent : {"Content-Type", "Accept"}) {
    EXPECT_TRUE(token.HeaderValues(absent).empty()) << absent;
  }
  // Not the session's: the request names none, so the HTTPS wrapper's own goes out.
  EXPECT_EQ(token.HeaderValues("User-Agent"),
            std::vector<std::string>{connection::kHTTPClientProduct});
  // The stream token the dispatcher gave is what the upgrade carried.
  ASSERT_EQ(UpgradeTokens().size(), 1u);
  EXPECT_TRUE(UpgradeTokens()[0] != "Bearer " + access);  // tokens stay out of the output

  // Connected: neither a new token nor a new connection.
  auto second = repository.SubscribeBidOffer(kStandAlone, channel, "bidofferv1", "AOT",
                                             heard.Callback());
  ASSERT_TRUE(IsSubscribed(second));
  EXPECT_EQ(TokenRequests(access).size(), 1u);
  EXPECT_EQ(UpgradeTokens().size(), 1u);

  ExpectAOTHeard(channel, heard);

  auto [r1, err1] = repository.UnSubscribe(kStandAlone, channel, first.first->CallbackKey, aot);
  ASSERT_FALSE(err1) << *err1;
  EXPECT_TRUE(r1.IsLastTopicSymbol);
  EXPECT_EQ(r1.TopicID, "infov1,AOT");
  auto [r2, err2] = repository.UnSubscribe(kStandAlone, channel, second.first->CallbackKey,
                                           second.first->CallbackFunc);
  ASSERT_FALSE(err2) << *err2;
  EXPECT_FALSE(repository.IsConnectMQTT(kStandAlone, channel));
}

// The dispatcher's answers, and whether the access token is then remembered as refused.
TEST_F(MQTTRepositoryTest, DispatcherAnswersAndTheRefusedTokenTable) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool remembered;
    std::string error;  // the whole error text, or a part of it when partial
    bool partial = false;
  } cases[] = {
      {"401", 401, R"({"code":"SBX-401004","message":"Invalid access token"})", true,
       R"({"code":"SBX-401004","message":"Invalid access token"})"},
      {"503 Session unavailable", 503, "Session unavailable, retry later", true,
       "Session unavailable, retry later"},
      {"503 other", 503, "maintenance", false, "maintenance"},
      {"503 other letter case", 503, "session Unavailable", false, "session Unavailable"},
      {"401 empty body", 401, "", false, ""},
      {"200 not JSON", 200, "not json", false, "", true},
  };
  const std::string channel = Login();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshToken(channel);  // every case with an access token of its own
    const std::string access = AccessToken(channel);
    ScriptToken(c.status, c.body);
    Heard heard;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      SCOPED_TRACE(attempt);
      auto [handle, err] = SubscribeInfo(channel, "AOT", heard.Callback());
      ASSERT_TRUE(err);
      EXPECT_FALSE(handle);
      if (c.partial) {
        EXPECT_FALSE(err->empty());
      } else {
        EXPECT_EQ(*err, c.error);
      }
      // A remembered token is not offered again.
      EXPECT_EQ(TokenRequests(access).size(), c.remembered ? 1u : size_t(attempt));
    }
    EXPECT_EQ(RefusedStreamTokenText(access), c.remembered ? c.body : std::string());
    EXPECT_FALSE(MQTTRepositoriy{}.IsConnectMQTT(kStandAlone, channel));
    EXPECT_EQ(heard.Count(), 0u);
    UnscriptToken();
  }
}

TEST_F(MQTTRepositoryTest, ARefusedTokenFailsUntilTheAccessTokenChanges) {
  const std::string channel = Login();
  const std::string refusedAccess = AccessToken(channel);
  const std::string body = R"({"code":"SBX-401004","message":"Invalid access token"})";
  ScriptToken(401, body);
  Heard heard;
  EXPECT_EQ(SubscribeInfo(channel, "AOT", heard.Callback()).second, Err(body));
  UnscriptToken();
  // The dispatcher would answer now, but the token is not offered again.
  EXPECT_EQ(SubscribeInfo(channel, "AOT", heard.Callback()).second, Err(body));
  EXPECT_EQ(TokenRequests(refusedAccess).size(), 0u);  // the reset forgot the first

  RefreshToken(channel);
  const std::string access = AccessToken(channel);
  ASSERT_TRUE(access != refusedAccess);
  EXPECT_TRUE(IsSubscribed(SubscribeInfo(channel, "AOT", heard.Callback())));
  EXPECT_EQ(TokenRequests(access).size(), 1u);
  EXPECT_EQ(RefusedStreamTokenText(refusedAccess), body);  // stays, unused
}

TEST_F(MQTTRepositoryTest, AConnectedChannelIgnoresTheRefusedTable) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  Heard heard;
  ASSERT_TRUE(IsSubscribed(SubscribeInfo(channel, "AOT", heard.Callback())));
  ScriptToken(401, "refused");
  auto [resource, err] = MQTTRepositoriy{}.getResourceSubscribe(kStandAlone, channel, access,
                                                                kBroker);
  EXPECT_EQ(err, Err("refused"));
  EXPECT_FALSE(resource);
  ASSERT_EQ(RefusedStreamTokenText(access), "refused");
  EXPECT_TRUE(IsSubscribed(SubscribeInfo(channel, "PTT", heard.Callback())));
  EXPECT_EQ(TokenRequests(access).size(), 2u);
}

TEST_F(MQTTRepositoryTest, TopicArgumentsMQTTCannotCarryAreRefusedBeforeTheStreamToken) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  MQTTRepositoriy repository;
  Heard heard;
  using Subscribe = std::function<Result<std::optional<model::MQTTCallback>>(const std::string&)>;
  const std::vector<std::pair<const char*, Subscribe>> streams = {
      {"bid/offer",
       [&](const std::string& a) {
         return repository.SubscribeBidOffer(kStandAlone, channel, "bidofferv1", a,
                                             heard.Callback());
       }},
      {"candlestick symbol",
       [&](const std::string& a) {
         return repository.SubscribeCandlesTick(kStandAlone, channel, "cdlv1", a, "1m",
                                                heard.Callback());
       }},
      {"candlestick interval",
       [&](const std::string& a) {
         return repository.SubscribeCandlesTick(kStandAlone, channel, "cdlv1", "AOT", a,
                                                heard.Callback());
       }},
      {"derivatives orders",
       [&](const std::string& a) {
         return repository.SubscribeOrderDerivatives(kStandAlone, channel, "orderdvv1", a,
                                                     heard.Callback());
       }},
      {"equity orders",
       [&](const std::string& a) {
         return repository.SubscribeOrderEquity(kStandAlone, channel, "ordereqv1", a,
                                                heard.Callback());
       }},
      {"price information",
       [&](const std::string& a) {
         return repository.SubscribePriceInfo(kStandAlone, channel, "infov1", a,
                                              heard.Callback());
       }},
  };
  const std::string wildcard = R"(" holds a wildcard ("+" or "#"))";
  const std::pair<std::string, std::string> refusals[] = {
      {"A+B", "the topic argument \"A+B" + wildcard},
      {"#", "the topic argument \"#" + wildcard},
      {"acc/#", "the topic argument \"acc/#" + wildcard},
      {"P\x01T", R"(the topic argument "P\u0001T" holds a control character (U+0001))"},
      {"P\xffT", R"(the topic argument "P\xFFT" is not valid UTF-8 (byte \xFF))"},
      {"\uFFFF", R"(the topic argument "\uFFFF" holds a Unicode non-character (U+FFFF))"},
      {std::string(65536, 'A'), "the topic \""},
  };
  for (const auto& [name, subscribe] : streams) {
    for (const auto& [arg, error] : refusals) {
      SCOPED_TRACE(std::string(name) + " " + arg.substr(0, 8));
      auto [handle, err] = subscribe(arg);
      ASSERT_TRUE(err);
      EXPECT_FALSE(handle);
      EXPECT_EQ(err->rfind("mqtt subscribe: " + error, 0), 0u) << *err;
    }
  }
  EXPECT_TRUE(TokenRequests(access).empty());
  EXPECT_FALSE(repository.IsConnectMQTT(kStandAlone, channel));
}

TEST_F(MQTTRepositoryTest, WithoutASessionNothingIsSent) {
  const std::string channel = appID_ + ",098,nobody-" + appCode_;
  Heard heard;
  auto [handle, err] = SubscribeInfo(channel, "AOT", heard.Callback());
  EXPECT_EQ(err, Err("Context was not found"));
  EXPECT_FALSE(handle);
  EXPECT_TRUE(sandbox().Requests(TokenPath()).empty());
  EXPECT_FALSE(MQTTRepositoriy{}.IsConnectMQTT(kStandAlone, channel));
}

// The connection query closes the channel, silently, once the session is gone for the keeper
// asked or holds no access token; unsubscribing never looks the session up.
TEST_F(MQTTRepositoryTest, TheConnectionQueryClosesAChannelWithoutSession) {
  struct Case {
    const char* name;
    std::function<void(const std::string& channel)> loseSession;  // null: ask the slave keeper
  } cases[] = {
      {"keeper without the session", nullptr},
      {"session without access token",
       [&](const std::string&) {
         auto [stored, err] = daemonStandAloneInstance().SetContext(
             "", appID_, secret_, appCode_, kBroker, "", "", 3600, false, 0, "stream-test/1");
         ASSERT_FALSE(err);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string channel = Login();
    Heard heard;
    auto sub = SubscribeInfo(channel, "AOT", heard.Callback());
    ASSERT_TRUE(IsSubscribed(sub));
    MQTTRepositoriy repository;
    ASSERT_TRUE(repository.IsConnectMQTT(kStandAlone, channel));
    if (c.loseSession) {
      c.loseSession(channel);
      EXPECT_FALSE(repository.IsConnectMQTT(kStandAlone, channel));
    } else {
      EXPECT_FALSE(repository.IsConnectMQTT("SLAVE", channel));
    }
    EXPECT_FALSE(connection::MQTTConnection{}.IsConnect(channel));
    EXPECT_TRUE(connection::MQTTManager{}.CheckEmptyRegisterCallabackForChannelID(channel));
    EXPECT_EQ(heard.Count(), 0u);
  }
}

TEST_F(MQTTRepositoryTest, UnsubscribingDoesNotLookTheSessionUp) {
  const std::string channel = Login();
  Heard heard;
  auto a = heard.Callback();
  auto sub = SubscribeInfo(channel, "AOT", a);
  ASSERT_TRUE(IsSubscribed(sub));
  ASSERT_TRUE(IsSubscribed(SubscribeInfo(channel, "PTT", heard.Callback())));
  // The slave keeper knows no such session; the registration goes anyway.
  auto [r, err] = MQTTRepositoriy{}.UnSubscribe("SLAVE", channel, sub.first->CallbackKey, a);
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(r.IsLastTopicSymbol);
  EXPECT_EQ(r.TopicID, "infov1,AOT");
  EXPECT_TRUE(connection::MQTTConnection{}.IsConnect(channel));
}

// A lost connection is told to every subscriber; the next subscription fetches a new stream
// token and connects anew.
TEST_F(MQTTRepositoryTest, ALostConnectionIsReconnectedWithANewStreamToken) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  Heard heard;
  auto lost = heard.Callback();
  auto sub = SubscribeInfo(channel, "AOT", lost);
  ASSERT_TRUE(IsSubscribed(sub));
  Subscribed(channel + ",infov1,AOT");

  ::testing::internal::CaptureStdout();
  EXPECT_GE(sandbox().CutStreams(), 1);
  bool handled = LostHandled(channel);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(handled);
  auto events = heard.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].IsSuccess);
  EXPECT_EQ(events[0].Message, "Connection lost");
  EXPECT_EQ(events[0].TopicID, "infov1,AOT");
  auto [r, err] = MQTTRepositoriy{}.UnSubscribe(kStandAlone, channel, sub.first->CallbackKey, lost);
  EXPECT_EQ(err, Err("UnSubscribe mqtt not connect"));

  ASSERT_TRUE(IsSubscribed(SubscribeInfo(channel, "AOT", heard.Callback())));
  EXPECT_EQ(TokenRequests(access).size(), 2u);
  auto upgrades = UpgradeTokens();
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_TRUE(upgrades[0] != upgrades[1]);
  Subscribed(channel + ",infov1,AOT", 2);
  sandbox().Publish("proto/topic/infov1/AOT", Info("AOT"));
  events = heard.WaitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].IsSuccess);
}

// Between a subscription's look at the connection and its use, another thread's last unsubscribe
// closes the connection; after the subscription failed for it, a third thread connects anew. The
// subscription does not take the new connection for a sign that its failure was its own: it
// subscribes once more, with a stream token.
TEST_F(MQTTRepositoryTest, ASubscriptionWhoseConnectionWasClosedUnderItRetriesOnce) {
  const std::string channel = Login();
  const std::string access = AccessToken(channel);
  Heard heard, other, aot;
  auto base = heard.Callback();
  auto sub = SubscribeInfo(channel, "PTT", base);
  ASSERT_TRUE(IsSubscribed(sub));

  struct Removed {
    ~Removed() { SetSubscribeStepHook(nullptr); }
  } removed;
  std::vector<std::string> steps;
  Result<std::optional<model::MQTTCallback>> reopened;
  SetSubscribeStepHook([&](const std::string& id, std::string_view step) {
    steps.emplace_back(step);
    if (id != channel) return;
    if (step == "looked") {
      auto [r, err] = MQTTRepositoriy{}.UnSubscribe(kStandAlone, channel, sub.first->CallbackKey,
                                                    base);
      EXPECT_FALSE(err) << *err;
      EXPECT_FALSE(connection::MQTTConnection{}.IsConnect(channel));  // its last key went
    } else if (step == "failed") {
      reopened = SubscribeInfo(channel, "BBL", other.Callback());
      EXPECT_TRUE(connection::MQTTConnection{}.IsConnect(channel));
    }
  });
  EXPECT_TRUE(IsSubscribed(SubscribeInfo(channel, "AOT", aot.Callback())));
  EXPECT_EQ(steps, (std::vector<std::string>{"looked", "failed"}));
  EXPECT_TRUE(IsSubscribed(reopened));
  // The first connection's, the third thread's and the retry's.
  EXPECT_EQ(TokenRequests(access).size(), 3u);
  ExpectAOTHeard(channel, aot);
}

// Threads that subscribe and unsubscribe on one session at once: the last unsubscribe of one
// thread closes the stream connection while another thread is subscribing, which then connects
// anew. No subscription fails for it, and the session's streams still work afterwards.
TEST_F(MQTTRepositoryTest, SubscribingBesideOtherThreadsUnsubscribingNeverFails) {
#if defined(__SANITIZE_ADDRESS__)
  // Paho keeps the acknowledgements it has read for a client that closes meanwhile: its own
  // allocations, which the leak check reports whatever the core does. The Python suite churns
  // so with its allowance for Paho; here it runs under ThreadSanitizer.
  GTEST_SKIP() << "runs under ThreadSanitizer";
#endif
  constexpr int kThreads = 8;
  constexpr int kCycles = 200;
  const std::string channel = Login();
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Heard heard;
      for (int i = 0; i < kCycles; ++i) {
        auto callback = heard.Callback();
        auto sub = SubscribeInfo(channel, "CHURN" + std::to_string(t % 2), callback);
        Err err = sub.second;
        if (!err) {
          err = MQTTRepositoriy{}.UnSubscribe(kStandAlone, channel, sub.first->CallbackKey,
                                              callback).second;
        }
        if (err) {
          std::lock_guard lock(mu);
          failures.push_back(*err);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? "" : failures.front());

  Heard heard;
  auto live = heard.Callback();
  ASSERT_TRUE(IsSubscribed(SubscribeInfo(channel, "AOT", live)));
  ExpectAOTHeard(channel, heard);
}

}  // namespace
}  // namespace quillon::repository
