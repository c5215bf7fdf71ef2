// Registers a module function with typed, positional-only arguments whose TypeError never shows an
// argument's value: the binding library's own text lists every argument ("Invoked with: ..."),
// which would put an application secret or a PIN into tracebacks and logs. The function keeps the
// signature that the binding library writes for it, so help() shows it unchanged, and under it
// the text that python/doc.h composes from the function's row.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/doc.h"
#include "python/order_numbers.h"
#include "python/stream_text.h"

namespace quillon::python {

namespace py = pybind11;

namespace define_detail {

template <class T>
struct TypeName {
  static_assert(sizeof(T) == 0, "name the Python type of this argument type");
};
template <>
struct TypeName<std::string> {
  static constexpr const char* text = "str";
};
template <>
struct TypeName<int> {
  static constexpr const char* text = "int";
};
template <>
struct TypeName<double> {
  static constexpr const char* text = "float";
};
template <>
struct TypeName<bool> {
  static constexpr const char* text = "bool";
};
template <>
struct TypeName<py::dict> {
  static constexpr const char* text = "dict";
};
template <>
struct TypeName<std::vector<std::string>> {
  static constexpr const char* text = "a sequence of str";
};
template <>
struct TypeName<OrderNumbers> {
  static constexpr const char* text = "an int32 array or numbers NumPy casts to int32";
};
template <>
struct TypeName<std::optional<py::function>> {
  static constexpr const char* text = "a callable or None";
};
template <>
struct TypeName<StreamText> {
  static constexpr const char* text = "str";
};

template <class T>
using Plain = std::remove_cvref_t<T>;

// "<function>(): incompatible function arguments: <what>", the binding library's own opening.
[[noreturn]] inline void Refuse(const char* function, const std::string& what) {
  throw py::type_error(std::string(function) + "(): incompatible function arguments: " + what);
}

inline std::string TypeNameOf(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

inline bool IsPlainInt(py::handle value) {
  return PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

// "the 32-bit signed range (-2147483648 to 2147483647)" of a C integer type.
template <class T>
std::string RangeOf() {
  return "the " + std::to_string(std::numeric_limits<T>::digits + 1) + "-bit signed range (" +
         std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max()) + ")";
}

// What a value that did not convert to T must be, and why it is not: a plain int that is out of
// the C type's range and a str that UTF-8 cannot carry are told apart from a wrong type.
template <class T>
std::string MustBe(py::handle value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (IsPlainInt(value)) return "must be int in " + RangeOf<T>();
  }
  // An int is taken where a float is: only one beyond a C double fails.
  if constexpr (std::is_floating_point_v<T>) {
    if (IsPlainInt(value)) {
      return "must be float, or int within the range of a C double (magnitude up to about "
             "1.8e308): this int is out of range";
    }
  }
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, StreamText>) {
    if (PyUnicode_Check(value.ptr())) {
      return "must be str that can be encoded as UTF-8 (it holds a lone surrogate)";
    }
  }
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
      const py::sequence items = py::reinterpret_borrow<py::sequence>(value);
      size_t index = 0;
      for (py::handle item : items) {
        if (!PyUnicode_Check(item.ptr())) {
          return std::string("must be ")
              .append(TypeName<T>::text)
              .append(": its element at index ")
              .append(std::to_string(index))
              .append(" is ")
              .append(TypeNameOf(item))
              .append(", not str");
        }
        ++index;
      }
      return std::string("must be ") + TypeName<T>::text +
             " that can be encoded as UTF-8 (one holds a lone surrogate)";
    }
  }
  return std::string("must be ") + TypeName<T>::text + ", not " + TypeNameOf(value);
}

// JSON has no NaN or infinity: the broker could not be sent such a number.
inline constexpr char kNotFinite[] = "must be a finite float, not NaN or an infinity";
inline bool IsNotFinite(double number) { return !std::isfinite(number); }
template <class T>
bool IsNotFinite(const T&) {
  return false;
}

// A C string ends at its first NUL: the core would see a shorter text than the caller gave (an
// account cut to another one). Stream texts are refused by the stream functions themselves;
// WithoutNul is the reason every layer that refuses such a text gives.
inline std::string WithoutNul(const char* type) {
  return std::string("must be ") + type +
         " without NUL characters (a C string ends at the first one)";
}
inline bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }
inline bool HoldsNul(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const auto& t) { return HoldsNul(t); });
}
template <class T>
bool HoldsNul(const T&) {
  return false;
}

