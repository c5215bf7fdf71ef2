#include "core/connection/mqtt_manager.h"

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <utility>

namespace quillon::connection {
namespace {

using callbackList = std::vector<model::CallbackRef>;

struct keyState {
  // In registration order, each one distinct. Replaced, never changed in place, so that a
  // delivery takes the list without copying it.
  std::shared_ptr<const callbackList> callbacks = std::make_shared<const callbackList>();
  size_t channelLength = 0;  // where the topic identifier starts, less ","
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
    out.callbacks = *it->second.callbacks;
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

// The keys are dropped before their callbacks hear of the failure, so that a callback which
// subscribes again makes a new key (with a task of its own) instead of joining one that is about
// to be dropped.
void deliverFailure(const std::vector<droppedKey>& dropped, const std::string& message) {
  for (const auto& d : dropped) {
    model::Payload payload;
    payload.IsSuccess = false;
    payload.TopicID = d.topicID;
    payload.Message = message;
    for (const auto& callback : d.callbacks) callOne(callback, payload);
  }
}
void deliverLost(const std::vector<droppedKey>& dropped) {
  deliverFailure(dropped, "Connection lost");
}

// One hand-off: an event of a key, or a job when `job` is set.
struct delivery {
  KeyRef key;
  model::Payload payload;
  std::function<void()> job;
};

// One thread that the core owns runs every stream callback, in the order of hand-off. It takes
// all that is waiting at once, and is woken only when it sleeps: events that arrive while it
// delivers cost the MQTT client's thread no wake-up. The two lists trade places, so their
// memory serves every batch.
class deliveryQueue {
 public:
  void Post(delivery d) {
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      waiting_.push_back(std::move(d));
      if (!started_) {
        std::thread([this] { run(); }).detach();
        started_ = true;
      }
      wake = sleeping_;
      sleeping_ = false;
    }
    if (wake) cv_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::vector<delivery> batch;
    for (;;) {
      {
        std::unique_lock lock(mu_);
        while (waiting_.empty()) {
          sleeping_ = true;
          cv_.wait(lock);
        }
        sleeping_ = false;
        batch.swap(waiting_);
      }
      for (auto& d : batch) {
        if (d.job) {
          d.job();
        } else {
          MQTTManager{}.Call(*d.key, d.payload);
        }
      }
      batch.clear();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<delivery> waiting_;
  bool sleeping_ = false;
  bool started_ = false;
};

deliveryQueue& queue() {
  static auto* q = new deliveryQueue;
  return *q;
}

}  // namespace

void StopSignal::Set() {
  std::function<void()> action;
  {
    std::lock_guard lock(mu_);
    set_ = true;
    action = std::move(onSet_);
    onSet_ = nullptr;
  }
  cv_.notify_all();
  if (action) action();
}

void StopSignal::OnSet(std::function<void()> action) {
  {
    std::lock_guard lock(mu_);
    if (!set_) {
      onSet_ = std::move(action);
      return;
    }
  }
  action();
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
  auto list = std::make_shared<callbackList>(*state->second.callbacks);
  list->push_back(std::move(callback));
  state->second.callbacks = std::move(list);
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
  const callbackList& list = *it->second.callbacks;
  auto pos = std::find(list.begin(), list.end(), callback);
  if (pos == list.end()) return out;
  if (list.size() > 1) {
    auto rest = std::make_shared<callbackList>(list.begin(), pos);
    rest->insert(rest->end(), pos + 1, list.end());
    it->second.callbacks = std::move(rest);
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
  std::shared_ptr<const callbackList> callbacks;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutexMQTTManager);
    auto it = t.mapRegisterCallback.find(key);
    if (it == t.mapRegisterCallback.end()) return;
    callbacks = it->second.callbacks;
  }
  for (const auto& callback : *callbacks) callOne(callback, payload);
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

void MQTTManager::CallSubscriptionFailed(const RegisteredKey& key, std::string message) {
  std::vector<droppedKey> dropped;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutexMQTTManager);
    auto it = t.mapStopCallback.find(key.Key);
    if (it == t.mapStopCallback.end() || it->second != key.Stop) return;
    dropped.push_back(dropLocked(t, key.Key));
  }
  Post([dropped = std::move(dropped), message = std::move(message)] {
    deliverFailure(dropped, message);
  });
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
  Deliver(std::make_shared<const std::string>(std::move(key)), std::move(payload));
}

void MQTTManager::Deliver(KeyRef key, model::Payload payload) {
  queue().Post(delivery{std::move(key), std::move(payload), nullptr});
}

void MQTTManager::Post(std::function<void()> job) {
  queue().Post(delivery{nullptr, model::Payload{}, std::move(job)});
}

}  // namespace quillon::connection
