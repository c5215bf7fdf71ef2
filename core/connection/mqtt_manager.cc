#include "core/connection/mqtt_manager.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>
#include <utility>

namespace quillon::connection {
namespace {

struct keyState {
  std::vector<model::CallbackRef> callbacks;  // in registration order, each one distinct
  size_t channelLength = 0;                   // where the topic identifier starts, less ","
};

// Both tables and their lock. A key is in both tables or in neither.
struct registryTables {
  std::mutex mutexMQTTManager;
  std::unordered_map<std::string, keyState> mapRegisterCallback;
  std::unordered_map<std::string, StopSignalRef> mapStopCallback;
};

// Process-wide and never destroyed: the delivery thread and subscription tasks outlive main.
registryTables& tables() {
  static auto* t = new registryTables;
  return *t;
}

std::mutex& mutexCall() {
  static auto* m = new std::mutex;
  return *m;
}

bool BelongsTo(std::string_view key, std::string_view channelID) {
  return key.size() > channelID.size() && key.compare(0, channelID.size(), channelID) == 0 &&
         key[channelID.size()] == ',';
}

// A dropped key with what its last event needs.
struct droppedKey {
  std::string key;
  std::string topicID;
  std::vector<model::CallbackRef> callbacks;
};

// Under the registry lock: drops the key from both tables and sets its stop signal.
droppedKey dropLocked(registryTables& t, const std::string& key) {
  droppedKey out;
  out.key = key;
  if (auto it = t.mapRegisterCallback.find(key); it != t.mapRegisterCallback.end()) {
    out.topicID = key.substr(std::min(key.size(), it->second.channelLength + 1));
    out.callbacks = std::move(it->second.callbacks);
    t.mapRegisterCallback.erase(it);
  }
  if (auto it = t.mapStopCallback.find(key); it != t.mapStopCallback.end()) {
    it->second->Set();
    t.mapStopCallback.erase(it);
  }
  return out;
}

void callOne(const model::CallbackRef& callback, const model::Payload& payload) {
  std::lock_guard call(mutexCall());
  (*callback)(payload);
}

// The keys are dropped before their callbacks hear of the loss, so that a callback which
// subscribes again makes a new key (with a task on a new client) instead of joining one that is
// about to be dropped.
void deliverLost(std::vector<droppedKey> dropped) {
  for (const auto& d : dropped) {
    model::Payload payload;
    payload.IsSuccess = false;
    payload.TopicID = d.topicID;
    payload.Message = "Connection lost";
    for (const auto& callback : d.callbacks) callOne(callback, payload);
  }
}

// One thread that the core owns runs every stream callback, in the order of hand-off.
class deliveryQueue {
 public:
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      if (!started_) {
        std::thread([this] { run(); }).detach();
        started_ = true;
      }
    }
    cv_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

deliveryQueue& queue() {
  static auto* q = new deliveryQueue;
  return *q;
}

}  // namespace

void StopSignal::Set() {
  {
    std::lock_guard lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::IsSet() const {
  std::lock_guard lock(mu_);
  return set_;
}

void StopSignal::Wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return set_; });
}

std::string TopicIDOfKey(std::string_view channelID, std::string_view key) {
  if (!BelongsTo(key, channelID)) return std::string(key);
  return std::string(key.substr(channelID.size() + 1));
}

std::string TopicOfTopicID(std::string_view topicID) {
  size_t first = topicID.find(',');
  if (first == std::string_view::npos) return std::string(topicID);
  return std::string(topicID.substr(0, topicID.find(',', first + 1)));
}

Registration MQTTManager::RegisterCallback(const std::string& channelID, const std::string& key,
                                           model::CallbackRef callback) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  Registration out;
  auto [state, created] = t.mapRegisterCallback.try_emplace(key);
  if (created) {
    state->second.channelLength = BelongsTo(key, channelID) ? channelID.size() : 0;
    t.mapStopCallback[key] = std::make_shared<StopSignal>();
  }
  state->second.callbacks.push_back(std::move(callback));
  out.Created = created;
  out.Stop = t.mapStopCallback[key];
  return out;
}

model::UnSubscribeMQTTResponse MQTTManager::UnRegisterCallback(
    const std::string& key, const model::CallbackRef& callback) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  model::UnSubscribeMQTTResponse out;
  auto it = t.mapRegisterCallback.find(key);
  if (it == t.mapRegisterCallback.end() || callback == nullptr) return out;
  auto& list = it->second.callbacks;
  auto pos = std::find(list.begin(), list.end(), callback);
  if (pos == list.end()) return out;
  if (list.size() > 1) {
    list.erase(pos);
    return out;
  }
  droppedKey dropped = dropLocked(t, key);
  out.IsLastTopicSymbol = true;
  out.TopicID = TopicOfTopicID(dropped.topicID);
  return out;
}

bool MQTTManager::CheckEmptyRegisterCallabackForChannelID(const std::string& channelID) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  for (const auto& [key, state] : t.mapRegisterCallback) {
    if (BelongsTo(key, channelID)) return false;
  }
  return true;
}

void MQTTManager::Call(const std::string& key, const model::Payload& payload) {
  std::vector<model::CallbackRef> callbacks;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutexMQTTManager);
    auto it = t.mapRegisterCallback.find(key);
    if (it == t.mapRegisterCallback.end()) return;
    callbacks = it->second.callbacks;
  }
  for (const auto& callback : callbacks) callOne(callback, payload);
}

void MQTTManager::CallLostConnection(const std::string& channelID) {
  std::vector<droppedKey> dropped;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutexMQTTManager);
    std::vector<std::string> keys;
    for (const auto& [key, state] : t.mapRegisterCallback) {
      if (BelongsTo(key, channelID)) keys.push_back(key);
    }
    for (const auto& key : keys) dropped.push_back(dropLocked(t, key));
  }
  deliverLost(std::move(dropped));
}

void MQTTManager::CallLostConnection(const std::vector<RegisteredKey>& keys) {
  std::vector<droppedKey> dropped;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutexMQTTManager);
    for (const auto& k : keys) {
      auto it = t.mapStopCallback.find(k.Key);
      if (it == t.mapStopCallback.end() || it->second != k.Stop) continue;
      dropped.push_back(dropLocked(t, k.Key));
    }
  }
  deliverLost(std::move(dropped));
}

void MQTTManager::RemoveKeyRegisterCallback(const std::string& channelID) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  std::vector<std::string> keys;
  for (const auto& [key, state] : t.mapRegisterCallback) {
    if (BelongsTo(key, channelID)) keys.push_back(key);
  }
  for (const auto& key : keys) dropLocked(t, key);
}

bool MQTTManager::IsTopicIDExist(const std::string& key) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  return t.mapRegisterCallback.count(key) != 0 && t.mapStopCallback.count(key) != 0;
}

StopSignalRef MQTTManager::IsCallbackStop(const std::string& key) {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  auto it = t.mapStopCallback.find(key);
  return it == t.mapStopCallback.end() ? nullptr : it->second;
}

void MQTTManager::CleanRegisterCallback() {
  auto& t = tables();
  std::lock_guard lock(t.mutexMQTTManager);
  t.mapRegisterCallback = {};
  t.mapStopCallback = {};
}

void MQTTManager::Deliver(std::string key, model::Payload payload) {
  Post([key = std::move(key), payload = std::move(payload)] {
    MQTTManager{}.Call(key, payload);
  });
}

void MQTTManager::Post(std::function<void()> job) { queue().Post(std::move(job)); }

}  // namespace quillon::connection
