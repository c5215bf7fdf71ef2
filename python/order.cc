/*
 * Serves the module's equity order calls, with one group of functions for investors and one for
 * the market representative. A call turns the context dictionary and its texts into C values,
 * makes one core call through CallCore, and passes the returned record to the helper for its
 * shape. That helper takes ownership of the record, raises if the core reports an error, builds
 * the responseDict and releases the record on the way out. The field tables come first because
 * both conversion and release are generated from them. No state is kept here between calls.
 */
#include <string>
#include <vector>

#include "python/functions.h"
#include "python/mapping.h"

namespace quillon::python {

// CheckedFields compares only the number of entries, here 34, with the record's member count. A
// new member without an entry therefore stops the build, but a member listed twice in place of
// another passes: the omitted key is missing from the dictionary and, if it is a C string, is not
// freed.
constexpr auto PyFields(Tag<equityOrder>) {
  using R = equityOrder;
  return std::tuple{
      QUILLON_PY_FIELD(R, can_cancel),          QUILLON_PY_FIELD(R, can_change_account),
      QUILLON_PY_FIELD(R, account_no),          QUILLON_PY_FIELD(R, balance),
      QUILLON_PY_FIELD(R, cancel_id),           QUILLON_PY_FIELD(R, cancel_time),
      QUILLON_PY_FIELD(R, cancelled),           QUILLON_PY_FIELD(R, counter_party_member),
      QUILLON_PY_FIELD(R, enter_id),            QUILLON_PY_FIELD(R, entry_time),
      QUILLON_PY_FIELD(R, iceberg_vol),         QUILLON_PY_FIELD(R, matched),
      QUILLON_PY_FIELD(R, nvdr_flag),           QUILLON_PY_FIELD(R, order_no),
      QUILLON_PY_FIELD(R, order_type),          QUILLON_PY_FIELD(R, price),
      QUILLON_PY_FIELD(R, price_type),          QUILLON_PY_FIELD(R, reject_code),
      QUILLON_PY_FIELD(R, reject_reason),       QUILLON_PY_FIELD(R, qul_order_no),
      QUILLON_PY_FIELD(R, show_order_status),   QUILLON_PY_FIELD(R, show_order_status_meaning),
      QUILLON_PY_FIELD(R, side),                QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, symbol),              QUILLON_PY_FIELD(R, trade_date),
      QUILLON_PY_FIELD(R, trade_report_type),   QUILLON_PY_FIELD(R, trade_time),
      QUILLON_PY_FIELD(R, validity),            QUILLON_PY_FIELD(R, version),
      QUILLON_PY_FIELD(R, vol),                 QUILLON_PY_FIELD(R, can_change_price_vol),
      QUILLON_PY_FIELD(R, can_change_trustee_id), QUILLON_PY_FIELD(R, trade_report)};
}
// This plain overload is preferred to the ResponseRecord template of mapping.h, which matches the
// same four members. data is converted and released by its own type, so a record there needs a
// table too.
constexpr auto PyFields(Tag<getEquityOrderResponse>) {
  using R = getEquityOrderResponse;
  return std::tuple{QUILLON_PY_FIELD(R, success), QUILLON_PY_FIELD(R, status_code),
                    QUILLON_PY_FIELD(R, data), QUILLON_PY_FIELD(R, message)};
}
// Release walks response and then error, going down into nested records, so ReleaseRecord on the
// outer record reaches the strings at the lower levels.
constexpr auto PyFields(Tag<getEquityOrderResult>) {
  using R = getEquityOrderResult;
  return std::tuple{QUILLON_PY_FIELD(R, response), QUILLON_PY_FIELD(R, error)};
}
// With a single entry std::tuple still deduces a tuple, of size 1, as the count check and
// std::apply need.
constexpr auto PyFields(Tag<responseEquityPlaceOrder>) {
  return std::tuple{QUILLON_PY_FIELD(responseEquityPlaceOrder, order_no)};
}
// The type's spelling never reaches Python, because the keys come from the member names alone.
constexpr auto PyFields(Tag<equityPlaceOrderRespone>) {
  using R = equityPlaceOrderRespone;
  return std::tuple{QUILLON_PY_FIELD(R, success), QUILLON_PY_FIELD(R, status_code),
                    QUILLON_PY_FIELD(R, data), QUILLON_PY_FIELD(R, message)};
}
constexpr auto PyFields(Tag<equityPlaceOrderResult>) {
  using R = equityPlaceOrderResult;
  return std::tuple{QUILLON_PY_FIELD(R, response), QUILLON_PY_FIELD(R, error)};
}
// The shape of one element in a batch cancel's list. Its http_status_code sits beside its own
// order_no, apart from the status_code of the whole response.
constexpr auto PyFields(Tag<equityCancelOrdersResponse>) {
  using R = equityCancelOrdersResponse;
  return std::tuple{QUILLON_PY_FIELD(R, error_response), QUILLON_PY_FIELD(R, http_status),
                    QUILLON_PY_FIELD(R, http_status_code), QUILLON_PY_FIELD(R, order_no)};
}

