// Entries of the trade lists, equity and derivatives; each answer is a bare array of them. The
// core only decodes them and hands them on.
//
// The two records differ where their markets do: the equity trade's order number is a text and
// its quantity 32 bits (beyond that the whole answer is unreadable); the derivatives trade holds
// both as int64, and its reject code is a text although its order records carry a number.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "core/util/json.h"

namespace quillon::model {

struct Trade {
  std::string AccountNO;
  std::string BrokerID;
  std::string Currency;
  std::string DealNO;
  std::string EntryID;
  std::string LedgerDate;
  int64_t LedgerSEQ = 0;
  std::string LedgerTime;
  double Multiplier = 0;
  std::string OpenClose;
  int64_t OrderNO = 0;
  double PX = 0;
  int64_t QTY = 0;
  int64_t RectifiedQTY = 0;
  std::string REFLedgerDate;
  int64_t REFLedgerSEQ = 0;
  std::string RejectCode;
  std::string RejectReason;
  std::string Side;
  std::string Status;
  std::string Symbol;
  std::string TradeDate;
  std::string TradeNO;
  std::string TradeTime;
  std::string TradeType;
};
constexpr auto Fields(util::Tag<Trade>) {
  using R = Trade;
  using util::Field;
  return std::tuple{
      Field{"accountNo", &R::AccountNO},
      Field{"brokerId", &R::BrokerID},
      Field{"currency", &R::Currency},
      Field{"dealNo", &R::DealNO},
      Field{"entryId", &R::EntryID},
      Field{"ledgerDate", &R::LedgerDate},
      Field{"ledgerSeq", &R::LedgerSEQ},
      Field{"ledgerTime", &R::LedgerTime},
      Field{"multiplier", &R::Multiplier},
      Field{"openClose", &R::OpenClose},
      Field{"orderNo", &R::OrderNO},
      Field{"px", &R::PX},
      Field{"qty", &R::QTY},
      Field{"rectifiedQty", &R::RectifiedQTY},
      Field{"refLedgerDate", &R::REFLedgerDate},
      Field{"refLedgerSeq", &R::REFLedgerSEQ},
      Field{"rejectCode", &R::RejectCode},
      Field{"rejectReason", &R::RejectReason},
      Field{"side", &R::Side},
      Field{"status", &R::Status},
      Field{"symbol", &R::Symbol},
      Field{"tradeDate", &R::TradeDate},
      Field{"tradeNo", &R::TradeNO},
      Field{"tradeTime", &R::TradeTime},
      Field{"tradeType", &R::TradeType},
  };
}

struct EquityTrade {
  std::string AccountNO;
  std::string BrokerID;
  double BrokerageFee = 0;
  double ClearingFee = 0;
  std::string DealNO;
  std::string EntryID;
  std::string OrderNO;
  double PX = 0;
  int32_t QTY = 0;
  std::string Side;
  std::string Symbol;
  std::string TradeDate;
  std::string TradeNO;
  std::string TradeTime;
  double TradingFee = 0;
  std::string TrusteeID;
};
constexpr auto Fields(util::Tag<EquityTrade>) {
  using R = EquityTrade;
  using util::Field;
  return std::tuple{
      Field{"accountNo", &R::AccountNO},
      Field{"brokerId", &R::BrokerID},
      Field{"brokerageFee", &R::BrokerageFee},
      Field{"clearingFee", &R::ClearingFee},
      Field{"dealNo", &R::DealNO},
      Field{"entryId", &R::EntryID},
      Field{"orderNo", &R::OrderNO},
      Field{"px", &R::PX},
      Field{"qty", &R::QTY},
      Field{"side", &R::Side},
      Field{"symbol", &R::Symbol},
      Field{"tradeDate", &R::TradeDate},
      Field{"tradeNo", &R::TradeNO},
      Field{"tradeTime", &R::TradeTime},
      Field{"tradingFee", &R::TradingFee},
      Field{"trusteeId", &R::TrusteeID},
  };
}

}  // namespace quillon::model
