// The kit's receiver for bench/stream_bench.cc: a C program's use of the library, through the C
// interface alone. Logs in to the sandbox, subscribes to the bid/offer stream of the bench's
// symbol with iSubscribeBidOfferV1, and notes each event's marks from the C record.
//   stream_bench_kit MESSAGES     (started by stream_bench, which speaks with it on fds 0 and 3)
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QuillonInterfacePY.h>

#include "bench/stream_bench.h"

namespace {

streambench::Receipts* g_receipts = nullptr;

// What a C subscriber does with an event: reads the record, then frees its strings.
void OnBidOffer(callbackSubscribeBidOfferV1* r) {
  if (r->is_success && r->data != nullptr) {
    g_receipts->OnMessage(static_cast<uint32_t>(r->data->bid_volume1),
                          static_cast<uint32_t>(r->data->ask_volume1));
  } else if (!r->is_success) {
    std::fprintf(stderr, "stream_bench_kit: %s\n", r->message ? r->message : "failure event");
  }
  if (r->data != nullptr) std::free(r->data->symbol);
  std::free(r->topic_id);
  std::free(r->message);
  std::free(r->res_full_text);
}

std::string Secret() {
  std::ifstream in(streambench::Env("QUILLON_APP_SECRET_FILE"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  streambench::Receipts receipts(std::strtoul(argv[1], nullptr, 10));
  g_receipts = &receipts;

  char homeTemplate[] = "/tmp/quillon-stream-bench-XXXXXX";
  if (mkdtemp(homeTemplate) == nullptr) return 2;
  const std::filesystem::path home = homeTemplate;
  std::ofstream(home / "quillonsdk_config.txt") << "environment=prod\nclear_log=30";
  setenv("HOME", home.c_str(), 1);

  static char daemonType[] = "STAND_ALONE";
  contextResult login =
      iCreateContext(daemonType, streambench::Env("QUILLON_APP_ID").c_str(), Secret().c_str(),
                     streambench::Env("QUILLON_APP_CODE").c_str(), "SANDBOX", "0.4.0", "cpp_demo",
                     false, 2);
  if (login.error.message != nullptr || !login.response.success) {
    std::fprintf(stderr, "stream_bench_kit: login failed: %s\n",
                 login.error.message ? login.error.message : login.response.message);
    return 1;
  }
  static char key[] = "stream-bench";
  static char topicType[] = "bidofferv1";
  subscribeResult sub =
      iSubscribeBidOfferV1(daemonType, login.response.data.channel_id, topicType,
                           streambench::kSymbol, reinterpret_cast<void*>(&OnBidOffer), key);
  if (!sub.success) {
    std::fprintf(stderr, "stream_bench_kit: subscribe failed: %s\n",
                 sub.err.message ? sub.err.message : "");
    return 1;
  }
  const int status = receipts.Run();
  std::filesystem::remove_all(home);
  std::fflush(nullptr);
  // The library's threads go on delivering until the process ends: end it here, with no static
  // destruction under them.
  std::_Exit(status);
}