namespace {

// OwnedResult deduces its releaser type from the constructor argument, and the overloaded name
// Release has no single type. This template names one function per record type, which can be
// passed as a plain pointer.
template <class R>
void ReleaseRecord(R& result) {
  Release(result);
}

// The four shapes of an equity result, each as its responseDict.

py::dict OrderResponse(getEquityOrderResult result) {
  // owned holds a shallow copy of result and from here on is the one that frees the strings. Its
  // destructor runs after the return value is built, so the Python strings exist before the C
  // strings go.
  OwnedResult owned(result, ReleaseRecord<getEquityOrderResult>);
  // Must come after owned, so that the exception still releases the record.
  RaiseCoreError(owned->error);
  const getEquityOrderResponse& response = owned->response;
  // The lambda runs only when success is true. A refusal with status 400 and message "x" gives
  // data {} and message "x" without converting response.data; a success gives the converted record
  // and message "".
  return DataResponse(
      response.success, response.status_code, response.message,
      [&] { return ToPython(response.data); }, py::dict());
}

// listResult holds its elements untyped, so the caller names T, which must be the record the core
// function fills in. A wrong T can compile and would then walk the block with the wrong element
// size.
template <class T>
py::dict ListResponse(listResult result) {
  // ReleaseList frees the array only when error.message is NULL; otherwise it leaves the array
  // alone and frees just the texts of response and error.
  OwnedResult owned(result, ReleaseList<T>);
  RaiseCoreError(owned->error);
  const defaultResponse& response = owned->response;
  // With len 2, data is a list of two dictionaries in array order. A refusal shows [] even if the
  // array holds elements, which owned still frees.
  return DataResponse(
      response.success, response.status_code, response.message,
      [&] { return ArrayToList<T>(owned->data); }, py::list());
}

// Takes the same steps as OrderResponse. A refusal leaves data as {}, so a Python caller has to
// look at success before reading order_no.
py::dict PlaceResponse(equityPlaceOrderResult result) {
  OwnedResult owned(result, ReleaseRecord<equityPlaceOrderResult>);
  RaiseCoreError(owned->error);
  const equityPlaceOrderRespone& response = owned->response;
  return DataResponse(
      response.success, response.status_code, response.message,
      [&] { return ToPython(response.data); }, py::dict());
}

// For calls that return no data: data is {} either way, so success, status_code and message alone
// tell the outcome.
py::dict NoDataResult(defaultResult result) {
  OwnedResult owned(result, ReleaseRecord<defaultResult>);
  RaiseCoreError(owned->error);
  return NoDataResponse(owned->response);
}

// The order numbers of a batch cancel as the array of C strings the core reads during the call;
// each points at the converted text itself. An empty list gives a null array.
std::vector<char*> OrderNumbers(const std::vector<std::string>& order_nos) {
  std::vector<char*> out;
  out.reserve(order_nos.size());
  // c_str() points into the strings of order_nos, so the result is valid only while that vector
  // lives unchanged. The const_cast serves the core's char** parameter and gives no permission to
  // write.
  for (const std::string& number : order_nos) out.push_back(const_cast<char*>(number.c_str()));
  return out;
}
// data() of an empty vector may or may not be null, so the empty case is decided here. The pointer
// belongs to array, which is why callers keep the vector in a local until the core returns.
char** ArrayOrNull(std::vector<char*>& array) { return array.empty() ? nullptr : array.data(); }

}  // namespace

