// Answers of the account-information and portfolio reads, equity and derivatives. The core only
// decodes them and hands them on: it never reads, checks or writes a figure of its own.
//
// Amounts, prices, rates and equity volumes are doubles; derivatives positions are int64, so a
// position of 10.5, 1e3 or beyond 64 bits makes the whole answer unreadable. A missing key or a
// null leaves its member empty.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/util/json.h"

namespace quillon::model {

// No figure here tells an absent key from a real zero: an answer without "cashBalance" and one
// with "cashBalance": 0 both leave CashBalance at 0. The initializers matter because a plain
// double without one would hold an indeterminate value in a default-initialized record, while a
// std::string starts empty by itself.
struct DerivativesAccountInfo {
  double CreditLine = 0;
  double ExcessEquity = 0;
  double CashBalance = 0;
  double Equity = 0;
  double TotalMR = 0;
  double TotalMM = 0;
  // Kept as the text received, whereas CallForceMargin beside it is a number. An empty text
  // therefore stands for a missing key, a null or an empty value alike.
  std::string CallForceFlag;
  double CallForceMargin = 0;
};
// The unnamed tag carries no data and only selects the overload for one type. Because
// DerivativesAccountInfo is the tag's template argument, its namespace takes part in
// argument-dependent lookup, so an unqualified Fields call from another namespace can find this
// function. That holds only while the function stays in the namespace of its struct.
constexpr auto Fields(util::Tag<DerivativesAccountInfo>) {
  using R = DerivativesAccountInfo;
  using util::Field;
  // Each entry ties a JSON key to a member pointer, so the pairing does not depend on the order of
  // the struct's members. The entries have different types, for double and for std::string
  // members, which is why they sit in a tuple and not in an array. A member added to the struct
  // needs an entry here too: without one the code still compiles and the member keeps its initial
  // value.
  return std::tuple{
      Field{"creditLine", &R::CreditLine},   Field{"excessEquity", &R::ExcessEquity},
      Field{"cashBalance", &R::CashBalance}, Field{"equity", &R::Equity},
      Field{"totalMR", &R::TotalMR},         Field{"totalMM", &R::TotalMM},
      Field{"callForceFlag", &R::CallForceFlag},
      Field{"callForceMargin", &R::CallForceMargin},
  };
}

// One shape for every account type. Which members describe an account depends on AccountType:
// a "CREDIT_BALANCE" account uses all but the three Initial... members, any other type those
// three and eleven shared ones. The core hands on all of them whatever the type.
struct EquityAccountInfo {
  // Decides how the rest is to be read. Of the 44 members, a "CREDIT_BALANCE" account uses 44 - 3
  // = 41 and any other type 3 + 11 = 14, so for the latter a zero in one of the other 30 says
  // nothing about the account.
  std::string AccountType;
  double ActualCashBalance = 0;
  double ActualMarginLoan = 0;
  double AdditionalData = 0;
  double Asset = 0;
  double AvailableCashBalance = 0;
  double AvailableMarginLoan = 0;
  double BuyMr = 0;
  double CallAmount = 0;
  double CallMargin = 0;
  // False is also what a missing key leaves, so an answer that omits "canBuy" reads as an account
  // that cannot buy.
  bool CanBuy = false;
  bool CanSell = false;
  double CashBalance = 0;
  std::string ClientType;
  double CmAdjust = 0;
  double Collateral = 0;
  // A flag, unlike the amounts around it whose names also end in Balance. It is decoded
  // independently of AccountType, and nothing here makes the two agree.
  bool CreditBalance = false;
  double CreditLimit = 0;
  std::string CustomerType;
  double EquityBalance = 0;
  double ExcessEquity = 0;
  double FmAdjust = 0;
  double ForceAmount = 0;
  double ForceMargin = 0;
  double ImAdjust = 0;
  double InitialCashBalance = 0;
  double InitialCreditLimit = 0;
  double InitialLineAvailable = 0;
  double Liabilities = 0;
  double LineAvail50 = 0;
  double LineAvail60 = 0;
  double LineAvail70 = 0;
  double LineAvail80 = 0;
  double LineAvailable = 0;
  double LongMarketValue = 0;
  double MarginCM = 0;
  double MarginFM = 0;
  double MarginIM = 0;
  double Mr = 0;
  std::string MtmRealtime;  // a text, unlike the other figures
  double NetSettlementLine = 0;
  double PercentMM = 0;
  double PurchasingPower = 0;
  double ValueForceSale = 0;
};
constexpr auto Fields(util::Tag<EquityAccountInfo>) {
  using R = EquityAccountInfo;
  using util::Field;
  // Most entries point at double members, so two swapped pointers, say those of "callAmount" and
  // "callMargin", would still compile and silently exchange the figures. Check each key against
  // its member when editing.
  return std::tuple{
      Field{"accountType", &R::AccountType},
      Field{"actualCashBalance", &R::ActualCashBalance},
      Field{"actualMarginLoan", &R::ActualMarginLoan},
      Field{"additionalData", &R::AdditionalData},
      Field{"asset", &R::Asset},
      Field{"availableCashBalance", &R::AvailableCashBalance},
      Field{"availableMarginLoan", &R::AvailableMarginLoan},
      Field{"buyMr", &R::BuyMr},
      Field{"callAmount", &R::CallAmount},
      Field{"callMargin", &R::CallMargin},
      Field{"canBuy", &R::CanBuy},
      Field{"canSell", &R::CanSell},
      Field{"cashBalance", &R::CashBalance},
      Field{"clientType", &R::ClientType},
      Field{"cmAdjust", &R::CmAdjust},
      Field{"collateral", &R::Collateral},
      Field{"creditBalance", &R::CreditBalance},
      Field{"creditLimit", &R::CreditLimit},
      Field{"customerType", &R::CustomerType},
      Field{"equityBalance", &R::EquityBalance},
      Field{"excessEquity", &R::ExcessEquity},
      Field{"fmAdjust", &R::FmAdjust},
      Field{"forceAmount", &R::ForceAmount},
      Field{"forceMargin", &R::ForceMargin},
      Field{"imAdjust", &R::ImAdjust},
      Field{"initialCashBalance", &R::InitialCashBalance},
      Field{"initialCreditLimit", &R::InitialCreditLimit},
      Field{"initialLineAvailable", &R::InitialLineAvailable},
      Field{"liabilities", &R::Liabilities},
      Field{"lineAvail50", &R::LineAvail50},
      Field{"lineAvail60", &R::LineAvail60},
      Field{"lineAvail70", &R::LineAvail70},
      Field{"lineAvail80", &R::LineAvail80},
      Field{"lineAvailable", &R::LineAvailable},
      Field{"longMarketValue", &R::LongMarketValue},
      Field{"marginCM", &R::MarginCM},
      Field{"marginFM", &R::MarginFM},
      Field{"marginIM", &R::MarginIM},
      Field{"mr", &R::Mr},
      Field{"mtmRealtime", &R::MtmRealtime},
      Field{"netSettlementLine", &R::NetSettlementLine},
      Field{"percentMM", &R::PercentMM},
      Field{"purchasingPower", &R::PurchasingPower},
      Field{"valueForceSale", &R::ValueForceSale},
  };
}

// One series of a derivatives portfolio; the answer is a bare array of these. Long and short
// sides stay apart throughout.
struct PortfolioInfo {
  std::string AccountNO;
  // The int64 members of this record are the ten Actual, Available, Close, Open and Start
  // positions; costs, prices and rates between them are doubles. The width keeps large counts
  // exact: 9007199254740993 survives here, while a double would round it to 9007199254740992.
  int64_t ActualLongPosition = 0;
  int64_t ActualShortPosition = 0;
  std::string AsOfDateXRT;
  int64_t AvailableLongPosition = 0;
  int64_t AvailableShortPosition = 0;
  double AVGXRTLong = 0;
  double AVGXRTLongCost = 0;
  double AVGXRTShort = 0;
  double AVGXRTShortCost = 0;
  std::string BrokerID;
  int64_t CloseLongPosition = 0;
  int64_t CloseShortPosition = 0;
  std::string Currency;
  double CurrentXRT = 0;
  // Taken from the answer and not worked out from the position counts, so it can be true beside a
  // count of 0, for example when the count's key is missing.
  bool HasLongPosition = false;
  bool HasShortPosition = false;
  std::string LastTradingDate;
  double LongAVGCost = 0;
  double LongAVGPrice = 0;
  double MarketPrice = 0;
  // Starts at 0, not 1: if the key is missing, a caller that multiplies by it gets 0 and not the
  // unscaled figure.
  double Multiplier = 0;
  int64_t OpenLongPosition = 0;
  int64_t OpenShortPosition = 0;
  // The four realized figures are separate keys of the answer. None is computed from another, so
  // one may be 0 because its key is missing while the rest are filled.
  double RealizedPL = 0;
  double RealizedPLByCost = 0;
  double RealizedPLByCostCurrency = 0;
  double RealizedPLCurrency = 0;
  std::string SecurityType;
  double ShortAVGCost = 0;
  double ShortAVGPrice = 0;
  double StartLongCost = 0;
  int64_t StartLongPosition = 0;
  double StartLongPrice = 0;
  double StartShortCost = 0;
  int64_t StartShortPosition = 0;
  double StartShortPrice = 0;
  double StartXRTLong = 0;
  double StartXRTLongCost = 0;
  double StartXRTShort = 0;
  double StartXRTShortCost = 0;
  std::string Symbol;
  std::string Underlying;
};
constexpr auto Fields(util::Tag<PortfolioInfo>) {
  using R = PortfolioInfo;
  using util::Field;
  // Keys cannot be derived from the member names by a rule: lowering the first letter of AccountNO
  // gives "accountNO", but the key is "accountNo", and AVGXRTLong goes with "avgXRTLong". The
  // member's type also comes from its pointer, so changing a position to double alters which
  // answers decode without any edit here.
  return std::tuple{
      Field{"accountNo", &R::AccountNO},
      Field{"actualLongPosition", &R::ActualLongPosition},
      Field{"actualShortPosition", &R::ActualShortPosition},
      Field{"asOfDateXRT", &R::AsOfDateXRT},
      Field{"availableLongPosition", &R::AvailableLongPosition},
      Field{"availableShortPosition", &R::AvailableShortPosition},
      Field{"avgXRTLong", &R::AVGXRTLong},
      Field{"avgXRTLongCost", &R::AVGXRTLongCost},
      Field{"avgXRTShort", &R::AVGXRTShort},
      Field{"avgXRTShortCost", &R::AVGXRTShortCost},
      Field{"brokerId", &R::BrokerID},
      Field{"closeLongPosition", &R::CloseLongPosition},
      Field{"closeShortPosition", &R::CloseShortPosition},
      Field{"currency", &R::Currency},
      Field{"currentXRT", &R::CurrentXRT},
      Field{"hasLongPosition", &R::HasLongPosition},
      Field{"hasShortPosition", &R::HasShortPosition},
      Field{"lastTradingDate", &R::LastTradingDate},
      Field{"longAvgCost", &R::LongAVGCost},
      Field{"longAvgPrice", &R::LongAVGPrice},
      Field{"marketPrice", &R::MarketPrice},
      Field{"multiplier", &R::Multiplier},
      Field{"openLongPosition", &R::OpenLongPosition},
      Field{"openShortPosition", &R::OpenShortPosition},
      Field{"realizedPL", &R::RealizedPL},
      Field{"realizedPLByCost", &R::RealizedPLByCost},
      Field{"realizedPLByCostCurrency", &R::RealizedPLByCostCurrency},
      Field{"realizedPLCurrency", &R::RealizedPLCurrency},
      Field{"securityType", &R::SecurityType},
      Field{"shortAvgCost", &R::ShortAVGCost},
      Field{"shortAvgPrice", &R::ShortAVGPrice},
      Field{"startLongCost", &R::StartLongCost},
      Field{"startLongPosition", &R::StartLongPosition},
      Field{"startLongPrice", &R::StartLongPrice},
      Field{"startShortCost", &R::StartShortCost},
      Field{"startShortPosition", &R::StartShortPosition},
      Field{"startShortPrice", &R::StartShortPrice},
      Field{"startXRTLong", &R::StartXRTLong},
      Field{"startXRTLongCost", &R::StartXRTLongCost},
      Field{"startXRTShort", &R::StartXRTShort},
      Field{"startXRTShortCost", &R::StartXRTShortCost},
      Field{"symbol", &R::Symbol},
      Field{"underlying", &R::Underlying},
  };
}

// One stock of an equity portfolio, and the shape of its total. Volumes are doubles here.
struct PortfolioInfoEquity {
  // A volume of 100.5 decodes here, whereas the same value in a derivatives position would fail
  // the whole answer. As doubles, whole volumes are exact up to 2^53.
  double ActualVolume = 0;
  double Amount = 0;
  double AveragePrice = 0;
  double CommissionRate = 0;
  double CurrentVolume = 0;
  std::string Flag;
  double Liabilities = 0;
  double MarginRate = 0;
  double MarketPrice = 0;
  double MarketValue = 0;
  std::string NvdrFlag;
  double PercentProfit = 0;
  std::string PortFlag;
  double Profit = 0;
  double RealizeProfit = 0;
  bool ShowNA = false;
  double StartPrice = 0;
  double StartVolume = 0;
  std::string Symbol;
  double VatRate = 0;
};
constexpr auto Fields(util::Tag<PortfolioInfoEquity>) {
  using R = PortfolioInfoEquity;
  using util::Field;
  // This table serves both the rows and the total of an equity portfolio, so a key changed here
  // changes for both.
  return std::tuple{
      Field{"actualVolume", &R::ActualVolume},
      Field{"amount", &R::Amount},
      Field{"averagePrice", &R::AveragePrice},
      Field{"commissionRate", &R::CommissionRate},
      Field{"currentVolume", &R::CurrentVolume},
      Field{"flag", &R::Flag},
      Field{"liabilities", &R::Liabilities},
      Field{"marginRate", &R::MarginRate},
      Field{"marketPrice", &R::MarketPrice},
      Field{"marketValue", &R::MarketValue},
      Field{"nvdrFlag", &R::NvdrFlag},
      Field{"percentProfit", &R::PercentProfit},
      Field{"portFlag", &R::PortFlag},
      Field{"profit", &R::Profit},
      Field{"realizeProfit", &R::RealizeProfit},
      Field{"showNA", &R::ShowNA},
      Field{"startPrice", &R::StartPrice},
      Field{"startVolume", &R::StartVolume},
      Field{"symbol", &R::Symbol},
      Field{"vatRate", &R::VatRate},
  };
}

// The whole equity portfolio answer: unlike the derivatives one, an object around the list.
struct ResponseEquityPortfolio {
  // An empty list may mean an empty portfolio, a null or a missing key; the three look the same to
  // a caller.
  std::vector<PortfolioInfoEquity> PortfolioInfoListEquity;
  // Held by value, so it exists even when the answer has no total, and then shows zeros and empty
  // texts. It is the total as received, not a sum over the list, and the two are not compared.
  PortfolioInfoEquity TotalEquityPortfolio;
};
constexpr auto Fields(util::Tag<ResponseEquityPortfolio>) {
  using R = ResponseEquityPortfolio;
  using util::Field;
  // Only the two outer keys are named here. The keys inside each row and inside the total belong
  // to the table of PortfolioInfoEquity above.
  return std::tuple{Field{"portfolioList", &R::PortfolioInfoListEquity},
                    Field{"totalPortfolio", &R::TotalEquityPortfolio}};
}

}  // namespace quillon::model
