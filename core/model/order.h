// Request and answer bodies of the order operations, equity and derivatives, for an investor and
// for a market representative. The core never interprets these values: it passes them between
// the caller and the broker as they are.
//
// Keys, their order and which keys are left out when empty are the broker's. Order numbers are
// int64 in the derivatives market and texts in the equity market. The market representative's
// batch cancels send no record: their body is the list of order numbers itself, held like
// `RequestCancelOrders::Orders` as std::optional<std::vector<int64_t>> (derivatives) or
// std::optional<std::vector<std::string>> (equity), so that an absent list is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/model.h"
#include "core/util/json.h"

namespace quillon::model {

// ---- Derivatives requests ----

struct RequestPlaceOrder {
  // It has no omission mark in Fields, so false is written out rather than dropped. The two equity
  // change requests treat the same key the other way.
  bool BypassWarning = false;
  std::string Pin;
  std::string Position;
  // This is written even at 0, unlike StopPrice below: a default record carries "price" but no
  // "stopPrice".
  double Price = 0;
  std::string PriceType;
  std::string Side;
  std::string StopCondition;
  // Here 0 means that no stop price was given. The key is dropped, so a stop at exactly 0 cannot
  // be expressed.
  double StopPrice = 0;
  std::string StopSymbol;
  std::string Symbol;
  std::string ValidityType;
  // A volume of 0 drops the key, so such an order goes out without "volume"; nothing here refuses
  // it.
  int64_t Volume = 0;
};
// Argument-dependent lookup finds this overload: util::Tag<RequestPlaceOrder> brings in this
// namespace through its template argument, so Fields has to stay in the namespace of the record it
// describes. Each entry ties a key to a member by pointer. Swapping two members of one type, such
// as Side and Symbol, would still compile and send each value under the other's key.
constexpr auto Fields(util::Tag<RequestPlaceOrder>) {
  using R = RequestPlaceOrder;
  using util::Field;
  // The mark leaves a key out when its member is empty, which means no text or a number equal to
  // 0. Entries without the mark are written whatever they hold, so adding or removing it changes
  // the body sent for a default member.
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // A default record yields only "bypassWarning" and "price", the two unmarked entries. Setting
  // Symbol to "ABC" and Volume to 2 adds "symbol" and "volume" after them, in the order of this
  // tuple.
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning},
      Field{"pin", &R::Pin, kOmit},
      Field{"position", &R::Position, kOmit},
      Field{"price", &R::Price},  // a price of 0 is sent
      Field{"priceType", &R::PriceType, kOmit},
      Field{"side", &R::Side, kOmit},
      Field{"stopCondition", &R::StopCondition, kOmit},
      Field{"stopPrice", &R::StopPrice, kOmit},
      Field{"stopSymbol", &R::StopSymbol, kOmit},
      Field{"symbol", &R::Symbol, kOmit},
      Field{"validityType", &R::ValidityType, kOmit},
      Field{"volume", &R::Volume, kOmit},
  };
}

// This is the derivatives order without a Pin. The other keys, their order and their omission
// marks match RequestPlaceOrder, but the two lists are separate, so an edit to one does not reach
// the other.
struct RequestPlaceMarketRepOrder {
  bool BypassWarning = false;
  std::string Position;
  // As in RequestPlaceOrder, 0 counts as a value here and is sent.
  double Price = 0;
  std::string PriceType;
  std::string Side;
  std::string StopCondition;
  double StopPrice = 0;
  std::string StopSymbol;
  std::string Symbol;
  std::string ValidityType;
  int64_t Volume = 0;
};
constexpr auto Fields(util::Tag<RequestPlaceMarketRepOrder>) {
  using R = RequestPlaceMarketRepOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // With no pin entry, the body has no "pin" key at all, which differs from a Pin that is present
  // but empty.
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning},
      Field{"position", &R::Position, kOmit},
      Field{"price", &R::Price},
      Field{"priceType", &R::PriceType, kOmit},
      Field{"side", &R::Side, kOmit},
      Field{"stopCondition", &R::StopCondition, kOmit},
      Field{"stopPrice", &R::StopPrice, kOmit},
      Field{"stopSymbol", &R::StopSymbol, kOmit},
      Field{"symbol", &R::Symbol, kOmit},
      Field{"validityType", &R::ValidityType, kOmit},
      Field{"volume", &R::Volume, kOmit},
  };
}

