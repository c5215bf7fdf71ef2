// The running local sandbox as tests see it: where its services listen (from the variables of
// .sandbox/env), scripting the fake broker's answers and reading what it received, the TLS
// gateway in front of it (the four broker hosts and the stream path to mosquitto), the registered
// test application, and the stream controls. The control API is spoken with plain libcurl, never
// through the core's own HTTP code under test.
//
// Tests of one run share one sandbox and may run in parallel: SandboxTest gives each test a path
// prefix of its own, and scripts, records and resets stay under it.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The symbol whose price topic (proto/topic/infov1/REFUSED) the sandbox's MQTT broker refuses to
// subscribe, in its SUBACK.
inline constexpr const char* kRefusedSymbol = "REFUSED";

// One answer of the fake broker for (Method, Path); Headers go out with their names as given.
struct ScriptedAnswer {
  std::string Method = "GET";
  std::string Path;
  int Status = 200;
  Fields Headers;
  std::string Body;
  int DelayMs = 0;
  int BytesPerSecond = 0;  // the body trickled at this rate, a byte at a time; 0: at once
};

// One request as the fake broker received it.
struct RecordedRequest {
  std::string Listener;  // "https", "untrusted", or "gateway" for whatever came through nginx
  std::string Gateway;   // "api", "api-uat", "market", "market-uat"; empty when not via nginx
  std::string Method;
  std::string Target;  // the raw request target, path and query as sent
  std::string Path;
  std::string Query;
  std::string Version;
  Fields Headers;  // in received order, names in received case
  std::string Body;

  // Values of the fields of that name, compared regardless of case.
  std::vector<std::string> HeaderValues(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : Headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                 std::tolower(static_cast<unsigned char>(b)); })) {
        out.push_back(v);
      }
    }
    return out;
  }
};

