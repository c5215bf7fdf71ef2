/*
 * Opens a session by handing the core C string copies of the credentials and of module-wide
 * values, then turns the answer into the context dictionary. A core error or a refusal leaves as
 * an exception before the remembered stream events are touched; a successful login clears them
 * under g_tables_mutex.
 */
#include <cstdlib>
#include <string>

#include "python/functions.h"
#include "python/mapping.h"

namespace quillon::python {
namespace {

// Everything of a login result is the module's except daemon_type, our own copy handed back.
void ReleaseLogin(contextResult& result) {
  Release(result.response.data.channel_id);
  Release(result.response.data.warning_message);
  Release(result.response.message);
  Release(result.error.message);
}

// The tolerance the core keeps for the session; the dictionary shows 0 all the same.
constexpr int kMaxTorelation = 2;

}  // namespace

py::dict login(const std::string& app_id, const std::string& app_secret,
               const std::string& app_code, const std::string& broker_id, bool enable_queue) {
  // Declared before the result and so destroyed after it, because the result's daemon_type points
  // to one of these copies.
  StringCopies copy;
  char* daemonType = copy(g_daemon_type);
  char* platform = copy(g_app_platform);
  char* version = copy(g_app_version);
  char* appID = copy(app_id);
  char* appSecret = copy(app_secret);
  char* appCode = copy(app_code);
  char* brokerID = copy(broker_id);

  OwnedResult result(CallCore(iCreateContext, daemonType, appID, appSecret, appCode, brokerID,
                              version, platform, enable_queue, kMaxTorelation),
                     ReleaseLogin);
  RaiseCoreError(result->error);
  if (!result->response.success) {
    RaiseRuntimeError(result->response.message ? result->response.message : "");
  }

  {
    std::lock_guard<std::mutex> lock(g_tables_mutex);
    g_current_callback_data.clear();
  }

  // mapContextDictToStruct reads these five values back under the same keys, so a renamed or
  // dropped key breaks the later calls that use it.
  py::dict contextDict, configuration;
  configuration["enable_queue"] = py::bool_(enable_queue);
  configuration["daemon_type"] = py::str(g_daemon_type);
  configuration["max_torelation"] = py::int_(0);
  configuration["rate_limit"] = py::int_(0);
  contextDict["channel_id"] = ToPython(result->response.data.channel_id);
  contextDict["configuration"] = configuration;
  return contextDict;
}

}  // namespace quillon::python
