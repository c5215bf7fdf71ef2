/*
 * Gives the equity order calls their C entry points, for investors and for market representatives.
 * Each function passes its arguments unchanged and in the same order to the same-named static
 * member of EquityOrderExports, instantiated with OrderService, and returns that result as it is.
 * The file keeps no state of its own, so conversion and error handling all happen behind Exports.
 * After the C block, one macro row follows for each entry point.
 */
#include "export/order_equity.h"

#include "access/service/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"

using Exports = quillon::cinterface::EquityOrderExports<quillon::service::OrderService>;

extern "C" {

listResult GetInvestorEquityOrders(context* ctx, const char* account_no) {
  // The Exports:: qualifier is essential in these functions: without it the name would find the
  // enclosing function, which would then call itself.
  return Exports::GetInvestorEquityOrders(ctx, account_no);
}
getEquityOrderResult GetInvestorEquityOrder(context* ctx, const char* account_no,
                                            const char* order_no) {
  return Exports::GetInvestorEquityOrder(ctx, account_no, order_no);
}
equityPlaceOrderResult PlaceInvestorEquityOrder(context* ctx, const char* account_no,
                                                requestInvestorEquityPlaceOrder* request) {
  return Exports::PlaceInvestorEquityOrder(ctx, account_no, request);
}
defaultResult ChangeInvestorEquityOrder(context* ctx, const char* account_no,
                                        const char* order_no,
                                        requestInvestorEquityChangeOrder* request) {
  return Exports::ChangeInvestorEquityOrder(ctx, account_no, order_no, request);
}
defaultResult CancelInvestorEquityOrder(context* ctx, const char* account_no,
                                        const char* order_no, requestEquityCancelOrder* request) {
  // The request travels as a pointer beside the order number, because the record's own table maps
  // only a PIN.
  return Exports::CancelInvestorEquityOrder(ctx, account_no, order_no, request);
}
listResult CancelInvestorEquityOrders(context* ctx, const char* account_no, char** order_nos,
                                      int count, const char* pin) {
  // order_nos is a bare pointer, so count is the only statement of its length. The PIN is a plain
  // argument here, not a record member as in the single cancel.
  return Exports::CancelInvestorEquityOrders(ctx, account_no, order_nos, count, pin);
}

listResult GetMarketRepEquityOrders(context* ctx) {
  return Exports::GetMarketRepEquityOrders(ctx);
}
// C linkage rules out overloading by parameters, so the variant narrowed to one account needs a
// name of its own.
listResult GetMarketRepEquityOrdersByAccountNo(context* ctx, const char* account_no) {
  return Exports::GetMarketRepEquityOrdersByAccountNo(ctx, account_no);
}
getEquityOrderResult GetMarketRepEquityOrder(context* ctx, const char* order_no) {
  // Looks up by order number alone, where the investor's version also passes an account.
  return Exports::GetMarketRepEquityOrder(ctx, order_no);
}
equityPlaceOrderResult PlaceMarketRepEquityOrder(context* ctx, const char* account_no,
                                                 requestMarketRepEquityPlaceOrder* request) {
  return Exports::PlaceMarketRepEquityOrder(ctx, account_no, request);
}
defaultResult ChangeMarketRepEquityOrder(context* ctx, const char* account_no,
                                         const char* order_no,
                                         requestMarketRepEquityChangeOrder* request) {
  return Exports::ChangeMarketRepEquityOrder(ctx, account_no, order_no, request);
}
defaultResult CancelMarketRepEquityOrder(context* ctx, const char* account_no,
                                         const char* order_no) {
  // No request record is passed, unlike the investor's cancel, which carries a PIN in one.
  return Exports::CancelMarketRepEquityOrder(ctx, account_no, order_no);
}
listResult CancelMarketRepEquityOrders(context* ctx, const char* account_no, char** order_nos,
                                       int count) {
  return Exports::CancelMarketRepEquityOrders(ctx, account_no, order_nos, count);
}

}  // extern "C"

// These rows stand outside the extern "C" block and repeat the 13 function names in the order they
// are defined above. An entry point that is renamed has to be renamed here too.
QUILLON_I_WRAPPER_OF(GetInvestorEquityOrders)
QUILLON_I_WRAPPER_OF(GetInvestorEquityOrder)
QUILLON_I_WRAPPER_OF(PlaceInvestorEquityOrder)
QUILLON_I_WRAPPER_OF(ChangeInvestorEquityOrder)
QUILLON_I_WRAPPER_OF(CancelInvestorEquityOrder)
QUILLON_I_WRAPPER_OF(CancelInvestorEquityOrders)
QUILLON_I_WRAPPER_OF(GetMarketRepEquityOrders)
QUILLON_I_WRAPPER_OF(GetMarketRepEquityOrdersByAccountNo)
QUILLON_I_WRAPPER_OF(GetMarketRepEquityOrder)
QUILLON_I_WRAPPER_OF(PlaceMarketRepEquityOrder)
QUILLON_I_WRAPPER_OF(ChangeMarketRepEquityOrder)
QUILLON_I_WRAPPER_OF(CancelMarketRepEquityOrder)
QUILLON_I_WRAPPER_OF(CancelMarketRepEquityOrders)
