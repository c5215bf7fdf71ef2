#include "core/util/user_agent.h"

#include "core/connection/http_client.h"

namespace quillon::util {

std::string SetUserAgentHeaderHTTP(std::string_view platform, std::string_view version) {
  // The product constant already ends in "/1.1".
  std::string out = connection::kHTTPClientProduct;
  out += " QuillonOpenApiSdk";
  out += platform;
  out += '/';
  out += version;
  return out;
}

}  // namespace quillon::util
