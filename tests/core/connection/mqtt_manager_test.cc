/*
 * Exercises MQTTManager and StopSignal: how callbacks are listed under a key, how a payload
 * reaches them, and how keys and their stop signals end. A key is a channel identifier, a comma
 * and a topic. The manager tests register callbacks, often from a Journal, then drive the manager
 * and compare what was recorded with what was expected. Because keys outlive a manager object,
 * each test works under its own channel text and takes its keys out again. The StopSignal tests
 * need no manager.
 */
#include "core/connection/mqtt_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillon::connection {
namespace {

using std::chrono::seconds;

// What the callbacks of a test received, in the order of the calls.
struct Received {
  std::string Name;
  bool IsSuccess = false;
  std::string TopicID;
  std::string Message;
  // Used for comparing identity only. The payload may be gone once the callback has returned, so
  // this must not be dereferenced.
  const model::Payload* Address = nullptr;
  // Tells a callback run by the caller of Call from one run by the thread behind Deliver.
  std::thread::id Thread;
};

// Records calls from whichever thread makes them, under one mutex. The callbacks it hands out hold
// a plain pointer to it, so the journal must outlive the last call to them. That is why tests take
// their keys out before returning.
class Journal {
 public:
  model::CallbackRef Callback(std::string name) {
    // The name is captured by value because the callback outlives this call. Every call makes a
    // new shared object, so two callbacks are distinct to the manager even if they carry the same
    // name.
    return std::make_shared<const model::PayloadCallback>([this, name](const model::Payload& p) {
      // Notified under the lock: the waiter may destroy the journal as soon as it sees the event.
      std::lock_guard lock(mu_);
      events_.push_back({name, p.IsSuccess, p.TopicID, p.Message, &p, std::this_thread::get_id()});
      cv_.notify_all();
    });
  }
  // The events once there are at least n of them, or what came within the bound.
  std::vector<Received> WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    // The wait gives up the lock while it sleeps, so callbacks can append. The predicate covers
    // events that came before the wait began, and the bound turns a missing event into a failed
    // size check instead of a hang.
    cv_.wait_for(lock, seconds(10), [&] { return events_.size() >= n; });
    return events_;
  }
  // Does not wait. This is enough after Call and CallLostConnection, whose callbacks have finished
  // by the time they return.
  std::vector<Received> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> events_;
};

model::Payload Event(std::string topicID) {
  model::Payload p;
  p.IsSuccess = true;
  p.TopicID = std::move(topicID);
  return p;
}

// Keys of each test live under channels of their own, since the registry is process-wide.
std::string Channel(std::string_view form) {
  // In the first test below, "app1,098,code1" becomes
  // "app1,098,code1-RegisterCreatesTheKeyOnceWithOneStopSignal". It works only while a test is
  // running, since GoogleTest has no current test info otherwise.
  return std::string(form) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(MQTTManagerTest, RegisterCreatesTheKeyOnceWithOneStopSignal) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  std::string key = ch + ",infov1,AOT";
  Journal j;
  Registration first = m.RegisterCallback(ch, key, j.Callback("A"));
  Registration second = m.RegisterCallback(ch, key, j.Callback("B"));
  EXPECT_TRUE(first.Created);
  EXPECT_FALSE(second.Created);
  ASSERT_NE(first.Stop, nullptr);
  // Pointer equality matters here: the second registration joins the existing key and gets the
  // signal made by the first, so one Set reaches every holder.
  EXPECT_EQ(first.Stop, second.Stop);
  EXPECT_EQ(m.IsCallbackStop(key), first.Stop);
  EXPECT_TRUE(m.IsTopicIDExist(key));
  EXPECT_FALSE(first.Stop->IsSet());
  m.RemoveKeyRegisterCallback(ch);
}

