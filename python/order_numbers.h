// The derivatives batch cancels' order numbers: any object that NumPy turns into an array, cast to
// int32 as NumPy's forced cast does (a float cut to its integer part), shown as
// numpy.ndarray[numpy.int32].
//
// The numbers are copied in element order into memory of the call while the interpreter lock is
// held: the core then reads count consecutive C ints that are the array's elements in order,
// whatever the array's strides, and no other thread can write into them meanwhile. A value that
// the forced cast would change beyond cutting a fraction (outside the 32-bit range, NaN,
// infinity), and anything that is not numbers, is refused as a wrong argument: casting it would
// cancel an order the caller never named. A refusal of numbers says which fault it found.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quillon::python {

// The longest list the core takes; a longer one is refused before the core is called.
inline constexpr size_t kMaxListLength = size_t{1} << 30;

struct OrderNumbers {
  std::vector<int> values;  // never empty, so that even no numbers have an address
  size_t count = 0;
};

}  // namespace quillon::python

namespace pybind11::detail {

template <>
struct type_caster<quillon::python::OrderNumbers> {
  PYBIND11_TYPE_CASTER(quillon::python::OrderNumbers, const_name("numpy.ndarray[numpy.int32]"));

  // Why numbers were refused; empty when the value is not numbers at all.
  std::string why;

  bool load(handle source, bool) {
    module_ numpy = module_::import("numpy");  // its ImportError reaches the caller
    object array;
    try {
      array = numpy.attr("asarray")(source);
    } catch (error_already_set&) {
      return false;
    }
    const std::string kind = str(array.attr("dtype").attr("kind"));
    const size_t count = array.attr("size").cast<size_t>();
    // NumPy keeps ints beyond 64 bits as objects.
    if (kind == "O" && count > 0 && AllPlainInts(array)) return Refuse(kOutOfRange);
    if (kind != "b" && kind != "i" && kind != "u" && kind != "f") return false;
    value.count = count;
    // Refused by the caller, without a copy.
    if (count > quillon::python::kMaxListLength) return true;
    if (count > 0 && kind != "b") {
      if (kind == "f") {
        if (!numpy.attr("isfinite")(array).attr("all")().cast<bool>()) return Refuse(kNotANumber);
        array = numpy.attr("trunc")(array);
      }
      const int_ low(std::numeric_limits<int32_t>::min());
      const int_ high(std::numeric_limits<int32_t>::max());
      if (array.attr("min")() < low || array.attr("max")() > high) return Refuse(kOutOfRange);
    }
    value.values.assign(count == 0 ? 1 : count, 0);
    object contiguous =
        numpy.attr("ascontiguousarray")(array, arg("dtype") = numpy.attr("int32"));
    buffer_info info = reinterpret_borrow<buffer>(contiguous).request();
    std::memcpy(value.values.data(), info.ptr, count * sizeof(int32_t));
    return true;
  }

 private:
  static constexpr const char* kOutOfRange =
      "a number is outside the 32-bit signed range (-2147483648 to 2147483647); nothing was sent";
  static constexpr const char* kNotANumber =
      "a number is NaN or infinite, not an order's number; nothing was sent";

  bool Refuse(const char* reason) {
    why = reason;
    return false;
  }
  static bool AllPlainInts(const object& array) {
    for (handle item : array.attr("flat")) {
      if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) return false;
    }
    return true;
  }
};

}  // namespace pybind11::detail
