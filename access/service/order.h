// The order operations as the C interface calls them: each takes the caller's context, calls the
// repository row of the same name for the session that the context names, and turns the result
// into a business response by the one rule of business.h.
//
// `Data` of each outcome: the answer record (placing, reading one order), the list of orders
// (reading several), the `Results` list of the batch-cancel answer (batch cancels), nothing
// (changing, cancelling one). A refusal carries the empty value of the same type.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "access/repository/order.h"
#include "access/service/business.h"
#include "core/model/model.h"
#include "core/model/order.h"
#include "core/util/result.h"

namespace quillon::service {

// A batch cancel hands on its results alone, never the answer record.
template <>
struct BusinessData<model::ResponseEquityCancelOrders> {
  using type = std::vector<model::ResultsEquityCancelOrder>;
  static type From(model::ResponseEquityCancelOrders&& answer) {
    return std::move(answer.Results);
  }
};

// Holds its repository record only, ready for use when zero-initialised; one record serves one
// call at a time.
class OrderService {
 public:
  repository::OrderRepository OrderRepository;

  using Response = Result<model::BusinessResponse>;

  // ---- Equity, investor ----
  Response GetInvestorEquityOrders(const model::Context& context, const std::string& accountNo);
  Response GetInvestorEquityOrder(const model::Context& context, const std::string& accountNo,
                                  const std::string& orderNo);
  Response PlaceInvestorEquityOrder(const model::Context& context, const std::string& accountNo,
                                    const model::RequestInvestorEquityPlaceOrder& request);
  Response CancelInvestorEquityOrder(const model::Context& context, const std::string& accountNo,
                                     const std::string& orderNo,
                                     const model::RequestEquityCancelOrder& request);
  Response CancelInvestorEquityOrders(const model::Context& context, const std::string& accountNo,
                                      const model::RequestCancelInvestorEquityOrders& request);
  Response ChangeInvestorEquityOrder(const model::Context& context, const std::string& accountNo,
                                     const std::string& orderNo,
                                     const model::RequestInvestorEquityChangeOrder& request);

  // ---- Equity, market representative ----
  Response GetMarketRepEquityOrders(const model::Context& context);
  Response GetMarketRepEquityOrdersByAccountNo(const model::Context& context,
                                               const std::string& accountNo);
  Response GetMarketRepEquityOrder(const model::Context& context, const std::string& orderNo);
  Response PlaceMarketRepEquityOrder(const model::Context& context, const std::string& accountNo,
                                     const model::RequestMarketRepEquityPlaceOrder& request);
  Response CancelMarketRepEquityOrder(const model::Context& context, const std::string& accountNo,
                                      const std::string& orderNo);
  Response CancelMarketRepEquityOrders(const model::Context& context,
                                       const std::string& accountNo,
                                       const repository::EquityOrderNumbers& orderNos);
  Response ChangeMarketRepEquityOrder(const model::Context& context, const std::string& accountNo,
                                      const std::string& orderNo,
                                      const model::RequestMarketRepEquityChangeOrder& request);
};

}  // namespace quillon::service
