// The subscription registry: for every registration key the stream callbacks registered under
// it and the stop signal of its subscription task, and the delivery of stream events to those
// callbacks, one callback at a time in the whole process, on one delivery thread.
//
// A registration key is the channel identifier, "," and the topic identifier; a key belongs to
// channel C when it begins with C followed by ",". The registry does not own the callables: the
// C interface keeps each alive until its subscription is unsubscribed.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"

namespace quillon::connection {

// One-shot signal that ends a key's subscription task. Setting never blocks and stays set; a
// wait that begins after the signal was set returns at once.
class StopSignal {
 public:
  void Set();
  bool IsSet() const;
  void Wait() const;
  // Runs action once when the signal is set, on the setting thread (at once when it is set
  // already). The action must not block: Set runs under the registry's lock.
  void OnSet(std::function<void()> action);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
  std::function<void()> onSet_;
};
using StopSignalRef = std::shared_ptr<StopSignal>;

// What registering a callback did: whether the key was created (so it needs a task of its own)
// and the key's stop signal.
struct Registration {
  bool Created = false;
  StopSignalRef Stop;
};

// One incarnation of a key: a key that is dropped and registered again gets a new signal, which
// tells the two apart.
struct RegisteredKey {
  std::string Key;
  StopSignalRef Stop;
};

// A registration key held by the MQTT client's routes, handed with each event without a copy.
using KeyRef = std::shared_ptr<const std::string>;

// The methods work on process-wide tables; every value of this record is the same registry.
class MQTTManager {
 public:
  // channelID is the head of key; it is recorded with a new key, so that the key's topic
  // identifier is known without guessing where a channel identifier with commas ends.
  Registration RegisterCallback(const std::string& channelID, const std::string& key,
                                model::CallbackRef callback);
  // Callbacks are told apart by identity. Removing a key's last callback drops the key and sets
  // its stop signal; a callback that is not in the key's list changes nothing.
  model::UnSubscribeMQTTResponse UnRegisterCallback(const std::string& key,
                                                    const model::CallbackRef& callback);
  bool CheckEmptyRegisterCallabackForChannelID(const std::string& channelID);
  // Delivers on the calling thread: each callback of the key in registration order, each under
  // the process-wide callback lock.
  void Call(const std::string& key, const model::Payload& payload);
  // Drops every key of the channel, sets their stop signals and gives each of their callbacks
  // one "Connection lost" event.
  void CallLostConnection(const std::string& channelID);
  // The same for the given key incarnations only, each while it is still registered as that
  // incarnation: a lost client tears down what was subscribed on it and nothing made later.
  void CallLostConnection(const std::vector<RegisteredKey>& keys);
  // A key whose topic subscription failed (the broker refused it, or gave no answer within the
  // bound): drops the key while it is still registered as that incarnation, and gives each of its
  // callbacks one failed event with the message, on the delivery thread after the events handed
  // over before. The next subscribe of the key creates it anew, with a task of its own.
  void CallSubscriptionFailed(const RegisteredKey& key, std::string message);
  void RemoveKeyRegisterCallback(const std::string& channelID);
  bool IsTopicIDExist(const std::string& key);
  StopSignalRef IsCallbackStop(const std::string& key);
  // Drops everything without setting a stop signal or calling a callback.
  void CleanRegisterCallback();

  // Hands an event to the core's delivery thread, which calls Call(key, payload) there. Events
  // run in the order they were handed over, so those of one key keep their order. Stream
  // callbacks never run on the MQTT client's own threads: a callback may subscribe or
  // unsubscribe, which waits for those threads. Events handed over while the delivery thread is
  // busy are taken by it at once, as one batch, without waking it again.
  void Deliver(std::string key, model::Payload payload);
  // The same with a shared key, which the hand-off does not copy.
  void Deliver(KeyRef key, model::Payload payload);
  // Runs a job on the delivery thread, in order with the events.
  void Post(std::function<void()> job);
};

// The process-wide registry value.
inline MQTTManager managerMQTT;

// The topic identifier of a key ("infov1,AOT" of "app1,098,code1,infov1,AOT").
std::string TopicIDOfKey(std::string_view channelID, std::string_view key);
// The topic of a topic identifier: its stream kind and first argument ("cdlv1,AOT" of
// "cdlv1,AOT,1m").
std::string TopicOfTopicID(std::string_view topicID);

}  // namespace quillon::connection
