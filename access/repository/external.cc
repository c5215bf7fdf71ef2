/*
 * Fetches the list of SDK versions over HTTP. GetVersion fills Config from the environment first,
 * because the request URL is built from it, then sends the GET through the keeper chosen by
 * daemonType and decodes the JSON body.
 */
#include "access/repository/external.h"

#include "access/repository/daemon_common.h"
#include "core/constant/constant.h"
#include "core/util/converts.h"
#include "core/util/env.h"
#include "core/util/json.h"

namespace quillon::repository {

VersionListResult ExternalRepository::GetVersion(const std::string& daemonType,
                                                 const std::string& brokerID) {
  auto keeper = createDaemonInstance(daemonType);
  if (Err err = util::SetConfigurationByEnv(Config, util::IsSandbox(brokerID))) {
    return {constant::DefaultStatusCode, std::nullopt, err};
  }
  connection::HTTPOption option;
  option.URL = Config.QuillonURL + "/sdk-open-api/sdk-version.json";
  option.RequestType = "GET";
  auto [response, err] =
      keeper->GetConnections().GetHTTPConnection().SendRequest(std::nullopt, option);
  if (err) {
    // A failed host lookup becomes the no-internet message; other transport errors pass unchanged.
    if (err->find("no such host") != std::string::npos) err = Fail(kNoInternetMessage);
    return {constant::DefaultStatusCode, std::nullopt, err};
  }
  // A 404 is returned as 404 with the body as error text, not as DefaultStatusCode.
  if (response->StatusCode != 200) {
    return {response->StatusCode, std::nullopt, Fail(response->Body)};
  }
  std::vector<model::ResponseVersion> list;
  if (Err decode = util::ConvertJSONByteToStruct(response->Body, list)) {
    return {constant::DefaultStatusCode, std::nullopt, decode};
  }
  return {response->StatusCode, std::move(list), std::nullopt};
}

}  // namespace quillon::repository
