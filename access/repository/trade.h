// The trade reads, one descriptor row each (see rest.h), and the repository record that the
// trade service holds. Each takes the account number as its one path argument.
#pragma once

#include <string>
#include <vector>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/constant/constant.h"
#include "core/model/trade.h"

namespace quillon::repository {

// Holds nothing but the base addresses of the call in progress, filled anew by every operation.
struct TradeRepositories {
  config::Configuration Config;
  bool operator==(const TradeRepositories&) const = default;
};

inline constexpr Endpoint<NoBody, std::vector<model::Trade>, std::string>
    GetInvestorDerivativesTrades{.name = "GetInvestorDerivativesTrades",
                                 .method = "GET",
                                 .format = "%s/api/vamud/v1/%s/accounts/%s/trades",
                                 .headers = HeaderSet::Short,
                                 .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, std::vector<model::Trade>, std::string>
    GetMarketRepDerivativesTrades{.name = "GetMarketRepDerivativesTrades",
                                  .method = "GET",
                                  .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/trades",
                                  .headers = HeaderSet::Short,
                                  .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, std::vector<model::EquityTrade>, std::string>
    GetInvestorEquityTrades{.name = "GetInvestorEquityTrades",
                            .method = "GET",
                            .format = "%s/api/vamu/v1/%s/accounts/%s/trades",
                            .headers = HeaderSet::Short,
                            .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<NoBody, std::vector<model::EquityTrade>, std::string>
    GetMarketRepEquityTrades{.name = "GetMarketRepEquityTrades",
                             .method = "GET",
                             .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/trades",
                             .headers = HeaderSet::Short,
                             .securitiesType = constant::SecuritiesTypeEquity};

}  // namespace quillon::repository
