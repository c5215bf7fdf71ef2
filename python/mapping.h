// What every function of the module shares: the compiled-in constants, the context dictionary
// and string copies handed to the core, the core call with the interpreter lock released, the
// ownership of a result, and the dictionaries built from C records by one field table each.
//
// A C record that reaches Python declares its table in this namespace (found through Tag):
//
//   constexpr auto PyFields(Tag<errorResponse>) {
//     return std::tuple{QUILLON_PY_FIELD(errorResponse, code), ...};
//   }
//
// The table lists every member in the record's order; the key is the member's name. The same
// table releases the record's C strings once the dictionary is built; the dictionary shows the
// keys of the record's PyKeys view, by default the whole table.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "export/QuillonInterfacePY.h"
#include "export/member_count.h"
#include "python/interpreter_exit.h"

namespace quillon::python {

namespace py = pybind11;

// ---- Constants given to the core ----

inline constexpr char g_daemon_type[] = "STAND_ALONE";
inline constexpr char g_topic_type_bid_offer_v1[] = "bidofferv1";
inline constexpr char g_topic_type_candlestick_v1[] = "cdlv1";
inline constexpr char g_topic_type_info_v1[] = "infov1";
inline constexpr char g_topic_type_order_dv_v1[] = "orderdvv1";
inline constexpr char g_topic_type_order_eq_v1[] = "ordereqv1";
inline constexpr char g_app_version[] = "0.4.0";
#if defined(_WIN32) && !defined(_WIN64)
inline constexpr char g_app_platform[] = "python_x86";
#else
inline constexpr char g_app_platform[] = "python_x64";
#endif

// ---- The module's subscription tables ----

// Taken only while holding the interpreter lock, for one lookup, insertion, removal or copy; never
// across a core call, a call of a Python callable or a wait for the interpreter lock.
extern std::mutex g_tables_mutex;
// Subscribe key -> the Python callable. Never destroyed: the interpreter may be gone by then.
extern std::map<std::string, py::object>& g_callback_map;
// "topic type,symbol" -> the last text of a price-information or bid/offer event.
extern std::map<std::string, std::string>& g_current_callback_data;

// ---- Values handed to the core ----

// A NUL-terminated copy of a text, cut at its first NUL; it outlives the core call it is given to.
using StringCopy = std::unique_ptr<char[]>;
StringCopy mapStringToCharPTR(std::string_view text);

// One subscription the core holds: the control record it returned, freed with its key string,
// and the copy of the subscribe key that it hands back with every event. Shared, so that an
// unsubscribe using the handle keeps it alive while another removes the entry.
struct Subscription {
  Subscription(exportMQTTCtrl* handle, StringCopy key) : handle(handle), key(std::move(key)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() {
    if (handle != nullptr) std::free(handle->CallbackKey);
    std::free(handle);
  }
  exportMQTTCtrl* handle;
  StringCopy key;
};
// Subscribe key -> its subscription, from the core's acceptance until unsubscribe.
extern std::map<std::string, std::shared_ptr<Subscription>>& g_subscribe_map;

// The string copies of one call, each alive until the call returns.
class StringCopies {
 public:
  char* operator()(std::string_view text) {
    return copies_.emplace_back(mapStringToCharPTR(text)).get();
  }

