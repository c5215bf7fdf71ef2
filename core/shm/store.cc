/*
 * Keeps one JSON text in the segment as a 4-byte length followed by the bytes. SaveText and
 * LoadText work on the handle that Open puts in sh, so a store has to be opened first. Both use
 * the same capacity, the mapped size less the length word.
 */
#include "core/shm/store.h"

#include <array>

namespace quillon::shm {
namespace {

constexpr int64_t kLengthSize = 4;

}  // namespace

Err SharedMemory::Open(const std::string& name, int32_t size) {
  auto [memory, err] = shm::Open(name, size);
  if (err) return err;
  // Reached only on success; a failed open leaves the handle held before.
  sh = std::move(memory);
  return std::nullopt;
}

Err SharedMemory::SaveText(std::string_view json) {
  if (sh.Size() == 0) return Fail("closed");
  const int64_t capacity = static_cast<int64_t>(sh.Size()) - kLengthSize;
  // A segment under 4 bytes gives a negative capacity, which the cast would turn into a huge
  // limit, so the sign is tested first.
  if (capacity < 0 || static_cast<uint64_t>(json.size()) > static_cast<uint64_t>(capacity)) {
    return Fail("shm: value of " + std::to_string(json.size()) +
                " bytes does not fit in the segment (at most " +
                std::to_string(capacity < 0 ? 0 : capacity) + ")");
  }
  const auto length = static_cast<uint32_t>(json.size());
  // Lowest byte first: 300 is stored as 2c 01 00 00.
  const std::array<char, kLengthSize> word = {
      static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
      static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 24) & 0xff)};
  // Offsets are explicit so that a store used twice still writes at the start.
  if (auto [n, err] = sh.WriteAt(word, 0); err) return err;
  if (auto [n, err] = sh.WriteAt(json, kLengthSize); err) return err;
  return std::nullopt;
}

Result<std::string> SharedMemory::LoadText() const {
  std::array<char, kLengthSize> word{};
  auto [n, err] = sh.ReadAt(word, 0);
  if (err) return {std::string(), std::move(err)};
  if (n < word.size()) return {std::string(), Fail("shm: segment too small to hold a value")};
  // The length is read once and checked on this copy: a writer in another process may change
  // the segment at any moment.
  uint32_t length = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    // Through unsigned char, since a signed byte of 0x80 or more would spread ones over the higher
    // bits.
    length |= static_cast<uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  const int64_t capacity = static_cast<int64_t>(sh.Size()) - kLengthSize;
  if (static_cast<int64_t>(length) > capacity) {
    return {std::string(), Fail("shm: stored length " + std::to_string(length) +
                                " exceeds the segment (at most " + std::to_string(capacity) + ")")};
  }
  std::string text(length, '\0');
  // An empty value skips the read: in a segment of exactly 4 bytes, ReadAt at offset 4 would
  // answer "EOF".
  if (length > 0) {
    auto [got, readErr] = sh.ReadAt(text, kLengthSize);
    if (readErr) return {std::string(), std::move(readErr)};
    text.resize(got);
  }
  return {std::move(text), std::nullopt};
}

Result<SharedMemory> NewOpenShm(const std::string& name, int32_t size) {
  SharedMemory store;
  if (Err err = store.Open(name, size)) return {SharedMemory(), std::move(err)};
  return {std::move(store), std::nullopt};
}

}  // namespace quillon::shm
