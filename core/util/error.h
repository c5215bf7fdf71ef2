// Server error codes whose text the core replaces with its own message.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quillon::util {

// Server error code -> the message shown instead of the server's own text. Fixed at load time.
const std::map<std::string, std::string, std::less<>>& MessageError();

// The table's message for code, or the empty text.
std::string MapCodeToErrorMessage(std::string_view code);

}  // namespace quillon::util
