// Stream delivery figures against the local sandbox: messages per second and publish-to-callback
// latency through the core (Paho thread, decode, delivery thread, callback lock, C++ callback)
// next to a bare Paho C subscriber on the same broker and the same secure WebSocket gateway, and
// one on mosquitto's plain TCP listener for scale. Not a test: it prints figures.
//
// Run by bench/stream_bench.sh, which builds it and starts a sandbox of its own.
#include <MQTTAsync.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/connection/mqtt_client.h"
#include "core/proto/stream_messages.h"

namespace {

namespace pb = quillon::proto::pb;
using quillon::connection::MQTTConnection;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string kTopic = "proto/topic/infov1/BENCH";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             steady_clock::now().time_since_epoch())
      .count();
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    std::fprintf(stderr, "stream_bench: %s is not set (load the sandbox's env file)\n", name);
    std::exit(2);
  }
  return v;
}

void Control(const std::string& path, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  std::string url = Env("SANDBOX_CONTROL_URL") + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t n, void*) { return size * n; });
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    std::fprintf(stderr, "stream_bench: sandbox control %s failed\n", path.c_str());
    std::exit(2);
  }
}

// Receipts of one run: the latency of each message, from the publisher's clock reading in the
// message to the subscriber's callback.
class Receipts {
 public:
  void Add(int64_t sentNs) {
    int64_t now = NowNs();
    std::lock_guard lock(mu_);
    latencies_.push_back(now - sentNs);
    last_ = now;
    cv_.notify_all();
  }
  // Waits until n arrived or nothing arrived for a second.
  void WaitFor(size_t n) {
    std::unique_lock lock(mu_);
    while (latencies_.size() < n) {
      size_t before = latencies_.size();
      cv_.wait_for(lock, milliseconds(1000), [&] { return latencies_.size() >= n; });
      if (latencies_.size() == before) break;
    }
  }
  std::vector<int64_t> Latencies() {
    std::lock_guard lock(mu_);
    return latencies_;
  }
  int64_t LastNs() {
    std::lock_guard lock(mu_);
    return last_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    latencies_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> latencies_;
  int64_t last_ = 0;
};

std::string Message(int64_t sentNs) {
  pb::InfoV1 info;
  info.set_symbol("BENCH");
  info.set_total_volume(sentNs);
  info.mutable_last()->set_units(42);
  info.mutable_last()->set_currency_code("THB");
  return info.SerializeAsString();
}

// Waits for one Paho completion.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int code = 0;
  static void OnSuccess(void* c, MQTTAsync_successData*) { static_cast<Done*>(c)->Set(0); }
  static void OnFailure(void* c, MQTTAsync_failureData* d) {
    static_cast<Done*>(c)->Set(d ? (d->code ? d->code : -1) : -1);
  }
  void Set(int c) {
    std::lock_guard lock(mu);
    done = true;
    code = c;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(15), [&] { return done; }) && code == 0;
  }
};

// A Paho C client: the publisher on mosquitto's TCP port, or a bare subscriber.
class PahoClient {
 public:
  PahoClient(const std::string& url, const std::string& id, Receipts* receipts,
             const std::string& bearer = "")
      : receipts_(receipts) {
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.MQTTVersion = MQTTVERSION_3_1_1;
    create.maxBufferedMessages = 100000;
    MQTTAsync_createWithOptions(&handle_, url.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                                nullptr, &create);
    MQTTAsync_setCallbacks(handle_, this, nullptr, &PahoClient::OnMessage, nullptr);
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.MQTTVersion = MQTTVERSION_3_1_1;
    options.cleansession = 1;
    options.maxInflight = 65535;
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    std::string auth = "Bearer " + bearer;
    MQTTAsync_nameValue headers[] = {{"Authorization", auth.c_str()}, {nullptr, nullptr}};
    if (url.rfind("wss://", 0) == 0) {
      options.ssl = &ssl;
      options.httpHeaders = headers;
    }
    Done done;
    options.onSuccess = &Done::OnSuccess;
    options.onFailure = &Done::OnFailure;
    options.context = &done;
    if (MQTTAsync_connect(handle_, &options) != MQTTASYNC_SUCCESS || !done.Wait()) {
      std::fprintf(stderr, "stream_bench: cannot connect %s\n", url.c_str());
      std::exit(1);
    }
  }
  ~PahoClient() {
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    Done done;
    options.onSuccess = &Done::OnSuccess;
    options.onFailure = &Done::OnFailure;
    options.context = &done;
    if (MQTTAsync_disconnect(handle_, &options) == MQTTASYNC_SUCCESS) done.Wait();
    MQTTAsync_destroy(&handle_);
  }
  void Subscribe(const std::string& topic) {
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    Done done;
    options.onSuccess = &Done::OnSuccess;
    options.onFailure = &Done::OnFailure;
    options.context = &done;
    if (MQTTAsync_subscribe(handle_, topic.c_str(), 0, &options) != MQTTASYNC_SUCCESS ||
        !done.Wait()) {
      std::fprintf(stderr, "stream_bench: cannot subscribe\n");
      std::exit(1);
    }
  }
  void Publish(const std::string& topic, const std::string& bytes) {
    MQTTAsync_message m = MQTTAsync_message_initializer;
    m.payload = const_cast<char*>(bytes.data());
    m.payloadlen = static_cast<int>(bytes.size());
    m.qos = 0;
    while (MQTTAsync_sendMessage(handle_, topic.c_str(), &m, nullptr) != MQTTASYNC_SUCCESS) {
      std::this_thread::yield();  // the client's buffer is full: let it drain
    }
  }

