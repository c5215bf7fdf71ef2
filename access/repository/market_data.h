// The broker's market-data operation, one descriptor row (see rest.h), and the repository record
// that the market-data service is. The row is called with the record's own `Config`:
//
//   auto [status, candles, err] =
//       MarketDataGetCandlesTicks.Call(repository.Config, channelID, daemonType, request);
//
// It is the repository's GetCandlesTicks, named as its C export is, like every row.
#pragma once

#include <string>
#include <vector>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/connection/http_client.h"
#include "core/constant/constant.h"
#include "core/model/market_data.h"

namespace quillon::model {

// The query of a candlestick request, in the broker's order of its parameters; the HTTPS wrapper
// leaves out those with an empty value and writes the rest sorted by name, so "limit" and
// "normalized" are always sent and the texts only when given.
inline std::vector<connection::KeyValue> QueryParameters(const RequestGetCandlesTicks& request) {
  return {{"symbol", request.Symbol},
          {"interval", request.Interval},
          {"limit", std::to_string(request.Limit)},
          {"start", request.Start},
          {"end", request.End},
          {"normalized", request.Normalized ? "true" : "false"}};
}

}  // namespace quillon::model

namespace quillon::repository {

// Holds nothing but the base addresses of the call in progress (see OrderRepository).
struct MarketDataRepository {
  config::Configuration Config;
  bool operator==(const MarketDataRepository&) const = default;
};

// On the market-data host, which the session's environment selects like the REST host; queued as
// "MarketData", a queue of its own beside the order queues of the same channel.
inline constexpr Endpoint<InQuery<model::RequestGetCandlesTicks>, model::ResponseGetCandlesTicks>
    MarketDataGetCandlesTicks{.name = "MarketDataGetCandlesTicks",
                              .method = "GET",
                              .format = "%s/api/techchart/v1/%s/candlesticks",
                              .headers = HeaderSet::Short,
                              .securitiesType = constant::SecuritiesTypeMarketData,
                              .base = BaseAddress::Market};

}  // namespace quillon::repository
