// The trade operations as the C interface calls them: each is its repository row
// (access/repository/trade.h), served by the one generic operation of business.h. `Data` is the
// list of trades, on a refusal an empty one.
//
//   TradeServices service;
//   auto [response, err] = service.Serve<repository::GetInvestorEquityTrades>(context, accountNo);
#pragma once

#include "access/repository/trade.h"
#include "access/service/business.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// Holds its repository record only, ready for use when zero-initialised; one record serves one
// call at a time.
class TradeServices {
 public:
  repository::TradeRepositories TradeRepository;

  template <const auto& Operation, class... Args>
  Result<model::BusinessResponse> Serve(const model::Context& context, const Args&... args) {
    return service::Serve(Operation, TradeRepository.Config, context, args...);
  }
};

}  // namespace quillon::service