// Every key of a change is left out when empty, so a change to price 0 or volume 0 cannot be
// expressed and a change with nothing set is the empty object.
struct RequestChangeOrder {
  std::string NewPosition;
  // NewPrice 101.5 with the other members at their defaults gives {"newPrice":101.5}, so the body
  // names just what was set.
  double NewPrice = 0;
  std::string NewPriceType;
  int64_t NewVolume = 0;
  // An empty Pin drops the key here, while the cancel requests write theirs even when it is empty.
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestChangeOrder>) {
  using R = RequestChangeOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // All five entries carry the mark. One added without it would appear in every change, even where
  // the caller set nothing.
  return std::tuple{
      Field{"newPosition", &R::NewPosition, kOmit},
      Field{"newPrice", &R::NewPrice, kOmit},
      Field{"newPriceType", &R::NewPriceType, kOmit},
      Field{"newVolume", &R::NewVolume, kOmit},
      Field{"pin", &R::Pin, kOmit},
  };
}

// This change can name a new account and has no Pin, where RequestChangeOrder has a Pin and no
// account. Each key is again dropped when empty, so a NewPrice or NewVolume of 0 cannot be told
// from one that was not set.
struct RequestChangeMarketRepOrder {
  std::string NewAccountNo;
  std::string NewPosition;
  double NewPrice = 0;
  std::string NewPriceType;
  int64_t NewVolume = 0;
};
constexpr auto Fields(util::Tag<RequestChangeMarketRepOrder>) {
  using R = RequestChangeMarketRepOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  return std::tuple{
      Field{"newAccountNo", &R::NewAccountNo, kOmit},
      Field{"newPosition", &R::NewPosition, kOmit},
      Field{"newPrice", &R::NewPrice, kOmit},
      Field{"newPriceType", &R::NewPriceType, kOmit},
      Field{"newVolume", &R::NewVolume, kOmit},
  };
}

// A cancel without a PIN still carries "pin" as an empty text.
struct RequestCancelOrder {
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestCancelOrder>) {
  // With a single entry the braces still deduce a one-element tuple, so code that walks Fields
  // with std::apply can treat this record like the larger ones.
  return std::tuple{util::Field{"pin", &RequestCancelOrder::Pin}};
}

// The list is built one number at a time from an absent list, so no number gives "orders":null,
// not [].
struct RequestCancelOrders {
  // An absent list and an engaged but empty vector are different values, and it is the absent one
  // that becomes null. Engaging the optional before there is a number to add would therefore
  // change the body.
  std::optional<std::vector<int64_t>> Orders;
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestCancelOrders>) {
  using R = RequestCancelOrders;
  // Neither entry is marked, so both keys are in the body: numbers 11 and 12 give
  // "orders":[11,12], followed by "pin".
  return std::tuple{util::Field{"orders", &R::Orders}, util::Field{"pin", &R::Pin}};
}

// A trade report names two parties, Buyer and Seller, instead of a Side, and has neither a Pin nor
// a BypassWarning.
struct RequestPlaceTradeReport {
  std::string Buyer;
  std::string Cpm;
  std::string Position;
  // Unlike the price of RequestPlaceOrder, 0 drops the key here, so a report at price 0 goes out
  // without "price".
  double Price = 0;
  std::string Seller;
  std::string Symbol;
  std::string TrType;
  int64_t Volume = 0;
};
constexpr auto Fields(util::Tag<RequestPlaceTradeReport>) {
  using R = RequestPlaceTradeReport;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // All eight entries are marked, so a default record becomes the empty object.
  return std::tuple{
      Field{"buyer", &R::Buyer, kOmit},
      Field{"cpm", &R::Cpm, kOmit},
      Field{"position", &R::Position, kOmit},
      Field{"price", &R::Price, kOmit},
      Field{"seller", &R::Seller, kOmit},
      Field{"symbol", &R::Symbol, kOmit},
      Field{"trType", &R::TrType, kOmit},
      Field{"volume", &R::Volume, kOmit},
  };
}

// ---- Equity requests ----

