// The portfolio operations as the C interface calls them: each is its repository row
// (access/repository/portfolio.h), served by the one generic operation of business.h. `Data` is
// the list of entries, on a refusal an empty one; the equity portfolio hands on its list alone,
// its total is decoded and dropped.
//
//   PortfolioService service;
//   auto [response, err] =
//       service.Serve<repository::GetInvestorEquityPortfolios>(context, accountNo);
#pragma once

#include <utility>
#include <vector>

#include "access/repository/portfolio.h"
#include "access/service/business.h"
#include "core/model/account.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

template <>
struct BusinessData<model::ResponseEquityPortfolio> {
  using type = std::vector<model::PortfolioInfoEquity>;
  static type From(model::ResponseEquityPortfolio&& answer) {
    return std::move(answer.PortfolioInfoListEquity);
  }
};

// Holds its repository record only, ready for use when zero-initialised; one record serves one
// call at a time.
class PortfolioService {
 public:
  repository::PortfolioRepository PortfolioRepository;

  template <const auto& Operation, class... Args>
  Result<model::BusinessResponse> Serve(const model::Context& context, const Args&... args) {
    return service::Serve(Operation, PortfolioRepository.Config, context, args...);
  }
};

}  // namespace quillon::service