TEST(MQTTManagerTest, UnregisteringTheLastCallbackDropsTheKeyAndStopsItsTask) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  std::string key = ch + ",infov1,AOT";
  Journal j;
  auto a = j.Callback("A");
  auto b = j.Callback("B");
  // The test keeps its own reference, so the signal can still be inspected after the key has gone.
  StopSignalRef stop = m.RegisterCallback(ch, key, a).Stop;
  m.RegisterCallback(ch, key, b);

  model::UnSubscribeMQTTResponse r = m.UnRegisterCallback(key, a);
  // One of two callbacks is gone, so the key stays, its signal stays unset, and the topic in the
  // answer is blank.
  EXPECT_FALSE(r.IsLastTopicSymbol);
  EXPECT_EQ(r.TopicID, "");
  EXPECT_TRUE(m.IsTopicIDExist(key));
  EXPECT_FALSE(stop->IsSet());
  m.Call(key, Event("infov1,AOT"));
  auto events = j.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name, "B");

  r = m.UnRegisterCallback(key, b);
  EXPECT_TRUE(r.IsLastTopicSymbol);
  // The topic comes back without the channel, although the channel has commas of its own, so the
  // key cannot simply be cut at its first comma.
  EXPECT_EQ(r.TopicID, "infov1,AOT");
  EXPECT_FALSE(m.IsTopicIDExist(key));
  EXPECT_EQ(m.IsCallbackStop(key), nullptr);
  EXPECT_TRUE(stop->IsSet());
}

// Identity decides: a handle kept across a lost connection does not remove the callback of a
// new subscriber of the same key, not even when that is the key's only one.
TEST(MQTTManagerTest, UnregisteringACallbackThatIsNotListedChangesNothing) {
  MQTTManager m;
  std::string ch = Channel("Quillon_python_x64");
  std::string key = ch + ",bidofferv1,AOT";
  Journal j;
  auto listed = j.Callback("listed");
  // Equal behaviour, other identity.
  auto stranger = std::make_shared<const model::PayloadCallback>(*listed);
  StopSignalRef stop = m.RegisterCallback(ch, key, listed).Stop;

  // Neither a copy of the listed function nor a null handle matches, so both get the same answer
  // as a removal that leaves callbacks behind.
  for (const auto& callback : {stranger, model::CallbackRef()}) {
    model::UnSubscribeMQTTResponse r = m.UnRegisterCallback(key, callback);
    EXPECT_FALSE(r.IsLastTopicSymbol);
    EXPECT_EQ(r.TopicID, "");
  }
  // The callback is listed, but under another key; a key that was never registered also gives a
  // plain negative answer.
  model::UnSubscribeMQTTResponse none = m.UnRegisterCallback(ch + ",bidofferv1,PTT", listed);
  EXPECT_FALSE(none.IsLastTopicSymbol);
  EXPECT_TRUE(m.IsTopicIDExist(key));
  EXPECT_FALSE(stop->IsSet());
  m.Call(key, Event("bidofferv1,AOT"));
  EXPECT_EQ(j.Events().size(), 1u);
  // Removing the real handle still reports the last one, which shows that the failed attempts left
  // the entry intact.
  EXPECT_TRUE(m.UnRegisterCallback(key, listed).IsLastTopicSymbol);
}

TEST(MQTTManagerTest, TheTopicOfAKeyIsItsKindAndFirstArgument) {
  struct Case {
    std::string channel, topicID, topic;
  } cases[] = {
      {"app1,098,code1", "infov1,AOT", "infov1,AOT"},
      {"app1,098,code1", "cdlv1,AOT,1m", "cdlv1,AOT"},
      {"Quillon_python_x64", "bidofferv1,AOT", "bidofferv1,AOT"},
      {"Quillon_python_x64", "ordereqv1,acc-1", "ordereqv1,acc-1"},
  };
  MQTTManager m;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel + "," + c.topicID);
    std::string ch = Channel(c.channel);
    std::string key = ch + "," + c.topicID;
    auto callback = std::make_shared<const model::PayloadCallback>([](const model::Payload&) {});
    m.RegisterCallback(ch, key, callback);
    // TopicIDOfKey keeps the whole remainder while the unregister answer cuts it after the first
    // argument: for "cdlv1,AOT,1m" the former gives "cdlv1,AOT,1m" and the latter "cdlv1,AOT".
    EXPECT_EQ(TopicIDOfKey(ch, key), c.topicID);
    model::UnSubscribeMQTTResponse r = m.UnRegisterCallback(key, callback);
    EXPECT_TRUE(r.IsLastTopicSymbol);
    EXPECT_EQ(r.TopicID, c.topic);
  }
}

