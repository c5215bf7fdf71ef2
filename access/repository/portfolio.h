// The portfolio reads, one descriptor row each (see rest.h), and the repository record that the
// portfolio service holds. Each takes the account number as its one path argument. Unlike every
// other read, an accepted answer that cannot be read is also reported on standard error.
#pragma once

#include <string>
#include <vector>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/constant/constant.h"
#include "core/model/account.h"

namespace quillon::repository {

// Holds nothing but the base addresses of the call in progress, filled anew by every operation.
struct PortfolioRepository {
  config::Configuration Config;
  bool operator==(const PortfolioRepository&) const = default;
};

inline constexpr Endpoint<NoBody, std::vector<model::PortfolioInfo>, std::string>
    GetInvestorDerivativesPortfolios{.name = "GetInvestorDerivativesPortfolios",
                                     .method = "GET",
                                     .format = "%s/api/vamud/v1/%s/accounts/%s/portfolios",
                                     .headers = HeaderSet::Short,
                                     .securitiesType = constant::SecuritiesTypeDerivatives,
                                     .reportUnreadableAnswer = true};

inline constexpr Endpoint<NoBody, std::vector<model::PortfolioInfo>, std::string>
    GetMarketRepDerivativesPortfolios{
        .name = "GetMarketRepDerivativesPortfolios",
        .method = "GET",
        .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/portfolios",
        .headers = HeaderSet::Short,
        .securitiesType = constant::SecuritiesTypeDerivatives,
        .reportUnreadableAnswer = true};

inline constexpr Endpoint<NoBody, model::ResponseEquityPortfolio, std::string>
    GetInvestorEquityPortfolios{.name = "GetInvestorEquityPortfolios",
                                .method = "GET",
                                .format = "%s/api/vamu/v1/%s/accounts/%s/portfolios",
                                .headers = HeaderSet::Short,
                                .securitiesType = constant::SecuritiesTypeEquity,
                                .reportUnreadableAnswer = true};

inline constexpr Endpoint<NoBody, model::ResponseEquityPortfolio, std::string>
    GetMarketRepEquityPortfolios{.name = "GetMarketRepEquityPortfolios",
                                 .method = "GET",
                                 .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/portfolios",
                                 .headers = HeaderSet::Short,
                                 .securitiesType = constant::SecuritiesTypeEquity,
                                 .reportUnreadableAnswer = true};

}  // namespace quillon::repository
