/*
 * Opens an existing POSIX shared memory object, maps it, and offers positioned and sequential
 * reads and writes over the mapping. Open checks the object before mapping it, then moves the
 * descriptor and the mapping into a Memory; reads and writes fail with "closed" once that state is
 * gone. Read and Write go through ReadAt and WriteAt at the position pos and advance it by the
 * bytes copied. The copies take no lock, so ordering between processes is up to the callers.
 */
#include "core/shm/shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillon::shm {

// The descriptor number lives in a heap int, so it must be closed before the int that holds it is
// freed.
void FdCloser::operator()(int* fd) const {
  ::close(*fd);
  delete fd;
}

void Unmapper::operator()(char* address) const { ::munmap(address, size); }

namespace {

constexpr const char* kOpenError = "open";
constexpr const char* kEOF = "EOF";
constexpr const char* kInvalidOffset = "invalid offset";
constexpr const char* kClosed = "closed";

// Outcomes of the primitive open; they never leave this file.
enum OpenCode : int {
  kOpened = 0,
  kOpenFailed = -1,
  kTruncateFailed = -2,
  kStatFailed = -3,
  kForeignOwner = -4,
  kOpenToOthers = -5,
  kShorterThanMapping = -6,
};

// Opens without creating. Another local user could pre-create the name to read the tokens or
// plant a session that slaves obey, so only a segment of our own with mode 0600 or stricter is
// used. A non-empty object shorter than the mapping is refused: touching the mapping past the
// object's end would fault.
std::pair<FdPtr, OpenCode> OpenObject(const std::string& name, int32_t size) {
  int raw = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (raw < 0) return {nullptr, kOpenFailed};
  FdPtr fd(new int(raw));
  struct stat st{};
  if (::fstat(*fd, &st) != 0) return {nullptr, kStatFailed};
  if (st.st_uid != ::geteuid()) return {nullptr, kForeignOwner};
  // Any group or other bit refuses the object: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
  // fails.
  if ((st.st_mode & 077) != 0) return {nullptr, kOpenToOthers};
  // An object that was created but never sized has length 0; it is grown here because touching its
  // mapped pages would otherwise fault.
  if (st.st_size == 0) {
    if (::ftruncate(*fd, size) != 0) return {nullptr, kTruncateFailed};
  } else if (st.st_size < size) {
    return {nullptr, kShorterThanMapping};
  }
  return {std::move(fd), kOpened};
}

MapPtr MapObject(int fd, int32_t size) {
  void* address = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                         fd, 0);
  // MAP_FAILED is not a null pointer, so it is turned into one for Open's null test.
  if (address == MAP_FAILED) return MapPtr(nullptr, Unmapper{});
  return MapPtr(static_cast<char*>(address), Unmapper{static_cast<size_t>(size)});
}

Err OpenError(OpenCode code, const std::string& name, int32_t size) {
  switch (code) {
    case kForeignOwner:
      return Fail(std::string(kOpenError) + ": segment " + name + " belongs to another user");
    case kOpenToOthers:
      return Fail(std::string(kOpenError) + ": segment " + name +
                  " grants access to group or others (its mode must be 0600)");
    case kShorterThanMapping:
      return Fail(std::string(kOpenError) + ": segment " + name + " is shorter than " +
                  std::to_string(size) + " bytes");
    default:
      return Fail(kOpenError);
  }
}

}  // namespace

Result<Memory> Open(const std::string& name, int32_t size) {
  const std::string full = "/" + name;
  // MapObject casts the size to size_t, where a negative value would become a huge length.
  if (size <= 0) return {Memory(), Fail(kOpenError)};
  auto [fd, code] = OpenObject(full, size);
  if (code != kOpened) return {Memory(), OpenError(code, full, size)};
  MapPtr v = MapObject(*fd, size);
  if (!v) return {Memory(), Fail(kOpenError)};
  Memory memory;
  memory.m = shmi{full, std::move(fd), std::move(v), size};
  return {std::move(memory), std::nullopt};
}

Result<size_t> Memory::ReadAt(std::span<char> buffer, int64_t offset) const {
  if (!m) return {0, Fail(kClosed)};
  if (offset < 0) return {0, Fail(kInvalidOffset)};
  if (offset >= m->size) return {0, Fail(kEOF)};
  // The copy is cut at the end of the segment without an error: with size 100, offset 90 and a
  // 32-byte buffer, 10 bytes are copied.
  size_t count = std::min(buffer.size(), static_cast<size_t>(m->size - offset));
  std::memcpy(buffer.data(), m->v.get() + offset, count);
  return {count, std::nullopt};
}

Result<size_t> Memory::WriteAt(std::span<const char> buffer, int64_t offset) {
  if (!m) return {0, Fail(kClosed)};
  if (offset < 0) return {0, Fail(kInvalidOffset)};
  if (offset >= m->size) return {0, Fail(kEOF)};
  // A short write also succeeds, so callers must compare the count with what they passed.
  size_t count = std::min(buffer.size(), static_cast<size_t>(m->size - offset));
  std::memcpy(m->v.get() + offset, buffer.data(), count);
  return {count, std::nullopt};
}

Result<size_t> Memory::Read(std::span<char> buffer) {
  auto [count, err] = ReadAt(buffer, pos);
  if (err) return {0, std::move(err)};
  pos += static_cast<int64_t>(count);
  return {count, std::nullopt};
}

Result<size_t> Memory::Write(std::span<const char> buffer) {
  auto [count, err] = WriteAt(buffer, pos);
  if (err) return {0, std::move(err)};
  pos += static_cast<int64_t>(count);
  return {count, std::nullopt};
}

Result<int64_t> Memory::Seek(int64_t offset, int whence) {
  // Whence 1 counts from pos, 2 from the end, and any other value from the start. With size 100,
  // offset -10 from the end gives 90, while offset 0 gives 100 and is refused, although Read and
  // Write can leave pos there.
  int64_t base = whence == 1 ? pos : whence == 2 ? Size() : 0;
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 || target >= Size()) {
    return {0, Fail(kInvalidOffset)};
  }
  pos = target;
  return {pos, std::nullopt};
}

Err Memory::Close() {
  m.reset();
  return std::nullopt;
}

}  // namespace quillon::shm