TEST(MQTTManagerTest, AChannelHoldsTheKeysThatBeginWithItAndAComma) {
  struct Case {
    std::string channel;
    std::vector<std::string> keys;
    bool empty;
  } cases[] = {
      {"app1,098,code1", {"app1,098,code1,infov1,AOT"}, false},
      {"Quillon_python_x64", {"Quillon_python_x64,infov1,AOT"}, false},
      {"app1,098,code1", {"app1,098,code12,infov1,AOT"}, true},
      {"Quillon_python_x64", {"Quillon_python_x64x,infov1,AOT"}, true},
      {"app1,098,code1", {}, true},
  };
  MQTTManager m;
  // The tag goes in front of the channel, not behind it as elsewhere, so that the characters where
  // channel and key meet stay as the table has them. Behind it, "code1" would no longer be a
  // prefix of "code12" and those rows would test nothing.
  std::string tag = Channel("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    auto callback = std::make_shared<const model::PayloadCallback>([](const model::Payload&) {});
    // In the rows that expect an empty channel, the key deliberately does not belong to the
    // channel passed with it. Membership is read from the key's text: "code12,infov1,AOT" has no
    // comma right after "code1".
    for (const auto& key : c.keys) m.RegisterCallback(tag + c.channel, tag + key, callback);
    EXPECT_EQ(m.CheckEmptyRegisterCallabackForChannelID(tag + c.channel), c.empty);
    // Rows reuse the same channel text, so a key left behind would make the later row without keys
    // find the channel occupied.
    for (const auto& key : c.keys) m.UnRegisterCallback(tag + key, callback);
  }
}

TEST(MQTTManagerTest, CallGivesTheSamePayloadToEveryCallbackInRegistrationOrder) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  std::string key = ch + ",infov1,AOT";
  Journal j;
  for (const char* name : {"A", "B", "C"}) m.RegisterCallback(ch, key, j.Callback(name));
  model::Payload p = Event("infov1,AOT");
  m.Call(key, p);
  m.Call(ch + ",infov1,PTT", p);  // no such key: nothing
  auto events = j.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Name, "A");
  EXPECT_EQ(events[1].Name, "B");
  EXPECT_EQ(events[2].Name, "C");
  for (const auto& e : events) {
    // Equal addresses show that Call hands on the caller's own object without a copy, and the
    // thread check shows that it runs the callbacks on the calling thread.
    EXPECT_EQ(e.Address, &p);
    EXPECT_EQ(e.Thread, std::this_thread::get_id());
  }
  m.RemoveKeyRegisterCallback(ch);
}

// Both forms of channel identifier; keys of other channels, also of one whose identifier begins
// with the same characters, are untouched.
class LostConnectionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LostConnectionTest, EveryCallbackOfTheChannelHearsOnceAndTheKeysGo) {
  MQTTManager m;
  std::string ch = Channel(GetParam());
  // The longer identifier has the whole of ch as its prefix, so a teardown matching on ch without
  // the comma would wrongly take this channel too.
  std::string other = ch + "x";
  Journal j;
  StopSignalRef info = m.RegisterCallback(ch, ch + ",infov1,AOT", j.Callback("A")).Stop;
  m.RegisterCallback(ch, ch + ",infov1,AOT", j.Callback("B"));
  StopSignalRef bidoffer = m.RegisterCallback(ch, ch + ",bidofferv1,PTT", j.Callback("C")).Stop;
  StopSignalRef untouched = m.RegisterCallback(other, other + ",infov1,AOT", j.Callback("D")).Stop;

  m.CallLostConnection(ch);

  auto events = j.Events();
  ASSERT_EQ(events.size(), 3u);
  std::map<std::string, Received> byName;
  // The order between different keys is not part of the expectation, so events are looked up by
  // name. Three events with three distinct names mean that each callback heard exactly once.
  for (const auto& e : events) byName[e.Name] = e;
  ASSERT_EQ(byName.size(), 3u);
  EXPECT_EQ(byName["A"].TopicID, "infov1,AOT");
  EXPECT_EQ(byName["B"].TopicID, "infov1,AOT");
  EXPECT_EQ(byName["C"].TopicID, "bidofferv1,PTT");
  for (const auto& e : events) {
    EXPECT_FALSE(e.IsSuccess);
    EXPECT_EQ(e.Message, "Connection lost");
  }
  EXPECT_TRUE(m.CheckEmptyRegisterCallabackForChannelID(ch));
  EXPECT_TRUE(info->IsSet());
  EXPECT_TRUE(bidoffer->IsSet());
  EXPECT_TRUE(m.IsTopicIDExist(other + ",infov1,AOT"));
  EXPECT_FALSE(untouched->IsSet());
  m.RemoveKeyRegisterCallback(other);
}

INSTANTIATE_TEST_SUITE_P(BothChannelForms, LostConnectionTest,
                         ::testing::Values("app1,098,code1", "Quillon_python_x64"));

