// The module's functions, each named as it is known natively; the Python names are given where
// they are registered (main.cc).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::python {

namespace py = pybind11;

// Session
py::dict login(const std::string& app_id, const std::string& app_secret,
               const std::string& app_code, const std::string& broker_id, bool enable_queue);

// Streams. A callable takes the event's JSON text; None is accepted and receives nothing.
using Callable = std::optional<py::function>;
void unsubscribeMQTT(const std::string& channel_id, const std::string& subscribe_key);
bool isSubscribeMQTT(const std::string& subscribe_key);
std::string subscribeBidOffer(const py::dict& contextDict, const std::string& symbol,
                              const Callable& callable);
std::string subscribePriceInfo(const py::dict& contextDict, const std::string& symbol,
                               const Callable& callable);
std::string subscribeCandlestick(const py::dict& contextDict, const std::string& symbol,
                                 const std::string& interval, const Callable& callable);
std::string subscribeOrderDerivatives(const py::dict& contextDict,
                                      const std::string& topic_argument,
                                      const Callable& callable);
std::string subscribeOrderEquity(const py::dict& contextDict, const std::string& topic_argument,
                                 const Callable& callable);
// Run when the interpreter begins to shut down: later events are dropped.
void StopStreamDelivery();

// Equity orders of an investor's own account
py::dict getInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                const std::string& order_no);
py::dict getInvestorEquityOrders(const py::dict& contextDict, const std::string& account_no);
py::dict placeInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                  const std::string& symbol, double price, int volume,
                                  const std::string& side, const std::string& pin,
                                  const std::string& price_type, const std::string& validity_type,
                                  const std::string& client_type,
                                  const std::string& trustee_id_type,
                                  bool price_not_null_when_price_type_is_limit, int qty_open,
                                  bool bypass_warning);
py::dict cancelInvestorEquityOrders(const py::dict& contextDict, const std::string& account_no,
                                    const std::vector<std::string>& order_nos,
                                    const std::string& pin);
py::dict cancelInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& order_no, const std::string& pin);
py::dict changeInvestorEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& order_no, double new_price, int new_volume,
                                   const std::string& pin, const std::string& new_price_type,
                                   int new_iceberg_volume, const std::string& new_trustee_id_type,
                                   bool bypass_warning);

// Equity orders as the market representative
py::dict getMarketRepEquityOrder(const py::dict& contextDict, const std::string& order_no);
py::dict getMarketRepEquityOrders(const py::dict& contextDict);
py::dict getMarketRepEquityOrdersByAccountNo(const py::dict& contextDict,
                                             const std::string& account_no);
py::dict placeMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                   const std::string& symbol, double price, int volume,
                                   const std::string& side, const std::string& price_type,
                                   const std::string& validity_type,
                                   const std::string& client_type,
                                   const std::string& trustee_id_type,
                                   bool price_not_null_when_price_type_is_limit, int qty_open,
                                   bool bypass_warning);
py::dict cancelMarketRepEquityOrders(const py::dict& contextDict, const std::string& account_no,
                                     const std::vector<std::string>& order_nos);
py::dict cancelMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                    const std::string& order_no);
py::dict changeMarketRepEquityOrder(const py::dict& contextDict, const std::string& account_no,
                                    const std::string& order_no,
                                    const std::string& new_account_no, double new_price,
                                    int new_volume, int new_iceberg_volume,
                                    const std::string& new_price_type,
                                    const std::string& new_trustee_id_type,
                                    bool new_price_not_null_when_new_price_type_is_limit,
                                    bool bypass_warning);

}  // namespace quillon::python
