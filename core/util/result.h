// Error values of the core. A failure is a plain text without a code; its presence, not its
// content, marks the failure (a broker refusal may carry an empty body as its text).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillon {

using Err = std::optional<std::string>;

// (value, error): on failure the value is left empty.
template <class T>
using Result = std::pair<T, Err>;

inline Err Fail(std::string text) { return Err(std::move(text)); }

}  // namespace quillon