// A lost client tears down the keys it had, not a key of the same name made afterwards.
TEST(MQTTManagerTest, ALostIncarnationLeavesTheKeyMadeAnewAlone) {
  MQTTManager m;
  std::string ch = Channel("Quillon_python_x64");
  Journal j;
  auto old = j.Callback("old");
  StopSignalRef oldStop = m.RegisterCallback(ch, ch + ",infov1,AOT", old).Stop;
  StopSignalRef kept = m.RegisterCallback(ch, ch + ",infov1,PTT", j.Callback("kept")).Stop;
  // Pairs each key with the signal it had at the time. The signal is what tells two keys of the
  // same name apart, so the list must hold the old one for the AOT key.
  std::vector<RegisteredKey> lost = {{ch + ",infov1,AOT", oldStop}, {ch + ",infov1,PTT", kept}};
  // This removes the only callback and so drops the key; the registration that follows creates it
  // again with a new signal.
  m.UnRegisterCallback(ch + ",infov1,AOT", old);
  StopSignalRef fresh = m.RegisterCallback(ch, ch + ",infov1,AOT", j.Callback("new")).Stop;

  m.CallLostConnection(lost);

  auto events = j.Events();
  // Only "kept" hears: "old" had already left, and "new" sits under a key whose signal differs
  // from the one in the list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name, "kept");
  EXPECT_EQ(events[0].Message, "Connection lost");
  EXPECT_TRUE(m.IsTopicIDExist(ch + ",infov1,AOT"));
  EXPECT_FALSE(m.IsTopicIDExist(ch + ",infov1,PTT"));
  EXPECT_FALSE(fresh->IsSet());
  EXPECT_TRUE(kept->IsSet());
  m.RemoveKeyRegisterCallback(ch);
  EXPECT_TRUE(fresh->IsSet());
}

TEST(MQTTManagerTest, RemovingTheChannelsKeysStopsTheirTasksAndCallsNobody) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  Journal j;
  StopSignalRef stop = m.RegisterCallback(ch, ch + ",infov1,AOT", j.Callback("A")).Stop;
  // Unlike CallLostConnection, this sets the signals without telling the callbacks.
  m.RemoveKeyRegisterCallback(ch);
  EXPECT_TRUE(stop->IsSet());
  EXPECT_TRUE(m.CheckEmptyRegisterCallabackForChannelID(ch));
  EXPECT_TRUE(j.Events().empty());
}

TEST(MQTTManagerTest, CleaningDropsEverythingButSetsNoSignal) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  Journal j;
  StopSignalRef stop = m.RegisterCallback(ch, ch + ",infov1,AOT", j.Callback("A")).Stop;
  // Takes no channel, so it is not limited to this test's keys. Tests in one process run one after
  // another, which keeps it from pulling keys away from a running test.
  m.CleanRegisterCallback();
  EXPECT_FALSE(m.IsTopicIDExist(ch + ",infov1,AOT"));
  EXPECT_EQ(m.IsCallbackStop(ch + ",infov1,AOT"), nullptr);
  EXPECT_FALSE(stop->IsSet());
  EXPECT_TRUE(j.Events().empty());
}

TEST(StopSignalTest, AWaitAfterTheSignalReturnsAtOnceAndSettingTwiceIsHarmless) {
  StopSignal s;
  s.Set();
  s.Set();
  // The signal stays set once it is set; if Set only woke those already waiting, this line would
  // block forever.
  s.Wait();
  EXPECT_TRUE(s.IsSet());
}

TEST(StopSignalTest, SettingWakesAWaiter) {
  auto s = std::make_shared<StopSignal>();
  std::atomic<bool> woke{false};
  // Nothing orders Wait against Set, so the test must pass whichever comes first. A lost wake-up
  // would show as a hang in join.
  std::thread waiter([&] {
    s->Wait();
    woke = true;
  });
  s->Set();
  waiter.join();
  EXPECT_TRUE(woke);
}

// What a subscription task has done when its key's stop signal is set: once, whether the signal
// comes after the action was given or before.
TEST(StopSignalTest, AnActionRunsOnceWhenTheSignalIsSet) {
  for (bool setFirst : {false, true}) {
    SCOPED_TRACE(setFirst ? "set first" : "action first");
    StopSignal s;
    int runs = 0;
    if (setFirst) s.Set();
    // With the signal already set, the action runs before OnSet returns, as the next check
    // expects. Further calls to Set must not run it again, so the count ends at 1 in both orders.
    s.OnSet([&] { ++runs; });
    EXPECT_EQ(runs, setFirst ? 1 : 0);
    s.Set();
    s.Set();
    EXPECT_EQ(runs, 1);
  }
}

