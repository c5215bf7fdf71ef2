/*
 * Resolves each setting to a string, taking the environment variable if it has a value and the
 * built-in default otherwise. Every public function passes its own constant entry to Read, which
 * caches nothing and checks no format, so callers must validate what they get.
 */
#include "core/config/settings.h"

#include <cstdlib>

namespace quillon::config {
namespace {

// Defaults stay under the reserved domain "quillon.example": a host that nobody owns cannot
// receive credentials by accident.
struct Setting {
  const char* variable;
  const char* fallback;
};

constexpr Setting kAPIHost{"QUILLON_API_HOST", "api.quillon.example"};
constexpr Setting kAPIHostUAT{"QUILLON_API_HOST_UAT", "api-uat.quillon.example"};
constexpr Setting kMarketHost{"QUILLON_MARKET_HOST", "market.quillon.example"};
constexpr Setting kMarketHostUAT{"QUILLON_MARKET_HOST_UAT", "market-uat.quillon.example"};
constexpr Setting kTimeServer{"QUILLON_TIME_SERVER", "pool.ntp.org"};
constexpr Setting kKeyAES256{"QUILLON_AES_KEY",
                             "5d0e2b7c1f9a4e63b8d15c2a7e0f94b6d3a18c5e72f0b49d6e1a3c8b5f207d94"};

std::string Read(const Setting& s) {
  const char* v = std::getenv(s.variable);
  // A variable set to nothing counts as unset: QUILLON_API_HOST="" still gives
  // api.quillon.example. The copy keeps the result valid if the environment changes later.
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(s.fallback);
}

}  // namespace

std::string APIHost() { return Read(kAPIHost); }
std::string APIHostUAT() { return Read(kAPIHostUAT); }
std::string MarketHost() { return Read(kMarketHost); }
std::string MarketHostUAT() { return Read(kMarketHostUAT); }
std::string TimeServer() { return Read(kTimeServer); }
std::string KeyAES256() { return Read(kKeyAES256); }

}  // namespace quillon::config