 private:
  // What a bare subscriber does: read the message and note its arrival.
  static int OnMessage(void* context, char* topic, int, MQTTAsync_message* m) {
    auto* self = static_cast<PahoClient*>(context);
    pb::InfoV1 info;
    if (self->receipts_ != nullptr && info.ParseFromArray(m->payload, m->payloadlen)) {
      self->receipts_->Add(info.total_volume());
    }
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    return 1;
  }

  MQTTAsync handle_ = nullptr;
  Receipts* receipts_;
};

struct Figures {
  double perSecond = 0;
  size_t received = 0;
  double medianUs = 0, p99Us = 0;
};

// A burst of n messages as fast as the publisher takes them, then up to 2000 paced ones for the
// latency.
Figures Measure(PahoClient& publisher, Receipts& receipts, size_t n) {
  Figures f;
  receipts.Clear();
  int64_t start = NowNs();
  for (size_t i = 0; i < n; ++i) publisher.Publish(kTopic, Message(NowNs()));
  receipts.WaitFor(n);
  f.received = receipts.Latencies().size();
  f.perSecond = f.received / ((receipts.LastNs() - start) / 1e9);

  receipts.Clear();
  size_t paced = std::min<size_t>(n, 2000);
  for (size_t i = 0; i < paced; ++i) {
    publisher.Publish(kTopic, Message(NowNs()));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  receipts.WaitFor(paced);
  std::vector<int64_t> l = receipts.Latencies();
  std::sort(l.begin(), l.end());
  if (!l.empty()) {
    f.medianUs = l[l.size() / 2] / 1e3;
    f.p99Us = l[std::min(l.size() - 1, l.size() * 99 / 100)] / 1e3;
  }
  return f;
}

void Print(const char* name, const Figures& f, size_t n) {
  std::printf("%-34s %10.0f %8zu/%-6zu %10.0f %10.0f\n", name, f.perSecond, f.received, n,
              f.medianUs, f.p99Us);
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string host = Env("QUILLON_API_HOST_UAT");
  std::string broker = "098";
  std::string wss = "wss://" + host + "/api/dispatcher/v1/" + broker + "/mqtt";
  std::string token = "bench-" + std::to_string(NowNs());
  Control("/control/stream-token", "{\"token\":\"" + token + "\"}");

  PahoClient publisher("tcp://127.0.0.1:" + Env("SANDBOX_MQTT_PORT"), "bench-publisher", nullptr);
  std::printf("stream_bench: %zu InfoV1 messages of %zu bytes on %s, QoS 0\n", n,
              Message(NowNs()).size(), kTopic.c_str());
  std::printf("%-34s %10s %15s %10s %10s\n", "subscriber", "msgs/s", "received", "median us",
              "p99 us");

  {
    Receipts receipts;
    std::mutex subscribed;
    std::condition_variable cv;
    bool ready = false;
    quillon::connection::SetSubscriptionObserver(
        [&](const std::string&, std::string_view step, const quillon::Err& err) {
          if (step != "subscribed") return;
          if (err) std::fprintf(stderr, "stream_bench: %s\n", err->c_str());
          std::lock_guard lock(subscribed);
          ready = true;
          cv.notify_all();
        });
    auto callback = std::make_shared<const quillon::model::PayloadCallback>(
        [&receipts](const quillon::model::Payload& p) {
          if (auto* m = std::any_cast<std::shared_ptr<const pb::InfoV1>>(&p.Content)) {
            receipts.Add((*m)->total_volume());
          }
        });
    MQTTConnection conn;
    std::string channel = "Quillon_bench";
    auto [handle, err] = conn.SubscribePriceInfo(
        channel, broker, "infov1", "BENCH",
        quillon::model::ResourceSubscribe{{host}, token}, callback);
    if (err) {
      std::fprintf(stderr, "stream_bench: %s\n", err->c_str());
      return 1;
    }
    {
      std::unique_lock lock(subscribed);
      cv.wait(lock, [&] { return ready; });
    }
    Print("core -> C++ callback (wss)", Measure(publisher, receipts, n), n);
    conn.UnSubscribe(channel, handle->CallbackKey, callback);
    quillon::connection::SetSubscriptionObserver(nullptr);
  }
  {
    Receipts receipts;
    PahoClient bare(wss, "bench-bare-wss", &receipts, token);
    bare.Subscribe(kTopic);
    Print("bare Paho C (same wss gateway)", Measure(publisher, receipts, n), n);
  }
  {
    Receipts receipts;
    PahoClient bare("tcp://127.0.0.1:" + Env("SANDBOX_MQTT_PORT"), "bench-bare-tcp", &receipts);
    bare.Subscribe(kTopic);
    Print("bare Paho C (plain TCP, no gateway)", Measure(publisher, receipts, n), n);
  }
  return 0;
}