// The process-wide callback lock: events of two keys delivered by two threads at once never
// run two callbacks at the same time.
TEST(MQTTManagerTest, CallbacksNeverRunAtTheSameTime) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
  auto callback = std::make_shared<const model::PayloadCallback>([&](const model::Payload&) {
    int now = ++running;
    int seen = most.load();
    // Raises the maximum to now. A failed exchange reloads seen, and the loop ends once the stored
    // maximum is at least now. If two callbacks overlapped, the second would get now = 2 and most
    // would stay at 2.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Gives the other thread a chance to run while this callback is still counted as running,
    // which makes an overlap likelier to be caught.
    std::this_thread::yield();
    ++calls;
    --running;
  });
  m.RegisterCallback(ch, ch + ",infov1,AOT", callback);
  m.RegisterCallback(ch, ch + ",bidofferv1,PTT", callback);
  constexpr int kRounds = 2000;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) m.Call(ch + ",infov1,AOT", Event("infov1,AOT"));
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) m.Call(ch + ",bidofferv1,PTT", Event("bidofferv1,PTT"));
  });
  a.join();
  b.join();
  // Two threads with 2000 rounds each make 4000 calls; without this check, lost events could hide
  // behind a maximum of 1.
  EXPECT_EQ(calls, 2 * kRounds);
  EXPECT_EQ(most, 1);
  m.RemoveKeyRegisterCallback(ch);
}

TEST(MQTTManagerTest, ACallbackThatThrowsReleasesTheCallbackLock) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  auto throwing = std::make_shared<const model::PayloadCallback>(
      [](const model::Payload&) { throw std::runtime_error("callback failed"); });
  m.RegisterCallback(ch, ch + ",infov1,AOT", throwing);
  // The exception travels through Call to its caller instead of being swallowed.
  EXPECT_THROW(m.Call(ch + ",infov1,AOT", Event("infov1,AOT")), std::runtime_error);
  Journal j;
  m.RegisterCallback(ch, ch + ",infov1,PTT", j.Callback("after"));
  // The second call needs a thread of its own: a lock still held by this thread would block
  // another thread, whereas the holder itself could get through if the lock is re-entrant.
  std::thread other([&] { m.Call(ch + ",infov1,PTT", Event("infov1,PTT")); });
  other.join();
  EXPECT_EQ(j.Events().size(), 1u);
  m.RemoveKeyRegisterCallback(ch);
}

// Delivery runs on the core's own thread, in the order of hand-off, and a callback there may
// subscribe and unsubscribe.
TEST(MQTTManagerTest, DeliveredEventsArriveInOrderOnTheCoresThread) {
  MQTTManager m;
  std::string ch = Channel("app1,098,code1");
  std::string key = ch + ",infov1,AOT";
  Journal j;
  auto recorder = j.Callback("A");
  model::CallbackRef late = j.Callback("late");
  // Event 0 adds late and event 1 removes it, yet late hears event 1 and not event 0. The
  // callbacks for an event are therefore settled before the first of them runs, and changes made
  // meanwhile count from the next event.
  auto reentrant = std::make_shared<const model::PayloadCallback>([&](const model::Payload& p) {
    if (p.Message == "0") {
      m.RegisterCallback(ch, key, late);
    } else if (p.Message == "1") {
      m.UnRegisterCallback(key, late);
    }
  });
  m.RegisterCallback(ch, key, recorder);
  m.RegisterCallback(ch, key, reentrant);
  constexpr int kEvents = 50;
  for (int i = 0; i < kEvents; ++i) {
    model::Payload p = Event("infov1,AOT");
    p.Message = std::to_string(i);
    m.Deliver(key, std::move(p));
  }
  // The 50 events heard by "A" and the single one heard by "late" make 51.
  auto events = j.WaitFor(kEvents + 1);
  ASSERT_EQ(events.size(), size_t{kEvents + 1});
  // The late callback, registered during event 0, hears event 1 only.
  std::vector<std::string> order;
  for (const auto& e : events) {
    if (e.Name == "A") order.push_back(e.Message);
    if (e.Name == "late") EXPECT_EQ(e.Message, "1");
    EXPECT_NE(e.Thread, std::this_thread::get_id());
  }
  ASSERT_EQ(order.size(), size_t{kEvents});
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(order[i], std::to_string(i));
  m.RemoveKeyRegisterCallback(ch);
}

}  // namespace
}  // namespace quillon::connection
