// A named POSIX shared-memory segment of this machine, opened and mapped with a read/write
// position. The core only opens segments that someone else created, and never removes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/util/result.h"

namespace quillon::shm {

struct FdCloser {
  void operator()(int* fd) const;
};
using FdPtr = std::unique_ptr<int, FdCloser>;

struct Unmapper {
  size_t size = 0;
  void operator()(char* address) const;
};
using MapPtr = std::unique_ptr<char, Unmapper>;

// The open segment.
struct shmi {
  std::string name;  // with its leading "/"
  FdPtr fd;
  MapPtr v;
  int32_t size = 0;  // mapped bytes
};

// A mapped segment. Move-only; destroying it unmaps and closes, never removes the name.
// Not safe for concurrent use: every user opens a handle of its own.
class Memory {
 public:
  Memory() = default;  // holds no segment
  // A moved-from handle holds no segment.
  Memory(Memory&& other) noexcept
      : m(std::exchange(other.m, std::nullopt)), pos(std::exchange(other.pos, 0)) {}
  Memory& operator=(Memory&& other) noexcept {
    m = std::exchange(other.m, std::nullopt);
    pos = std::exchange(other.pos, 0);
    return *this;
  }

  // Copies min(buffer, size - offset) bytes; "EOF" with count 0 at or past the end.
  Result<size_t> ReadAt(std::span<char> buffer, int64_t offset) const;
  // Copies into the mapping, cut at its end; "EOF" with count 0 at or past the end.
  Result<size_t> WriteAt(std::span<const char> buffer, int64_t offset);
  // At the position, which advances by the count on success.
  Result<size_t> Read(std::span<char> buffer);
  Result<size_t> Write(std::span<const char> buffer);
  // whence 1: from the position, 2: from the size, anything else: from the start. A result
  // outside [0, size) is "invalid offset" and leaves the position.
  Result<int64_t> Seek(int64_t offset, int whence);
  // Unmaps and closes; a second call does nothing.
  Err Close();

  // Mapped bytes; 0 when no segment is held.
  int32_t Size() const { return m ? m->size : 0; }

 private:
  friend Result<Memory> Open(const std::string& name, int32_t size);

  std::optional<shmi> m;
  int64_t pos = 0;
};

// Opens the existing object "/" + name read-write, gives it `size` bytes when it has none, and
// maps exactly `size` bytes. Refused with an "open" error when the object is missing, does not
// belong to the effective user, grants any access to group or others, or is neither empty nor
// at least `size` bytes long. Creates nothing.
Result<Memory> Open(const std::string& name, int32_t size);

}  // namespace quillon::shm
