// The version check: may this kit log in, and should its user be told to update it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "access/repository/external.h"
#include "core/config/configuration.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

class ExternalService {
 public:
  config::Configuration Config;  // not read
  repository::ExternalRepository ExternalRepository;

  // An error means no decision was made (the list could not be had or read); every refusal of
  // the list is a result with Success false.
  Result<std::optional<model::CheckVersionResult>> CheckVersion(
      const std::string& daemonType, const std::string& brokerID,
      const model::CheckVersionPackage& package);
};

// 1 when version a is higher than b, -1 when lower, 0 when equal. Dot-separated parts compared
// as signed decimal numbers; a missing part, or one that is no such number, counts as 0.
int compareVersion(std::string_view a, std::string_view b);

}  // namespace quillon::service
