// The records behind the JSON text of every stream event: one data record per stream message,
// with prices as doubles, times as Unix seconds or texts and enum values as their names, and
// the {is_success, data, message} wrapper around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "core/util/json.h"
#include "core/util/result.h"

namespace quillon::openapi::protobuf::v1 {
class BidOfferV1;
class CandlestickV1;
class InfoV1;
class EquityOrderV1;
class OrderDerivV1;
}  // namespace quillon::openapi::protobuf::v1

namespace quillon::model {

// Every JSON key below is also the name of the schema field that the member carries, so these
// tables drive the conversion from the decoded message as well as the JSON text.

struct BidOfferV1 {
  std::string Symbol;
  double BidPrice1 = 0, BidPrice2 = 0, BidPrice3 = 0, BidPrice4 = 0, BidPrice5 = 0;
  double AskPrice1 = 0, AskPrice2 = 0, AskPrice3 = 0, AskPrice4 = 0, AskPrice5 = 0;
  int64_t BidVolume1 = 0, BidVolume2 = 0, BidVolume3 = 0, BidVolume4 = 0, BidVolume5 = 0;
  int64_t AskVolume1 = 0, AskVolume2 = 0, AskVolume3 = 0, AskVolume4 = 0, AskVolume5 = 0;
};
constexpr auto Fields(util::Tag<BidOfferV1>) {
  using R = BidOfferV1;
  using util::Field;
  return std::tuple{
      Field{"symbol", &R::Symbol},
      Field{"bid_price1", &R::BidPrice1},   Field{"bid_price2", &R::BidPrice2},
      Field{"bid_price3", &R::BidPrice3},   Field{"bid_price4", &R::BidPrice4},
      Field{"bid_price5", &R::BidPrice5},   Field{"ask_price1", &R::AskPrice1},
      Field{"ask_price2", &R::AskPrice2},   Field{"ask_price3", &R::AskPrice3},
      Field{"ask_price4", &R::AskPrice4},   Field{"ask_price5", &R::AskPrice5},
      Field{"bid_volume1", &R::BidVolume1}, Field{"bid_volume2", &R::BidVolume2},
      Field{"bid_volume3", &R::BidVolume3}, Field{"bid_volume4", &R::BidVolume4},
      Field{"bid_volume5", &R::BidVolume5}, Field{"ask_volume1", &R::AskVolume1},
      Field{"ask_volume2", &R::AskVolume2}, Field{"ask_volume3", &R::AskVolume3},
      Field{"ask_volume4", &R::AskVolume4}, Field{"ask_volume5", &R::AskVolume5},
  };
}

struct CandlestickV1 {
  std::string Symbol;
  std::string Interval;
  int64_t LastSequence = 0;
  int64_t Time = 0;  // Unix seconds
  double Open = 0;
  double High = 0;
  double Low = 0;
  double Close = 0;
  int64_t Volume = 0;
};
constexpr auto Fields(util::Tag<CandlestickV1>) {
  using R = CandlestickV1;
  using util::Field;
  return std::tuple{
      Field{"symbol", &R::Symbol}, Field{"interval", &R::Interval},
      Field{"last_sequence", &R::LastSequence}, Field{"time", &R::Time},
      Field{"open", &R::Open}, Field{"high", &R::High}, Field{"low", &R::Low},
      Field{"close", &R::Close}, Field{"volume", &R::Volume},
  };
}

struct PriceInfoV1 {
  std::string Symbol;
  double High = 0;
  double Low = 0;
  double Last = 0;
  int64_t TotalVolume = 0;
  double ProjectedOpenPrice = 0;
};
constexpr auto Fields(util::Tag<PriceInfoV1>) {
  using R = PriceInfoV1;
  using util::Field;
  return std::tuple{
      Field{"symbol", &R::Symbol}, Field{"high", &R::High}, Field{"low", &R::Low},
      Field{"last", &R::Last}, Field{"total_volume", &R::TotalVolume},
      Field{"projected_open_price", &R::ProjectedOpenPrice},
  };
}

struct OrderEquityV1 {
  int32_t Version = 0;
  std::string OrderNo;
  std::string ExtOrderNo;
  std::string AccountNo;
  std::string EntryTime;  // "9:5:0"
  std::string TradeDate;  // "4/3/2021"
  std::string Symbol;
  bool IsNvdr = false;
  double Price = 0;
  std::string PriceType;
  std::string Side;
  int64_t Volume = 0;
  int64_t MatchedVolume = 0;
  int64_t BalanceVolume = 0;
  int64_t CancelledVolume = 0;
  std::string Status;
  bool CanCancel = false;
  bool CanChange = false;
  bool CanChangePriceVol = false;
};
constexpr auto Fields(util::Tag<OrderEquityV1>) {
  using R = OrderEquityV1;
  using util::Field;
  return std::tuple{
      Field{"version", &R::Version},
      Field{"order_no", &R::OrderNo},
      Field{"ext_order_no", &R::ExtOrderNo},
      Field{"account_no", &R::AccountNo},
      Field{"entry_time", &R::EntryTime},
      Field{"trade_date", &R::TradeDate},
      Field{"symbol", &R::Symbol},
      Field{"is_nvdr", &R::IsNvdr},
      Field{"price", &R::Price},
      Field{"price_type", &R::PriceType},
      Field{"side", &R::Side},
      Field{"volume", &R::Volume},
      Field{"matched_volume", &R::MatchedVolume},
      Field{"balance_volume", &R::BalanceVolume},
      Field{"cancelled_volume", &R::CancelledVolume},
      Field{"status", &R::Status},
      Field{"can_cancel", &R::CanCancel},
      Field{"can_change", &R::CanChange},
      Field{"can_change_price_vol", &R::CanChangePriceVol},
  };
}

struct OrderDerivativesV1 {
  int32_t Version = 0;
  std::string OrderNo;
  std::string ExtOrderNo;
  std::string AccountNo;
  std::string EnterId;
  int64_t EntryTime = 0;  // Unix seconds
  std::string SeriesId;
  std::string Side;
  std::string Position;
  double Price = 0;
  std::string PriceType;
  int64_t Volume = 0;
  int64_t BalanceVolume = 0;
  int64_t MatchedVolume = 0;
  int64_t CancelledVolume = 0;
  std::string Valid;
  std::string Until;
  std::string Status;
  bool CanCancel = false;
  bool CanChange = false;
  bool CanChangePriceVol = false;
  bool IsTradeReport = false;
};
constexpr auto Fields(util::Tag<OrderDerivativesV1>) {
  using R = OrderDerivativesV1;
  using util::Field;
  return std::tuple{
      Field{"version", &R::Version},
      Field{"order_no", &R::OrderNo},
      Field{"ext_order_no", &R::ExtOrderNo},
      Field{"account_no", &R::AccountNo},
      Field{"enter_id", &R::EnterId},
      Field{"entry_time", &R::EntryTime},
      Field{"series_id", &R::SeriesId},
      Field{"side", &R::Side},
      Field{"position", &R::Position},
      Field{"price", &R::Price},
      Field{"price_type", &R::PriceType},
      Field{"volume", &R::Volume},
      Field{"balance_volume", &R::BalanceVolume},
      Field{"matched_volume", &R::MatchedVolume},
      Field{"cancelled_volume", &R::CancelledVolume},
      Field{"valid", &R::Valid},
      Field{"until", &R::Until},
      Field{"status", &R::Status},
      Field{"can_cancel", &R::CanCancel},
      Field{"can_change", &R::CanChange},
      Field{"can_change_price_vol", &R::CanChangePriceVol},
      Field{"is_trade_report", &R::IsTradeReport},
  };
}

// The data record made from one decoded message. Candles and derivatives orders fail when
// their timestamp is absent or outside the published Timestamp range: such an update makes no
// record and reaches no caller.
Result<BidOfferV1> ToRecord(const openapi::protobuf::v1::BidOfferV1& msg);
Result<CandlestickV1> ToRecord(const openapi::protobuf::v1::CandlestickV1& msg);
Result<PriceInfoV1> ToRecord(const openapi::protobuf::v1::InfoV1& msg);
Result<OrderEquityV1> ToRecord(const openapi::protobuf::v1::EquityOrderV1& msg);
Result<OrderDerivativesV1> ToRecord(const openapi::protobuf::v1::OrderDerivV1& msg);

// The text that a subscriber of the stream receives.
template <class T>
struct StreamResponse {
  bool IsSuccess = false;
  std::shared_ptr<const T> Data;  // none (null) for a failed event
  std::string Message;            // empty for a delivered message
};
using BidOfferResponseV1 = StreamResponse<BidOfferV1>;
using CandlestickResponseV1 = StreamResponse<CandlestickV1>;
using PriceInfoResponseV1 = StreamResponse<PriceInfoV1>;
using OrderEquityResponseV1 = StreamResponse<OrderEquityV1>;
using OrderDerivativesResponseV1 = StreamResponse<OrderDerivativesV1>;

// The wrapper around the data record's own text ("null" when there is none).
std::string StreamResponseText(bool isSuccess, std::string_view dataText, std::string_view message);

template <class T>
Result<std::string> StreamResponseJSON(const StreamResponse<T>& response) {
  if (!response.Data) return {StreamResponseText(response.IsSuccess, "null", response.Message), {}};
  auto [data, err] = util::ConvertToReader(*response.Data);
  if (err) return {std::string(), std::move(err)};
  return {StreamResponseText(response.IsSuccess, data, response.Message), std::nullopt};
}

}  // namespace quillon::model
