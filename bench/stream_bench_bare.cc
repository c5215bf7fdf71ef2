// The bare receiver for bench/stream_bench.cc: what a program without the kit needs at least for
// the same events. A Paho C asynchronous client on the same secure WebSocket gateway, and
// libprotobuf decoding each BidOfferV1 on Paho's callback thread.
//   stream_bench_bare MESSAGES URL TOKEN     (started by stream_bench: fds 0 and 3)
#include <MQTTAsync.h>

#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "bench/stream_bench.h"
#include "bidoffer.pb.h"

namespace {

using BidOfferV1 = quillon::openapi::protobuf::v1::BidOfferV1;

// Paho gets a null context below, so the callback finds the receipts here. main sets this before
// it creates the client, because OnMessage runs on Paho's thread.
streambench::Receipts* g_receipts = nullptr;

int OnMessage(void*, char* topic, int, MQTTAsync_message* m) {
  BidOfferV1 message;
  if (message.ParseFromArray(m->payload, m->payloadlen)) {
    // The casts drop the kWidth offset, which has no bits below 2^40: sequence 5 travels as 2^40 +
    // 5 and arrives here as 5.
    g_receipts->OnMessage(static_cast<uint32_t>(message.bid_volume1()),
                          static_cast<uint32_t>(message.ask_volume1()));
  }
  // Returning 1 tells Paho the message is dealt with, which leaves both frees to this callback. A
  // payload that fails to parse takes the same way out; with 0 Paho would deliver it again.
  MQTTAsync_freeMessage(&m);
  MQTTAsync_free(topic);
  return 1;
}

// One Paho completion.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  int code = 0;
  static void OnSuccess(void* c, MQTTAsync_successData*) { static_cast<Done*>(c)->Set(0); }
  static void OnFailure(void* c, MQTTAsync_failureData* d) {
    // A failure without details or with code 0 becomes -1, since Wait takes 0 for success.
    static_cast<Done*>(c)->Set(d && d->code ? d->code : -1);
  }
  void Set(int c) {
    std::lock_guard lock(mu);
    done = true;
    code = c;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu);
    // The predicate is tested before sleeping, so a completion that came before Wait is not lost.
    // After 15 seconds without one the result is false.
    return cv.wait_for(lock, std::chrono::seconds(15), [&] { return done; }) && code == 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  streambench::Receipts receipts(std::strtoul(argv[1], nullptr, 10));
  g_receipts = &receipts;
  const std::string url = argv[2];
  const std::string auth = std::string("Bearer ") + argv[3];

  MQTTAsync client = nullptr;
  MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
  create.MQTTVersion = MQTTVERSION_3_1_1;
  if (MQTTAsync_createWithOptions(&client, url.c_str(), "stream-bench-bare",
                                  MQTTCLIENT_PERSISTENCE_NONE, nullptr,
                                  &create) != MQTTASYNC_SUCCESS) {
    return 1;
  }
  MQTTAsync_setCallbacks(client, nullptr, nullptr, &OnMessage, nullptr);
  MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
  options.MQTTVersion = MQTTVERSION_3_1_1;
  options.cleansession = 1;
  MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
  ssl.enableServerCertAuth = 1;
  ssl.verify = 1;
  const std::string ca = streambench::Env("SANDBOX_CA_FILE");
  ssl.trustStore = ca.c_str();
  options.ssl = &ssl;
  // The entry with a null name ends the array.
  MQTTAsync_nameValue headers[] = {{"Authorization", auth.c_str()}, {nullptr, nullptr}};
  options.httpHeaders = headers;
  Done connected;
  options.onSuccess = &Done::OnSuccess;
  options.onFailure = &Done::OnFailure;
  options.context = &connected;
  // MQTTASYNC_SUCCESS only means the request was accepted; the outcome reaches Done on Paho's
  // thread.
  if (MQTTAsync_connect(client, &options) != MQTTASYNC_SUCCESS || !connected.Wait()) {
    std::fprintf(stderr, "stream_bench_bare: cannot connect %s\n", url.c_str());
    return 1;
  }
  // A second Done is needed: connected is already done, so waiting on it would return at once.
  Done subscribed;
  MQTTAsync_responseOptions subscribe = MQTTAsync_responseOptions_initializer;
  subscribe.onSuccess = &Done::OnSuccess;
  subscribe.onFailure = &Done::OnFailure;
  subscribe.context = &subscribed;
  if (MQTTAsync_subscribe(client, streambench::kTopic, 0, &subscribe) != MQTTASYNC_SUCCESS ||
      !subscribed.Wait()) {
    std::fprintf(stderr, "stream_bench_bare: cannot subscribe\n");
    return 1;
  }
  const int status = receipts.Run();
  // _Exit flushes no stdio buffers, hence this call first. It also runs no destructors, so
  // receipts outlives any callback still running.
  std::fflush(nullptr);
  std::_Exit(status);
}
