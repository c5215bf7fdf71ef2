// Settings of the core: built-in defaults that an environment variable overrides, read at every
// use so that a process (or a test) can point the kit elsewhere without rebuilding it.
#pragma once

#include <string>

namespace quillon::config {

std::string APIHost();           // QUILLON_API_HOST
std::string APIHostUAT();        // QUILLON_API_HOST_UAT
std::string MarketHost();        // QUILLON_MARKET_HOST
std::string MarketHostUAT();     // QUILLON_MARKET_HOST_UAT
std::string TimeServer();        // QUILLON_TIME_SERVER, "host" or "host:port"
std::string KeyAES256();         // QUILLON_AES_KEY, 64 hexadecimal digits

}  // namespace quillon::config
