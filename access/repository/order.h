// The broker's order operations, one descriptor row each (see rest.h), and the repository record
// that the order service holds. A row is called with the record's own `Config`:
//
//   auto [status, orders, err] =
//       GetInvestorEquityOrders.Call(repository.Config, channelID, daemonType, accountNo);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/constant/constant.h"
#include "core/model/order.h"

namespace quillon::repository {

// Holds nothing but the base addresses of the call in progress: every operation fills `Config`
// anew, so a record serves one call at a time and carries nothing from one call to the next.
struct OrderRepository {
  config::Configuration Config;
  bool operator==(const OrderRepository&) const = default;
};

// The market representative's batch cancel sends the order numbers themselves; a list that was
// never given an element is written as null.
using EquityOrderNumbers = std::optional<std::vector<std::string>>;

// ---- Equity market: every path under /api/vamu/v1/, queued as "Equity" ----
// Order numbers are texts here, each one percent-encoded path segment like the account number.

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfoEquity>, std::string>
    GetInvestorEquityOrders{.name = "GetInvestorEquityOrders",
                            .method = "GET",
                            .format = "%s/api/vamu/v1/%s/accounts/%s/orders",
                            .headers = HeaderSet::Short,
                            .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<NoBody, model::OrderInfoEquity, std::string, std::string>
    GetInvestorEquityOrder{.name = "GetInvestorEquityOrder",
                           .method = "GET",
                           .format = "%s/api/vamu/v1/%s/accounts/%s/orders/%s",
                           .headers = HeaderSet::Short,
                           .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestInvestorEquityPlaceOrder,
                          model::ResponseInvestorEquityPlaceOrder, std::string>
    PlaceInvestorEquityOrder{.name = "PlaceInvestorEquityOrder",
                             .method = "POST",
                             .format = "%s/api/vamu/v1/%s/accounts/%s/orders",
                             .headers = HeaderSet::Full,
                             .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestInvestorEquityChangeOrder, NoAnswer, std::string,
                          std::string>
    ChangeInvestorEquityOrder{.name = "ChangeInvestorEquityOrder",
                              .method = "PATCH",
                              .format = "%s/api/vamu/v1/%s/accounts/%s/orders/%s/change",
                              .headers = HeaderSet::Full,
                              .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestEquityCancelOrder, NoAnswer, std::string, std::string>
    CancelInvestorEquityOrder{.name = "CancelInvestorEquityOrder",
                              .method = "PATCH",
                              .format = "%s/api/vamu/v1/%s/accounts/%s/orders/%s/cancel",
                              .headers = HeaderSet::Full,
                              .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestCancelInvestorEquityOrders,
                          model::ResponseEquityCancelOrders, std::string>
    CancelInvestorEquityOrders{.name = "CancelInvestorEquityOrders",
                               .method = "PATCH",
                               .format = "%s/api/vamu/v1/%s/accounts/%s/cancel",
                               .headers = HeaderSet::Full,
                               .securitiesType = constant::SecuritiesTypeEquity,
                               .accepted = Accepted::Any2xx};

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfoEquity>> GetMarketRepEquityOrders{
    .name = "GetMarketRepEquityOrders",
    .method = "GET",
    .format = "%s/api/vamu/v1/%s/mktrep/orders",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfoEquity>, std::string>
    GetMarketRepEquityOrdersByAccountNo{.name = "GetMarketRepEquityOrdersByAccountNo",
                                        .method = "GET",
                                        .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/orders",
                                        .headers = HeaderSet::Short,
                                        .securitiesType = constant::SecuritiesTypeEquity};

// The order number alone names the order: no account segment.
inline constexpr Endpoint<NoBody, model::OrderInfoEquity, std::string> GetMarketRepEquityOrder{
    .name = "GetMarketRepEquityOrder",
    .method = "GET",
    .format = "%s/api/vamu/v1/%s/mktrep/orders/%s",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestMarketRepEquityPlaceOrder, model::ResponseEquityPlaceOrder,
                          std::string>
    PlaceMarketRepEquityOrder{.name = "PlaceMarketRepEquityOrder",
                              .method = "POST",
                              .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/orders",
                              .headers = HeaderSet::Full,
                              .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<model::RequestMarketRepEquityChangeOrder, NoAnswer, std::string,
                          std::string>
    ChangeMarketRepEquityOrder{.name = "ChangeMarketRepEquityOrder",
                               .method = "PATCH",
                               .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/orders/%s/change",
                               .headers = HeaderSet::Full,
                               .securitiesType = constant::SecuritiesTypeEquity};

// No body, yet the broker expects the full header set with its Content-Type (the derivatives
// counterpart sends the short set).
inline constexpr Endpoint<NoBody, NoAnswer, std::string, std::string> CancelMarketRepEquityOrder{
    .name = "CancelMarketRepEquityOrder",
    .method = "PATCH",
    .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/orders/%s/cancel",
    .headers = HeaderSet::Full,
    .securitiesType = constant::SecuritiesTypeEquity};

inline constexpr Endpoint<EquityOrderNumbers, model::ResponseEquityCancelOrders, std::string>
    CancelMarketRepEquityOrders{.name = "CancelMarketRepEquityOrders",
                                .method = "PATCH",
                                .format = "%s/api/vamu/v1/%s/mktrep/accounts/%s/cancel",
                                .headers = HeaderSet::Full,
                                .securitiesType = constant::SecuritiesTypeEquity,
                                .accepted = Accepted::Any2xx};

// The market representative's derivatives batch cancel sends the order numbers themselves.
using DerivativesOrderNumbers = std::optional<std::vector<int64_t>>;

// ---- Derivatives market: every path under /api/vamud/v1/, queued as "Derivatives" ----
// Order numbers are int64, written in decimal with their sign (orders/-5).

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfo>, std::string>
    GetInvestorDerivativesOrders{.name = "GetInvestorDerivativesOrders",
                                 .method = "GET",
                                 .format = "%s/api/vamud/v1/%s/accounts/%s/orders",
                                 .headers = HeaderSet::Short,
                                 .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, model::OrderInfo, std::string, int64_t>
    GetInvestorDerivativesOrder{.name = "GetInvestorDerivativesOrder",
                                .method = "GET",
                                .format = "%s/api/vamud/v1/%s/accounts/%s/orders/%d",
                                .headers = HeaderSet::Short,
                                .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestPlaceOrder, model::ResponsePlaceOrder, std::string>
    PlaceInvestorDerivativesOrder{.name = "PlaceInvestorDerivativesOrder",
                                  .method = "POST",
                                  .format = "%s/api/vamud/v1/%s/accounts/%s/orders",
                                  .headers = HeaderSet::Full,
                                  .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestChangeOrder, NoAnswer, std::string, int64_t>
    ChangeInvestorDerivativesOrder{.name = "ChangeInvestorDerivativesOrder",
                                   .method = "PATCH",
                                   .format = "%s/api/vamud/v1/%s/accounts/%s/orders/%d/change",
                                   .headers = HeaderSet::Full,
                                   .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestCancelOrder, NoAnswer, std::string, int64_t>
    CancelInvestorDerivativesOrder{.name = "CancelInvestorDerivativesOrder",
                                   .method = "PATCH",
                                   .format = "%s/api/vamud/v1/%s/accounts/%s/orders/%d/cancel",
                                   .headers = HeaderSet::Full,
                                   .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestCancelOrders, model::ResponseCancelOrders, std::string>
    CancelInvestorDerivativesOrders{.name = "CancelInvestorDerivativesOrders",
                                    .method = "PATCH",
                                    .format = "%s/api/vamud/v1/%s/accounts/%s/cancel",
                                    .headers = HeaderSet::Full,
                                    .securitiesType = constant::SecuritiesTypeDerivatives,
                                    .accepted = Accepted::Any2xx};

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfo>> GetMarketRepDerivativesOrders{
    .name = "GetMarketRepDerivativesOrders",
    .method = "GET",
    .format = "%s/api/vamud/v1/%s/mktrep/orders",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<NoBody, std::vector<model::OrderInfo>, std::string>
    GetMarketRepDerivativesOrdersByAccountNo{
        .name = "GetMarketRepDerivativesOrdersByAccountNo",
        .method = "GET",
        .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/orders",
        .headers = HeaderSet::Short,
        .securitiesType = constant::SecuritiesTypeDerivatives};

// The order number alone names the order: no account segment.
inline constexpr Endpoint<NoBody, model::OrderInfo, int64_t> GetMarketRepDerivativesOrder{
    .name = "GetMarketRepDerivativesOrder",
    .method = "GET",
    .format = "%s/api/vamud/v1/%s/mktrep/orders/%d",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestPlaceMarketRepOrder, model::ResponsePlaceOrder,
                          std::string>
    PlaceMarketRepDerivativesOrder{.name = "PlaceMarketRepDerivativesOrder",
                                   .method = "POST",
                                   .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/orders",
                                   .headers = HeaderSet::Full,
                                   .securitiesType = constant::SecuritiesTypeDerivatives};

// No account; the broker spells the last segment "tradeReport". Answered with a bare list of
// int64, in which a fraction makes the answer unreadable.
inline constexpr Endpoint<model::RequestPlaceTradeReport, std::vector<int64_t>>
    PlaceMarketRepDerivativesTradeReport{
        .name = "PlaceMarketRepDerivativesTradeReport",
        .method = "POST",
        .format = "%s/api/vamud/v1/%s/mktrep/orders/tradeReport",
        .headers = HeaderSet::Full,
        .securitiesType = constant::SecuritiesTypeDerivatives};

inline constexpr Endpoint<model::RequestChangeMarketRepOrder, NoAnswer, std::string, int64_t>
    ChangeMarketRepDerivativesOrder{
        .name = "ChangeMarketRepDerivativesOrder",
        .method = "PATCH",
        .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/orders/%d/change",
        .headers = HeaderSet::Full,
        .securitiesType = constant::SecuritiesTypeDerivatives};

// No body and the short header set, without Content-Type (the equity counterpart sends the full
// set).
inline constexpr Endpoint<NoBody, NoAnswer, std::string, int64_t> CancelMarketRepDerivativesOrder{
    .name = "CancelMarketRepDerivativesOrder",
    .method = "PATCH",
    .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/orders/%d/cancel",
    .headers = HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeDerivatives};

// The body is the bare JSON array of the order numbers, null for an absent list.
inline constexpr Endpoint<DerivativesOrderNumbers, model::ResponseCancelOrders, std::string>
    CancelMarketRepDerivativesOrders{.name = "CancelMarketRepDerivativesOrders",
                                     .method = "PATCH",
                                     .format = "%s/api/vamud/v1/%s/mktrep/accounts/%s/cancel",
                                     .headers = HeaderSet::Full,
                                     .securitiesType = constant::SecuritiesTypeDerivatives,
                                     .accepted = Accepted::Any2xx};

}  // namespace quillon::repository