// The broker spells the flag's key "priceNotNUllWhenPriceTypeIsLIMIT", capital U included.
struct RequestInvestorEquityPlaceOrder {
  bool BypassWarning = false;
  std::string ClientType;
  std::string Pin;
  double Price = 0;
  // False drops the key, so the body can carry this flag only as true. The key text in Fields is
  // what goes out, whatever the member is called.
  bool PriceNotNullWhenPriceTypeIsLIMIT = false;
  std::string PriceType;
  // It has no omission mark, so "qtyOpen" is sent even at 0, while a Volume of 0 is dropped.
  double QtyOpen = 0;
  std::string Side;
  std::string Symbol;
  // This is the one text of the record that is written even when empty, as "trusteeIdType":"".
  std::string TrusteeIdType;
  std::string ValidityType;
  int64_t Volume = 0;
};
constexpr auto Fields(util::Tag<RequestInvestorEquityPlaceOrder>) {
  using R = RequestInvestorEquityPlaceOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // A default record keeps bypassWarning, qtyOpen and trusteeIdType; the other nine keys are
  // dropped.
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning},
      Field{"clientType", &R::ClientType, kOmit},
      Field{"pin", &R::Pin, kOmit},
      Field{"price", &R::Price, kOmit},  // unlike derivatives, a price of 0 is left out
      Field{"priceNotNUllWhenPriceTypeIsLIMIT", &R::PriceNotNullWhenPriceTypeIsLIMIT, kOmit},
      Field{"priceType", &R::PriceType, kOmit},
      Field{"qtyOpen", &R::QtyOpen},
      Field{"side", &R::Side, kOmit},
      Field{"symbol", &R::Symbol, kOmit},
      Field{"trusteeIdType", &R::TrusteeIdType},
      Field{"validityType", &R::ValidityType, kOmit},
      Field{"volume", &R::Volume, kOmit},
  };
}

// This is the investor's equity order without the Pin; the remaining keys, their order and their
// marks are the same in both lists.
struct RequestMarketRepEquityPlaceOrder {
  bool BypassWarning = false;
  std::string ClientType;
  // A price of 0 is dropped here, whereas RequestPlaceMarketRepOrder sends it. Code that fills
  // both records cannot rely on one rule for a zero price.
  double Price = 0;
  bool PriceNotNullWhenPriceTypeIsLIMIT = false;
  std::string PriceType;
  double QtyOpen = 0;
  std::string Side;
  std::string Symbol;
  std::string TrusteeIdType;
  std::string ValidityType;
  int64_t Volume = 0;
};
constexpr auto Fields(util::Tag<RequestMarketRepEquityPlaceOrder>) {
  using R = RequestMarketRepEquityPlaceOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning},
      Field{"clientType", &R::ClientType, kOmit},
      Field{"price", &R::Price, kOmit},
      Field{"priceNotNUllWhenPriceTypeIsLIMIT", &R::PriceNotNullWhenPriceTypeIsLIMIT, kOmit},
      Field{"priceType", &R::PriceType, kOmit},
      Field{"qtyOpen", &R::QtyOpen},
      Field{"side", &R::Side, kOmit},
      Field{"symbol", &R::Symbol, kOmit},
      Field{"trusteeIdType", &R::TrusteeIdType},
      Field{"validityType", &R::ValidityType, kOmit},
      Field{"volume", &R::Volume, kOmit},
  };
}

// Here bypassWarning is marked for omission, unlike in the place orders, so false is left out and
// a default record becomes the empty object. The record has no flag about a limit price, which the
// market representative's change does have.
struct RequestInvestorEquityChangeOrder {
  bool BypassWarning = false;
  // Since 0 drops the key, this record cannot ask for an iceberg volume of 0; the same holds for
  // NewPrice and NewVolume.
  int64_t NewIcebergVolume = 0;
  double NewPrice = 0;
  std::string NewPriceType;
  std::string NewTrusteeIdType;
  int64_t NewVolume = 0;
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestInvestorEquityChangeOrder>) {
  using R = RequestInvestorEquityChangeOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning, kOmit},
      Field{"newIcebergVolume", &R::NewIcebergVolume, kOmit},
      Field{"newPrice", &R::NewPrice, kOmit},
      Field{"newPriceType", &R::NewPriceType, kOmit},
      Field{"newTrusteeIdType", &R::NewTrusteeIdType, kOmit},
      Field{"newVolume", &R::NewVolume, kOmit},
      Field{"pin", &R::Pin, kOmit},
  };
}

