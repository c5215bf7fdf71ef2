// One of the sandbox's services frozen with SIGSTOP for a scope: the process lives on with its
// sockets open and answers nothing, as a hung peer does. The sandbox is shared by every later
// test, so it must never stay frozen: SIGCONT comes from Resume() or the destructor, and from a
// watchdog process when this one ends first (a crash, the SIGKILL of a time-out).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/sandbox.h"

extern char** environ;

namespace quillon::testing {

class PausedService {
 public:
  // name as the sandbox records it in pids.json ("mosquitto", "nginx", ...). Throws when the
  // recorded process is gone or its PID now belongs to another process.
  PausedService(const Sandbox& sandbox, std::string_view name) {
    pid_ = RecordedPid(sandbox.Dir(), name);
    StartWatchdog();
    if (::kill(pid_, SIGSTOP) != 0) {
      std::string why = std::strerror(errno);
      Resume();
      throw std::runtime_error("cannot stop " + std::string(name) + ": " + why);
    }
  }
  ~PausedService() { Resume(); }
  PausedService(const PausedService&) = delete;
  PausedService& operator=(const PausedService&) = delete;

  void Resume() {
    if (watchdog_ == 0) return;
    ::kill(pid_, SIGCONT);
    // Tells the watchdog it has nothing left to do, then waits for it.
    static constexpr char kDone[] = "resumed\n";
    [[maybe_unused]] ssize_t n = ::write(pipe_, kDone, sizeof kDone - 1);
    ::close(pipe_);
    int status = 0;
    while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = 0;
  }

 private:
  static pid_t RecordedPid(const std::string& dir, std::string_view name) {
    std::ifstream in(dir + "/pids.json");
    auto entries = nlohmann::json::parse(in);
    for (const auto& e : entries) {
      if (e.at("name").get<std::string>() != name) continue;
      auto pid = e.at("pid").get<pid_t>();
      if (StartTime(pid) != e.at("start_time").get<long long>()) break;
      return pid;
    }
    throw std::runtime_error("the sandbox's " + std::string(name) + " is not running");
  }

  // Field 22 of /proc/<pid>/stat, counted after the command name, which may hold blanks.
  static long long StartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(close + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    return fields.size() > 19 ? std::stoll(fields[19]) : -1;
  }

  // A shell that reads the pipe: "resumed" means done; an end of file before it means this
  // process is gone, and the service is continued. It keeps no other descriptor of ours, so it
  // holds no connection of a test open.
  void StartWatchdog() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    std::string script =
        "read line; [ \"$line\" = resumed ] || kill -CONT " + std::to_string(pid_);
    std::vector<std::string> words = {"/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    int rc = ::posix_spawn(&watchdog_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      watchdog_ = 0;
      throw std::runtime_error(std::string("cannot start the watchdog: ") + std::strerror(rc));
    }
    pipe_ = fds[1];
  }

  pid_t pid_ = 0;
  pid_t watchdog_ = 0;
  int pipe_ = -1;
};

}  // namespace quillon::testing
