// Threads and resident memory of a process that logs in again and again through the C interface,
// against the running sandbox: first repeated stand-alone logins of one identity, then master
// login and logout cycles. A login that replaces a session, and a logout, must end the old
// session's refresh timer, so neither figure should grow with the number of cycles.
//
//   scripts/sandbox.sh start && set -a && . .sandbox/env && set +a
//   build/<dir>/bench/login_cycles [cycles per phase, default 2000]
//
// The process's home is a temporary directory of its own (configuration file, log, remember-me
// file); the master session uses a shared-memory segment and a version-list entry of its own,
// both removed at the end.
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <QuillonInterfacePY.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    throw std::runtime_error(std::string(name) +
                             " is not set: start the sandbox and load .sandbox/env first");
  }
  return v;
}

std::string ReadSecret(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) throw std::runtime_error("cannot read the application secret file");
  return text;
}

// The sandbox's control API, spoken with plain libcurl.
void Control(const char* method, const std::string& path, const std::string& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  const std::string url = Variable("SANDBOX_CONTROL_URL") + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION,
                   +[](char*, size_t size, size_t count, void*) { return size * count; });
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK ||
      curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    throw std::runtime_error("sandbox control " + path + " failed");
  }
}

size_t Threads() {
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), &::closedir);
  size_t n = 0;
  while (tasks) {
    const dirent* entry = ::readdir(tasks.get());
    if (entry == nullptr) break;
    if (entry->d_name[0] != '.') ++n;
  }
  return n;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void Report(const char* what, int cycles, Clock::duration took) {
  // A thread that was told to end is gone a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("%-34s %6d cycles  threads %5zu  VmRSS %7ld KiB  %6.1f s\n", what, cycles,
              Threads(), ResidentKiB(), std::chrono::duration<double>(took).count());
}

// Every string of a login result is the caller's but the daemon type.
std::string Outcome(contextResult& r) {
  std::string failure;
  if (r.error.message) {
    failure = r.error.message;
  } else if (!r.response.success) {
    failure = r.response.message ? r.response.message : "refused";
  }
  std::free(r.error.message);
  std::free(r.response.message);
  std::free(r.response.data.channel_id);
  std::free(r.response.data.warning_message);
  return failure;
}

}  // namespace

int main(int argc, char** argv) try {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string appID = Variable("QUILLON_APP_ID");
  const std::string secret = ReadSecret(Variable("QUILLON_APP_SECRET_FILE"));
  const std::string pid = std::to_string(::getpid());

  char homeTemplate[] = "/tmp/quillon-login-cycles-XXXXXX";
  if (::mkdtemp(homeTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path home = homeTemplate;
  std::ofstream(home / "quillonsdk_config.txt") << "environment=prod\nclear_log=30";
  ::setenv("HOME", home.c_str(), 1);

  // The master's record must fit its segment: a short application code and platform label.
  const std::string appCode = "lc" + pid;
  const std::string platform = "lc" + pid;
  const std::string channelID = "Quillon_" + platform;
  const int segment = ::shm_open(("/" + channelID).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (segment < 0) throw std::runtime_error("cannot create the master's segment");
  ::close(segment);
  Control("POST", "/control/app-code", R"({"code":")" + appCode + R"("})");
  Control("POST", "/control/version-list",
          R"([{"key":{"platform":"python_x64","os":"linux_amd64"},"currentVersion":"0.4.0",)"
          R"("minimumVersion":"0.3.0"},{"key":{"platform":")" + platform +
              R"(","os":"linux_amd64"},"currentVersion":"0.4.0","minimumVersion":"0.3.0"}])");

  static char standAlone[] = "STAND_ALONE";
  static char master[] = "MASTER";
  std::string failure;
  std::printf("%-34s %6s         threads %5zu  VmRSS %7ld KiB\n", "start", "", Threads(),
              ResidentKiB());

  auto begin = Clock::now();
  int done = 0;
  for (; done < cycles && failure.empty(); ++done) {
    contextResult r = iCreateContext(standAlone, appID.c_str(), secret.c_str(), appCode.c_str(),
                                     "SANDBOX", "0.4.0", "python_x64", false, 2);
    failure = Outcome(r);
  }
  Report("stand-alone logins, one identity", done, Clock::now() - begin);

  begin = Clock::now();
  done = 0;
  for (; done < cycles && failure.empty(); ++done) {
    contextResult r = iCreateContext(master, appID.c_str(), secret.c_str(), appCode.c_str(),
                                     "SANDBOX", "0.4.0", platform.c_str(), false, 2);
    failure = Outcome(r);
    if (!failure.empty()) break;
    error out = Logout(master, channelID.c_str());
    if (out.message) failure = out.message;
    std::free(out.message);
  }
  Report("master login and logout cycles", done, Clock::now() - begin);

  Control("DELETE", "/control/version-list", "");
  ::shm_unlink(("/" + channelID).c_str());
  std::filesystem::remove_all(home);
  if (!failure.empty()) {
    std::fprintf(stderr, "stopped early: %s\n", failure.c_str());
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