// Here the broker spells the flag's key "newPriceNotNullWhenNewPriceTypeIsLIMIT", with "Null".
struct RequestMarketRepEquityChangeOrder {
  bool BypassWarning = false;
  // The member ends in "NO" but its key is "newAccountNo". The body depends on the text in Fields,
  // so renaming the member would not change what is sent.
  std::string NewAccountNO;
  int64_t NewIcebergVolume = 0;
  double NewPrice = 0;
  // False is dropped, so the key is present only when the caller sets the flag.
  bool NewPriceNotNullWhenNewPriceTypeIsLIMIT = false;
  std::string NewPriceType;
  std::string NewTrusteeIdType;
  int64_t NewVolume = 0;
};
constexpr auto Fields(util::Tag<RequestMarketRepEquityChangeOrder>) {
  using R = RequestMarketRepEquityChangeOrder;
  using util::Field;
  constexpr auto kOmit = util::Omit::WhenEmpty;
  // Every entry is marked, bypassWarning included, so only members that differ from their defaults
  // reach the body.
  return std::tuple{
      Field{"bypassWarning", &R::BypassWarning, kOmit},
      Field{"newAccountNo", &R::NewAccountNO, kOmit},
      Field{"newIcebergVolume", &R::NewIcebergVolume, kOmit},
      Field{"newPrice", &R::NewPrice, kOmit},
      Field{"newPriceNotNullWhenNewPriceTypeIsLIMIT", &R::NewPriceNotNullWhenNewPriceTypeIsLIMIT,
            kOmit},
      Field{"newPriceType", &R::NewPriceType, kOmit},
      Field{"newTrusteeIdType", &R::NewTrusteeIdType, kOmit},
      Field{"newVolume", &R::NewVolume, kOmit},
  };
}

// It has the same form as RequestCancelOrder: the lone Pin is unmarked, so an empty one is still
// written.
struct RequestEquityCancelOrder {
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestEquityCancelOrder>) {
  return std::tuple{util::Field{"pin", &RequestEquityCancelOrder::Pin}};
}

struct RequestCancelInvestorEquityOrders {
  // Equity order numbers are texts and keep their exact form: "0012" stays "0012", where an int64
  // would hold 12. As in RequestCancelOrders, the optional keeps an absent list apart from an
  // empty one.
  std::optional<std::vector<std::string>> Orders;
  std::string Pin;
};
constexpr auto Fields(util::Tag<RequestCancelInvestorEquityOrders>) {
  using R = RequestCancelInvestorEquityOrders;
  return std::tuple{util::Field{"orders", &R::Orders}, util::Field{"pin", &R::Pin}};
}

// ---- Answers ----
// The trade report's answer is a bare list of int64, read as std::vector<int64_t>.

struct ResponsePlaceOrder {
  // This is read from a JSON number, while the equity answers below hold a text. The member's type
  // has to match the kind the broker sends for the answer to be readable.
  int64_t OrderNO = 0;
};
constexpr auto Fields(util::Tag<ResponsePlaceOrder>) {
  return std::tuple{util::Field{"orderNo", &ResponsePlaceOrder::OrderNO}};
}

// Two records of one form, so that each equity place operation hands back its own type.
struct ResponseInvestorEquityPlaceOrder {
  std::string OrderNO;
};
constexpr auto Fields(util::Tag<ResponseInvestorEquityPlaceOrder>) {
  return std::tuple{util::Field{"orderNo", &ResponseInvestorEquityPlaceOrder::OrderNO}};
}

struct ResponseEquityPlaceOrder {
  std::string OrderNO;
};
constexpr auto Fields(util::Tag<ResponseEquityPlaceOrder>) {
  return std::tuple{util::Field{"orderNo", &ResponseEquityPlaceOrder::OrderNO}};
}