namespace sandbox_internal {

inline std::string Base64Encode(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

inline std::string Base64Decode(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) continue;  // padding
    bits = (bits << 6) | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

inline size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace sandbox_internal

class Sandbox {
 public:
  // The sandbox of .sandbox/env, or the reason why there is none.
  static std::pair<std::optional<Sandbox>, std::string> FromEnvironment() {
    Sandbox s;
    std::string missing;
    auto text = [&](const char* name) -> std::string {
      const char* v = std::getenv(name);
      if (v == nullptr || *v == '\0') {
        missing += missing.empty() ? name : std::string(", ") + name;
        return "";
      }
      return v;
    };
    auto port = [&](const char* name) {
      std::string v = text(name);
      return v.empty() ? 0 : std::atoi(v.c_str());
    };
    s.dir_ = text("SANDBOX_DIR");
    s.ca_file_ = text("SANDBOX_CA_FILE");
    s.other_ca_file_ = text("SANDBOX_OTHER_CA_FILE");
    s.host_ = text("SANDBOX_HOST");
    s.https_port_ = port("SANDBOX_HTTPS_PORT");
    s.untrusted_https_port_ = port("SANDBOX_UNTRUSTED_HTTPS_PORT");
    s.control_url_ = text("SANDBOX_CONTROL_URL");
    s.proxy_port_ = port("SANDBOX_PROXY_PORT");
    s.proxy_log_ = text("SANDBOX_PROXY_LOG");
    s.api_port_ = port("SANDBOX_API_PORT");
    s.api_uat_port_ = port("SANDBOX_API_UAT_PORT");
    s.market_port_ = port("SANDBOX_MARKET_PORT");
    s.market_uat_port_ = port("SANDBOX_MARKET_UAT_PORT");
    s.mqtt_port_ = port("SANDBOX_MQTT_PORT");
    s.app_id_ = text("QUILLON_APP_ID");
    s.app_code_ = text("QUILLON_APP_CODE");
    s.app_secret_file_ = text("QUILLON_APP_SECRET_FILE");
    text("SSL_CERT_FILE");
    text("QUILLON_API_HOST");
    text("QUILLON_API_HOST_UAT");
    text("QUILLON_MARKET_HOST");
    text("QUILLON_MARKET_HOST_UAT");
    if (!missing.empty()) {
      return {std::nullopt,
              "the local sandbox is not set up (missing " + missing +
                  "): run scripts/sandbox.sh start, then set -a; . .sandbox/env; set +a"};
    }
    return {std::move(s), ""};
  }

  const std::string& Dir() const { return dir_; }
  const std::string& CaFile() const { return ca_file_; }
  const std::string& OtherCaFile() const { return other_ca_file_; }
  const std::string& Host() const { return host_; }
  int HttpsPort() const { return https_port_; }
  int UntrustedHttpsPort() const { return untrusted_https_port_; }
  int ProxyPort() const { return proxy_port_; }

  // The fake broker behind the test CA's certificate.
  std::string HttpsURL(std::string_view path) const {
    return "https://" + host_ + ":" + std::to_string(https_port_) + std::string(path);
  }
  // The same app behind a certificate of the unrelated CA.
  std::string UntrustedHttpsURL(std::string_view path) const {
    return "https://" + host_ + ":" + std::to_string(untrusted_https_port_) + std::string(path);
  }
  std::string ProxyURL() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }

  // The TLS gateway (nginx, test CA certificate) in front of the same app: one listener per
  // broker host, each recorded under its name in RecordedRequest::Gateway.
  int ApiPort() const { return api_port_; }
  int ApiUatPort() const { return api_uat_port_; }
  int MarketPort() const { return market_port_; }
  int MarketUatPort() const { return market_uat_port_; }
  // "localhost:<port>", the values of QUILLON_API_HOST and its siblings.
  std::string ApiHost() const { return HostPort(api_port_); }
  std::string ApiUatHost() const { return HostPort(api_uat_port_); }
  std::string MarketHost() const { return HostPort(market_port_); }
  std::string MarketUatHost() const { return HostPort(market_uat_port_); }
  // The port of a gateway by its recorded name; throws for another name.
  int GatewayPort(std::string_view gateway) const {
    if (gateway == "api") return api_port_;
    if (gateway == "api-uat") return api_uat_port_;
    if (gateway == "market") return market_port_;
    if (gateway == "market-uat") return market_uat_port_;
    throw std::invalid_argument("no sandbox gateway named " + std::string(gateway));
  }
  std::string GatewayURL(std::string_view gateway, std::string_view path) const {
    return "https://" + HostPort(GatewayPort(gateway)) + std::string(path);
  }
  // The stream endpoint of a broker behind a REST gateway ("api" or "api-uat").
  std::string StreamURL(std::string_view broker, std::string_view gateway = "api-uat") const {
    return "wss://" + HostPort(GatewayPort(gateway)) + "/api/dispatcher/v1/" +
           std::string(broker) + "/mqtt";
  }
  // mosquitto's plain TCP listener on 127.0.0.1, for test publishers.
  int MqttPort() const { return mqtt_port_; }

  // The registered test application. Its secret lives in a 0600 file: never print it.
  const std::string& AppId() const { return app_id_; }
  const std::string& AppCode() const { return app_code_; }
  const std::string& AppSecretFile() const { return app_secret_file_; }
  std::string AppSecret() const {
    std::ifstream in(app_secret_file_, std::ios::binary);
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw std::runtime_error("sandbox: cannot read the app secret");
    while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back()))) {
      secret.pop_back();
    }
    return secret;
  }

  // tinyproxy's log, which names every request it handled ("CONNECT host:port").
  std::string ProxyLog() const {
    std::ifstream in(proxy_log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void Script(const std::vector<ScriptedAnswer>& answers) const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : answers) {
      nlohmann::json headers = nlohmann::json::array();
      for (const auto& [n, v] : a.Headers) headers.push_back({n, v});
      list.push_back({{"method", a.Method},
                      {"path", a.Path},
                      {"status", a.Status},
                      {"headers", headers},
                      {"body_b64", sandbox_internal::Base64Encode(a.Body)},
                      {"delay_ms", a.DelayMs},
                      {"bytes_per_second", a.BytesPerSecond}});
    }
    Control("POST", "/control/script", list.dump());
  }
  void Script(const ScriptedAnswer& answer) const { Script(std::vector<ScriptedAnswer>{answer}); }

  // The next request of this method and path is read and served (scripted or by default), then
  // its answer is dropped: the client's connection closes without a byte of it.
  void DropNextAnswer(const std::string& method, const std::string& path) const {
    Control("POST", "/control/drop", nlohmann::json{{"method", method}, {"path", path}}.dump());
  }

  // What the fake broker received on paths under prefix, in arrival order.
  std::vector<RecordedRequest> Requests(std::string_view prefix) const {
    auto answer = nlohmann::json::parse(
        Control("GET", "/control/requests?prefix=" + std::string(prefix), ""));
    std::vector<RecordedRequest> out;
    for (const auto& r : answer.at("requests")) {
      RecordedRequest rec;
      rec.Listener = r.at("listener").get<std::string>();
      rec.Gateway = r.value("gateway", "");
      rec.Method = r.at("method").get<std::string>();
      rec.Target = r.at("target").get<std::string>();
      rec.Path = r.at("path").get<std::string>();
      rec.Query = r.at("query").get<std::string>();
      rec.Version = r.at("version").get<std::string>();
      for (const auto& h : r.at("headers")) {
        rec.Headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
      }
      rec.Body = sandbox_internal::Base64Decode(r.at("body_b64").get<std::string>());
      out.push_back(std::move(rec));
    }
    return out;
  }

  // Forgets the answers and records under prefix.
  void Reset(std::string_view prefix) const {
    Control("POST", "/control/reset?prefix=" + std::string(prefix), "");
  }
  // Forgets every answer and record, puts the login answer and the version list back to their
  // defaults and clears the retained messages published here.
  void ResetAll() const { Control("POST", "/control/reset", ""); }

  // expires_in and broker_id of every later login and refresh answer; nullopt is the default
  // (3600, and the broker identifier of the request's path).
  void SetLoginAnswer(std::optional<int64_t> expiresIn,
                      std::optional<std::string> brokerId = std::nullopt) const {
    nlohmann::json body = {{"expires_in", nullptr}, {"broker_id", nullptr}};
    if (expiresIn) body["expires_in"] = *expiresIn;
    if (brokerId) body["broker_id"] = *brokerId;
    Control("POST", "/control/login", body.dump());
  }
  void ResetLoginAnswer() const { Control("DELETE", "/control/login", ""); }

  // The body of the version list's answer from now on (any JSON text, sent as given).
  void SetVersionList(const std::string& json) const {
    Control("POST", "/control/version-list", json);
  }
  void ResetVersionList() const { Control("DELETE", "/control/version-list", ""); }

  // The registered application may log in with `code` too (the broker refuses a login with a
  // code that is not the application's): a test's own login and refresh paths.
  void AddAppCode(const std::string& code) const {
    Control("POST", "/control/app-code", nlohmann::json{{"code", code}}.dump());
  }

  // The gateway lets an upgrade with "Authorization: Bearer <token>" through to mosquitto.
  void RegisterStreamToken(const std::string& token) const {
    Control("POST", "/control/stream-token", nlohmann::json{{"token", token}}.dump());
  }
  // Publishes bytes through mosquitto; returns once mosquitto has taken them. Subscribers of the
  // topic at that moment receive them with QoS 0. A retained message also reaches a later
  // subscriber (stays until ResetAll() or an empty retained message on the topic).
  void Publish(const std::string& topic, std::string_view payload, bool retain = false) const {
    Control("POST", "/control/publish",
            nlohmann::json{{"topic", topic},
                           {"payload_b64", sandbox_internal::Base64Encode(payload)},
                           {"retain", retain}}
                .dump());
  }
  // Cuts every stream connection (clients see it lost); new ones are accepted when this returns.
  // Returns how many were cut.
  int CutStreams() const {
    return nlohmann::json::parse(Control("POST", "/control/mqtt/cut", "")).at("count").get<int>();
  }

 private:
  std::string HostPort(int port) const { return host_ + ":" + std::to_string(port); }

  // One call of the control API; anything but a 200 throws, which fails the test.
  std::string Control(const std::string& method, const std::string& path,
                      const std::string& body) const {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    sandbox_internal::CurlPtr curl(curl_easy_init());
    if (!curl) throw std::runtime_error("sandbox control: curl_easy_init failed");
    std::string url = control_url_ + path;
    std::string answer;
    char error[CURL_ERROR_SIZE] = {};
    sandbox_internal::SlistPtr headers(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    if (method != "GET" && method != "DELETE") {
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &sandbox_internal::Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    if (CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
      throw std::runtime_error("sandbox control " + method + " " + path + ": " +
                               (*error ? error : curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      throw std::runtime_error("sandbox control " + method + " " + path + ": status " +
                               std::to_string(status) + ": " + answer);
    }
    return answer;
  }

  std::string dir_, ca_file_, other_ca_file_, host_, control_url_, proxy_log_;
  std::string app_id_, app_code_, app_secret_file_;
  int https_port_ = 0, untrusted_https_port_ = 0, proxy_port_ = 0;
  int api_port_ = 0, api_uat_port_ = 0, market_port_ = 0, market_uat_port_ = 0, mqtt_port_ = 0;
};

// A test against the running sandbox. It fails (is not skipped) when the sandbox's variables
// are missing, and owns the paths under Prefix() for its own answers and records.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [found, why] = Sandbox::FromEnvironment();
    if (!found) GTEST_FAIL() << why;
    sandbox_ = std::move(found);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    prefix_ = "/t/" + name + "-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (sandbox_) sandbox_->Reset(prefix_ + "/");
  }

  const Sandbox& sandbox() const { return *sandbox_; }
  const std::string& Prefix() const { return prefix_; }
  // A path of this test's own: Prefix() followed by rest ("/x" -> "/t/Suite.Test-123/x").
  std::string Path(std::string_view rest) const { return prefix_ + std::string(rest); }
  std::vector<RecordedRequest> Received() const { return sandbox_->Requests(prefix_ + "/"); }

 private:
  std::optional<Sandbox> sandbox_;
  std::string prefix_;
};

}  // namespace quillon::testing
