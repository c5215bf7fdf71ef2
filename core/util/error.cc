#include "core/util/error.h"

namespace quillon::util {

const std::map<std::string, std::string, std::less<>>& MessageError() {
  // Never destroyed: refresher threads may still consult it while the process exits.
  static const auto* table = new std::map<std::string, std::string, std::less<>>{
      {"OA-900400",
       "Cannot login because timezone on your pc is different from quillon server. Please setup "
       "new timezone to local."},
  };
  return *table;
}

std::string MapCodeToErrorMessage(std::string_view code) {
  const auto& table = MessageError();
  auto it = table.find(code);
  return it == table.end() ? std::string() : it->second;
}

}  // namespace quillon::util
