#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "export/convert.h"

namespace quillon::cinterface {
namespace {

// The target of every empty failure array: a real address that no allocation will ever have.
alignas(std::max_align_t) unsigned char emptyFailureTarget[1];

[[noreturn]] void OutOfMemory() noexcept {
  static constexpr char kText[] = "QuillonInterfacePY: fatal error: out of memory\n";
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  std::abort();
}

}  // namespace

char* CString(std::string_view text) noexcept {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) OutOfMemory();
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void* Block(size_t bytes) noexcept {
  void* out = std::malloc(bytes);
  if (!out && bytes == 0) out = std::malloc(1);
  if (!out) OutOfMemory();
  return out;
}

recordArray EmptyFailureArray() noexcept { return recordArray{emptyFailureTarget, 0, 0}; }

}  // namespace quillon::cinterface
