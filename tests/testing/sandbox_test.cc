// The sandbox helpers against the running sandbox: the four gateway listeners, the controls of the
// fake broker's default answers, and a login signed by the core's own signature routine.
#include "testing/sandbox.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/util/crypto.h"

namespace quillon::testing {
namespace {

// Drives a running sandbox over real HTTPS requests and checks both what the client gets back and
// what the sandbox recorded. Fetch makes one libcurl request and returns its status and body in an
// Answer, which the tests compare with what they scripted or set through the sandbox's controls.
// The fixture puts the login answer and version list back after each test, since those settings
// live in the sandbox and would otherwise carry over. The login test signs with the core's own
// routine, so it ties that routine to the fake broker's check.
struct Answer {
  long Status = 0;
  std::string Body;
};

// A request straight through libcurl, trusting only the sandbox's test CA.
Answer Fetch(const Sandbox& sandbox, const std::string& url, const std::string& body = "",
             bool post = false) {
  sandbox_internal::CurlPtr curl(curl_easy_init());
  Answer answer;
  sandbox_internal::SlistPtr headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // An empty string turns proxies off, including those named by environment variables, so the
  // request goes straight to the sandbox.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, sandbox.CaFile().c_str());
  // With no CA directory, CaFile is the one source of trusted roots; otherwise libcurl's built-in
  // default directory could count too.
  curl_easy_setopt(curl.get(), CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  if (post) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // libcurl keeps this pointer without copying, so body must live until the transfer ends;
    // setting POSTFIELDS also makes the request a POST.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &sandbox_internal::Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.Body);
  CURLcode rc = curl_easy_perform(curl.get());
  EXPECT_EQ(rc, CURLE_OK) << url << ": " << curl_easy_strerror(rc);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

class SandboxGatewayTest : public SandboxTest {
 protected:
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, which a reset at the end of the test body
    // would not.
    sandbox().ResetLoginAnswer();
    sandbox().ResetVersionList();
    SandboxTest::TearDown();
  }
};

TEST_F(SandboxGatewayTest, EachGatewayReachesTheAppAndIsRecordedByName) {
  const std::vector<std::string> gateways = {"api", "api-uat", "market", "market-uat"};
  sandbox().Script({.Path = Path("/gw"), .Body = "through"});
  for (const auto& gateway : gateways) {
    SCOPED_TRACE(gateway);
    Answer answer = Fetch(sandbox(), sandbox().GatewayURL(gateway, Path("/gw")));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "through");
  }
  auto received = Received();
  ASSERT_EQ(received.size(), gateways.size());
  // Requests were sent one after another, so record i belongs to gateways[i].
  for (size_t i = 0; i < gateways.size(); ++i) {
    EXPECT_EQ(received[i].Listener, "gateway");
    EXPECT_EQ(received[i].Gateway, gateways[i]);
    EXPECT_EQ(received[i].HeaderValues("Host"),
              std::vector<std::string>{"localhost:" +
                                       std::to_string(sandbox().GatewayPort(gateways[i]))});
    for (const auto& [name, value] : received[i].Headers) {
      // rfind with position 0 matches only at the start of the name, so this rejects the prefix,
      // not the text elsewhere.
      EXPECT_NE(name.rfind("X-Sandbox", 0), 0u) << name;
    }
  }
}

TEST_F(SandboxGatewayTest, VersionListIsReplacedAndPutBack) {
  const std::string url = sandbox().GatewayURL("api-uat", "/sdk-open-api/sdk-version.json");
  sandbox().SetVersionList("[]");
  EXPECT_EQ(Fetch(sandbox(), url).Body, "[]");
  sandbox().ResetVersionList();
  auto list = nlohmann::json::parse(Fetch(sandbox(), url).Body);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list.at(0).at("key").at("platform"), "python_x64");
  EXPECT_EQ(list.at(0).at("currentVersion"), "0.4.0");
}

TEST_F(SandboxGatewayTest, LoginSignedByTheCoreIsAcceptedWithTheControlledAnswer) {
  sandbox().SetLoginAnswer(5, "XYZ");
  auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  auto [signature, err] = util::CreateSHA256withECDSASignature(
      sandbox().AppSecret(), sandbox().AppId() + ".." + std::to_string(stamp));
  ASSERT_FALSE(err) << *err;
  nlohmann::json login = {
      {"apiKey", sandbox().AppId()}, {"params", ""}, {"signature", signature}, {"timestamp", stamp}};
  const std::string url = sandbox().GatewayURL(
      "api-uat", "/api/kiv/v1/098/broker-apps/" + sandbox().AppCode() + "/login");

  Answer accepted = Fetch(sandbox(), url, login.dump(), true);
  ASSERT_EQ(accepted.Status, 200) << accepted.Body;
  auto info = nlohmann::json::parse(accepted.Body);
  EXPECT_EQ(info.at("expires_in"), 5);
  EXPECT_EQ(info.at("broker_id"), "XYZ");

  // The signature is kept while params changes, so the 401 shows that params is covered by the
  // check.
  login["params"] = "changed after signing";
  Answer refused = Fetch(sandbox(), url, login.dump(), true);
  EXPECT_EQ(refused.Status, 401);
  EXPECT_EQ(nlohmann::json::parse(refused.Body).at("additionalInfo").at("success"), false);
}

}  // namespace
}  // namespace quillon::testing
