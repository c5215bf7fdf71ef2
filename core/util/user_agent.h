// The User-Agent text that every request of a session carries.
#pragma once

#include <string>
#include <string_view>

namespace quillon::util {

// "<HTTP client product>/1.1 QuillonOpenApiSdk<platform>/<version>".
std::string SetUserAgentHeaderHTTP(std::string_view platform, std::string_view version);

}  // namespace quillon::util
