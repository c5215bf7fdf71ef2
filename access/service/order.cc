/*
 * Turns calls for investor and market representative orders into calls of the generic Serve. Each
 * method picks the repository row of its own name and passes it on with the service's one Config,
 * the caller's context and its remaining arguments in the order received. Nothing is checked,
 * changed or cached here, so empty account or order numbers go on as they are, and Serve's result
 * is returned untouched. The methods share no state but OrderRepository.Config, and none relies on
 * another having run first.
 */
#include "access/service/order.h"

namespace quillon::service {

using Response = OrderService::Response;

// The return type stands before the class qualifier, where names of the class are not yet in
// scope, hence the alias at namespace level.
Response OrderService::GetInvestorEquityOrders(const model::Context& context,
                                               const std::string& accountNo) {
  return Serve(repository::GetInvestorEquityOrders, OrderRepository.Config, context, accountNo);
}

// Account and order number are both plain strings, so the compiler would not notice them swapped;
// keep account first, then order, here and in the forwarded call.
Response OrderService::GetInvestorEquityOrder(const model::Context& context,
                                              const std::string& accountNo,
                                              const std::string& orderNo) {
  return Serve(repository::GetInvestorEquityOrder, OrderRepository.Config, context, accountNo,
               orderNo);
}

Response OrderService::PlaceInvestorEquityOrder(
    const model::Context& context, const std::string& accountNo,
    const model::RequestInvestorEquityPlaceOrder& request) {
  return Serve(repository::PlaceInvestorEquityOrder, OrderRepository.Config, context, accountNo,
               request);
}

// Takes a request besides the two numbers, unlike the market representative's single cancel.
Response OrderService::CancelInvestorEquityOrder(const model::Context& context,
                                                 const std::string& accountNo,
                                                 const std::string& orderNo,
                                                 const model::RequestEquityCancelOrder& request) {
  return Serve(repository::CancelInvestorEquityOrder, OrderRepository.Config, context, accountNo,
               orderNo, request);
}

// There is no order number argument: beyond the account, only the request can tell which orders
// are meant.
Response OrderService::CancelInvestorEquityOrders(
    const model::Context& context, const std::string& accountNo,
    const model::RequestCancelInvestorEquityOrders& request) {
  return Serve(repository::CancelInvestorEquityOrders, OrderRepository.Config, context, accountNo,
               request);
}

Response OrderService::ChangeInvestorEquityOrder(
    const model::Context& context, const std::string& accountNo, const std::string& orderNo,
    const model::RequestInvestorEquityChangeOrder& request) {
  return Serve(repository::ChangeInvestorEquityOrder, OrderRepository.Config, context, accountNo,
               orderNo, request);
}

// The context is the sole input, so no account narrows this call.
Response OrderService::GetMarketRepEquityOrders(const model::Context& context) {
  return Serve(repository::GetMarketRepEquityOrders, OrderRepository.Config, context);
}

// The account filter has a row of its own, since rows are chosen by name and not by overload.
Response OrderService::GetMarketRepEquityOrdersByAccountNo(const model::Context& context,
                                                           const std::string& accountNo) {
  return Serve(repository::GetMarketRepEquityOrdersByAccountNo, OrderRepository.Config, context,
               accountNo);
}

// Takes the order number alone, where the investor's counterpart also needs the account.
Response OrderService::GetMarketRepEquityOrder(const model::Context& context,
                                               const std::string& orderNo) {
  return Serve(repository::GetMarketRepEquityOrder, OrderRepository.Config, context, orderNo);
}

Response OrderService::PlaceMarketRepEquityOrder(
    const model::Context& context, const std::string& accountNo,
    const model::RequestMarketRepEquityPlaceOrder& request) {
  return Serve(repository::PlaceMarketRepEquityOrder, OrderRepository.Config, context, accountNo,
               request);
}

Response OrderService::CancelMarketRepEquityOrder(const model::Context& context,
                                                  const std::string& accountNo,
                                                  const std::string& orderNo) {
  return Serve(repository::CancelMarketRepEquityOrder, OrderRepository.Config, context, accountNo,
               orderNo);
}

// The order numbers come as the repository's own list type, not wrapped in a model request as in
// the investor's batch cancel.
Response OrderService::CancelMarketRepEquityOrders(const model::Context& context,
                                                   const std::string& accountNo,
                                                   const repository::EquityOrderNumbers& orderNos) {
  return Serve(repository::CancelMarketRepEquityOrders, OrderRepository.Config, context, accountNo,
               orderNos);
}

// Forwards account, order and request in that order, like the investor's change, but with the
// market representative's request type.
Response OrderService::ChangeMarketRepEquityOrder(
    const model::Context& context, const std::string& accountNo, const std::string& orderNo,
    const model::RequestMarketRepEquityChangeOrder& request) {
  return Serve(repository::ChangeMarketRepEquityOrder, OrderRepository.Config, context, accountNo,
               orderNo, request);
}

}  // namespace quillon::service