// Why a caster refused a value: its own reason where it keeps one (the order numbers say which
// number is wrong), else what MustBe tells from the value.
template <class T, class Caster>
std::string Refusal(const Caster& caster, py::handle value) {
  if constexpr (requires { caster.why; }) {
    if (!caster.why.empty()) return std::string("must be ") + TypeName<T>::text + ": " + caster.why;
  }
  return MustBe<T>(value);
}

// A refused argument is named as help() names it: its position counted from 1, as Python's own
// errors count, and its name, "argument 5 (volume)" being help()'s arg4.
template <class R, class... A, size_t... I>
py::object Invoke(const char* name, const std::vector<std::string>& names, R (*function)(A...),
                  const py::args& args, std::index_sequence<I...>) {
  std::tuple<py::detail::make_caster<A>...> casters;
  // Each as the second pass of the binding library's own dispatch: implicit conversions allowed.
  (
      [&] {
        using T = Plain<A>;
        auto refuse = [&](const std::string& why) {
          Refuse(name, "argument " + std::to_string(I + 1) + " (" + names[I] + ") " + why);
        };
        if (!std::get<I>(casters).load(args[I], true)) {
          refuse(Refusal<T>(std::get<I>(casters), args[I]));
        }
        if (HoldsNul(py::detail::cast_op<const T&>(std::get<I>(casters)))) {
          refuse(WithoutNul(TypeName<T>::text));
        }
        if (IsNotFinite(py::detail::cast_op<const T&>(std::get<I>(casters)))) refuse(kNotFinite);
      }(),
      ...);
  if constexpr (std::is_void_v<R>) {
    function(py::detail::cast_op<A>(std::move(std::get<I>(casters)))...);
    return py::none();
  } else if constexpr (std::is_base_of_v<py::object, R>) {
    return function(py::detail::cast_op<A>(std::move(std::get<I>(casters)))...);
  } else {
    return py::cast(function(py::detail::cast_op<A>(std::move(std::get<I>(casters)))...));
  }
}

}  // namespace define_detail

// m.def(name, function) with the argument checks above; help() shows the signature line that the
// binding library writes for the typed function and, under it, the described function.
template <class R, class... A>
void DefineFunction(py::module_& m, const char* name, R (*function)(A...),
                    const FunctionDoc& described) {
  const std::string signature =
      py::str(py::cpp_function(function, py::name(name)).attr("__doc__")).cast<std::string>();
  const std::string doc = ComposeDoc(signature, described);
  std::vector<std::string> names;
  for (const Position& position : described.positions) names.push_back(position.name);
  if (names.size() != sizeof...(A)) {
    throw std::logic_error(std::string(name) + ": help() names " + std::to_string(names.size()) +
                           " positions of " + std::to_string(sizeof...(A)));
  }
  py::options options;
  options.disable_function_signatures();
  m.def(
      name,
      [name, names, function](const py::args& args, const py::kwargs& kwargs) -> py::object {
        if (kwargs.size() != 0) define_detail::Refuse(name, "no argument may be given by name");
        if (args.size() != sizeof...(A)) {
          define_detail::Refuse(name, "takes " + std::to_string(sizeof...(A)) +
                                          " positional arguments, " +
                                          std::to_string(args.size()) + " given");
        }
        return define_detail::Invoke(name, names, function, args,
                                     std::index_sequence_for<A...>{});
      },
      py::doc(doc.c_str()));
}

// A row of the REST table (python/rest.h), which names its positions itself.
template <class Row>
  requires requires { Row::Doc(""); }
void Define(py::module_& m, const char* name, const char* summary, Row) {
  DefineFunction(m, name, &Row::Call, Row::Doc(summary));
}

// The names of a function's positions, in order.
template <size_t N>
struct Names {
  const char* names[N];
};
template <class... T>
Names(T...) -> Names<sizeof...(T)>;

// Any other function: the names of all its positions, what it returns and what it raises; a
// stream's also the keys of its events' data.
template <class R, class... A, size_t N>
void Define(py::module_& m, const char* name, const char* summary, R (*function)(A...),
            const Names<N>& names, std::string returns, std::string raises,
            std::vector<DataKey> eventKeys = {}) {
  static_assert(N == sizeof...(A), "every position of the function is named");
  FunctionDoc described{summary, {}, std::move(returns), std::move(raises), std::move(eventKeys)};
  for (const char* position : names.names) described.positions.push_back({position, "", "", ""});
  DefineFunction(m, name, function, described);
}

}  // namespace quillon::python