 private:
  std::vector<StringCopy> copies_;
};

// The context record of one call, with the copies its strings point into.
struct ContextArgument {
  StringCopy channel_id;
  StringCopy daemon_type;
  context record{};
};
// KeyError for a missing key, RuntimeError for a value that does not convert.
ContextArgument mapContextDictToStruct(const py::dict& contextDict);

// Calls the core with the interpreter lock released for exactly the duration of the call. The
// arguments are C values only: no Python object is touched while the lock is released. A thread
// that comes back once the interpreter is exiting never returns (interpreter_exit.h).
template <class F, class... A>
auto CallCore(F&& function, A&&... args) {
  InterpreterReleased unlocked;
  return std::forward<F>(function)(std::forward<A>(args)...);
}

// ---- Field tables ----

template <class C>
struct Tag {};

template <class C, class M>
struct Field {
  const char* key;
  M C::*member;
};

#define QUILLON_PY_FIELD(record, member) \
  ::quillon::python::Field { #member, &record::member }

// Tables of the records shared by every family.
constexpr auto PyFields(Tag<error>) { return std::tuple{QUILLON_PY_FIELD(error, message)}; }
constexpr auto PyFields(Tag<errorResponse>) {
  return std::tuple{QUILLON_PY_FIELD(errorResponse, code), QUILLON_PY_FIELD(errorResponse, message)};
}
constexpr auto PyFields(Tag<defaultResponse>) {
  using R = defaultResponse;
  return std::tuple{QUILLON_PY_FIELD(R, success), QUILLON_PY_FIELD(R, status_code),
                    QUILLON_PY_FIELD(R, message)};
}

// Every {success, status_code, data, message} record and every {response, error} record of the
// C header, by one table each.
template <class R>
concept ResponseRecord = cinterface::MemberCount<R>() == 4 && requires(R r) {
  r.success;
  r.status_code;
  r.data;
  r.message;
};
template <ResponseRecord R>
constexpr auto PyFields(Tag<R>) {
  return std::tuple{QUILLON_PY_FIELD(R, success), QUILLON_PY_FIELD(R, status_code),
                    QUILLON_PY_FIELD(R, data), QUILLON_PY_FIELD(R, message)};
}
template <class R>
concept ResultRecord = cinterface::MemberCount<R>() == 2 && requires(R r) {
  r.response;
  r.error;
};
template <ResultRecord R>
constexpr auto PyFields(Tag<R>) {
  return std::tuple{QUILLON_PY_FIELD(R, response), QUILLON_PY_FIELD(R, error)};
}

template <class C>
concept PyRecord = requires { PyFields(Tag<C>{}); };

// The keys a record's dictionary shows, in order: by default every member of its table. A record
// whose dictionary shows other keys, another order or a subset declares PyKeys(Tag<C>) of its
// own; the full table still frees its strings. One whose keys depend on a value declares its
// own ToPython.
template <PyRecord C>
constexpr auto PyKeys(Tag<C>) {
  return PyFields(Tag<C>{});
}

namespace mapping_detail {

template <class C>
constexpr auto CheckedFields() {
  constexpr auto fields = PyFields(Tag<C>{});
  static_assert(std::tuple_size_v<decltype(fields)> == cinterface::MemberCount<C>(),
                "the field table lists every member of the record");
  return fields;
}

}  // namespace mapping_detail

// A text of the core as `str`: decoded as UTF-8, U+FFFD for what is not.
py::str DecodedText(std::string_view text);
// A C string as DecodedText, NULL as None.
py::object ToPython(const char* text);
inline py::object ToPython(char* text) { return ToPython(static_cast<const char*>(text)); }
inline py::object ToPython(bool value) { return py::bool_(value); }
inline py::object ToPython(int value) { return py::int_(value); }
inline py::object ToPython(long value) { return py::int_(value); }
inline py::object ToPython(double value) { return py::float_(value); }

// A record as a dict with the keys of its PyKeys view.
template <PyRecord C>
py::object ToPython(const C& record) {
  mapping_detail::CheckedFields<C>();
  py::dict out;
  std::apply([&](const auto&... field) { ((out[field.key] = ToPython(record.*field.member)), ...); },
             PyKeys(Tag<C>{}));
  return out;
}

// Releases the C strings of a record, nested records included. free(NULL) does nothing.
inline void Release(char*& text) {
  std::free(text);
  text = nullptr;
}
template <class T>
  requires std::is_arithmetic_v<T>
void Release(T&) {}
template <PyRecord C>
void Release(C& record) {
  std::apply([&](const auto&... field) { (Release(record.*field.member), ...); },
             mapping_detail::CheckedFields<C>());
}

// A list of `T` records: the block is an allocation exactly when the result carries no error.
template <class T>
void ReleaseArray(recordArray& array, bool isAllocation) {
  if (!isAllocation) return;
  auto* elements = static_cast<T*>(array.data);
  for (ptrdiff_t i = 0; i < array.len; ++i) Release(elements[i]);
  std::free(array.data);
  array = recordArray{};
}

// Releases a list result whose elements are `T` records.
template <class T>
void ReleaseList(listResult& result) {
  ReleaseArray<T>(result.data, result.error.message == nullptr);
  Release(result.response);
  Release(result.error);
}

template <class T>
py::list ArrayToList(const recordArray& array) {
  py::list out;
  const auto* elements = static_cast<const T*>(array.data);
  for (ptrdiff_t i = 0; i < array.len; ++i) out.append(ToPython(elements[i]));
  return out;
}

// Holds a result record and releases what the module owns of it when it goes out of scope, after
// the Python values are built or when the call ends in an exception.
template <class R, class Releaser>
class OwnedResult {
 public:
  OwnedResult(R result, Releaser release) : result_(result), release_(release) {}
  OwnedResult(const OwnedResult&) = delete;
  OwnedResult& operator=(const OwnedResult&) = delete;
  ~OwnedResult() { release_(result_); }
  R* operator->() { return &result_; }
  R& operator*() { return result_; }

 private:
  R result_;
  Releaser release_;
};

// RuntimeError with a text that may come from the broker (decoded as ToPython does).
[[noreturn]] void RaiseRuntimeError(const std::string& text);

// RuntimeError "Internal Error: " plus the core's error text, when the result carries one.
void RaiseCoreError(const error& e);

// ---- responseDict ----

py::dict Response(bool success, int status_code, py::object data, py::object message);

// Functions that return data: "data" holds what makeData() builds on success, else `empty`, the
// empty value of its type; "message" is "" on success, else the record's text.
template <class MakeData>
py::dict DataResponse(bool success, int status_code, const char* message, MakeData makeData,
                      py::object empty) {
  if (success) return Response(true, status_code, makeData(), py::str(""));
  return Response(false, status_code, std::move(empty), ToPython(message));
}
// Functions that return no data: "data" {} and "message" as the record has it.
py::dict NoDataResponse(const defaultResponse& response);

}  // namespace quillon::python
