// The members of the account, portfolio and trade C records as the tests see them: for each
// member its broker JSON key and kind, written apart from the code's own tables, so that a test
// can read a whole C record into JSON under the broker's keys, build a matching answer, and free
// the record's strings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "export/QuillonInterfacePY.h"

namespace quillon::testing::accounts {

using Json = nlohmann::ordered_json;

// Blank picks its placeholder by this kind, while Read and Release go by the alternative that get
// returns. The two are not compared here, so a row's kind must be kept in step with the C member's
// type by hand.
enum class Kind { Text, Int32, Int64, Double, Bool };

// A member of a C record as read back; each C member type is one alternative.
using CValue = std::variant<char*, bool, int, long, double>;
// The member's declared type picks the overload, and with it the alternative of CValue. A string
// member has to be char*: a const char* would convert to bool, so Read would show a flag and
// Release would not free it. A long long fits several overloads equally well and does not compile.
inline CValue Of(char* v) { return v; }
inline CValue Of(bool v) { return v; }
inline CValue Of(int v) { return v; }
inline CValue Of(long v) { return v; }
inline CValue Of(double v) { return v; }

template <class C>
struct Member {
  // Spelled out in each row because it does not follow from the C name: buy_mr goes with buyMr,
  // but total_mr with totalMR.
  const char* key;  // the broker's key
  Kind kind;
  // For a string this returns the record's own pointer, not a copy of the text.
  CValue (*get)(const C&);
};

// The kind is substituted after Kind::, so a row says Double, not Kind::Double. The lambda
// captures nothing and so converts to the plain function pointer in get; being generic, it takes
// its record type from the table the row stands in.
#define ACCOUNTS_MEMBER(key, kind, member) \
  { key, Kind::kind, [](const auto& c) { return Of(c.member); } }

// Release finds strings only through these rows, in this table as in the others: a string member
// left out would leak, and one listed twice would be freed twice. Here call_force_flag is the one
// string.
inline constexpr Member<accountInfo> kAccountInfo[] = {
    ACCOUNTS_MEMBER("creditLine", Double, credit_line),
    ACCOUNTS_MEMBER("excessEquity", Double, excess_equity),
    ACCOUNTS_MEMBER("cashBalance", Double, cash_balance),
    ACCOUNTS_MEMBER("equity", Double, equity),
    ACCOUNTS_MEMBER("totalMR", Double, total_mr),
    ACCOUNTS_MEMBER("totalMM", Double, total_mm),
    ACCOUNTS_MEMBER("callForceFlag", Text, call_force_flag),
    ACCOUNTS_MEMBER("callForceMargin", Double, call_force_margin),
};

// creditBalance is a flag, unlike cashBalance and equityBalance, so Blank gives false for it and
// 0.0 for them.
inline constexpr Member<equityAccountInfo> kEquityAccountInfo[] = {
    ACCOUNTS_MEMBER("accountType", Text, account_type),
    ACCOUNTS_MEMBER("actualCashBalance", Double, actual_cash_balance),
    ACCOUNTS_MEMBER("actualMarginLoan", Double, actual_margin_loan),
    ACCOUNTS_MEMBER("additionalData", Double, additional_data),
    ACCOUNTS_MEMBER("asset", Double, asset),
    ACCOUNTS_MEMBER("availableCashBalance", Double, available_cash_balance),
    ACCOUNTS_MEMBER("availableMarginLoan", Double, available_margin_loan),
    ACCOUNTS_MEMBER("buyMr", Double, buy_mr),
    ACCOUNTS_MEMBER("callAmount", Double, call_amount),
    ACCOUNTS_MEMBER("callMargin", Double, call_margin),
    ACCOUNTS_MEMBER("canBuy", Bool, can_buy),
    ACCOUNTS_MEMBER("canSell", Bool, can_sell),
    ACCOUNTS_MEMBER("cashBalance", Double, cash_balance),
    ACCOUNTS_MEMBER("clientType", Text, client_type),
    ACCOUNTS_MEMBER("cmAdjust", Double, cm_adjust),
    ACCOUNTS_MEMBER("collateral", Double, collateral),
    ACCOUNTS_MEMBER("creditBalance", Bool, credit_balance),
    ACCOUNTS_MEMBER("creditLimit", Double, credit_limit),
    ACCOUNTS_MEMBER("customerType", Text, customer_type),
    ACCOUNTS_MEMBER("equityBalance", Double, equity_balance),
    ACCOUNTS_MEMBER("excessEquity", Double, excess_equity),
    ACCOUNTS_MEMBER("fmAdjust", Double, fm_adjust),
    ACCOUNTS_MEMBER("forceAmount", Double, force_amount),
    ACCOUNTS_MEMBER("forceMargin", Double, force_margin),
    ACCOUNTS_MEMBER("imAdjust", Double, im_adjust),
    ACCOUNTS_MEMBER("initialCashBalance", Double, initial_cash_balance),
    ACCOUNTS_MEMBER("initialCreditLimit", Double, initial_credit_limit),
    ACCOUNTS_MEMBER("initialLineAvailable", Double, initial_line_available),
    ACCOUNTS_MEMBER("liabilities", Double, liabilities),
    ACCOUNTS_MEMBER("lineAvail50", Double, line_avail_50),
    ACCOUNTS_MEMBER("lineAvail60", Double, line_avail_60),
    ACCOUNTS_MEMBER("lineAvail70", Double, line_avail_70),
    ACCOUNTS_MEMBER("lineAvail80", Double, line_avail_80),
    ACCOUNTS_MEMBER("lineAvailable", Double, line_available),
    ACCOUNTS_MEMBER("longMarketValue", Double, long_market_value),
    ACCOUNTS_MEMBER("marginCM", Double, margin_cm),
    ACCOUNTS_MEMBER("marginFM", Double, margin_fm),
    ACCOUNTS_MEMBER("marginIM", Double, margin_im),
    ACCOUNTS_MEMBER("mr", Double, mr),
    ACCOUNTS_MEMBER("mtmRealtime", Text, mtm_realtime),
    ACCOUNTS_MEMBER("netSettlementLine", Double, net_settlement_line),
    ACCOUNTS_MEMBER("percentMM", Double, percent_mm),
    ACCOUNTS_MEMBER("purchasingPower", Double, purchasing_power),
    ACCOUNTS_MEMBER("valueForceSale", Double, value_force_sale),
};

// Position counts are Int64, while costs, prices and the multiplier are Double. hasLongPosition
// comes first and hasShortPosition last, and the JSON keeps that order.
inline constexpr Member<portfolio> kPortfolio[] = {
    ACCOUNTS_MEMBER("hasLongPosition", Bool, has_long_position),
    ACCOUNTS_MEMBER("accountNo", Text, account_no),
    ACCOUNTS_MEMBER("actualLongPosition", Int64, actual_long_position),
    ACCOUNTS_MEMBER("actualShortPosition", Int64, actual_short_position),
    ACCOUNTS_MEMBER("asOfDateXRT", Text, as_of_date_xrt),
    ACCOUNTS_MEMBER("availableLongPosition", Int64, available_long_position),
    ACCOUNTS_MEMBER("availableShortPosition", Int64, available_short_position),
    ACCOUNTS_MEMBER("avgXRTLong", Double, avg_xrt_long),
    ACCOUNTS_MEMBER("avgXRTLongCost", Double, avg_xrt_long_cost),
    ACCOUNTS_MEMBER("avgXRTShort", Double, avg_xrt_short),
    ACCOUNTS_MEMBER("avgXRTShortCost", Double, avg_xrt_short_cost),
    ACCOUNTS_MEMBER("brokerId", Text, broker_id),
    ACCOUNTS_MEMBER("closeLongPosition", Int64, close_long_position),
    ACCOUNTS_MEMBER("closeShortPosition", Int64, close_short_position),
    ACCOUNTS_MEMBER("currency", Text, currency),
    ACCOUNTS_MEMBER("currentXRT", Double, current_xrt),
    ACCOUNTS_MEMBER("lastTradingDate", Text, last_trading_date),
    ACCOUNTS_MEMBER("longAvgCost", Double, long_avg_cost),
    ACCOUNTS_MEMBER("longAvgPrice", Double, long_avg_price),
    ACCOUNTS_MEMBER("marketPrice", Double, market_price),
    ACCOUNTS_MEMBER("multiplier", Double, multiplier),
    ACCOUNTS_MEMBER("openLongPosition", Int64, open_long_position),
    ACCOUNTS_MEMBER("openShortPosition", Int64, open_short_position),
    ACCOUNTS_MEMBER("realizedPL", Double, realized_pl),
    ACCOUNTS_MEMBER("realizedPLByCost", Double, realized_pl_by_cost),
    ACCOUNTS_MEMBER("realizedPLByCostCurrency", Double, realized_pl_by_cost_currency),
    ACCOUNTS_MEMBER("realizedPLCurrency", Double, realized_pl_currency),
    ACCOUNTS_MEMBER("securityType", Text, security_type),
    ACCOUNTS_MEMBER("shortAvgCost", Double, short_avg_cost),
    ACCOUNTS_MEMBER("shortAvgPrice", Double, short_avg_price),
    ACCOUNTS_MEMBER("startLongCost", Double, start_long_cost),
    ACCOUNTS_MEMBER("startLongPosition", Int64, start_long_position),
    ACCOUNTS_MEMBER("startLongPrice", Double, start_long_price),
    ACCOUNTS_MEMBER("startShortCost", Double, start_short_cost),
    ACCOUNTS_MEMBER("startShortPosition", Int64, start_short_position),
    ACCOUNTS_MEMBER("startShortPrice", Double, start_short_price),
    ACCOUNTS_MEMBER("startXRTLong", Double, start_xrt_long),
    ACCOUNTS_MEMBER("startXRTLongCost", Double, start_xrt_long_cost),
    ACCOUNTS_MEMBER("startXRTShort", Double, start_xrt_short),
    ACCOUNTS_MEMBER("startXRTShortCost", Double, start_xrt_short_cost),
    ACCOUNTS_MEMBER("symbol", Text, symbol),
    ACCOUNTS_MEMBER("underlying", Text, underlying),
    ACCOUNTS_MEMBER("hasShortPosition", Bool, has_short_position),
};

// Volumes are Double here, unlike the Int64 position counts of kPortfolio.
inline constexpr Member<equityPortfolio> kEquityPortfolio[] = {
    ACCOUNTS_MEMBER("actualVolume", Double, actual_volume),
    ACCOUNTS_MEMBER("amount", Double, amount),
    ACCOUNTS_MEMBER("averagePrice", Double, average_price),
    ACCOUNTS_MEMBER("commissionRate", Double, commission_rate),
    ACCOUNTS_MEMBER("currentVolume", Double, current_volume),
    ACCOUNTS_MEMBER("flag", Text, flag),
    ACCOUNTS_MEMBER("liabilities", Double, liabilities),
    ACCOUNTS_MEMBER("marginRate", Double, margin_rate),
    ACCOUNTS_MEMBER("marketPrice", Double, market_price),
    ACCOUNTS_MEMBER("marketValue", Double, market_value),
    ACCOUNTS_MEMBER("nvdrFlag", Text, nvdr_flag),
    ACCOUNTS_MEMBER("percentProfit", Double, percent_profit),
    ACCOUNTS_MEMBER("portFlag", Text, port_flag),
    ACCOUNTS_MEMBER("profit", Double, profit),
    ACCOUNTS_MEMBER("realizeProfit", Double, realize_profit),
    ACCOUNTS_MEMBER("showNA", Bool, show_n_a),
    ACCOUNTS_MEMBER("startPrice", Double, start_price),
    ACCOUNTS_MEMBER("startVolume", Double, start_volume),
    ACCOUNTS_MEMBER("symbol", Text, symbol),
    ACCOUNTS_MEMBER("vatRate", Double, vat_rate),
};

// orderNo is a number here but a string in kEquityTrade, and qty is Int64 here but Int32 there.
// Blank therefore gives orderNo 0 for a trade, whatever text it is passed.
inline constexpr Member<trade> kTrade[] = {
    ACCOUNTS_MEMBER("accountNo", Text, account_no),
    ACCOUNTS_MEMBER("brokerId", Text, broker_id),
    ACCOUNTS_MEMBER("currency", Text, currency),
    ACCOUNTS_MEMBER("dealNo", Text, deal_no),
    ACCOUNTS_MEMBER("entryId", Text, entry_id),
    ACCOUNTS_MEMBER("ledgerDate", Text, ledger_date),
    ACCOUNTS_MEMBER("ledgerSeq", Int64, ledger_seq),
    ACCOUNTS_MEMBER("ledgerTime", Text, ledger_time),
    ACCOUNTS_MEMBER("multiplier", Double, multiplier),
    ACCOUNTS_MEMBER("openClose", Text, open_close),
    ACCOUNTS_MEMBER("orderNo", Int64, order_no),
    ACCOUNTS_MEMBER("px", Double, px),
    ACCOUNTS_MEMBER("qty", Int64, qty),
    ACCOUNTS_MEMBER("rectifiedQty", Int64, rectified_qty),
    ACCOUNTS_MEMBER("refLedgerDate", Text, ref_ledger_date),
    ACCOUNTS_MEMBER("refLedgerSeq", Int64, ref_ledger_seq),
    ACCOUNTS_MEMBER("rejectCode", Text, reject_code),
    ACCOUNTS_MEMBER("rejectReason", Text, reject_reason),
    ACCOUNTS_MEMBER("side", Text, side),
    ACCOUNTS_MEMBER("status", Text, status),
    ACCOUNTS_MEMBER("symbol", Text, symbol),
    ACCOUNTS_MEMBER("tradeDate", Text, trade_date),
    ACCOUNTS_MEMBER("tradeNo", Text, trade_no),
    ACCOUNTS_MEMBER("tradeTime", Text, trade_time),
    ACCOUNTS_MEMBER("tradeType", Text, trade_type),
};

// With orderNo as Text, Blank fills it with the caller's text and Release frees it.
inline constexpr Member<EquityTrade> kEquityTrade[] = {
    ACCOUNTS_MEMBER("accountNo", Text, account_no),
    ACCOUNTS_MEMBER("brokerId", Text, broker_id),
    ACCOUNTS_MEMBER("brokerageFee", Double, brokerage_fee),
    ACCOUNTS_MEMBER("clearingFee", Double, clearing_fee),
    ACCOUNTS_MEMBER("dealNo", Text, deal_no),
    ACCOUNTS_MEMBER("entryId", Text, entry_id),
    ACCOUNTS_MEMBER("orderNo", Text, order_no),
    ACCOUNTS_MEMBER("px", Double, px),
    ACCOUNTS_MEMBER("qty", Int32, qty),
    ACCOUNTS_MEMBER("side", Text, side),
    ACCOUNTS_MEMBER("symbol", Text, symbol),
    ACCOUNTS_MEMBER("tradeDate", Text, trade_date),
    ACCOUNTS_MEMBER("tradeNo", Text, trade_no),
    ACCOUNTS_MEMBER("tradeTime", Text, trade_time),
    ACCOUNTS_MEMBER("tradingFee", Double, trading_fee),
    ACCOUNTS_MEMBER("trusteeId", Text, trustee_id),
};

#undef ACCOUNTS_MEMBER

// These overloads map a record type to its table. The pointer serves only for its type and is
// never read, so null will do. The span refers to an array with static storage, so it stays valid
// for the whole run.
inline std::span<const Member<accountInfo>> MembersOf(const accountInfo*) { return kAccountInfo; }
inline std::span<const Member<equityAccountInfo>> MembersOf(const equityAccountInfo*) {
  return kEquityAccountInfo;
}
inline std::span<const Member<portfolio>> MembersOf(const portfolio*) { return kPortfolio; }
inline std::span<const Member<equityPortfolio>> MembersOf(const equityPortfolio*) {
  return kEquityPortfolio;
}
inline std::span<const Member<trade>> MembersOf(const trade*) { return kTrade; }
inline std::span<const Member<EquityTrade>> MembersOf(const EquityTrade*) { return kEquityTrade; }

// Lets the templates below name a table by type alone, as in Members<trade>(). A record type
// without a MembersOf overload does not compile; a new overload belongs above this template, where
// ordinary name lookup finds it.
template <class C>
std::span<const Member<C>> Members() {
  return MembersOf(static_cast<const C*>(nullptr));
}

// A C record as JSON under the broker's keys, in member order: a NULL string as null.
template <class C>
Json Read(const C& c) {
  // Each new key is appended, and ordered_json keeps that order, so the result follows the table's
  // rows.
  Json out = Json::object();
  for (const Member<C>& m : Members<C>()) {
    // The lambda is instantiated for each alternative of CValue. It takes v by value so that
    // decltype(v) is plain char* for a string; with a reference the type test would fail.
    std::visit(
        [&](auto v) {
          // The choice is made by type, not by value: put through the string branch's conditional,
          // a 0, 0.0 or false would come out as null.
          if constexpr (std::is_same_v<decltype(v), char*>) {
            // A null pointer must not reach Json's string conversion, which would read through it.
            // The text is copied, so the result stays usable after Release.
            out[m.key] = v ? Json(v) : Json(nullptr);
          } else {
            out[m.key] = v;
          }
        },
        m.get(c));
  }
  return out;
}

// Frees every string of a C record.
template <class C>
void Release(C& c) {
  // The strings must come from malloc or its kin. Call this once per record and after the last
  // Read, because the pointers in c are not reset. The memory of the record itself stays with the
  // caller.
  for (const Member<C>& m : Members<C>()) {
    const CValue value = m.get(c);
    // Numbers and flags make get_if return null and are skipped. A NULL string needs no check, as
    // free ignores it.
    if (const auto* text = std::get_if<char*>(&value)) std::free(*text);
  }
}

// The record with every string `text` (a string, or null for NULL) and every number and flag 0.
template <class C>
Json Blank(const Json& text) {
  // The caller has to name C, since the argument does not reveal it. Blank<accountInfo>("x") gives
  // callForceFlag "x" and 0.0 for the other seven keys.
  Json out = Json::object();
  for (const Member<C>& m : Members<C>()) {
    switch (m.kind) {
      case Kind::Text: out[m.key] = text; break;
      // In JSON false and 0 are unequal, so a flag needs its own case to match what Read gives for
      // a bool.
      case Kind::Bool: out[m.key] = false; break;
      case Kind::Double: out[m.key] = 0.0; break;
      // Int32 and Int64 share the integer 0. A kind added later would also land here unless it
      // gets its own case.
      default: out[m.key] = 0; break;
    }
  }
  // The keys stand in the same order as in Read, which matters because ordered_json compares
  // objects entry by entry in sequence.
  return out;
}

}  // namespace quillon::testing::accounts
