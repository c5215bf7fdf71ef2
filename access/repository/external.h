// The broker's list of kit versions it still accepts, fetched before every login.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/config/configuration.h"
#include "core/model/authentication.h"
#include "core/util/result.h"

namespace quillon::repository {

// What a failed name lookup of the list's host becomes.
inline constexpr const char* kNoInternetMessage =
    "Cannot login because there is no internet connection on your pc right now. Please try "
    "re-connecting your internet.";

// (HTTP status or 0, list present only on success, error).
using VersionListResult =
    std::tuple<int, std::optional<std::vector<model::ResponseVersion>>, Err>;

class ExternalRepository {
 public:
  config::Configuration Config;  // filled anew before the request

  // A plain GET that carries nothing about the kit; sent directly, never queued. daemonType only
  // picks the keeper whose gateway sends it; brokerID "098" picks the test host.
  VersionListResult GetVersion(const std::string& daemonType, const std::string& brokerID);
};

}  // namespace quillon::repository
