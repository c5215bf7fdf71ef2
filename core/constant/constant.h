// Process-wide values of the core.
#pragma once

#include <cstdint>
#include <string>

#include "core/config/settings.h"

namespace quillon::constant {

inline constexpr const char* SecuritiesTypeEquity = "Equity";
inline constexpr const char* SecuritiesTypeDerivatives = "Derivatives";
inline constexpr const char* SecuritiesTypeMarketData = "MarketData";
inline constexpr const char* APIVersion = "0.3.5";
inline constexpr const char* ENV = "prod";
inline constexpr int64_t DefaultStatusCode = 0;
// Operating-system label of this build ("linux_amd64"), matched against the version list.
inline constexpr const char* OSLabel = QUILLON_OS_LABEL;

// The AES key is a setting, read at each use.
inline std::string KeyAES256() { return config::KeyAES256(); }

// Channel identifier of the most recent successful login of this process. Shared by every
// thread, so it is read and written whole under a lock of its own.
std::string ChannelID();
void SetChannelID(std::string channelID);

}  // namespace quillon::constant
