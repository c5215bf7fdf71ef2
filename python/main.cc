// The module quillon_open_api: its functions in the order in which the module registers them,
// numbered by their place in the whole module; the families not listed are not built yet.
// Every function takes positional arguments only: none is given a name, so a keyword is refused.
// A REST function is one row: its `i` function, result shape and arguments (python/rest.h).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/functions.h"
#include "python/order.h"
#include "python/rest.h"

namespace py = pybind11;
using namespace quillon::python;

namespace {
using EquityPlace = requestInvestorEquityPlaceOrder;
using EquityPlaceByRep = requestMarketRepEquityPlaceOrder;
using EquityChange = requestInvestorEquityChangeOrder;
using EquityChangeByRep = requestMarketRepEquityChangeOrder;
}  // namespace

// The binding library refuses an interpreter of another minor version on import.
PYBIND11_MODULE(quillon_open_api, m) {
  m.doc() = "pybind11 quillon_open_api";

  m.def("login", &login);                                                        // 1
  m.def("unsubscribe", &unsubscribeMQTT);                                        // 2
  m.def("is_subscribe", &isSubscribeMQTT);                                       // 3
  m.def("get_investor_equity_order",                                             // 14
        Rest<iGetInvestorEquityOrder, RecordData, Text, Text>);
  m.def("get_investor_equity_orders",                                            // 15
        Rest<iGetInvestorEquityOrders, ListData<equityOrder>, Text>);
  m.def("place_investor_equity_order",                                           // 16
        Rest<iPlaceInvestorEquityOrder, RecordData, Text,
             Fields<&EquityPlace::symbol, &EquityPlace::price, &EquityPlace::volume,
                    &EquityPlace::side, &EquityPlace::pin, &EquityPlace::price_type,
                    &EquityPlace::validity_type, &EquityPlace::client_type,
                    &EquityPlace::trustee_id_type,
                    &EquityPlace::price_not_null_when_price_type_is_limit,
                    &EquityPlace::qty_open, &EquityPlace::bypass_warning>>);
  m.def("cancel_investor_equity_orders",                                         // 17
        Rest<iCancelInvestorEquityOrders, ListData<equityCancelOrdersResponse>, Text, Texts,
             Text>);
  m.def("cancel_investor_equity_order",                                          // 18
        Rest<iCancelInvestorEquityOrder, NoData, Text, Text,
             Fields<&requestEquityCancelOrder::pin>>);
  m.def("change_investor_equity_order",                                          // 19
        Rest<iChangeInvestorEquityOrder, NoData, Text, Text,
             Fields<&EquityChange::new_price, &EquityChange::new_volume, &EquityChange::pin,
                    &EquityChange::new_price_type, &EquityChange::new_iceberg_volume,
                    &EquityChange::new_trustee_id_type, &EquityChange::bypass_warning>>);
  m.def("get_marketrep_equity_order",                                            // 34
        Rest<iGetMarketRepEquityOrder, RecordData, Text>);
  m.def("get_marketrep_equity_orders",                                           // 35
        Rest<iGetMarketRepEquityOrders, ListData<equityOrder>>);
  m.def("get_marketrep_equity_orders_by_account_no",                             // 36
        Rest<iGetMarketRepEquityOrdersByAccountNo, ListData<equityOrder>, Text>);
  m.def("place_marketrep_equity_order",                                          // 37
        Rest<iPlaceMarketRepEquityOrder, RecordData, Text,
             Fields<&EquityPlaceByRep::symbol, &EquityPlaceByRep::price,
                    &EquityPlaceByRep::volume, &EquityPlaceByRep::side,
                    &EquityPlaceByRep::price_type, &EquityPlaceByRep::validity_type,
                    &EquityPlaceByRep::client_type, &EquityPlaceByRep::trustee_id_type,
                    &EquityPlaceByRep::price_not_null_when_price_type_is_limit,
                    &EquityPlaceByRep::qty_open, &EquityPlaceByRep::bypass_warning>>);
  m.def("cancel_marketrep_equity_orders",                                        // 38
        Rest<iCancelMarketRepEquityOrders, ListData<equityCancelOrdersResponse>, Text, Texts>);
  m.def("cancel_marketrep_equity_order",                                         // 39
        Rest<iCancelMarketRepEquityOrder, NoData, Text, Text>);
  m.def("change_marketrep_equity_order",                                         // 40
        Rest<iChangeMarketRepEquityOrder, NoData, Text, Text,
             Fields<&EquityChangeByRep::new_accountNo, &EquityChangeByRep::new_price,
                    &EquityChangeByRep::new_volume, &EquityChangeByRep::new_iceberg_volume,
                    &EquityChangeByRep::new_price_type, &EquityChangeByRep::new_trustee_id_type,
                    &EquityChangeByRep::new_price_not_null_when_new_price_type_is_limit,
                    &EquityChangeByRep::bypass_warning>>);
  m.def("subscribe_bid_offer", &subscribeBidOffer);                              // 43
  m.def("subscribe_price_info", &subscribePriceInfo);                            // 44
  m.def("subscribe_candlestick", &subscribeCandlestick);                         // 45
  m.def("subscribe_derivatives_order", &subscribeOrderDerivatives);              // 46
  m.def("subscribe_equity_order", &subscribeOrderEquity);                        // 47

  // Core threads must not enter the interpreter once it has begun to shut down.
  py::module_::import("atexit").attr("register")(py::cpp_function(&StopStreamDelivery));
}