// This is the outcome of one order within a batch cancel. OrderNO says which order it concerns, so
// a receiver need not rely on the entry's position in the list.
struct ResultsCancelOrder {
  // This nested record is read through its own Fields, with the keys "code" and "message".
  Error ErrorResponse;
  std::string HTTPStatus;
  // This status belongs to the single order and is separate from BusinessResponse::StatusCode,
  // which belongs to the whole operation.
  int64_t HTTPStatusCode = 0;
  int64_t OrderNO = 0;
};
constexpr auto Fields(util::Tag<ResultsCancelOrder>) {
  using R = ResultsCancelOrder;
  using util::Field;
  return std::tuple{
      Field{"errorResponse", &R::ErrorResponse}, Field{"httpStatus", &R::HTTPStatus},
      Field{"httpStatusCode", &R::HTTPStatusCode}, Field{"orderNo", &R::OrderNO},
  };
}

// The list sits under the key "results", unlike the trade report's bare array. Each entry has its
// own status and error, so the outcome of a batch has to be read entry by entry.
struct ResponseCancelOrders {
  std::vector<ResultsCancelOrder> Results;
};
constexpr auto Fields(util::Tag<ResponseCancelOrders>) {
  return std::tuple{util::Field{"results", &ResponseCancelOrders::Results}};
}

// It differs from ResultsCancelOrder only in OrderNO, which is a text here; that difference in
// kind is why the two markets need separate records.
struct ResultsEquityCancelOrder {
  Error ErrorResponse;
  std::string HTTPStatus;
  int64_t HTTPStatusCode = 0;
  std::string OrderNO;
};
constexpr auto Fields(util::Tag<ResultsEquityCancelOrder>) {
  using R = ResultsEquityCancelOrder;
  using util::Field;
  return std::tuple{
      Field{"errorResponse", &R::ErrorResponse}, Field{"httpStatus", &R::HTTPStatus},
      Field{"httpStatusCode", &R::HTTPStatusCode}, Field{"orderNo", &R::OrderNO},
  };
}

// A receiver has to ask DataAs for this exact type: std::any_cast does not convert, so asking for
// ResponseCancelOrders would give nullptr.
struct ResponseEquityCancelOrders {
  std::vector<ResultsEquityCancelOrder> Results;
};
constexpr auto Fields(util::Tag<ResponseEquityCancelOrders>) {
  return std::tuple{util::Field{"results", &ResponseEquityCancelOrders::Results}};
}

// A derivatives order as the broker reports it. Nothing here checks the members against each
// other, for example whether BalanceQTY, MatchQTY and CancelQTY add up to QTY.
struct OrderInfo {
  std::string AccountNO;
  int64_t BalanceQTY = 0;
  int64_t CancelQTY = 0;
  // Dates and times stay texts, with no format checked or converted here.
  std::string EntryDate;
  std::string EntryID;
  std::string EntryTime;
  std::string IsStopOrderNotActivate;  // a text, not a flag: true or false is unreadable
  int64_t MatchQTY = 0;
  int64_t OrderNO = 0;
  std::string Position;
  double Price = 0;
  std::string PriceType;
  int64_t QTY = 0;
  int64_t RejectCode = 0;
  std::string RejectReason;
  std::string ShowStatus;
  std::string Side;
  std::string Status;
  std::string StatusMeaning;
  std::string Symbol;
  std::string TFXOrderNO;
  std::string TriggerCondition;
  double TriggerPrice = 0;
  std::string TriggerSymbol;
  std::string Validity;
  int64_t Version = 0;
};
// No entry is marked for omission, so writing this record would give every key, including those
// with empty values.
constexpr auto Fields(util::Tag<OrderInfo>) {
  using R = OrderInfo;
  using util::Field;
  return std::tuple{
      Field{"accountNo", &R::AccountNO},
      Field{"balanceQty", &R::BalanceQTY},
      Field{"cancelQty", &R::CancelQTY},
      Field{"entryDate", &R::EntryDate},
      Field{"entryId", &R::EntryID},
      Field{"entryTime", &R::EntryTime},
      Field{"isStopOrderNotActivate", &R::IsStopOrderNotActivate},
      Field{"matchQty", &R::MatchQTY},
      Field{"orderNo", &R::OrderNO},
      Field{"position", &R::Position},
      Field{"price", &R::Price},
      Field{"priceType", &R::PriceType},
      Field{"qty", &R::QTY},
      Field{"rejectCode", &R::RejectCode},
      Field{"rejectReason", &R::RejectReason},
      Field{"showStatus", &R::ShowStatus},
      Field{"side", &R::Side},
      Field{"status", &R::Status},
      Field{"statusMeaning", &R::StatusMeaning},
      Field{"symbol", &R::Symbol},
      Field{"tfxOrderNo", &R::TFXOrderNO},
      Field{"triggerCondition", &R::TriggerCondition},
      Field{"triggerPrice", &R::TriggerPrice},
      Field{"triggerSymbol", &R::TriggerSymbol},
      Field{"validity", &R::Validity},
      Field{"version", &R::Version},
  };
}

