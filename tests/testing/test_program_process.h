// This test program run again as a second process that runs one disabled test of it, for tests
// that need another process on the same files or segments. It shares nothing with this process
// but the environment and what the two pipes carry: the child reads at kChildInput what
// ToChild() is sent and writes at kChildOutput what FromChild() gives. Its standard output is
// discarded; its standard error is this process's.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

extern char** environ;

namespace quillon::testing {

class TestProgramProcess {
 public:
  // The child's ends of the two pipes, at fixed numbers.
  static constexpr int kChildInput = 3;
  static constexpr int kChildOutput = 4;

  // test: "Suite.DISABLED_Name".
  explicit TestProgramProcess(const std::string& test) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2";
      return;
    }
    // Above the fixed numbers, so that placing one end cannot overwrite the other.
    const int childInput = ::fcntl(input[0], F_DUPFD_CLOEXEC, 10);
    const int childOutput = ::fcntl(output[1], F_DUPFD_CLOEXEC, 10);
    ::close(input[0]);
    ::close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput, kChildInput);
    posix_spawn_file_actions_adddup2(&actions, childOutput, kChildOutput);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), disabled.data(), nullptr};
    if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(childInput);
    ::close(childOutput);
    if (pid_ < 0) ADD_FAILURE() << "posix_spawn " << self;
  }
  ~TestProgramProcess() {
    if (pid_ > 0) Finish();
  }
  TestProgramProcess(const TestProgramProcess&) = delete;
  TestProgramProcess& operator=(const TestProgramProcess&) = delete;

  int ToChild() const { return toChild_; }
  int FromChild() const { return fromChild_; }

  // Closes this process's ends, which ends the child's input, and waits for the child; its exit
  // status (0 when its test passed, sanitizers included).
  int Finish() {
    ::close(toChild_);
    ::close(fromChild_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // In the disabled test: whether this process was started as such a child (else the test skips).
  static bool IsChild() {
    struct stat st{};
    return ::fstat(kChildInput, &st) == 0 && S_ISFIFO(st.st_mode);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

}  // namespace quillon::testing
