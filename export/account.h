// The conversion tables of the account, portfolio and trade records; their exports are rows of
// export/rest_exports.inc. Every member comes from the core field of the same name: the tables
// follow the C records' member order, which is the binary interface.
#pragma once

#include <tuple>

#include "core/model/account.h"
#include "core/model/trade.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"

namespace quillon::cinterface {

// ---- Accounts ----

constexpr auto OutFields(Tag<accountInfo>) {
  using C = accountInfo;
  using K = model::DerivativesAccountInfo;
  // ToC walks this tuple and assigns each pair in turn. CheckTable compares the table's size with
  // the C record's member count, so these eight pairs must match eight members, and adding a
  // member to accountInfo without a pair here stops the build. Only the number is compared: a
  // member paired twice in place of another would still compile and leave the other at the zero it
  // gets from `C out{}`.
  return std::tuple{
      Bind{&C::credit_line, &K::CreditLine},
      Bind{&C::excess_equity, &K::ExcessEquity},
      Bind{&C::cash_balance, &K::CashBalance},
      Bind{&C::equity, &K::Equity},
      Bind{&C::total_mr, &K::TotalMR},
      Bind{&C::total_mm, &K::TotalMM},
      Bind{&C::call_force_flag, &K::CallForceFlag},
      Bind{&C::call_force_margin, &K::CallForceMargin},
  };
}

// Found by argument-dependent lookup on Tag<equityAccountInfo>, so it has to stay in this
// namespace. The return type is deduced from the body, which is why the table must be a full
// definition here in the header: the OutRecord concept and OutCoreOf read the core record's type
// out of the returned tuple.
constexpr auto OutFields(Tag<equityAccountInfo>) {
  using C = equityAccountInfo;
  using K = model::EquityAccountInfo;
  // The C member's type picks the rule in OutValue. A char* member takes a std::string and gets
  // its own malloc'd copy, one byte long for an empty text; a double takes any floating-point core
  // type; a bool takes only a bool. A pair whose types fit no rule fails to compile instead of
  // converting silently.
  return std::tuple{
      Bind{&C::account_type, &K::AccountType},
      Bind{&C::actual_cash_balance, &K::ActualCashBalance},
      Bind{&C::actual_margin_loan, &K::ActualMarginLoan},
      Bind{&C::additional_data, &K::AdditionalData},
      Bind{&C::asset, &K::Asset},
      Bind{&C::available_cash_balance, &K::AvailableCashBalance},
      Bind{&C::available_margin_loan, &K::AvailableMarginLoan},
      Bind{&C::buy_mr, &K::BuyMr},
      Bind{&C::call_amount, &K::CallAmount},
      Bind{&C::call_margin, &K::CallMargin},
      Bind{&C::can_buy, &K::CanBuy},
      Bind{&C::can_sell, &K::CanSell},
      Bind{&C::cash_balance, &K::CashBalance},
      Bind{&C::client_type, &K::ClientType},
      Bind{&C::cm_adjust, &K::CmAdjust},
      Bind{&C::collateral, &K::Collateral},
      Bind{&C::credit_balance, &K::CreditBalance},
      Bind{&C::credit_limit, &K::CreditLimit},
      Bind{&C::customer_type, &K::CustomerType},
      Bind{&C::equity_balance, &K::EquityBalance},
      Bind{&C::excess_equity, &K::ExcessEquity},
      Bind{&C::fm_adjust, &K::FmAdjust},
      Bind{&C::force_amount, &K::ForceAmount},
      Bind{&C::force_margin, &K::ForceMargin},
      Bind{&C::im_adjust, &K::ImAdjust},
      Bind{&C::initial_cash_balance, &K::InitialCashBalance},
      Bind{&C::initial_credit_limit, &K::InitialCreditLimit},
      Bind{&C::initial_line_available, &K::InitialLineAvailable},
      Bind{&C::liabilities, &K::Liabilities},
      Bind{&C::line_avail_50, &K::LineAvail50},
      Bind{&C::line_avail_60, &K::LineAvail60},
      Bind{&C::line_avail_70, &K::LineAvail70},
      Bind{&C::line_avail_80, &K::LineAvail80},
      Bind{&C::line_available, &K::LineAvailable},
      Bind{&C::long_market_value, &K::LongMarketValue},
      Bind{&C::margin_cm, &K::MarginCM},
      Bind{&C::margin_fm, &K::MarginFM},
      Bind{&C::margin_im, &K::MarginIM},
      Bind{&C::mr, &K::Mr},
      Bind{&C::mtm_realtime, &K::MtmRealtime},
      Bind{&C::net_settlement_line, &K::NetSettlementLine},
      Bind{&C::percent_mm, &K::PercentMM},
      Bind{&C::purchasing_power, &K::PurchasingPower},
      Bind{&C::value_force_sale, &K::ValueForceSale},
  };
}

// ---- Portfolios ----

constexpr auto OutFields(Tag<portfolio>) {
  using C = portfolio;
  using K = model::PortfolioInfo;
  // The two has_ flags stand at opposite ends because the C record has them there. Each Bind
  // carries its own member pointers, so the order here only sets the order of assignment; moving a
  // line changes no offset. What must hold is that each line joins the right two members: swapping
  // the core sides of a long and a short member of equal type would compile and exchange the
  // values.
  return std::tuple{
      Bind{&C::has_long_position, &K::HasLongPosition},
      Bind{&C::account_no, &K::AccountNO},
      Bind{&C::actual_long_position, &K::ActualLongPosition},
      Bind{&C::actual_short_position, &K::ActualShortPosition},
      Bind{&C::as_of_date_xrt, &K::AsOfDateXRT},
      Bind{&C::available_long_position, &K::AvailableLongPosition},
      Bind{&C::available_short_position, &K::AvailableShortPosition},
      Bind{&C::avg_xrt_long, &K::AVGXRTLong},
      Bind{&C::avg_xrt_long_cost, &K::AVGXRTLongCost},
      Bind{&C::avg_xrt_short, &K::AVGXRTShort},
      Bind{&C::avg_xrt_short_cost, &K::AVGXRTShortCost},
      Bind{&C::broker_id, &K::BrokerID},
      Bind{&C::close_long_position, &K::CloseLongPosition},
      Bind{&C::close_short_position, &K::CloseShortPosition},
      Bind{&C::currency, &K::Currency},
      Bind{&C::current_xrt, &K::CurrentXRT},
      Bind{&C::last_trading_date, &K::LastTradingDate},
      Bind{&C::long_avg_cost, &K::LongAVGCost},
      Bind{&C::long_avg_price, &K::LongAVGPrice},
      Bind{&C::market_price, &K::MarketPrice},
      Bind{&C::multiplier, &K::Multiplier},
      Bind{&C::open_long_position, &K::OpenLongPosition},
      Bind{&C::open_short_position, &K::OpenShortPosition},
      Bind{&C::realized_pl, &K::RealizedPL},
      Bind{&C::realized_pl_by_cost, &K::RealizedPLByCost},
      Bind{&C::realized_pl_by_cost_currency, &K::RealizedPLByCostCurrency},
      Bind{&C::realized_pl_currency, &K::RealizedPLCurrency},
      Bind{&C::security_type, &K::SecurityType},
      Bind{&C::short_avg_cost, &K::ShortAVGCost},
      Bind{&C::short_avg_price, &K::ShortAVGPrice},
      Bind{&C::start_long_cost, &K::StartLongCost},
      Bind{&C::start_long_position, &K::StartLongPosition},
      Bind{&C::start_long_price, &K::StartLongPrice},
      Bind{&C::start_short_cost, &K::StartShortCost},
      Bind{&C::start_short_position, &K::StartShortPosition},
      Bind{&C::start_short_price, &K::StartShortPrice},
      Bind{&C::start_xrt_long, &K::StartXRTLong},
      Bind{&C::start_xrt_long_cost, &K::StartXRTLongCost},
      Bind{&C::start_xrt_short, &K::StartXRTShort},
      Bind{&C::start_xrt_short_cost, &K::StartXRTShortCost},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::underlying, &K::Underlying},
      Bind{&C::has_short_position, &K::HasShortPosition},
  };
}