// Only ever read.
struct OrderInfoEquity {
  // The member ends in "NO" while OrderNo and QulOrderNo end in "No", although all three keys end
  // in "No".
  std::string AccountNO;
  int64_t Balance = 0;
  // The four permission flags start as false, so a record that has not been filled permits
  // nothing.
  bool CanCancel = false;
  bool CanChangeAccount = false;
  bool CanChangePriceVol = false;
  bool CanChangeTrusteeId = false;
  std::string CancelId;
  std::string CancelTime;
  int64_t Cancelled = 0;
  std::string CounterPartyMember;
  std::string EnterId;
  std::string EntryTime;
  int64_t IcebergVol = 0;
  int64_t Matched = 0;
  std::string NvdrFlag;
  // This is a text where OrderInfo::OrderNO is an int64, so code that serves both markets has to
  // handle both kinds.
  std::string OrderNo;
  std::string OrderType;
  double Price = 0;
  std::string PriceType;
  int32_t RejectCode = 0;  // 32 bits here, 64 in the derivatives order
  std::string RejectReason;
  std::string QulOrderNo;
  std::string ShowOrderStatus;
  std::string ShowOrderStatusMeaning;
  std::string Side;
  std::string Status;
  std::string Symbol;
  std::string TradeDate;
  // This is a real JSON flag, unlike OrderInfo::IsStopOrderNotActivate, which holds a text.
  bool TradeReport = false;
  std::string TradeReportType;
  std::string TradeTime;
  std::string Validity;
  int64_t Version = 0;
  int64_t Vol = 0;
};
// The entries follow the member order, but the pairing rests on key and pointer alone. A member
// added to the record without an entry here would keep its default when an answer is read.
constexpr auto Fields(util::Tag<OrderInfoEquity>) {
  using R = OrderInfoEquity;
  using util::Field;
  return std::tuple{
      Field{"accountNo", &R::AccountNO},
      Field{"balance", &R::Balance},
      Field{"canCancel", &R::CanCancel},
      Field{"canChangeAccount", &R::CanChangeAccount},
      // The broker's record gives this member no key of its own: its name serves, and the
      // broker's "canChangePriceVol" reaches it through the match regardless of case.
      Field{"CanChangePriceVol", &R::CanChangePriceVol},
      Field{"canChangeTrusteeId", &R::CanChangeTrusteeId},
      Field{"cancelId", &R::CancelId},
      Field{"cancelTime", &R::CancelTime},
      Field{"cancelled", &R::Cancelled},
      Field{"counterPartyMember", &R::CounterPartyMember},
      Field{"enterId", &R::EnterId},
      Field{"entryTime", &R::EntryTime},
      Field{"icebergVol", &R::IcebergVol},
      Field{"matched", &R::Matched},
      Field{"nvdrFlag", &R::NvdrFlag},
      Field{"orderNo", &R::OrderNo},
      Field{"orderType", &R::OrderType},
      Field{"price", &R::Price},
      Field{"priceType", &R::PriceType},
      Field{"rejectCode", &R::RejectCode},
      Field{"rejectReason", &R::RejectReason},
      Field{"qulOrderNo", &R::QulOrderNo},
      Field{"showOrderStatus", &R::ShowOrderStatus},
      Field{"showOrderStatusMeaning", &R::ShowOrderStatusMeaning},
      Field{"side", &R::Side},
      Field{"status", &R::Status},
      Field{"symbol", &R::Symbol},
      Field{"tradeDate", &R::TradeDate},
      Field{"tradeReport", &R::TradeReport},
      Field{"tradeReportType", &R::TradeReportType},
      Field{"tradeTime", &R::TradeTime},
      Field{"validity", &R::Validity},
      Field{"version", &R::Version},
      Field{"vol", &R::Vol},
  };
}

}  // namespace quillon::model