// ---- Investor ----

py::dict getInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                const std::string& order_no) {
  // Reads a Python dictionary, so it has to run before CallCore gives up the interpreter lock. ctx
  // stays in a local because the strings of ctx.record point into it.
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // Growing the vector inside copy moves the owning pointers but not the characters, so account
  // stays valid after the next copy.
  char* account = copy(account_no);
  char* order = copy(order_no);
  // account and order are both char*, so the compiler would not notice a swap.
  return OrderResponse(CallCore(iGetInvestorEquityOrder, &ctx.record, account, order));
}

py::dict getInvestorEquityOrders(const py::dict& contextDict, const std::string& account_no) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* account = copy(account_no);
  return ListResponse<equityOrder>(CallCore(iGetInvestorEquityOrders, &ctx.record, account));
}

py::dict placeInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                  const std::string& symbol, double price, int volume,
                                  const std::string& side, const std::string& pin,
                                  const std::string& price_type, const std::string& validity_type,
                                  const std::string& client_type,
                                  const std::string& trustee_id_type,
                                  bool price_not_null_when_price_type_is_limit, int qty_open,
                                  bool bypass_warning) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // Designators must follow the record's member order, and a member left out becomes zero or null
  // without an error.
  requestInvestorEquityPlaceOrder request{
      .bypass_warning = bypass_warning,
      .price_not_null_when_price_type_is_limit = price_not_null_when_price_type_is_limit,
      .client_type = copy(client_type),
      .pin = copy(pin),
      .price = price,
      .price_type = copy(price_type),
      .qty_open = qty_open,
      .side = copy(side),
      .symbol = copy(symbol),
      .trustee_id_type = copy(trustee_id_type),
      .validity_type = copy(validity_type),
      .volume = volume};
  char* account = copy(account_no);
  // request is passed by address; it and the texts it points to outlive the call.
  return PlaceResponse(CallCore(iPlaceInvestorEquityOrder, &ctx.record, account, &request));
}

py::dict cancelInvestorEquityOrders(const py::dict& contextDict, const std::string& account_no,
                                    const std::vector<std::string>& order_nos,
                                    const std::string& pin) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* account = copy(account_no);
  // Borrows the texts of order_nos, unlike the copies around it.
  std::vector<char*> numbers = OrderNumbers(order_nos);
  char* pinCopy = copy(pin);
  // The array has no terminating entry, so the count is its only length: two numbers give 2, an
  // empty list gives nullptr and 0.
  return ListResponse<equityCancelOrdersResponse>(
      CallCore(iCancelInvestorEquityOrders, &ctx.record, account, ArrayOrNull(numbers),
               static_cast<int>(numbers.size()), pinCopy));
}

py::dict cancelInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& order_no, const std::string& pin) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // The pin travels inside a record here, while the batch cancel passes it as a bare argument.
  requestEquityCancelOrder request{.pin = copy(pin)};
  char* account = copy(account_no);
  char* order = copy(order_no);
  return NoDataResult(CallCore(iCancelInvestorEquityOrder, &ctx.record, account, order, &request));
}

py::dict changeInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& order_no, double new_price, int new_volume,
                                   const std::string& pin, const std::string& new_price_type,
                                   int new_iceberg_volume, const std::string& new_trustee_id_type,
                                   bool bypass_warning) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // Carries the new values; account_no and order_no go beside it as separate arguments.
  requestInvestorEquityChangeOrder request{.bypass_warning = bypass_warning,
                                           .new_iceberg_volume = new_iceberg_volume,
                                           .new_price = new_price,
                                           .new_price_type = copy(new_price_type),
                                           .new_trustee_id_type = copy(new_trustee_id_type),
                                           .new_volume = new_volume,
                                           .pin = copy(pin)};
  char* account = copy(account_no);
  char* order = copy(order_no);
  return NoDataResult(CallCore(iChangeInvestorEquityOrder, &ctx.record, account, order, &request));
}

