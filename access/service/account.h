// The account-information operations as the C interface calls them: each is its repository row
// (access/repository/account.h), served by the one generic operation of business.h. `Data` is the
// account record, on a refusal the empty one.
//
//   AccountService service;
//   auto [response, err] =
//       service.Serve<repository::GetInvestorEquityAccountInfo>(context, accountNo);
#pragma once

#include "access/repository/account.h"
#include "access/service/business.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// Holds its repository record only, ready for use when zero-initialised; one record serves one
// call at a time.
class AccountService {
 public:
  repository::AccountRepository AccountService;

  template <const auto& Operation, class... Args>
  Result<model::BusinessResponse> Serve(const model::Context& context, const Args&... args) {
    return service::Serve(Operation, this->AccountService.Config, context, args...);
  }
};

}  // namespace quillon::service
