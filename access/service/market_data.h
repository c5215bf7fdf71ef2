// The market-data operation as the C interface calls it: its repository row (see
// access/repository/market_data.h), served by the one generic operation below by the rule of
// business.h.
//
//   MarketDataService service;
//   auto [response, err] =
//       service.Serve<repository::MarketDataGetCandlesTicks>(context, request);
//
// `Data` is the decoded ResponseGetCandlesTicks; a refusal carries an empty one (LastSequence 0,
// every series empty).
#pragma once

#include "access/repository/market_data.h"
#include "access/service/business.h"
#include "core/model/market_data.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// The repository record itself, extended by the service's operation: its `Config` is the one the
// row fills. Ready for use when zero-initialised; one record serves one call at a time.
class MarketDataService : public repository::MarketDataRepository {
 public:
  template <const auto& Operation, class... Args>
  Result<model::BusinessResponse> Serve(const model::Context& context, const Args&... args) {
    return service::Serve(Operation, Config, context, args...);
  }
};

}  // namespace quillon::service
