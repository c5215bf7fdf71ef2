// The order operations as the C interface calls them. An operation is its repository row (see
// access/repository/order.h), served by the one generic operation below: it takes the caller's
// context, calls the row for the session that the context names, and turns the result into a
// business response by the one rule of business.h.
//
//   OrderService service;
//   auto [response, err] =
//       service.Serve<repository::GetInvestorEquityOrders>(context, accountNo);
//
// `Data` of each outcome: the answer record (placing, reading one order), the list of orders
// (reading several), the `Results` list of the batch-cancel answer (batch cancels), nothing
// (changing, cancelling one). A refusal carries the empty value of the same type.
#pragma once

#include <concepts>
#include <utility>
#include <vector>

#include "access/repository/order.h"
#include "access/service/business.h"
#include "core/model/model.h"
#include "core/model/order.h"
#include "core/util/result.h"

namespace quillon::service {

// A batch cancel hands on its results alone, never the answer record.
template <class Answer>
  requires std::same_as<Answer, model::ResponseCancelOrders> ||
           std::same_as<Answer, model::ResponseEquityCancelOrders>
struct BusinessData<Answer> {
  using type = decltype(Answer::Results);
  static type From(Answer&& answer) { return std::move(answer.Results); }
};

// Holds its repository record only, ready for use when zero-initialised; one record serves one
// call at a time.
class OrderService {
 public:
  repository::OrderRepository OrderRepository;

  template <const auto& Operation, class... Args>
  Result<model::BusinessResponse> Serve(const model::Context& context, const Args&... args) {
    return service::Serve(Operation, OrderRepository.Config, context, args...);
  }
};

}  // namespace quillon::service
