// A named shared-memory object that a test creates itself (the core only opens existing ones)
// and unlinks at the end of its scope, with raw access to its bytes.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillon::testing {

class ShmSegment {
 public:
  // `size` bytes (0: an empty object) with exactly `mode`, whatever the umask.
  explicit ShmSegment(off_t size = 0, mode_t mode = 0600) : ShmSegment(UniqueName(), size, mode) {}
  // A name of the caller's choosing, such as a master channel identifier "Quillon_<platform>";
  // refused when it exists already.
  ShmSegment(std::string name, off_t size, mode_t mode = 0600) : name_(std::move(name)) {
    fd_ = ::shm_open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("shm_open " + Path() + ": " + std::strerror(errno));
    if (::fchmod(fd_, mode) != 0 || (size > 0 && ::ftruncate(fd_, size) != 0)) {
      throw std::runtime_error("set up " + Path() + ": " + std::strerror(errno));
    }
  }
  ~ShmSegment() {
    ::close(fd_);
    ::shm_unlink(Path().c_str());
  }
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  // The name the core is given: without the leading "/".
  const std::string& name() const { return name_; }
  std::string Path() const { return "/" + name_; }
  int fd() const { return fd_; }

  off_t Size() const {
    struct stat st{};
    ::fstat(fd_, &st);
    return st.st_size;
  }
  std::string Bytes(off_t offset, size_t count) const {
    std::string out(count, '\0');
    ssize_t n = ::pread(fd_, out.data(), count, offset);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }
  std::string Bytes() const { return Bytes(0, static_cast<size_t>(Size())); }
  void Put(off_t offset, const std::string& bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("pwrite " + Path() + ": " + std::strerror(errno));
    }
  }

 private:
  static std::string UniqueName() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return "quillon-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd());
  }

  std::string name_;
  int fd_ = -1;
};

}  // namespace quillon::testing