// ---- Market representative ----

py::dict getMarketRepEquityOrder(const py::dict& contextDict, const std::string& order_no) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* order = copy(order_no);
  return OrderResponse(CallCore(iGetMarketRepEquityOrder, &ctx.record, order));
}

py::dict getMarketRepEquityOrders(const py::dict& contextDict) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  // The context is the only argument, so no StringCopies is needed.
  return ListResponse<equityOrder>(CallCore(iGetMarketRepEquityOrders, &ctx.record));
}

py::dict getMarketRepEquityOrdersByAccountNo(const py::dict& contextDict,
                                             const std::string& account_no) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* account = copy(account_no);
  // The account goes to the core; nothing is filtered on this side.
  return ListResponse<equityOrder>(
      CallCore(iGetMarketRepEquityOrdersByAccountNo, &ctx.record, account));
}

py::dict placeMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& symbol, double price, int volume,
                                   const std::string& side, const std::string& price_type,
                                   const std::string& validity_type,
                                   const std::string& client_type,
                                   const std::string& trustee_id_type,
                                   bool price_not_null_when_price_type_is_limit, int qty_open,
                                   bool bypass_warning) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // Unlike the investor request, this one sets no pin.
  requestMarketRepEquityPlaceOrder request{
      .bypass_warning = bypass_warning,
      .price_not_null_when_price_type_is_limit = price_not_null_when_price_type_is_limit,
      .client_type = copy(client_type),
      .price = price,
      .price_type = copy(price_type),
      .qty_open = qty_open,
      .side = copy(side),
      .symbol = copy(symbol),
      .trustee_id_type = copy(trustee_id_type),
      .validity_type = copy(validity_type),
      .volume = volume};
  char* account = copy(account_no);
  return PlaceResponse(CallCore(iPlaceMarketRepEquityOrder, &ctx.record, account, &request));
}

py::dict cancelMarketRepEquityOrders(const py::dict& contextDict, const std::string& account_no,
                                     const std::vector<std::string>& order_nos) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* account = copy(account_no);
  std::vector<char*> numbers = OrderNumbers(order_nos);
  return ListResponse<equityCancelOrdersResponse>(
      CallCore(iCancelMarketRepEquityOrders, &ctx.record, account, ArrayOrNull(numbers),
               static_cast<int>(numbers.size())));
}

py::dict cancelMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                    const std::string& order_no) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  char* account = copy(account_no);
  char* order = copy(order_no);
  // No request record goes with this cancel; the investor one needs it for the pin.
  return NoDataResult(CallCore(iCancelMarketRepEquityOrder, &ctx.record, account, order));
}

py::dict changeMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                    const std::string& order_no,
                                    const std::string& new_account_no, double new_price,
                                    int new_volume, int new_iceberg_volume,
                                    const std::string& new_price_type,
                                    const std::string& new_trustee_id_type,
                                    bool new_price_not_null_when_new_price_type_is_limit,
                                    bool bypass_warning) {
  ContextArgument ctx = mapContextDictToStruct(contextDict);
  StringCopies copy;
  // new_account_no belongs in the record and account_no beside it; both are char*, so mixing them
  // up would compile.
  requestMarketRepEquityChangeOrder request{
      .bypass_warning = bypass_warning,
      .new_accountNo = copy(new_account_no),
      .new_iceberg_volume = new_iceberg_volume,
      .new_price = new_price,
      .new_price_type = copy(new_price_type),
      .new_trustee_id_type = copy(new_trustee_id_type),
      .new_volume = new_volume,
      .new_price_not_null_when_new_price_type_is_limit =
          new_price_not_null_when_new_price_type_is_limit};
  char* account = copy(account_no);
  char* order = copy(order_no);
  return NoDataResult(
      CallCore(iChangeMarketRepEquityOrder, &ctx.record, account, order, &request));
}

}  // namespace quillon::python
