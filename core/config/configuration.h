// Base addresses of the broker's REST API and of its market-data API.
#pragma once

#include <string>

namespace quillon::config {

struct Configuration {
  std::string QuillonURL;  // "https://" + host, no trailing "/"
  std::string MarketURL;
  bool operator==(const Configuration&) const = default;
};

}  // namespace quillon::config
