// Tests of stream subscriptions against the running sandbox: a real stand-alone login of the
// test's own application code (its session's access token is what the dispatcher is asked with),
// the dispatcher's stream-token path and the gateway's stream upgrades as the fake broker recorded
// them, scripted stream-token answers, and the steps of the subscription tasks.
#pragma once

#include <dirent.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/repository/daemon_stand_alone.h"
#include "access/service/authentication.h"
#include "core/connection/mqtt_client.h"
#include "testing/session_sandbox.h"
#include "testing/stream_publisher.h"

namespace quillon::testing {

inline constexpr auto kStreamWait = std::chrono::seconds(10);

// The steps that subscription tasks and lost-connection handling report, kept alive by the
// observer: a task may report after its test has ended.
class StreamSteps {
 public:
  void Record(const std::string& key, std::string_view step, const Err& err) {
    {
      std::lock_guard lock(mu_);
      list_.push_back({key, std::string(step), err});
    }
    cv_.notify_all();
  }
  // Whether (key, step) happened count times within the wait, and the error of its last time.
  std::pair<bool, Err> Wait(const std::string& key, std::string_view step, size_t count = 1) {
    std::unique_lock lock(mu_);
    Err last;
    bool ok = cv_.wait_for(lock, kStreamWait, [&] {
      size_t n = 0;
      for (const auto& s : list_) {
        if (s.key == key && s.step == step) {
          ++n;
          last = s.err;
        }
      }
      return n >= count;
    });
    return {ok, last};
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

class StreamSandboxTest : public SessionSandboxTest {
 protected:
  static constexpr const char* kBroker = "098";
  static constexpr const char* kStandAlone = "STAND_ALONE";

  void SetUp() override {
    SessionSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    ResetStreamPaths();
    connection::SetSubscriptionObserver(
        [steps = steps_](const std::string& key, std::string_view step, const Err& err) {
          steps->Record(key, step, err);
        });
  }
  void TearDown() override {
    connection::MQTTConnection conn;
    for (const auto& channel : channels_) conn.Disconnect(channel);
    WaitForMQTTThreadsToEnd();
    connection::SetSubscriptionObserver(nullptr);
    ResetStreamPaths();
    SessionSandboxTest::TearDown();
  }

  // A stand-alone login of this test's application on the test broker; the channel is closed at
  // the end of the test.
  std::string Login() {
    std::string channel;
    auto [login, err] = service::AuthenticationService{}.Login(
        kStandAlone, appID_, secret_, appCode_, kBroker, "cpp_demo", "stream-test/1", false, 0,
        &channel);
    EXPECT_FALSE(err) << *err;
    EXPECT_TRUE(login && login->Success);
    channels_.push_back(channel);
    return channel;
  }
  std::string AccessToken(const std::string& channel) {
    auto [session, err] = repository::createDaemonInstance(kStandAlone)->GetContext(channel);
    return session ? session->AccessToken : std::string();
  }
  // A new access token for the session, as its refresh timer would bring.
  void RefreshToken(const std::string& channel) {
    ASSERT_FALSE(repository::daemonStandAloneInstance().TokenRefresh(channel));
  }

  static std::string TokenPath() { return std::string("/api/dispatcher/v1/") + kBroker + "/token"; }
  static std::string StreamPath() { return std::string("/api/dispatcher/v1/") + kBroker + "/mqtt"; }

  // The stream-token requests that carried this access token.
  std::vector<RecordedRequest> TokenRequests(const std::string& accessToken) const {
    std::vector<RecordedRequest> out;
    for (auto& r : sandbox().Requests(TokenPath())) {
      auto auth = r.HeaderValues("Authorization");
      if (auth.size() == 1 && auth[0] == "Bearer " + accessToken) out.push_back(std::move(r));
    }
    return out;
  }
  // The bearer tokens of the stream upgrades the gateway checked, in order.
  std::vector<std::string> UpgradeTokens() const {
    std::vector<std::string> out;
    for (const auto& r : sandbox().Requests(StreamPath())) {
      for (const auto& v : r.HeaderValues("Authorization")) out.push_back(v);
    }
    return out;
  }
  void ScriptToken(int status, const std::string& body) {
    sandbox().Script(ScriptedAnswer{"GET", TokenPath(), status, {}, body});
  }
  void UnscriptToken() { sandbox().Reset(TokenPath()); }

  // Waits for the broker's answer to the key's topic subscription.
  void Subscribed(const std::string& key, size_t count = 1) {
    auto [ok, err] = steps_->Wait(key, "subscribed", count);
    ASSERT_TRUE(ok) << "no subscription of " << key;
    ASSERT_FALSE(err) << *err;
  }
  bool LostHandled(const std::string& channel) {
    return steps_->Wait(channel, "connection lost").first;
  }

  // Message bytes made by the independent publisher, one per case.
  std::vector<std::string> Messages(const std::vector<std::string>& cases) {
    auto [bytes, err] = PublishStreamMessages(cases);
    EXPECT_FALSE(err) << *err;
    return bytes;
  }

  std::shared_ptr<StreamSteps> steps_ = std::make_shared<StreamSteps>();

 private:
  // The MQTT client's own threads end a little after its last client is gone. One that is still
  // ending when the process exits (ctest runs every test in a process of its own) loses its
  // OpenSSL thread state to OpenSSL's exit-time clean-up, which the leak check reports. So the
  // test waits, bounded, until none is left. The core's delivery thread inherits the name of the
  // client thread that started it: it is renamed first, which also lets every earlier event end.
  static void WaitForMQTTThreadsToEnd() {
    auto renamed = std::make_shared<std::promise<void>>();
    connection::managerMQTT.Post([renamed] {
      pthread_setname_np(pthread_self(), "quillon-deliver");
      renamed->set_value();
    });
    renamed->get_future().wait_for(kStreamWait);
    const auto bound = std::chrono::steady_clock::now() + kStreamWait;
    while (MQTTThreadsRunning() && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static bool MQTTThreadsRunning() {
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), &::closedir);
    if (!tasks) return false;
    while (const dirent* entry = ::readdir(tasks.get())) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("MQTTAsync_", 0) == 0) return true;
    }
    return false;
  }

  void ResetStreamPaths() {
    sandbox().Reset(TokenPath());
    sandbox().Reset(StreamPath());
  }
  std::vector<std::string> channels_;
};

}  // namespace quillon::testing
