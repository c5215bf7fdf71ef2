// Time of one REST request through the core, sent directly and through the request queue, beside
// the core's HTTPS wrapper alone and the same request made by bare libcurl on a fresh connection,
// all against the running sandbox.
//
//   scripts/sandbox.sh start && set -a && . .sandbox/env && set +a
//   build/<dir>/bench/rest_bench [requests per way, default 200]
//
// Each way sends the same GET through the sandbox's test REST gateway (TLS by nginx, the fake
// broker answering "[]") and reports the median and the 90th percentile of its wall times.
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "access/repository/rest.h"
#include "core/connection/http_client.h"
#include "core/constant/constant.h"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    throw std::runtime_error(std::string(name) +
                             " is not set: start the sandbox and load .sandbox/env first");
  }
  return v;
}

// The sandbox's control API, spoken with plain libcurl.
void Control(const std::string& path, const std::string& body) {
  CurlPtr curl(curl_easy_init());
  const std::string url = Variable("SANDBOX_CONTROL_URL") + path;
  SlistPtr headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    throw std::runtime_error("sandbox control " + path + " failed: " + answer);
  }
}

inline constexpr repository::Endpoint<repository::NoBody, std::vector<std::string>, std::string>
    GetOrders{.name = "GetOrders",
              .method = "GET",
              .format = "%s/api/vamu/v1/%s/accounts/%s/orders",
              .headers = repository::HeaderSet::Short,
              .securitiesType = constant::SecuritiesTypeEquity};

// The same request as bare libcurl makes it: a new handle, so a new connection and handshake.
void BareCurl(const std::string& url) {
  CurlPtr curl(curl_easy_init());
  SlistPtr headers(curl_slist_append(nullptr, "Authorization: Bearer bench-token"));
  headers.reset(curl_slist_append(headers.release(), "User-Agent: bench"));
  headers.reset(curl_slist_append(headers.release(), "Accept:"));
  std::string body;
  const std::string ca = Variable("SSL_CERT_FILE");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200 || body != "[]") {
    throw std::runtime_error("bare libcurl request failed");
  }
}

// The core's HTTPS wrapper without the REST layer: tells the layer's cost from the wrapper's.
void Wrapper(const std::string& url) {
  connection::HTTPOption option;
  option.URL = url;
  option.RequestType = "GET";
  option.Headers = {{"Authorization", "Bearer bench-token"}, {"User-Agent", "bench"}};
  auto [response, err] = connection::HTTPConnection{}.SendRequest(std::nullopt, option);
  if (err || !response || response->StatusCode != 200) {
    throw std::runtime_error("wrapper request failed: " + err.value_or(""));
  }
}

struct Figures {
  double median_ms, p90_ms;
};

Figures Of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.9)};
}

int Run(int n) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // A home of the bench's own for the configuration file, and paths of its own at the broker.
  char pattern[] = "/tmp/quillon-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path home = pattern;
  std::ofstream(home / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("HOMEDRIVE");
  ::unsetenv("HOMEPATH");
  ::unsetenv("USERPROFILE");
  const std::string prefix = "/t/bench-" + std::to_string(::getpid());
  const std::string uatHost = Variable("QUILLON_API_HOST_UAT");
  ::setenv("QUILLON_API_HOST_UAT", (uatHost + prefix).c_str(), 1);
  const std::string path = prefix + "/api/vamu/v1/B1/accounts/ACC/orders";
  Control("/control/script", R"({"method":"GET","path":")" + path + R"(","status":200,"body":"[]"})");

  auto keeper = repository::createDaemonInstance("STAND_ALONE");
  if (keeper->Start()) throw std::runtime_error("the keeper does not start");
  auto session = [&](const std::string& appID, bool queue) {
    auto [channel, err] = keeper->SetContext("", appID, "s", "c", "B1", "bench-token", "r", 3600,
                                             queue, 0, "bench");
    if (err) throw std::runtime_error(*err);
    return channel;
  };
  const std::string direct = session("bench-direct", false);
  const std::string queued = session("bench-queued", true);
  auto core = [&](const std::string& channel) {
    config::Configuration Config;
    auto [status, answer, err] = GetOrders.Call(Config, channel, "STAND_ALONE", "ACC");
    if (err || status != 200) throw std::runtime_error("core request failed: " + err.value_or(""));
  };

  struct Way {
    const char* name;
    std::function<void()> once;
  } ways[] = {
      {"core, direct", [&] { core(direct); }},
      {"core, queued", [&] { core(queued); }},
      {"HTTPS wrapper alone", [&] { Wrapper("https://" + uatHost + path); }},
      {"bare libcurl, fresh connection", [&] { BareCurl("https://" + uatHost + path); }},
  };
  // Warm-up (first handshakes, the queue's worker), then the ways in turn, so that a change of
  // load on the machine weighs on all of them alike.
  constexpr size_t kWays = std::size(ways);
  for (int i = 0; i < 5; ++i) {
    for (const Way& way : ways) way.once();
  }
  std::vector<std::vector<double>> ms(kWays);
  for (int i = 0; i < n; ++i) {
    for (size_t w = 0; w < kWays; ++w) {
      const auto start = Clock::now();
      ways[w].once();
      ms[w].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::printf("one GET through the sandbox's TLS gateway, %d requests per way\n", n);
  std::printf("%-32s %10s %10s\n", "way", "median ms", "p90 ms");
  for (size_t w = 0; w < kWays; ++w) {
    const Figures f = Of(ms[w]);
    std::printf("%-32s %10.3f %10.3f\n", ways[w].name, f.median_ms, f.p90_ms);
  }

  Control("/control/reset?prefix=" + prefix + "/", "");
  std::filesystem::remove_all(home);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  if (n < 1) {
    std::fprintf(stderr, "usage: rest_bench [requests per way]\n");
    return 2;
  }
  try {
    return Run(n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rest_bench: %s\n", e.what());
    return 1;
  }
}
