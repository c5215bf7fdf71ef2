// The number of members of a C record, so that a field table can be checked to list them all.
#pragma once

#include <cstddef>

namespace quillon::cinterface {

namespace member_count_detail {
// Converts to anything: C{Any x n} is valid for every n up to the number of members. A nested
// record takes one `Any` whole, so brace elision does not inflate the count.
struct Any {
  template <class T>
  operator T() const;
};
}  // namespace member_count_detail

// The largest n for which C{any x n} is valid.
template <class C, class... A>
constexpr size_t MemberCount() {
  using member_count_detail::Any;
  if constexpr (requires { C{A{}..., Any{}}; }) {
    return MemberCount<C, A..., Any>();
  } else {
    return sizeof...(A);
  }
}

}  // namespace quillon::cinterface
