// Stream subscriptions: the five subscribe functions, unsubscribe and is_subscribe, and the C
// callbacks through which the core hands every event to the subscriber's Python callable.
//
// Two kinds of threads meet here: Python threads calling the functions, and the core's delivery
// thread calling the callbacks while it holds its callback lock. Locks are taken in one order
// only: the core's callback lock, the interpreter lock, g_tables_mutex.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/define.h"
#include "python/functions.h"
#include "python/interpreter_exit.h"
#include "python/mapping.h"
#include "python/stream_events.h"
#include "python/subscribe_key.h"

namespace quillon::python {
namespace {

// Frees every string of the event when the callback ends, however it ends. The subscribe key is
// the module's own copy and stays.
template <class Record>
class EventStrings {
 public:
  explicit EventStrings(Record* record) : record_(record) {}
  EventStrings(const EventStrings&) = delete;
  EventStrings& operator=(const EventStrings&) = delete;
  ~EventStrings() {
    std::free(record_->topic_id);
    std::free(record_->message);
    std::free(record_->res_full_text);
    if (auto* data = record_->data) Release(*data);
  }

 private:
  Record* record_;
};

// ---- Interpreter shutdown ----

// Events are admitted only until the interpreter begins to shut down; the shutdown waits a bounded
// time for the deliveries already admitted. One that outlasts the wait (a callable that blocks)
// is parked if it comes back while the interpreter finalizes (interpreter_exit.h).
//
// Every event passes Enter and Leave: both are one atomic step each, and the mutex is taken only
// once the gate is closing. Enter counts itself before it looks at `closed_`, and Close sets it
// before it looks at the count, so either the event sees the gate closed or Close waits for it.
class DeliveryGate {
 public:
  bool Enter() {
    running_.fetch_add(1);
    if (!closed_.load()) return true;
    Leave();
    return false;
  }
  void Leave() {
    if (running_.fetch_sub(1) == 1 && closed_.load()) {
      std::lock_guard lock(mu_);  // Close checks the count under it: the wake-up is not lost
      idle_.notify_all();
    }
  }
  // Called with the interpreter lock held; waits with it released, as a delivery in progress may
  // be waiting for it. Signals are looked at between short waits: Ctrl-C ends the wait with
  // KeyboardInterrupt, as it would any Python code.
  void Close(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSignalCheck{50};
    const Clock::time_point deadline = Clock::now() + bound;
    closed_.store(true);
    for (;;) {
      bool idle = false;
      {
        py::gil_scoped_release unlocked;
        std::unique_lock lock(mu_);
        idle = idle_.wait_until(lock, std::min(deadline, Clock::now() + kSignalCheck),
                                [&] { return running_.load() == 0; });
      }
      if (idle || Clock::now() >= deadline) return;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::atomic<int> running_{0};
  std::atomic<bool> closed_{false};
};

// How long the exit waits for deliveries in progress: QUILLON_EXIT_WAIT_MS, else three seconds.
std::chrono::milliseconds ExitWait() {
  const char* text = std::getenv("QUILLON_EXIT_WAIT_MS");
  if (text != nullptr) {
    const char* end = text + std::strlen(text);
    long long ms = 0;
    auto [rest, err] = std::from_chars(text, end, ms);
    if (err == std::errc() && rest == end && rest != text && ms >= 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  return std::chrono::seconds(3);
}

DeliveryGate& Gate() {
  static auto* gate = new DeliveryGate;  // core threads may outlive static destruction
  return *gate;
}

class Admission {
 public:
  Admission() : admitted_(Gate().Enter()) {}
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  ~Admission() {
    if (admitted_) Gate().Leave();
  }
  explicit operator bool() const { return admitted_; }

 private:
  bool admitted_;
};

// ---- Delivering an event ----

// The interpreter lock for a core thread. The thread keeps the Python thread state it is given
// first for its whole life: making and dropping one per event costs more than the event itself.
// The core delivers on one thread of its own; the interpreter frees the state when it ends,
// after the gate has closed.
class InterpreterLock {
 public:
  InterpreterLock() {
    thread_local PyThreadState* kept = nullptr;
    try {
      if (kept == nullptr) {
        PyGILState_Ensure();  // never released: the state stays this thread's
        kept = PyThreadState_Get();
      } else {
        PyEval_RestoreThread(kept);
      }
    } catch (...) {
      ParkOrRethrow();  // admitted before the exit, and the interpreter finalizes already
    }
  }
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;
  ~InterpreterLock() { PyEval_SaveThread(); }
};

// Written as the core writes the failure of a callback, so that a failed replay looks alike.
void WriteCallbackFailure(const std::string& text) {
  const std::string out = text + "\nerror exception";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The tables' keys of one event, kept by the delivering thread from event to event: looking an
// event up then allocates nothing once the texts have been seen.
struct EventKeys {
  std::string subscribeKey;
  std::string topicID;
};
EventKeys& Keys() {
  thread_local EventKeys keys;
  return keys;
}

template <bool kCaches, class Record>
void DeliverWithInterpreter(const Record& record) {
  if (record.subscribe_key == nullptr) {
    throw std::runtime_error("stream event without a subscribe key");
  }
  EventKeys& keys = Keys();
  keys.subscribeKey.assign(record.subscribe_key);
  py::object callable;
  {
    std::lock_guard lock(g_tables_mutex);
    auto it = g_callback_map.find(keys.subscribeKey);
    if (it == g_callback_map.end()) {
      throw std::runtime_error("no subscription under the subscribe key " + keys.subscribeKey);
    }
    callable = it->second;
  }
  if (record.res_full_text == nullptr) throw std::runtime_error("stream event without its text");
  CallWithText(callable, record.res_full_text);
  if constexpr (kCaches) {
    if (record.is_success) {
      if (record.topic_id == nullptr) throw std::runtime_error("stream event without its topic");
      keys.topicID.assign(record.topic_id);
      std::lock_guard lock(g_tables_mutex);
      auto it = g_current_callback_data.find(keys.topicID);
      if (it != g_current_callback_data.end()) {
        it->second.assign(record.res_full_text);  // in the text's own buffer when it fits
      } else {
        g_current_callback_data.emplace(keys.topicID, record.res_full_text);
      }
    }
  }
}

// The C callback of a stream. An error leaves it as a standard exception carrying the text only
// (the core writes it out); the Python error state is cleared and no Python object leaves.
template <bool kCaches, class Record>
void Deliver(Record* record) {
  EventStrings<Record> owned(record);
  std::optional<std::string> failure;
  {
    Admission admission;
    if (!admission) return;
    InterpreterLock interpreter;
    try {
      try {
        DeliverWithInterpreter<kCaches>(*record);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    } catch (...) {
      // Ended by the finalizing interpreter after the exit stopped waiting, the thread no longer
      // holds the lock: ~InterpreterLock may not run.
      ParkOrRethrow();
    }
  }
  if (failure) throw std::runtime_error(*failure);
}

void callbackSubscribeBidOffer(callbackSubscribeBidOfferV1* r) { Deliver<true>(r); }
void callbackSubscribePriceInfo(callbackSubscribePriceInfoV1* r) { Deliver<true>(r); }
void callbackSubscribeCandlestick(callbackSubscribeCandlestickV1* r) { Deliver<false>(r); }
void callbackSubscribeOrderDerivatives(callbackSubscribeOrderDerivativesV1* r) {
  Deliver<false>(r);
}
void callbackSubscribeOrderEquity(callbackSubscribeOrderEquityV1* r) { Deliver<false>(r); }

template <class Record>
void* CallbackAddress(void (*callback)(Record*)) {
  return reinterpret_cast<void*>(callback);
}

// ---- Subscribing and unsubscribing ----

// An entry taken out of g_callback_map, so that its callable is dropped after the lock is released.
using CallableNode = std::map<std::string, py::object>::node_type;

// Any error of the body leaves the function as RuntimeError with the error's text, which may be
// a refusal's body as the broker sent it: decoded as every text from the core is.
template <class Body>
auto Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    RaiseRuntimeError(e.what());
  }
}

// The arguments of one subscribe call as the core takes them.
struct StreamArguments {
  const char* daemonType;
  const char* channelID;
  const char* topicType;
  char* const* texts;  // the symbol or topic argument, then the interval of a candlestick
  char* subscribeKey;
};

// `callCore` calls the stream's i function with the function's C callback. The callable is
// recorded before the core call: the core may deliver the first event before it returns.
template <class SubscribeCall>
std::string Subscribe(const py::dict& contextDict, const char* topicType,
                      std::initializer_list<std::string_view> arguments, const Callable& callable,
                      bool replays, SubscribeCall callCore) {
  return Guarded([&] {
    // The core takes C strings, which end at the first NUL: the topic would be another one.
    for (std::string_view text : arguments) {
      if (text.find('\0') != std::string_view::npos) {
        throw std::runtime_error(
            "mqtt subscribe: a topic argument holds a control character (U+0000)");
      }
    }
    ContextArgument context = mapContextDictToStruct(contextDict);
    py::object function = callable ? py::object(*callable) : py::none();
    std::string key;
    {
      std::lock_guard lock(g_tables_mutex);
      do {
        key = SubscribeKeyAt(std::chrono::system_clock::now().time_since_epoch());
      } while (g_callback_map.contains(key));
      g_callback_map.emplace(key, function);
    }

    StringCopy keyCopy = mapStringToCharPTR(key);
    StringCopies copy;
    std::vector<char*> texts;
    for (std::string_view text : arguments) texts.push_back(copy(text));
    const StreamArguments call{copy(g_daemon_type), context.record.channel_id, copy(topicType),
                               texts.data(), keyCopy.get()};
    const subscribeResult result = CallCore(callCore, call);
    std::unique_ptr<char, decltype(&std::free)> errorText(result.err.message, &std::free);
    auto subscription = std::make_shared<Subscription>(result.ctrl, std::move(keyCopy));

    if (!result.success) {
      CallableNode refused;  // dropped outside the lock
      {
        std::lock_guard lock(g_tables_mutex);
        refused = g_callback_map.extract(key);
      }
      throw std::runtime_error(errorText ? errorText.get() : "");
    }
    std::optional<std::string> last;
    {
      std::lock_guard lock(g_tables_mutex);
      g_subscribe_map.emplace(key, std::move(subscription));
      if (replays) {
        auto it = g_current_callback_data.find(std::string(topicType) + "," +
                                               std::string(*arguments.begin()));
        if (it != g_current_callback_data.end()) last = it->second;
      }
    }
    // The subscription is live whatever the replay does: the caller needs the key to end it.
    if (last) {
      try {
        CallWithText(function, *last);
      } catch (const std::exception& e) {
        WriteCallbackFailure(e.what());
      }
    }
    return key;
  });
}

}  // namespace

std::string subscribeBidOffer(const py::dict& contextDict, const StreamText& symbol,
                              const Callable& callable) {
  return Subscribe(contextDict, g_topic_type_bid_offer_v1, {symbol.text}, callable, true,
                   [](const StreamArguments& a) {
                     return iSubscribeBidOfferV1(a.daemonType, a.channelID, a.topicType,
                                                 a.texts[0],
                                                 CallbackAddress(&callbackSubscribeBidOffer),
                                                 a.subscribeKey);
                   });
}

std::string subscribePriceInfo(const py::dict& contextDict, const StreamText& symbol,
                               const Callable& callable) {
  return Subscribe(contextDict, g_topic_type_info_v1, {symbol.text}, callable, true,
                   [](const StreamArguments& a) {
                     return iSubscribePriceInfoV1(a.daemonType, a.channelID, a.topicType,
                                                  a.texts[0],
                                                  CallbackAddress(&callbackSubscribePriceInfo),
                                                  a.subscribeKey);
                   });
}

std::string subscribeCandlestick(const py::dict& contextDict, const StreamText& symbol,
                                 const StreamText& interval, const Callable& callable) {
  return Subscribe(contextDict, g_topic_type_candlestick_v1, {symbol.text, interval.text}, callable, false,
                   [](const StreamArguments& a) {
                     return iSubscribeCandlestickV1(
                         a.daemonType, a.channelID, a.topicType, a.texts[0], a.texts[1],
                         CallbackAddress(&callbackSubscribeCandlestick), a.subscribeKey);
                   });
}

std::string subscribeOrderDerivatives(const py::dict& contextDict,
                                      const StreamText& topic_argument,
                                      const Callable& callable) {
  return Subscribe(contextDict, g_topic_type_order_dv_v1, {topic_argument.text}, callable, false,
                   [](const StreamArguments& a) {
                     return iSubscribeOrderDerivativesV1(
                         a.daemonType, a.channelID, a.topicType, a.texts[0],
                         CallbackAddress(&callbackSubscribeOrderDerivatives), a.subscribeKey);
                   });
}

std::string subscribeOrderEquity(const py::dict& contextDict, const StreamText& topic_argument,
                                 const Callable& callable) {
  return Subscribe(contextDict, g_topic_type_order_eq_v1, {topic_argument.text}, callable, false,
                   [](const StreamArguments& a) {
                     return iSubscribeOrderEquityV1(
                         a.daemonType, a.channelID, a.topicType, a.texts[0],
                         CallbackAddress(&callbackSubscribeOrderEquity), a.subscribeKey);
                   });
}

void unsubscribeMQTT(const StreamText& channel_id, const StreamText& subscribe_key) {
  Guarded([&] {
    // The core would read a text cut at its NUL: another session's channel, or another key.
    int position = 0;
    for (const StreamText* argument : {&channel_id, &subscribe_key}) {
      ++position;
      if (define_detail::HoldsNul(argument->text)) {
        throw std::runtime_error("unsubscribe(): argument " + std::to_string(position) + " " +
                                 define_detail::WithoutNul("str"));
      }
    }
    std::shared_ptr<Subscription> subscription;
    {
      std::lock_guard lock(g_tables_mutex);
      auto it = g_subscribe_map.find(subscribe_key.text);
      if (it == g_subscribe_map.end()) return;
      subscription = it->second;
    }
    StringCopies copy;
    char* daemonType = copy(g_daemon_type);
    char* channelID = copy(channel_id.text);
    OwnedResult result(CallCore(iUnSubscribe, daemonType, channelID, subscription->handle),
                       [](unSubscribeMQTTResult& r) {
                         std::free(r.response.topic_id);
                         std::free(r.error.message);
                       });
    RaiseCoreError(result->error);

    CallableNode removed;  // the callable, dropped outside the lock
    std::lock_guard lock(g_tables_mutex);
    if (result->response.is_last_topic_symbol && result->response.topic_id != nullptr) {
      g_current_callback_data.erase(result->response.topic_id);
    }
    g_subscribe_map.erase(subscribe_key.text);
    removed = g_callback_map.extract(subscribe_key.text);
  });
}

bool isSubscribeMQTT(const StreamText& subscribe_key) {
  std::lock_guard lock(g_tables_mutex);
  return g_subscribe_map.contains(subscribe_key.text);
}

void StopStreamDelivery() {
  BeginInterpreterExit();
  Gate().Close(ExitWait());
}

}  // namespace quillon::python
