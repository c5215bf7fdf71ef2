// Stream message bytes made by an independent publisher: Python's protobuf runtime, run on the
// schema files through tests/interop/stream_publisher.py (QUILLON_PYTHON picks the interpreter).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

// Turns JSON cases into protobuf message bytes by running a Python script as a child process. The
// cases go to a temporary file that becomes the child's stdin, and its stdout comes back through a
// pipe as one line of hex per case. PublishStreamMessages reads that pipe to its end, reaps the
// child, then decodes the lines with FromHex. Failures to start or run the child come back as the
// error half of the result.
extern char** environ;

namespace quillon::testing {

inline std::filesystem::path SourceDir() {
  if (const char* dir = std::getenv("QUILLON_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // Strips the file name, then "testing", then "tests": /src/tests/testing/stream_publisher.h
  // gives /src.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes digits in pairs, so "0aff" gives the two bytes 0x0A and 0xFF; an odd last digit is
  // dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Each case is a JSON object as the publisher reads it; the answer holds the bytes of each case,
// in order. One interpreter start serves the whole list.
inline Result<std::vector<std::string>> PublishStreamMessages(
    const std::vector<std::string>& cases) {
  const char* python = std::getenv("QUILLON_PYTHON");
  std::string interpreter = python != nullptr && *python != '\0' ? python : "python3";
  std::string script = (SourceDir() / "tests/interop/stream_publisher.py").string();
  std::string protoRoot = (SourceDir() / "core/proto/v1").string();

  char inputPath[] = "/tmp/quillon-stream-cases-XXXXXX";
  int input = mkstemp(inputPath);
  if (input < 0) return {{}, Fail(std::string("mkstemp: ") + std::strerror(errno))};
  {
    // The inner scope closes the stream, which flushes the array to disk before the child opens
    // the file.
    std::ofstream out(inputPath);
    out << '[';
    for (size_t i = 0; i < cases.size(); ++i) out << (i ? "," : "") << cases[i];
    out << ']';
  }
  close(input);

  int fds[2];
  // Close-on-exec keeps the child from inheriting the raw pipe ends; the copy that adddup2 puts on
  // stdout stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    unlink(inputPath);
    return {{}, Fail(std::string("pipe: ") + std::strerror(errno))};
  }
  std::vector<std::string> words = {interpreter, script, protoRoot};
  std::vector<char*> argv;
  // These pointers refer into words, which must stay unchanged until the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath, O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(fds[1]);
  // posix_spawnp returns the error number itself, so the message uses rc, not errno.
  if (rc != 0) {
    close(fds[0]);
    unlink(inputPath);
    return {{}, Fail("cannot start " + interpreter + ": " + std::strerror(rc) +
                     " (set QUILLON_PYTHON to an interpreter with the protobuf package)")};
  }
  std::string text;
  char buf[4096];
  for (;;) {
    // Draining the pipe before waitpid matters: a child with more output than the pipe holds would
    // block, and both sides would wait forever.
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  unlink(inputPath);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {{}, Fail("stream publisher failed (see its stderr above)")};
  }
  std::vector<std::string> bytes;
  std::istringstream lines(text);
  // An empty line becomes an empty message, so positions still match the cases.
  for (std::string line; std::getline(lines, line);) bytes.push_back(FromHex(line));
  if (bytes.size() != cases.size()) {
    return {{}, Fail("stream publisher gave " + std::to_string(bytes.size()) + " lines for " +
                     std::to_string(cases.size()) + " cases")};
  }
  return {std::move(bytes), std::nullopt};
}

}  // namespace quillon::testing
