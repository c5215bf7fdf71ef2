// Tests of logins and sessions against the running sandbox: a home directory of the test's own
// with a configuration file, the sandbox's registered application, and an application code of the
// test's own, registered with the fake broker for that application, so that its login and refresh
// paths (and their records) are its alone.
#pragma once

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/repository/daemon_stand_alone.h"
#include "testing/keeper_watch.h"
#include "testing/process_lifetime.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::testing {

class SessionSandboxTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    home_.emplace();
    WriteConfig("environment=prod\nclear_log=30");
    sandbox().Reset("/sdk-open-api/");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string code = info->name();
    for (char& c : code) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    UseAppCode(code + "-" + std::to_string(::getpid()));
    appID_ = sandbox().AppId();
    secret_ = sandbox().AppSecret();
    gate_ = &ProcessLifetime<TimerGate>();
    watch_ = &ProcessLifetime<EventWatch>();
    repository::SetRefreshTimerWait(gate_->Wait());
    repository::daemonStandAloneInstance().runner().SetObserver(watch_->Observer());
  }
  void TearDown() override {
    repository::daemonStandAloneInstance().runner().SetObserver(nullptr);
    repository::SetRefreshTimerWait(nullptr);
    for (const std::string& prefix : prefixes_) sandbox().Reset(AsQuery(prefix));
    if (touchedLoginAnswer_) sandbox().ResetLoginAnswer();
    if (touchedVersionList_) {
      sandbox().Reset("/sdk-open-api/");
      sandbox().ResetVersionList();
    }
    home_.reset();
    SandboxTest::TearDown();
  }

  // The application code of the test's logins from now on, which the fake broker then accepts
  // for the sandbox's application (it refuses any other code, as a broker does).
  void UseAppCode(std::string code) {
    appCode_ = std::move(code);
    sandbox().AddAppCode(appCode_);
  }

  std::filesystem::path ConfigPath() const { return home_->path() / "quillonsdk_config.txt"; }
  void WriteConfig(const std::string& content) {
    std::ofstream(home_->path() / "quillonsdk_config.txt", std::ios::binary | std::ios::trunc)
        << content;
  }

  // The login and refresh paths of this test's application code under a broker identifier as
  // it appears in the path (already encoded); reset at the end of the test.
  std::string AuthPrefix(const std::string& brokerSegment, std::string appCode = "") {
    if (appCode.empty()) appCode = appCode_;
    std::string prefix = "/api/kiv/v1/" + brokerSegment + "/broker-apps/" + appCode + "/";
    prefixes_.insert(prefix);
    return prefix;
  }
  std::vector<RecordedRequest> AuthRequests(const std::string& brokerSegment,
                                            std::string appCode = "") {
    return sandbox().Requests(AsQuery(AuthPrefix(brokerSegment, std::move(appCode))));
  }

  // The control API decodes its query: a raw path with "%XX" in it must be sent as "%25XX".
  static std::string AsQuery(std::string_view rawPath) {
    std::string out;
    for (char c : rawPath) out += c == '%' ? std::string("%25") : std::string(1, c);
    return out;
  }

  // Global settings of the fake broker: reset in TearDown.
  void SetLoginAnswer(std::optional<int64_t> expiresIn,
                      std::optional<std::string> brokerID = std::nullopt) {
    touchedLoginAnswer_ = true;
    sandbox().SetLoginAnswer(expiresIn, std::move(brokerID));
  }
  void SetVersionList(const std::string& json) {
    touchedVersionList_ = true;
    sandbox().SetVersionList(json);
  }
  void ScriptVersionList(int status, const std::string& body) {
    touchedVersionList_ = true;
    sandbox().Script(ScriptedAnswer{"GET", "/sdk-open-api/sdk-version.json", status, {}, body});
  }

  // The version list's requests since the test began (or since the last call of this).
  std::vector<RecordedRequest> VersionRequests() {
    auto out = sandbox().Requests("/sdk-open-api/");
    sandbox().Reset("/sdk-open-api/");
    touchedVersionList_ = true;
    return out;
  }

  std::string appID_, appCode_, secret_;
  TimerGate* gate_ = nullptr;
  EventWatch* watch_ = nullptr;

 private:
  std::optional<ScopedHome> home_;
  std::set<std::string> prefixes_;
  bool touchedLoginAnswer_ = false, touchedVersionList_ = false;
};

}  // namespace quillon::testing
