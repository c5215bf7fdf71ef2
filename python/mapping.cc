#include "python/mapping.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

ContextArgument mapContextDictToStruct(const py::dict& contextDict) {
  // "configuration" is looked up anew for every member: a caller may hand any mapping there.
  auto member = [&](const char* key) { return py::object(contextDict["configuration"])[key]; };

  ContextArgument out;
  out.record.is_warning = false;
  out.record.warning_message = nullptr;
  out.record.configuration.enable_queue = member("enable_queue").cast<bool>();
  out.record.configuration.max_torelation = member("max_torelation").cast<int>();
  out.record.configuration.rate_limit = member("rate_limit").cast<int>();
  out.channel_id = mapStringToCharPTR(contextDict["channel_id"].cast<std::string>());
  out.daemon_type = mapStringToCharPTR(member("daemon_type").cast<std::string>());
  out.record.channel_id = out.channel_id.get();
  out.record.configuration.daemon_type = out.daemon_type.get();
  return out;
}

py::object ToPython(const char* text) {
  if (text == nullptr) return py::none();
  // A refusal's body comes as the broker sent it, and need not be UTF-8: bytes that are not
  // become U+FFFD, as in the JSON answers, rather than losing the whole result.
  PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)),
                                           "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(decoded);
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
