// Error values of the core. A failure is a plain text without a code; its presence, not its
// content, marks the failure (a broker refusal may carry an empty body as its text).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillon {

using Err = std::optional<std::string>;

// (value, error): on failure the value is left empty.
template <class T>
using Result = std::pair<T, Err>;

inline Err Fail(std::string text) { return Err(std::move(text)); }

// A fault that the core does not handle (a state the broker's design leaves undefined). Thrown
// instead of letting undefined behaviour happen; the C interface's barrier reports it as
// "Internal Error". The text is for debugging only and never reaches the caller.
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A fault in a caller's argument that the C interface can name (a NULL context, a NULL list, a
// count out of range), found before anything is sent: its text does reach the caller, after
// "Internal Error: ". It names the argument, never its value.
class ArgumentFault : public InternalFault {
 public:
  using InternalFault::InternalFault;
};

}  // namespace quillon
