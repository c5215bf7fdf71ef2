// The conversion tables of the derivatives order family's C records; its exports are rows of
// export/rest_exports.inc.
#pragma once

#include <tuple>

#include "core/model/model.h"
#include "core/model/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"

namespace quillon::cinterface {

// The parameter is unnamed, so the tag serves only to pick this overload by record type. The
// result holds member pointers, not values: no order is read here, and the copying is left to the
// code that walks the tuple.
constexpr auto OutFields(Tag<order>) {
  using C = order;
  using K = model::OrderInfo;
  // Pairs are explicit, so an entry's place in the tuple does not decide what it maps to. Two
  // crossed members of the same type, such as price and trigger_price, would still compile and
  // exchange their values.
  return std::tuple{
      Bind{&C::account_no, &K::AccountNO},
      Bind{&C::balance_qty, &K::BalanceQTY},
      Bind{&C::cancel_qty, &K::CancelQTY},
      Bind{&C::entry_date, &K::EntryDate},
      Bind{&C::entry_id, &K::EntryID},
      Bind{&C::entry_time, &K::EntryTime},
      Bind{&C::is_stop_order_not_activate, &K::IsStopOrderNotActivate},
      Bind{&C::match_qty, &K::MatchQTY},
      Bind{&C::order_no, &K::OrderNO},
      Bind{&C::position, &K::Position},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::qty, &K::QTY},
      Bind{&C::reject_code, &K::RejectCode},
      Bind{&C::reject_reason, &K::RejectReason},
      Bind{&C::show_status, &K::ShowStatus},
      Bind{&C::side, &K::Side},
      Bind{&C::status, &K::Status},
      Bind{&C::status_meaning, &K::StatusMeaning},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::tfx_order_no, &K::TFXOrderNO},
      Bind{&C::trigger_condition, &K::TriggerCondition},
      Bind{&C::trigger_price, &K::TriggerPrice},
      Bind{&C::trigger_symbol, &K::TriggerSymbol},
      Bind{&C::validity, &K::Validity},
      Bind{&C::version, &K::Version},
  };
}

constexpr auto OutFields(Tag<responsePlaceOrder>) {
  // A single pair is still wrapped in a tuple, so this table can be walked the same way as the
  // 26-pair one above.
  return std::tuple{Bind{&responsePlaceOrder::order_no, &model::ResponsePlaceOrder::OrderNO}};
}

// The order number sits beside the status and the error, so one record describes the outcome for
// one order.
constexpr auto OutFields(Tag<cancelOrdersResponse>) {
  using C = cancelOrdersResponse;
  using K = model::ResultsCancelOrder;
  return std::tuple{Bind{&C::error_response, &K::ErrorResponse},
                    Bind{&C::http_status, &K::HTTPStatus},
                    Bind{&C::http_status_code, &K::HTTPStatusCode},
                    Bind{&C::order_no, &K::OrderNO}};
}

// Bind names the C member first here as it does in OutFields. The direction of the copy is told by
// the function's name, not by the order inside a pair.
constexpr auto InFields(Tag<requestPlaceOrder>) {
  using C = requestPlaceOrder;
  using K = model::RequestPlaceOrder;
  // The table holds no conditions: the three stop members are listed like the others, so a rule
  // tying them together cannot be expressed here.
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::pin, &K::Pin},
      Bind{&C::position, &K::Position},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::side, &K::Side},
      Bind{&C::stop_condition, &K::StopCondition},
      Bind{&C::stop_price, &K::StopPrice},
      Bind{&C::stop_symbol, &K::StopSymbol},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::validity_type, &K::ValidityType},
      Bind{&C::volume, &K::Volume},
  };
}

// Lists the investor's members without the PIN, 11 pairs against 12. It needs its own overload
// because the member pointers name different classes on both sides.
constexpr auto InFields(Tag<requestPlaceMarketRepOrder>) {
  using C = requestPlaceMarketRepOrder;
  using K = model::RequestPlaceMarketRepOrder;
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::position, &K::Position},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::side, &K::Side},
      Bind{&C::stop_condition, &K::StopCondition},
      Bind{&C::stop_price, &K::StopPrice},
      Bind{&C::stop_symbol, &K::StopSymbol},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::validity_type, &K::ValidityType},
      Bind{&C::volume, &K::Volume},
  };
}

constexpr auto InFields(Tag<requestCancelOrder>) {
  // The PIN is the only thing mapped; which order to cancel is not part of this record.
  return std::tuple{Bind{&requestCancelOrder::pin, &model::RequestCancelOrder::Pin}};
}

constexpr auto InFields(Tag<requestChangeOrder>) {
  using C = requestChangeOrder;
  using K = model::RequestChangeOrder;
  // Four replacement values and the PIN. No entry identifies the order being changed, so that has
  // to reach the call by another route.
  return std::tuple{
      Bind{&C::new_position, &K::NewPosition},
      Bind{&C::new_price_type, &K::NewPriceType},
      Bind{&C::new_price, &K::NewPrice},
      Bind{&C::new_volume, &K::NewVolume},
      Bind{&C::pin, &K::Pin},
  };
}

constexpr auto InFields(Tag<requestChangeMarketRepOrder>) {
  using C = requestChangeMarketRepOrder;
  using K = model::RequestChangeMarketRepOrder;
  // Takes a new account number where the investor's table takes a PIN. The model spells it
  // NewAccountNo, unlike AccountNO in OrderInfo, so the exact case matters when copying entries.
  return std::tuple{
      Bind{&C::new_account_no, &K::NewAccountNo},
      Bind{&C::new_position, &K::NewPosition},
      Bind{&C::new_price_type, &K::NewPriceType},
      Bind{&C::new_price, &K::NewPrice},
      Bind{&C::new_volume, &K::NewVolume},
  };
}

constexpr auto InFields(Tag<requestPlaceTradeReport>) {
  using C = requestPlaceTradeReport;
  using K = model::RequestPlaceTradeReport;
  // Buyer and seller are both named in the one record, which is why there is no side entry as in
  // the order tables.
  return std::tuple{
      Bind{&C::buyer, &K::Buyer},   Bind{&C::cpm, &K::Cpm},
      Bind{&C::position, &K::Position}, Bind{&C::price, &K::Price},
      Bind{&C::seller, &K::Seller}, Bind{&C::symbol, &K::Symbol},
      Bind{&C::tr_type, &K::TrType}, Bind{&C::volume, &K::Volume},
  };
}

// The investor's batch cancel takes its order numbers and PIN as arguments, not as a record.
constexpr auto RequestArgs(Tag<model::RequestCancelOrders>) {
  using K = model::RequestCancelOrders;
  // Bare model members without Bind, since no C record stands on the other side. The order is the
  // order numbers first, then the PIN.
  return std::tuple{&K::Orders, &K::Pin};
}

}  // namespace quillon::cinterface
