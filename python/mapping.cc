#include "python/mapping.h"

#include "python/define.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quillon::python {

std::mutex g_tables_mutex;
std::map<std::string, py::object>& g_callback_map = *new std::map<std::string, py::object>;
std::map<std::string, std::string>& g_current_callback_data =
    *new std::map<std::string, std::string>;
std::map<std::string, std::shared_ptr<Subscription>>& g_subscribe_map =
    *new std::map<std::string, std::shared_ptr<Subscription>>;

StringCopy mapStringToCharPTR(std::string_view text) {
  StringCopy copy(new char[text.size() + 1]());
  const size_t length = std::min(text.size(), text.find('\0'));
  std::memcpy(copy.get(), text.data(), length);
  return copy;
}

namespace {

// One value of the context dictionary as T; RuntimeError naming its key and what it must be.
template <class T>
T ContextValue(const char* key, const py::object& value) {
  py::detail::make_caster<T> caster;
  if (!caster.load(value, true)) {
    throw std::runtime_error(std::string("the context's \"") + key + "\" " +
                             define_detail::MustBe<T>(value));
  }
  T out = py::detail::cast_op<T&&>(std::move(caster));
  if (define_detail::HoldsNul(out)) {
    throw std::runtime_error(std::string("the context's \"") + key + "\" " +
                             define_detail::WithoutNul("str"));
  }
  return out;
}

}  // namespace

ContextArgument mapContextDictToStruct(const py::dict& contextDict) {
  // "configuration" is looked up anew for every member: a caller may hand any mapping there.
  auto member = [&](const char* key) { return py::object(contextDict["configuration"])[key]; };

  ContextArgument out;
  out.record.is_warning = false;
  out.record.warning_message = nullptr;
  out.record.configuration.enable_queue = ContextValue<bool>("enable_queue", member("enable_queue"));
  out.record.configuration.max_torelation =
      ContextValue<int>("max_torelation", member("max_torelation"));
  out.record.configuration.rate_limit = ContextValue<int>("rate_limit", member("rate_limit"));
  out.channel_id =
      mapStringToCharPTR(ContextValue<std::string>("channel_id", contextDict["channel_id"]));
  out.daemon_type =
      mapStringToCharPTR(ContextValue<std::string>("daemon_type", member("daemon_type")));
  out.record.channel_id = out.channel_id.get();
  out.record.configuration.daemon_type = out.daemon_type.get();
  return out;
}

py::str DecodedText(std::string_view text) {
  // A refusal's body comes as the broker sent it, and need not be UTF-8: bytes that are not
  // become U+FFFD, as in the JSON answers, rather than losing the whole result.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

py::object ToPython(const char* text) {
  if (text == nullptr) return py::none();
  return DecodedText(text);
}

void RaiseRuntimeError(const std::string& text) {
  // The translation into RuntimeError decodes the text strictly: it is made UTF-8 first.
  throw std::runtime_error(ToPython(text.c_str()).cast<std::string>());
}

void RaiseCoreError(const error& e) {
  if (e.message != nullptr) RaiseRuntimeError(std::string("Internal Error: ") + e.message);
}

py::dict Response(bool success, int status_code, py::object data, py::object message) {
  py::dict out;
  out["success"] = py::bool_(success);
  out["status_code"] = py::int_(status_code);
  out["data"] = std::move(data);
  out["message"] = std::move(message);
  return out;
}

py::dict NoDataResponse(const defaultResponse& response) {
  return Response(response.success, response.status_code, py::dict(),
                  ToPython(response.message));
}

}  // namespace quillon::python
