// The module quillon_open_api: its 48 functions in the order in which the module registers them,
// numbered by their place in the whole module, each with the one-line summary that help() shows.
// Every function takes positional arguments only: none is given a name, so a keyword is refused;
// a refused argument is named by its position and type, never by its value.
// A REST function is one row: its `i` function, result shape and arguments (python/rest.h), which
// also name its positions in help() (python/doc.h); every other function names them in its row.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/account.h"
#include "python/define.h"
#include "python/functions.h"
#include "python/market_data.h"
#include "python/order.h"
#include "python/portfolio.h"
#include "python/rest.h"
#include "python/stream_events.h"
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

// The module's own doc: its first line is the binding library's name and the module's.
constexpr char kModuleDoc[] =
    "pybind11 quillon_open_api\n"
    "\n"
    "The Quillon broker's open trading API for Python: log in, read accounts, orders,\n"
    "portfolios and trades, place, change and cancel equity and derivatives orders, fetch\n"
    "candlesticks and follow real-time streams. The work is done by the core library\n"
    "QuillonInterfacePY.so beside this module.\n"
    "\n"
    "Start with login(app_id, app_secret, app_code, broker_id, enable_queue): it returns the\n"
    "context dictionary that every request and subscribe function takes first. Every argument\n"
    "is positional; help() of each function names every position. A request function returns\n"
    "{\"success\", \"status_code\", \"data\", \"message\"}: a refusal by the broker is\n"
    "\"success\" False, not an exception. The names follow one pattern: get_ / place_ /\n"
    "change_ / cancel_, then investor (the account's owner, with its PIN) or marketrep (the\n"
    "broker's market representative, without PIN), then equity or derivatives.\n";

// Describes by hand the dictionary that login builds, including max_torelation 0 although the core
// is given 2. Nothing ties the two together: a key added or renamed there has to be changed here
// as well, and the daemon_type written out here has to stay equal to g_daemon_type.
constexpr char kLoginReturns[] =
    "the context dictionary {\"channel_id\": str, \"configuration\": {\"enable_queue\": bool, "
    "\"daemon_type\": \"STAND_ALONE\", \"max_torelation\": 0, \"rate_limit\": 0}}, the first "
    "argument of every request and subscribe function.";
// The two RuntimeError forms come from two checks in login. The core's own error is tested first
// and gets the prefix, so a message "timeout" reads "Internal Error: timeout"; a refusal passes on
// the broker's message without a prefix, or an empty text when there is none.
constexpr char kLoginRaises[] =
    "TypeError: a wrong number or type of arguments, a keyword argument, a str holding NUL or one "
    "that cannot be UTF-8 (nothing is sent; the text never shows a value). RuntimeError: the broker's refusal text (a wrong identity, \"Not allow sdk "
    "version.\"), or \"Internal Error: \" and the reason when the login could not be carried out.";
}  // namespace

