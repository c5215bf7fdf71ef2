#include "access/repository/daemon_slave.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "access/repository/authentication.h"
#include "access/repository/daemon_master.h"
#include "core/util/crypto.h"
#include "core/util/timestamp.h"
#include "testing/keeper_watch.h"
#include "testing/process_lifetime.h"
#include "testing/session_sandbox.h"
#include "testing/shm_segment.h"
#include "testing/test_program_process.h"

namespace quillon::repository {
namespace {

using quillon::testing::SessionSandboxTest;
using quillon::testing::ShmSegment;
using quillon::testing::TestProgramProcess;
using quillon::testing::TimerGate;

// What a slave of this process or another one answers for a channel: "<IsLogin 0|1> <access
// token>", or "error <text>".
std::string SlaveAnswer(const std::string& channelID) {
  auto [session, err] = createDaemonInstance("SLAVE")->GetContext(channelID);
  if (err) return "error " + *err;
  const bool isLogin = AuthenticationRepository{}.IsLogin("SLAVE", channelID);
  return std::string(isLogin ? "1 " : "0 ") + session->AccessToken;
}

// This test program run again as a second process that serves slave reads (the disabled test
// below): each line it is sent is a channel identifier, each line it sends back that channel's
// SlaveAnswer. It shares nothing with this process but the segment and the key setting.
class SlaveProcess {
 public:
  SlaveProcess() : fromChild_(::fdopen(::dup(process_.FromChild()), "r")) {}
  ~SlaveProcess() {
    if (fromChild_) std::fclose(fromChild_);
  }
  SlaveProcess(const SlaveProcess&) = delete;
  SlaveProcess& operator=(const SlaveProcess&) = delete;

  // The other process's answer, or "" when it has gone.
  std::string Read(const std::string& channelID) {
    const std::string line = channelID + "\n";
    if (::write(process_.ToChild(), line.data(), line.size()) !=
        static_cast<ssize_t>(line.size())) {
      return "";
    }
    char* text = nullptr;
    size_t capacity = 0;
    const ssize_t n = ::getline(&text, &capacity, fromChild_);
    std::string out = n > 0 ? std::string(text, n - 1) : std::string();
    std::free(text);
    return out;
  }

  // Ends the other process; its exit status (0 when its test passed, sanitizers included).
  int Finish() {
    if (fromChild_) std::fclose(fromChild_);
    fromChild_ = nullptr;
    return process_.Finish();
  }

 private:
  TestProgramProcess process_{"SlaveProcess.DISABLED_ServeReads"};
  FILE* fromChild_;
};

// Runs only as the second process of SlaveInAnotherProcessFollowsTheMaster.
TEST(SlaveProcess, DISABLED_ServeReads) {
  if (!TestProgramProcess::IsChild()) GTEST_SKIP() << "runs only when started by SlaveProcess";
  FILE* requests = ::fdopen(TestProgramProcess::kChildInput, "r");
  ASSERT_NE(requests, nullptr);
  char* text = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = ::getline(&text, &capacity, requests)) > 0;) {
    const std::string answer = SlaveAnswer(std::string(text, n - 1)) + "\n";
    ASSERT_EQ(::write(TestProgramProcess::kChildOutput, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
  }
  std::free(text);
  std::fclose(requests);
  ::close(TestProgramProcess::kChildOutput);
}

class SlaveSessionTest : public SessionSandboxTest {
 protected:
  void SetUp() override {
    SessionSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    // The record must fit in 508 bytes: short texts beside the two enciphered tokens.
    UseAppCode("s" + std::to_string(::getpid()));
    AuthPrefix("098");
    platform_ = "s" + std::to_string(::getpid());
    channelID_ = "Quillon_" + platform_;
    segment_.emplace(channelID_, 0);
    daemonMasterInstance().runner().SetObserver(watch_->Observer());
  }
  void TearDown() override {
    daemonMasterInstance().runner().SetObserver(nullptr);
    segment_.reset();
    SessionSandboxTest::TearDown();
  }

  std::string platform_, channelID_;
  std::optional<ShmSegment> segment_;
};

TEST_F(SlaveSessionTest, SlaveInAnotherProcessFollowsTheMaster) {
  SlaveProcess slave;
  // A segment never written holds no record.
  EXPECT_EQ(slave.Read(channelID_).rfind("error json:", 0), 0u);

  const int64_t timestamp = util::MakeMillisecondTimestamp();
  auto [signature, signErr] =
      util::CreateSHA256withECDSASignature(secret_, appID_ + ".." + std::to_string(timestamp));
  ASSERT_FALSE(signErr);
  auto [status, answer, err] = AuthenticationRepository{}.Login(
      model::RequestLogin{appID_, "", signature, timestamp}, "MASTER", secret_, appCode_, "098",
      platform_, "test-agent/1", false, 2);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(slave.Read(channelID_), "1 " + answer->AccessToken);

  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  gate_->FireAll();
  ASSERT_EQ(watch_->Refreshes(1).size(), 1u);
  const std::string refreshed = daemonMasterInstance().GetContext(channelID_).first->AccessToken;
  EXPECT_NE(refreshed, answer->AccessToken);
  EXPECT_EQ(slave.Read(channelID_), "1 " + refreshed);

  ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), std::nullopt);
  EXPECT_EQ(slave.Read(channelID_), "0 ");
  EXPECT_EQ(slave.Finish(), 0);
}

// Counts what this process holds: open descriptors, and mappings of one segment.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
size_t MappingsOf(const ShmSegment& segment) {
  std::ifstream maps("/proc/self/maps");
  size_t n = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/dev/shm" + segment.Path()) != std::string::npos) ++n;
  }
  return n;
}

TEST(SlaveDaemonReads, LongRunLeavesNoDescriptorOrMapping) {
  auto& gate = quillon::testing::ProcessLifetime<TimerGate>();
  SetRefreshTimerWait(gate.Wait());
  ShmSegment segment;
  MasterDaemon& master = daemonMasterInstance();
  ASSERT_EQ(master.Start(), std::nullopt);
  ASSERT_FALSE(master.SetContext(segment.name(), "app", "secret", "code", "broker", "at", "rt",
                                 3600, false, 0, "ua")
                   .second);
  SetRefreshTimerWait(nullptr);

  const size_t descriptors = OpenDescriptors();
  EXPECT_EQ(MappingsOf(segment), 0u);
  SlaveDaemon slave;
  for (int i = 0; i < 10'000; ++i) {
    auto [session, err] = slave.GetContext(segment.name());
    if (err || session->AccessToken != "at") {
      ADD_FAILURE() << "read " << i << ": " << err.value_or("another token");
      break;
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(MappingsOf(segment), 0u);
}

}  // namespace
}  // namespace quillon::repository