// A separate table from portfolio's, since the two C records are filled from different core
// records. ConvertibleOut accepts only the exact core type named here, so an export whose
// operation yields model::PortfolioInfo cannot be given a shape of equityPortfolio: the check on
// Reads in Rest rejects it at compile time.
constexpr auto OutFields(Tag<equityPortfolio>) {
  using C = equityPortfolio;
  using K = model::PortfolioInfoEquity;
  // When a list of these is exported, ToCArray runs this table once per element, and every text
  // member of every element is a separate allocation beside the array's block. Conversion cannot
  // stop halfway: ToC is noexcept, and a failed malloc ends the process, so the caller gets no
  // half-filled record.
  return std::tuple{
      Bind{&C::actual_volume, &K::ActualVolume},
      Bind{&C::amount, &K::Amount},
      Bind{&C::average_price, &K::AveragePrice},
      Bind{&C::commission_rate, &K::CommissionRate},
      Bind{&C::current_volume, &K::CurrentVolume},
      Bind{&C::flag, &K::Flag},
      Bind{&C::liabilities, &K::Liabilities},
      Bind{&C::margin_rate, &K::MarginRate},
      Bind{&C::market_price, &K::MarketPrice},
      Bind{&C::market_value, &K::MarketValue},
      Bind{&C::nvdr_flag, &K::NvdrFlag},
      Bind{&C::percent_profit, &K::PercentProfit},
      Bind{&C::port_flag, &K::PortFlag},
      Bind{&C::profit, &K::Profit},
      Bind{&C::realize_profit, &K::RealizeProfit},
      Bind{&C::show_n_a, &K::ShowNA},
      Bind{&C::start_price, &K::StartPrice},
      Bind{&C::start_volume, &K::StartVolume},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::vat_rate, &K::VatRate},
  };
}

