// The module quillon_open_api: its functions in the order in which the module registers them,
// numbered by their place in the whole module; the families not listed are not built yet.
// Every function takes positional arguments only: none is given a name, so a keyword is refused;
// a refused argument is named by its position and type, never by its value.
// A REST function is one row: its `i` function, result shape and arguments (python/rest.h).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/account.h"
#include "python/define.h"
#include "python/functions.h"
#include "python/market_data.h"
#include "python/order.h"
#include "python/portfolio.h"
#include "python/rest.h"
#include "python/trade.h"

namespace py = pybind11;
using namespace quillon::python;

namespace {
using Place = requestPlaceOrder;
using PlaceByRep = requestPlaceMarketRepOrder;
using Change = requestChangeOrder;
using ChangeByRep = requestChangeMarketRepOrder;
using TradeReport = requestPlaceTradeReport;
using EquityPlace = requestInvestorEquityPlaceOrder;
using EquityPlaceByRep = requestMarketRepEquityPlaceOrder;
using EquityChange = requestInvestorEquityChangeOrder;
using EquityChangeByRep = requestMarketRepEquityChangeOrder;
using Candles = MarketDataGetCandlesTicksRequest;
}  // namespace

// The binding library refuses an interpreter of another minor version on import.
PYBIND11_MODULE(quillon_open_api, m) {
  m.doc() = "pybind11 quillon_open_api";

  Define(m, "login", &login);                                                     // 1
  Define(m, "unsubscribe", &unsubscribeMQTT);                                     // 2
  Define(m, "is_subscribe", &isSubscribeMQTT);                                    // 3
  Define(m, "get_investor_derivatives_account_info",                              // 4
        Rest<iGetInvestorDerivativesAccountInfo, RecordData, Text>);
  Define(m, "get_investor_derivatives_order",                                     // 5
         Rest<iGetInvestorDerivativesOrder, RecordData, Text, Number>);
  Define(m, "get_investor_derivatives_orders",                                    // 6
         Rest<iGetInvestorDerivativesOrders, ListData<order>, Text>);
  Define(m, "place_investor_derivatives_order",                                   // 7
         Rest<iPlaceInvestorDerivativesOrder, RecordData, Text,
              Fields<&Place::symbol, &Place::price, &Place::volume, &Place::side,
                     &Place::position, &Place::pin, &Place::price_type, &Place::validity_type,
                     &Place::stop_condition, &Place::stop_symbol, &Place::stop_price,
                     &Place::bypass_warning>>);
  Define(m, "cancel_investor_derivatives_orders",                                 // 8
         Rest<iCancelInvestorDerivativesOrders, ListData<cancelOrdersResponse>, Text, Int32Array,
              Text>);
  Define(m, "cancel_investor_derivatives_order",                                  // 9
         Rest<iCancelInvestorDerivativesOrder, NoData, Text, Number,
              Fields<&requestCancelOrder::pin>>);
  Define(m, "change_investor_derivatives_order",                                  // 10
         Rest<iChangeInvestorDerivativesOrder, NoData, Text, Number,
              Fields<&Change::new_price, &Change::new_volume, &Change::new_position,
                     &Change::new_price_type, &Change::pin>>);
  Define(m, "get_investor_derivatives_portfolios",                                // 11
        Rest<iGetInvestorDerivativesPortfolios, ListData<portfolio>, Text>);
  Define(m, "get_investor_derivatives_trades",                                    // 12
        Rest<iGetInvestorDerivativesTrades, ListData<trade>, Text>);
  Define(m, "get_investor_equity_account_info",                                   // 13
        Rest<iGetInvestorEquityAccountInfo, RecordData, Text>);
  Define(m, "get_investor_equity_order",                                          // 14
         Rest<iGetInvestorEquityOrder, RecordData, Text, Text>);
  Define(m, "get_investor_equity_orders",                                         // 15
         Rest<iGetInvestorEquityOrders, ListData<equityOrder>, Text>);
  Define(m, "place_investor_equity_order",                                        // 16
         Rest<iPlaceInvestorEquityOrder, RecordData, Text,
              Fields<&EquityPlace::symbol, &EquityPlace::price, &EquityPlace::volume,
                     &EquityPlace::side, &EquityPlace::pin, &EquityPlace::price_type,
                     &EquityPlace::validity_type, &EquityPlace::client_type,
                     &EquityPlace::trustee_id_type,
                     &EquityPlace::price_not_null_when_price_type_is_limit,
                     &EquityPlace::qty_open, &EquityPlace::bypass_warning>>);
  Define(m, "cancel_investor_equity_orders",                                      // 17
         Rest<iCancelInvestorEquityOrders, ListData<equityCancelOrdersResponse>, Text, Texts,
              Text>);
  Define(m, "cancel_investor_equity_order",                                       // 18
         Rest<iCancelInvestorEquityOrder, NoData, Text, Text,
              Fields<&requestEquityCancelOrder::pin>>);
  Define(m, "change_investor_equity_order",                                       // 19
         Rest<iChangeInvestorEquityOrder, NoData, Text, Text,
              Fields<&EquityChange::new_price, &EquityChange::new_volume, &EquityChange::pin,
                     &EquityChange::new_price_type, &EquityChange::new_iceberg_volume,
                     &EquityChange::new_trustee_id_type, &EquityChange::bypass_warning>>);
  Define(m, "get_investor_equity_portfolios",                                     // 20
        Rest<iGetInvestorEquityPortfolios, ListData<equityPortfolio>, Text>);
  Define(m, "get_investor_equity_trades",                                         // 21
        Rest<iGetInvestorEquityTrades, ListData<EquityTrade>, Text>);
  Define(m, "get_marketrep_derivatives_account_info",                             // 22
        Rest<iGetMarketRepDerivativesAccountInfo, RecordData, Text>);
  Define(m, "get_marketrep_derivatives_order",                                    // 23
         Rest<iGetMarketRepDerivativesOrder, RecordData, Number>);
  Define(m, "get_marketrep_derivatives_orders",                                   // 24
         Rest<iGetMarketRepDerivativesOrders, ListData<order>>);
  Define(m, "get_marketrep_derivatives_orders_by_account_no",                     // 25
         Rest<iGetMarketRepDerivativesOrdersByAccountNo, ListData<order>, Text>);
  Define(m, "place_marketrep_derivatives_order",                                  // 26
         Rest<iPlaceMarketRepDerivativesOrder, RecordData, Text,
              Fields<&PlaceByRep::symbol, &PlaceByRep::price, &PlaceByRep::volume,
                     &PlaceByRep::side, &PlaceByRep::position, &PlaceByRep::price_type,
                     &PlaceByRep::validity_type, &PlaceByRep::stop_condition,
                     &PlaceByRep::stop_symbol, &PlaceByRep::stop_price,
                     &PlaceByRep::bypass_warning>>);
  Define(m, "cancel_marketrep_derivatives_orders",                                // 27
         Rest<iCancelMarketRepDerivativesOrders, ListData<cancelOrdersResponse>, Text,
              Int32Array>);
  Define(m, "cancel_marketrep_derivatives_order",                                 // 28
         Rest<iCancelMarketRepDerivativesOrder, NoData, Text, Number>);
  Define(m, "change_marketrep_derivatives_order",                                 // 29
         Rest<iChangeMarketRepDerivativesOrder, NoData, Text, Number,
              Fields<&ChangeByRep::new_account_no, &ChangeByRep::new_price,
                     &ChangeByRep::new_volume, &ChangeByRep::new_position,
                     &ChangeByRep::new_price_type>>);
  Define(m, "get_marketrep_derivatives_portfolios",                               // 30
        Rest<iGetMarketRepDerivativesPortfolios, ListData<portfolio>, Text>);
  Define(m, "get_marketrep_derivatives_trades",                                   // 31
        Rest<iGetMarketRepDerivativesTrades, ListData<trade>, Text>);
  Define(m, "place_marketrep_derivatives_trade_report",                           // 32
         Rest<iPlaceMarketRepDerivativesTradeReport, NumbersAsTheyCame<int>,
              Fields<&TradeReport::symbol, &TradeReport::cpm, &TradeReport::price,
                     &TradeReport::volume, &TradeReport::position, &TradeReport::tr_type,
                     &TradeReport::buyer, &TradeReport::seller>>);
  Define(m, "get_marketrep_equity_account_info",                                  // 33
        Rest<iGetMarketRepEquityAccountInfo, RecordData, Text>);
  Define(m, "get_marketrep_equity_order",                                         // 34
         Rest<iGetMarketRepEquityOrder, RecordData, Text>);
  Define(m, "get_marketrep_equity_orders",                                        // 35
         Rest<iGetMarketRepEquityOrders, ListData<equityOrder>>);
  Define(m, "get_marketrep_equity_orders_by_account_no",                          // 36
         Rest<iGetMarketRepEquityOrdersByAccountNo, ListData<equityOrder>, Text>);
  Define(m, "place_marketrep_equity_order",                                       // 37
         Rest<iPlaceMarketRepEquityOrder, RecordData, Text,
              Fields<&EquityPlaceByRep::symbol, &EquityPlaceByRep::price,
                     &EquityPlaceByRep::volume, &EquityPlaceByRep::side,
                     &EquityPlaceByRep::price_type, &EquityPlaceByRep::validity_type,
                     &EquityPlaceByRep::client_type, &EquityPlaceByRep::trustee_id_type,
                     &EquityPlaceByRep::price_not_null_when_price_type_is_limit,
                     &EquityPlaceByRep::qty_open, &EquityPlaceByRep::bypass_warning>>);
  Define(m, "cancel_marketrep_equity_orders",                                     // 38
         Rest<iCancelMarketRepEquityOrders, ListData<equityCancelOrdersResponse>, Text, Texts>);
  Define(m, "cancel_marketrep_equity_order",                                      // 39
         Rest<iCancelMarketRepEquityOrder, NoData, Text, Text>);
  Define(m, "change_marketrep_equity_order",                                      // 40
         Rest<iChangeMarketRepEquityOrder, NoData, Text, Text,
              Fields<&EquityChangeByRep::new_accountNo, &EquityChangeByRep::new_price,
                     &EquityChangeByRep::new_volume, &EquityChangeByRep::new_iceberg_volume,
                     &EquityChangeByRep::new_price_type, &EquityChangeByRep::new_trustee_id_type,
                     &EquityChangeByRep::new_price_not_null_when_new_price_type_is_limit,
                     &EquityChangeByRep::bypass_warning>>);
  Define(m, "get_marketrep_equity_portfolios",                                    // 41
        Rest<iGetMarketRepEquityPortfolios, ListData<equityPortfolio>, Text>);
  Define(m, "get_marketrep_equity_trades",                                        // 42
        Rest<iGetMarketRepEquityTrades, ListData<EquityTrade>, Text>);
  Define(m, "subscribe_bid_offer", &subscribeBidOffer);                           // 43
  Define(m, "subscribe_price_info", &subscribePriceInfo);                         // 44
  Define(m, "subscribe_candlestick", &subscribeCandlestick);                      // 45
  Define(m, "subscribe_derivatives_order", &subscribeOrderDerivatives);           // 46
  Define(m, "subscribe_equity_order", &subscribeOrderEquity);                     // 47
  // Interval before symbol, unlike subscribe_candlestick.
  Define(m, "get_candlesticks",                                                   // 48
        Rest<iMarketDataGetCandlesTicks, CandleData,
             Fields<&Candles::interval, &Candles::symbol, &Candles::limit, &Candles::normalized,
                    &Candles::start, &Candles::end>>);

  // Core threads must not enter the interpreter once it has begun to shut down.
  py::module_::import("atexit").attr("register")(
      py::cpp_function(&StopStreamDelivery, py::name("stop_stream_delivery")));
}
