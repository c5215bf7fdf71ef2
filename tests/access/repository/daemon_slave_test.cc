#include "access/repository/daemon_slave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

extern char** environ;

namespace quillon::repository {
namespace {

using quillon::testing::SessionSandboxTest;
using quillon::testing::ShmSegment;
using quillon::testing::TimerGate;

// The child's ends of the two pipes, at fixed numbers.
constexpr int kRequestFd = 3;
constexpr int kAnswerFd = 4;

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
  SlaveProcess() {
    int request[2], answer[2];
    if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2";
      return;
    }
    // Above the fixed numbers, so that placing one end cannot overwrite the other.
    const int childRequest = ::fcntl(request[0], F_DUPFD_CLOEXEC, 10);
    const int childAnswer = ::fcntl(answer[1], F_DUPFD_CLOEXEC, 10);
    ::close(request[0]);
    ::close(answer[1]);
    toChild_ = request[1];
    fromChild_ = ::fdopen(answer[0], "r");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childRequest, kRequestFd);
    posix_spawn_file_actions_adddup2(&actions, childAnswer, kAnswerFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SlaveProcess.DISABLED_ServeReads";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
    if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(childRequest);
    ::close(childAnswer);
    if (pid_ < 0) ADD_FAILURE() << "posix_spawn " << self;
  }
  ~SlaveProcess() {
    if (pid_ > 0) Finish();
  }
  SlaveProcess(const SlaveProcess&) = delete;
  SlaveProcess& operator=(const SlaveProcess&) = delete;

  // The other process's answer, or "" when it has gone.
  std::string Read(const std::string& channelID) {
    const std::string line = channelID + "\n";
    if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    char* text = nullptr;
    size_t capacity = 0;
    const ssize_t n = ::getline(&text, &capacity, fromChild_);
    std::string out = n > 0 ? std::string(text, n - 1) : std::string();
    std::free(text);
    return out;
  }

  // Ends the other process; its exit status (0 when its test passed, sanitizers included).
  int Finish() {
    ::close(toChild_);
    if (fromChild_) std::fclose(fromChild_);
    fromChild_ = nullptr;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
};

// Runs only as the second process of SlaveInAnotherProcessFollowsTheMaster.
TEST(SlaveProcess, DISABLED_ServeReads) {
  struct stat st{};
  if (::fstat(kRequestFd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    GTEST_SKIP() << "runs only when started by SlaveProcess";
  }
  FILE* requests = ::fdopen(kRequestFd, "r");
  ASSERT_NE(requests, nullptr);
  char* text = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = ::getline(&text, &capacity, requests)) > 0;) {
    const std::string answer = SlaveAnswer(std::string(text, n - 1)) + "\n";
    ASSERT_EQ(::write(kAnswerFd, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
  }
  std::free(text);
  std::fclose(requests);
  ::close(kAnswerFd);
}

class SlaveSessionTest : public SessionSandboxTest {
 protected:
  void SetUp() override {
    SessionSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    // The record must fit in 508 bytes: short texts beside the two enciphered tokens.
    appCode_ = "s" + std::to_string(::getpid());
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
