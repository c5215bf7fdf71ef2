// A text argument of a stream function. It converts as `str` does, but a NUL in it is not refused
// at the conversion: the stream functions refuse it themselves, with RuntimeError as every error
// of theirs.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace quillon::python {

struct StreamText {
  std::string text;
};

}  // namespace quillon::python

namespace pybind11::detail {

template <>
struct type_caster<quillon::python::StreamText> {
  PYBIND11_TYPE_CASTER(quillon::python::StreamText, const_name("str"));

  bool load(handle source, bool convert) {
    make_caster<std::string> text;
    if (!text.load(source, convert)) return false;
    value.text = cast_op<std::string&&>(std::move(text));
    return true;
  }
};

}  // namespace pybind11::detail