// The binding library refuses an interpreter of another minor version on import.
PYBIND11_MODULE(quillon_open_api, m) {
  m.doc() = kModuleDoc;

  // A function with a signature of its own lists its argument names here, in the order of its C++
  // parameters. They serve the help text and give no keyword access, so a reordered parameter
  // changes what existing Python calls mean.
  Define(m, "login",                                                              // 1
         "Logs in and opens a stand-alone session with the broker.", &login,
         Names{"app_id", "app_secret", "app_code", "broker_id", "enable_queue"}, kLoginReturns,
         kLoginRaises);
  // Takes the channel id as text, not the context dictionary: callers pass the "channel_id" entry
  // of what login returned. Both arguments are StreamText, which is why a NUL is reported here as
  // RuntimeError, while login reports it as TypeError.
  Define(m, "unsubscribe",                                                        // 2
         "Ends the subscription of a subscribe key; a key the module does not hold (never "
         "returned, already ended) is left alone: None, nothing removed, no error.",
         &unsubscribeMQTT, Names{"channel_id", "subscribe_key"}, "None.",
         "TypeError: a wrong number or type of arguments. RuntimeError: an argument holding NUL, or "
         "\"Internal Error: \" and the reason, e.g. \"UnSubscribe mqtt not connect\" while the session has no stream "
         "connection; the key is kept then.");
  // Needs neither context nor channel, just the key. No RuntimeError is listed because a key
  // holding NUL is answered with False instead of being refused.
  Define(m, "is_subscribe",                                                       // 3
         "Whether the module holds an active subscription under a key.", &isSubscribeMQTT,
         Names{"subscribe_key"}, "bool.", "TypeError: a wrong number or type of arguments.");
  // The template arguments are the core function, the shape of "data" and then the Python
  // arguments in calling order. The context is not listed but comes first, so AccountNo is
  // argument 2 (arg1).
  Define(m, "get_investor_derivatives_account_info",                              // 4
         "Reads the figures of the investor's derivatives account.",
         Rest<iGetInvestorDerivativesAccountInfo, RecordData, AccountNo>);
  // The order number follows the account: context arg0, account arg1, order number arg2. The
  // cancel and change rows that take an account and one order keep this start.
  Define(m, "get_investor_derivatives_order",                                     // 5
         "Reads one derivatives order of the investor's account.",
         Rest<iGetInvestorDerivativesOrder, RecordData, AccountNo, OrderNo>);
  // ListData names the record type of one element, which has to fit the list that the core
  // function returns. The derivatives order lists use order, the equity ones equityOrder.
  Define(m, "get_investor_derivatives_orders",                                    // 6
         "Lists the derivatives orders of the investor's account.",
         Rest<iGetInvestorDerivativesOrders, ListData<order>, AccountNo>);
  // The sequence of member pointers is the calling sequence, not the layout of the struct. After
  // context and account, symbol is argument 3, the PIN argument 8 and bypass_warning argument 14.
  // A member inserted in the middle shifts the later ones for existing callers, who cannot pass by
  // keyword.
  Define(m, "place_investor_derivatives_order",                                   // 7
         "Places a derivatives order on the investor's account.",
         Rest<iPlaceInvestorDerivativesOrder, RecordData, AccountNo,
              Fields<&Place::symbol, &Place::price, &Place::volume, &Place::side,
                     &Place::position, &Place::pin, &Place::price_type, &Place::validity_type,
                     &Place::stop_condition, &Place::stop_symbol, &Place::stop_price,
                     &Place::bypass_warning>>);
  // The PIN is a slot of its own here, not a member of a request struct: context arg0, account
  // arg1, order numbers arg2, PIN arg3. With one outcome per order, the caller has to read the
  // list to learn which orders were cancelled.
  Define(m, "cancel_investor_derivatives_orders",                                 // 8
         "Cancels several derivatives orders of the investor's account at once; the broker "
         "answers one outcome per order.",
         Rest<iCancelInvestorDerivativesOrders, ListData<cancelOrdersResponse>, AccountNo,
              OrderNos, Pin>);
  // Has no record to hand back, so the outcome is in "success", "status_code" and "message". The
  // PIN is arg3, as in the cancel of several orders, though here it comes from a request struct.
  Define(m, "cancel_investor_derivatives_order",                                  // 9
         "Cancels one derivatives order of the investor's account.",
         Rest<iCancelInvestorDerivativesOrder, NoData, AccountNo, OrderNo,
              Fields<&requestCancelOrder::pin>>);
  // The new values take arg3 to arg6 in the order price, volume, position, price type, which
  // leaves the PIN at arg7. The equity change has its PIN elsewhere, so arguments cannot be
  // carried over from one to the other.
  Define(m, "change_investor_derivatives_order",                                  // 10
         "Changes a derivatives order of the investor's account; the PIN comes last.",
         Rest<iChangeInvestorDerivativesOrder, NoData, AccountNo, OrderNo,
              Fields<&Change::new_price, &Change::new_volume, &Change::new_position,
                     &Change::new_price_type, &Change::pin>>);
  // Shares the element type portfolio with the market representative's listing (30), so a change
  // to how that record is converted shows in both.
  Define(m, "get_investor_derivatives_portfolios",                                // 11
         "Lists the derivatives positions of the investor's account.",
         Rest<iGetInvestorDerivativesPortfolios, ListData<portfolio>, AccountNo>);
  // The element type trade is shared with row 31; the equity trade lists use EquityTrade, spelled
  // with a capital unlike equityOrder and equityPortfolio.
  Define(m, "get_investor_derivatives_trades",                                    // 12
         "Lists the derivatives trades of the investor's account.",
         Rest<iGetInvestorDerivativesTrades, ListData<trade>, AccountNo>);
  // The four account info rows (4, 13, 22 and 33) have the same shape and the same single slot
  // after the context. They differ in the core function alone, so that name decides which account
  // and which role is read.
  Define(m, "get_investor_equity_account_info",                                   // 13
         "Reads the figures of the investor's equity account.",
         Rest<iGetInvestorEquityAccountInfo, RecordData, AccountNo>);
  // Equity rows use EquityOrderNo or EquityOrderNos where derivatives rows use OrderNo or
  // OrderNos. A new row has to take the slot type of its own market.
  Define(m, "get_investor_equity_order",                                          // 14
         "Reads one equity order of the investor's account.",
         Rest<iGetInvestorEquityOrder, RecordData, AccountNo, EquityOrderNo>);
  Define(m, "get_investor_equity_orders",                                         // 15
         "Lists the equity orders of the investor's account.",
         Rest<iGetInvestorEquityOrders, ListData<equityOrder>, AccountNo>);
  // Has no position member between side and PIN, so the PIN is argument 7 here against 8 in the
  // derivatives row. The price type follows as argument 8 and bypass_warning is argument 14, as it
  // is there.
  Define(m, "place_investor_equity_order",                                        // 16
         "Places an equity order on the investor's account.",
         Rest<iPlaceInvestorEquityOrder, RecordData, AccountNo,
              Fields<&EquityPlace::symbol, &EquityPlace::price, &EquityPlace::volume,
                     &EquityPlace::side, &EquityPlace::pin, &EquityPlace::price_type,
                     &EquityPlace::validity_type, &EquityPlace::client_type,
                     &EquityPlace::trustee_id_type,
                     &EquityPlace::price_not_null_when_price_type_is_limit,
                     &EquityPlace::qty_open, &EquityPlace::bypass_warning>>);
  // Same calling order as row 8, with the PIN at arg3, but the order numbers and the outcomes have
  // equity types of their own.
  Define(m, "cancel_investor_equity_orders",                                      // 17
         "Cancels several equity orders of the investor's account at once; the broker answers "
         "one outcome per order.",
         Rest<iCancelInvestorEquityOrders, ListData<equityCancelOrdersResponse>, AccountNo,
              EquityOrderNos, Pin>);
  // The PIN is read through requestEquityCancelOrder, not the requestCancelOrder of row 9; the
  // member pointer has to belong to the struct that this core function takes.
  Define(m, "cancel_investor_equity_order",                                       // 18
         "Cancels one equity order of the investor's account.",
         Rest<iCancelInvestorEquityOrder, NoData, AccountNo, EquityOrderNo,
              Fields<&requestEquityCancelOrder::pin>>);
  // The place of the PIN follows from counting the context: context arg0, account arg1, order
  // number arg2, new_price arg3, new_volume arg4, pin arg5. The price type is then arg6 and
  // bypass_warning arg9. Moving a member here makes the summary above the row's arguments wrong,
  // since its numbers are typed by hand.
  Define(m, "change_investor_equity_order",                                       // 19
         "Changes an equity order of the investor's account; the PIN is argument 6 (arg5), "
         "before the price type.",
         Rest<iChangeInvestorEquityOrder, NoData, AccountNo, EquityOrderNo,
              Fields<&EquityChange::new_price, &EquityChange::new_volume, &EquityChange::pin,
                     &EquityChange::new_price_type, &EquityChange::new_iceberg_volume,
                     &EquityChange::new_trustee_id_type, &EquityChange::bypass_warning>>);
  // The element type is equityPortfolio, shared with row 41, and not the portfolio of the
  // derivatives rows.
  Define(m, "get_investor_equity_portfolios",                                     // 20
         "Lists the stocks held in the investor's equity account.",
         Rest<iGetInvestorEquityPortfolios, ListData<equityPortfolio>, AccountNo>);
  Define(m, "get_investor_equity_trades",                                         // 21
         "Lists the equity trades of the investor's account.",
         Rest<iGetInvestorEquityTrades, ListData<EquityTrade>, AccountNo>);
  // Takes the same arguments as the investor's row 4, so a caller changes role by the function
  // name alone. Rows that need a PIN for the investor do not line up in this way.
  Define(m, "get_marketrep_derivatives_account_info",                             // 22
         "Reads the figures of a derivatives account that the market representative serves.",
         Rest<iGetMarketRepDerivativesAccountInfo, RecordData, AccountNo>);
  // With no account slot, the order number moves up to arg1, the place that the account has in the
  // investor's row 5.
  Define(m, "get_marketrep_derivatives_order",                                    // 23
         "Reads one derivatives order by its number alone, as the market representative.",
         Rest<iGetMarketRepDerivativesOrder, RecordData, OrderNo>);
  // No slot follows the result shape, so the context dictionary is the whole argument list.
  Define(m, "get_marketrep_derivatives_orders",                                   // 24
         "Lists every derivatives order of the market representative, of all its accounts.",
         Rest<iGetMarketRepDerivativesOrders, ListData<order>>);
  // Narrows the listing above to one account under a Python name of its own; its arguments and
  // element type are those of the investor's row 6.
  Define(m, "get_marketrep_derivatives_orders_by_account_no",                     // 25
         "Lists the derivatives orders of one account, as the market representative.",
         Rest<iGetMarketRepDerivativesOrdersByAccountNo, ListData<order>, AccountNo>);
  // Matches the investor's row up to position, argument 7. Without the PIN everything after it
  // moves up by one: price_type is argument 8 instead of 9 and bypass_warning 13 instead of 14.
  Define(m, "place_marketrep_derivatives_order",                                  // 26
         "Places a derivatives order on an account, as the market representative (no PIN).",
         Rest<iPlaceMarketRepDerivativesOrder, RecordData, AccountNo,
              Fields<&PlaceByRep::symbol, &PlaceByRep::price, &PlaceByRep::volume,
                     &PlaceByRep::side, &PlaceByRep::position, &PlaceByRep::price_type,
                     &PlaceByRep::validity_type, &PlaceByRep::stop_condition,
                     &PlaceByRep::stop_symbol, &PlaceByRep::stop_price,
                     &PlaceByRep::bypass_warning>>);
  // Three arguments: context, account and order numbers. The investor's row has the PIN as a
  // fourth, which would be one argument too many here.
  Define(m, "cancel_marketrep_derivatives_orders",                                // 27
         "Cancels several derivatives orders of an account at once, as the market "
         "representative; the broker answers one outcome per order.",
         Rest<iCancelMarketRepDerivativesOrders, ListData<cancelOrdersResponse>, AccountNo,
              OrderNos>);
  // Needs no Fields list, as there is no PIN and nothing else to send beside the account and the
  // order number.
  Define(m, "cancel_marketrep_derivatives_order",                                 // 28
         "Cancels one derivatives order of an account, as the market representative.",
         Rest<iCancelMarketRepDerivativesOrder, NoData, AccountNo, OrderNo>);
  // Two accounts are passed: AccountNo (arg1) is the one the order is found under, new_account_no
  // (arg3) the one it is to have. Because the latter comes before the price, new_price is arg4
  // here against arg3 in the investor's row.
  Define(m, "change_marketrep_derivatives_order",                                 // 29
         "Changes a derivatives order of an account, or moves it to another account, as the "
         "market representative.",
         Rest<iChangeMarketRepDerivativesOrder, NoData, AccountNo, OrderNo,
              Fields<&ChangeByRep::new_account_no, &ChangeByRep::new_price,
                     &ChangeByRep::new_volume, &ChangeByRep::new_position,
                     &ChangeByRep::new_price_type>>);
  // Same arguments and element type as the investor's row 11; the core function alone differs.
  Define(m, "get_marketrep_derivatives_portfolios",                               // 30
         "Lists the derivatives positions of an account, as the market representative.",
         Rest<iGetMarketRepDerivativesPortfolios, ListData<portfolio>, AccountNo>);
  Define(m, "get_marketrep_derivatives_trades",                                   // 31
         "Lists the derivatives trades of an account, as the market representative.",
         Rest<iGetMarketRepDerivativesTrades, ListData<trade>, AccountNo>);
  // The one place_ row without an account slot: the parties are the buyer and seller members at
  // the end. Counting from the context as arg0, symbol is arg1, price arg3, buyer arg7 and seller
  // arg8. Its result shape is also its own, NumbersAsTheyCame<int> where the other place_ rows use
  // RecordData.
  Define(m, "place_marketrep_derivatives_trade_report",                           // 32
         "Places a derivatives trade report between a buyer and a seller, as the market "
         "representative.",
         Rest<iPlaceMarketRepDerivativesTradeReport, NumbersAsTheyCame<int>,
              Fields<&TradeReport::symbol, &TradeReport::cpm, &TradeReport::price,
                     &TradeReport::volume, &TradeReport::position, &TradeReport::tr_type,
                     &TradeReport::buyer, &TradeReport::seller>>);
  Define(m, "get_marketrep_equity_account_info",                                  // 33
         "Reads the figures of an equity account that the market representative serves.",
         Rest<iGetMarketRepEquityAccountInfo, RecordData, AccountNo>);
  // The equity partner of row 23: again the order number is arg1, but through the EquityOrderNo
  // slot.
  Define(m, "get_marketrep_equity_order",                                         // 34
         "Reads one equity order by its number alone, as the market representative.",
         Rest<iGetMarketRepEquityOrder, RecordData, EquityOrderNo>);
  // Takes the context alone, as row 24 does; the listing for one account is the separate function
  // that follows.
  Define(m, "get_marketrep_equity_orders",                                        // 35
         "Lists every equity order of the market representative, of all its accounts.",
         Rest<iGetMarketRepEquityOrders, ListData<equityOrder>>);
  Define(m, "get_marketrep_equity_orders_by_account_no",                          // 36
         "Lists the equity orders of one account, as the market representative.",
         Rest<iGetMarketRepEquityOrdersByAccountNo, ListData<equityOrder>, AccountNo>);
  // Dropping the PIN moves price_type to argument 7, where the investor's equity row has it at 8.
  // In the derivatives row of the same role argument 7 is position, so the two place_ calls part
  // ways right after side. bypass_warning is argument 13 in both.
  Define(m, "place_marketrep_equity_order",                                       // 37
         "Places an equity order on an account, as the market representative (no PIN).",
         Rest<iPlaceMarketRepEquityOrder, RecordData, AccountNo,
              Fields<&EquityPlaceByRep::symbol, &EquityPlaceByRep::price,
                     &EquityPlaceByRep::volume, &EquityPlaceByRep::side,
                     &EquityPlaceByRep::price_type, &EquityPlaceByRep::validity_type,
                     &EquityPlaceByRep::client_type, &EquityPlaceByRep::trustee_id_type,
                     &EquityPlaceByRep::price_not_null_when_price_type_is_limit,
                     &EquityPlaceByRep::qty_open, &EquityPlaceByRep::bypass_warning>>);
  // Same three arguments as row 27, with the equity types for the order numbers and for the
  // outcome of each order.
  Define(m, "cancel_marketrep_equity_orders",                                     // 38
         "Cancels several equity orders of an account at once, as the market representative; "
         "the broker answers one outcome per order.",
         Rest<iCancelMarketRepEquityOrders, ListData<equityCancelOrdersResponse>, AccountNo,
              EquityOrderNos>);
  // Called with context, account and order number; as in row 28 there is no PIN to pass.
  Define(m, "cancel_marketrep_equity_order",                                      // 39
         "Cancels one equity order of an account, as the market representative.",
         Rest<iCancelMarketRepEquityOrder, NoData, AccountNo, EquityOrderNo>);
  // The target account is arg3, as in row 29, though this struct spells the member new_accountNo.
  // Iceberg volume and price type stand the other way round than in the investor's row: here
  // new_iceberg_volume is arg6 and new_price_type arg7, there the price type is arg6 and the
  // iceberg volume arg7.
  Define(m, "change_marketrep_equity_order",                                      // 40
         "Changes an equity order of an account, or moves it to another account, as the "
         "market representative.",
         Rest<iChangeMarketRepEquityOrder, NoData, AccountNo, EquityOrderNo,
              Fields<&EquityChangeByRep::new_accountNo, &EquityChangeByRep::new_price,
                     &EquityChangeByRep::new_volume, &EquityChangeByRep::new_iceberg_volume,
                     &EquityChangeByRep::new_price_type, &EquityChangeByRep::new_trustee_id_type,
                     &EquityChangeByRep::new_price_not_null_when_new_price_type_is_limit,
                     &EquityChangeByRep::bypass_warning>>);
  // Shares equityPortfolio with the investor's row 20, so both listings change together when that
  // record's conversion changes.
  Define(m, "get_marketrep_equity_portfolios",                                    // 41
         "Lists the stocks held in an equity account, as the market representative.",
         Rest<iGetMarketRepEquityPortfolios, ListData<equityPortfolio>, AccountNo>);
  Define(m, "get_marketrep_equity_trades",                                        // 42
         "Lists the equity trades of an account, as the market representative.",
         Rest<iGetMarketRepEquityTrades, ListData<EquityTrade>, AccountNo>);
  // The function returns the subscribe key as a string, which is what unsubscribe and is_subscribe
  // take. Login empties the store of last events, so after a new login the first subscriber gets
  // nothing until the next event arrives. The type given to EventKeys has to be the event that
  // this stream delivers.
  Define(m, "subscribe_bid_offer",                                                // 43
         "Follows the five best bids and offers of a symbol; a new subscriber first gets the "
         "symbol's last event, if one came since the last login.",
         &subscribeBidOffer, Names{"ctx", "symbol", "callable"}, kStreamReturns,
         kSubscribeRaises, EventKeys<bidofferV1>());
  // Has the same C++ signature as the bid and offer subscription, so the compiler would not notice
  // the two pointers exchanged. Name, function pointer and event type have to be changed as a set.
  Define(m, "subscribe_price_info",                                               // 44
         "Follows the prices of a symbol; a new subscriber first gets the symbol's last event, "
         "if one came since the last login.",
         &subscribePriceInfo, Names{"ctx", "symbol", "callable"}, kStreamReturns,
         kSubscribeRaises, EventKeys<priceInfoV1>());
  // The one subscription with four arguments: the callable is arg3 here and arg2 in the others.
  // The summary promises no first event from the past, unlike those of the two rows before it.
  Define(m, "subscribe_candlestick",                                              // 45
         "Follows the candles of a symbol at one interval (symbol before interval, unlike "
         "get_candlesticks).",
         &subscribeCandlestick, Names{"ctx", "symbol", "interval", "callable"}, kStreamReturns,
         kSubscribeRaises, EventKeys<candlestickV1>());
  // Python and native names order their words differently: subscribe_derivatives_order is
  // subscribeOrderDerivatives. The second argument is a topic_argument, not a symbol as in the
  // market data streams.
  Define(m, "subscribe_derivatives_order",                                        // 46
         "Follows the updates of the derivatives orders of one account.",
         &subscribeOrderDerivatives, Names{"ctx", "topic_argument", "callable"}, kStreamReturns,
         kSubscribeRaises, EventKeys<orderDerivativesV1>());
  // Differs from row 46 in function and event type but not in signature, so a row copied from
  // there compiles even when one of the two is left unchanged.
  Define(m, "subscribe_equity_order",                                             // 47
         "Follows the updates of the equity orders of one account.",
         &subscribeOrderEquity, Names{"ctx", "topic_argument", "callable"}, kStreamReturns,
         kSubscribeRaises, EventKeys<orderEquityV1>());
  // Counting the context as arg0, interval is arg1, symbol arg2, limit arg3, normalized arg4,
  // start arg5 and end arg6. It is a single request answered with CandleData, not a stream, so it
  // takes no callable and leaves no key to unsubscribe.
  Define(m, "get_candlesticks",                                                   // 48
         "Fetches a series of candles of a symbol (interval before symbol, unlike "
         "subscribe_candlestick).",
         Rest<iMarketDataGetCandlesTicks, CandleData,
              Fields<&Candles::interval, &Candles::symbol, &Candles::limit, &Candles::normalized,
                     &Candles::start, &Candles::end>>);

  // Core threads must not enter the interpreter once it has begun to shut down.
  py::module_::import("atexit").attr("register")(
      py::cpp_function(&StopStreamDelivery, py::name("stop_stream_delivery")));
}
