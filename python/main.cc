// The module quillon_open_api: its functions in the order in which the module registers them,
// numbered by their place in the whole module; the families not listed are not built yet.
// Every function takes positional arguments only: none is given a name, so a keyword is refused.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/functions.h"

namespace py = pybind11;
using namespace quillon::python;

// The binding library refuses an interpreter of another minor version on import.
PYBIND11_MODULE(quillon_open_api, m) {
  m.doc() = "pybind11 quillon_open_api";

  m.def("login", &login);                                                        // 1
  m.def("unsubscribe", &unsubscribeMQTT);                                        // 2
  m.def("is_subscribe", &isSubscribeMQTT);                                       // 3
  m.def("get_investor_equity_order", &getInvestorEquityOrder);                   // 14
  m.def("get_investor_equity_orders", &getInvestorEquityOrders);                 // 15
  m.def("place_investor_equity_order", &placeInvestorEquityOrder);               // 16
  m.def("cancel_investor_equity_orders", &cancelInvestorEquityOrders);           // 17
  m.def("cancel_investor_equity_order", &cancelInvestorEquityOrder);             // 18
  m.def("change_investor_equity_order", &changeInvestorEquityOrder);             // 19
  m.def("get_marketrep_equity_order", &getMarketRepEquityOrder);                 // 34
  m.def("get_marketrep_equity_orders", &getMarketRepEquityOrders);               // 35
  m.def("get_marketrep_equity_orders_by_account_no",                             // 36
        &getMarketRepEquityOrdersByAccountNo);
  m.def("place_marketrep_equity_order", &placeMarketRepEquityOrder);             // 37
  m.def("cancel_marketrep_equity_orders", &cancelMarketRepEquityOrders);         // 38
  m.def("cancel_marketrep_equity_order", &cancelMarketRepEquityOrder);           // 39
  m.def("change_marketrep_equity_order", &changeMarketRepEquityOrder);           // 40
  m.def("subscribe_bid_offer", &subscribeBidOffer);                              // 43
  m.def("subscribe_price_info", &subscribePriceInfo);                            // 44
  m.def("subscribe_candlestick", &subscribeCandlestick);                         // 45
  m.def("subscribe_derivatives_order", &subscribeOrderDerivatives);              // 46
  m.def("subscribe_equity_order", &subscribeOrderEquity);                        // 47

  // Core threads must not enter the interpreter once it has begun to shut down.
  py::module_::import("atexit").attr("register")(py::cpp_function(&StopStreamDelivery));
}
