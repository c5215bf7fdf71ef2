// The account-information reads, one descriptor row each (see rest.h), and the repository record
// that the account service holds. Each takes the account number as its one path argument.
#pragma once

#include <string>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/constant/constant.h"
#include "core/model/account.h"

namespace quillon::repository {

// Holds nothing but the base addresses of the call in progress, filled anew by every operation.
struct AccountRepository {
  config::Configuration Config;
  bool operator==(const AccountRepository&) const = default;
};

inline constexpr Endpoint<NoBody, model::DerivativesAccountInfo, std::string>
    GetInvestorDerivativesAccountInfo{
        .name = "GetInvestorDerivativesAccountInfo",
        .method = "GET",
        .format = "%s/api/vamud/v1/%s/accounts/%s/account-info",
        .headers = HeaderSet::Short,
        .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, model::DerivativesAccountInfo, std::string>
    GetMarketRepDerivativesAccountInfo{
        .name = "GetMarketRepDerivativesAccountInfo",
        .method = "GET",
        .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/account-info",
        .headers = HeaderSet::Short,
        .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, model::EquityAccountInfo, std::string>
    GetInvestorEquityAccountInfo{.name = "GetInvestorEquityAccountInfo",
                                 .method = "GET",
                                 .format = "%s/api/vamu/v1/%s/accounts/%s/account-info",
                                 .headers = HeaderSet::Short,
                                 .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<NoBody, model::EquityAccountInfo, std::string>
    GetMarketRepEquityAccountInfo{.name = "GetMarketRepEquityAccountInfo",
                                  .method = "GET",
                                  .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/account-info",
                                  .headers = HeaderSet::Short,
                                  .securitiesType = constant::SecuritiesTypeEquity};

}  // namespace quillon::repository
