// Test helpers that change process state and put it back.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/connection/http_client.h"

namespace quillon::testing {

// Sets (or, with nullopt, unsets) one environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh, empty directory removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A home directory of the test's own: HOME points at a fresh directory and the Windows-style
// home variables are unset, so the core's files land there.
class ScopedHome {
 public:
  ScopedHome()
      : drive_("HOMEDRIVE", std::nullopt),
        path_("HOMEPATH", std::nullopt),
        profile_("USERPROFILE", std::nullopt),
        home_("HOME", dir_.path().string()) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv drive_, path_, profile_, home_;
};

// Shortened HTTP transport bounds for the scope, so that a test sees one fire without waiting;
// the defaults come back at the end.
class ScopedTransportBounds {
 public:
  explicit ScopedTransportBounds(const connection::TransportBounds& bounds) {
    connection::SetTransportBounds(bounds);
  }
  ~ScopedTransportBounds() { connection::SetTransportBounds(connection::kDefaultTransportBounds); }
  ScopedTransportBounds(const ScopedTransportBounds&) = delete;
  ScopedTransportBounds& operator=(const ScopedTransportBounds&) = delete;
};

}  // namespace quillon::testing