// ---- Trades ----

constexpr auto OutFields(Tag<trade>) {
  using C = trade;
  using K = model::Trade;
  // Where a C member is int and its core field is 64-bit, Low32 keeps the low 32 bits without a
  // range check: 4294967301 arrives as 5, and 3000000000 as -1294967296. Changing a member's width
  // in the C header therefore changes which values survive, though this table stays the same.
  return std::tuple{
      Bind{&C::account_no, &K::AccountNO},
      Bind{&C::broker_id, &K::BrokerID},
      Bind{&C::currency, &K::Currency},
      Bind{&C::deal_no, &K::DealNO},
      Bind{&C::entry_id, &K::EntryID},
      Bind{&C::ledger_date, &K::LedgerDate},
      Bind{&C::ledger_seq, &K::LedgerSEQ},
      Bind{&C::ledger_time, &K::LedgerTime},
      Bind{&C::multiplier, &K::Multiplier},
      Bind{&C::open_close, &K::OpenClose},
      Bind{&C::order_no, &K::OrderNO},
      Bind{&C::px, &K::PX},
      Bind{&C::qty, &K::QTY},
      Bind{&C::rectified_qty, &K::RectifiedQTY},
      Bind{&C::ref_ledger_date, &K::REFLedgerDate},
      Bind{&C::ref_ledger_seq, &K::REFLedgerSEQ},
      Bind{&C::reject_code, &K::RejectCode},
      Bind{&C::reject_reason, &K::RejectReason},
      Bind{&C::side, &K::Side},
      Bind{&C::status, &K::Status},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::trade_date, &K::TradeDate},
      Bind{&C::trade_no, &K::TradeNO},
      Bind{&C::trade_time, &K::TradeTime},
      Bind{&C::trade_type, &K::TradeType},
  };
}

// Shares nothing with trade's table, although many member names coincide. A field added to both C
// records needs a pair in each table, and a pair that names a member of trade here fails
// TableTraits' check that a table converts one C record.
constexpr auto OutFields(Tag<EquityTrade>) {
  using C = EquityTrade;
  using K = model::EquityTrade;
  // Bind deduces its record types from the member pointers, not from the aliases C and K. Members
  // must therefore be declared in these two records themselves: a field moved into a base class
  // would give a pointer to the base's member, and the same-record checks would refuse the table.
  return std::tuple{
      Bind{&C::account_no, &K::AccountNO},
      Bind{&C::broker_id, &K::BrokerID},
      Bind{&C::brokerage_fee, &K::BrokerageFee},
      Bind{&C::clearing_fee, &K::ClearingFee},
      Bind{&C::deal_no, &K::DealNO},
      Bind{&C::entry_id, &K::EntryID},
      Bind{&C::order_no, &K::OrderNO},
      Bind{&C::px, &K::PX},
      Bind{&C::qty, &K::QTY},
      Bind{&C::side, &K::Side},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::trade_date, &K::TradeDate},
      Bind{&C::trade_no, &K::TradeNO},
      Bind{&C::trade_time, &K::TradeTime},
      Bind{&C::trading_fee, &K::TradingFee},
      Bind{&C::trustee_id, &K::TrusteeID},
  };
}

}  // namespace quillon::cinterface
