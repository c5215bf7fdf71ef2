// The conversion tables of the equity order family's C records; its exports are rows of
// export/rest_exports.inc.
#pragma once

#include <tuple>

#include "core/model/model.h"
#include "core/model/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"

namespace quillon::cinterface {

// ---- Tables ----

constexpr auto OutFields(Tag<equityOrder>) {
  using C = equityOrder;
  using K = model::OrderInfoEquity;
  // The model spells this member OrderNo, while the cancel and place answers below use OrderNO, so
  // entries cannot be copied between tables without checking the case. order_no and qul_order_no
  // are separate members on both sides and must not be merged or crossed. The can_ members are
  // split between the top and the end of the list, so look in both places before adding one.
  return std::tuple{
      Bind{&C::can_cancel, &K::CanCancel},
      Bind{&C::can_change_account, &K::CanChangeAccount},
      Bind{&C::account_no, &K::AccountNO},
      Bind{&C::balance, &K::Balance},
      Bind{&C::cancel_id, &K::CancelId},
      Bind{&C::cancel_time, &K::CancelTime},
      Bind{&C::cancelled, &K::Cancelled},
      Bind{&C::counter_party_member, &K::CounterPartyMember},
      Bind{&C::enter_id, &K::EnterId},
      Bind{&C::entry_time, &K::EntryTime},
      Bind{&C::iceberg_vol, &K::IcebergVol},
      Bind{&C::matched, &K::Matched},
      Bind{&C::nvdr_flag, &K::NvdrFlag},
      Bind{&C::order_no, &K::OrderNo},
      Bind{&C::order_type, &K::OrderType},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::reject_code, &K::RejectCode},
      Bind{&C::reject_reason, &K::RejectReason},
      Bind{&C::qul_order_no, &K::QulOrderNo},
      Bind{&C::show_order_status, &K::ShowOrderStatus},
      Bind{&C::show_order_status_meaning, &K::ShowOrderStatusMeaning},
      Bind{&C::side, &K::Side},
      Bind{&C::status, &K::Status},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::trade_date, &K::TradeDate},
      Bind{&C::trade_report_type, &K::TradeReportType},
      Bind{&C::trade_time, &K::TradeTime},
      Bind{&C::validity, &K::Validity},
      Bind{&C::version, &K::Version},
      Bind{&C::vol, &K::Vol},
      Bind{&C::can_change_price_vol, &K::CanChangePriceVol},
      Bind{&C::can_change_trustee_id, &K::CanChangeTrusteeId},
      Bind{&C::trade_report, &K::TradeReport},
  };
}

// Filled from the investor's or the market representative's answer record, one form each.
template <class K>
constexpr auto OutFields(Tag<responseEquityPlaceOrder>, Tag<K>) {
  // K is deduced from the second tag, so one body serves both answer records as long as each has a
  // member called OrderNO. A record without it fails to compile when this form is instantiated.
  // The other tables here fix their model type inside the body and take one tag.
  return std::tuple{Bind{&responseEquityPlaceOrder::order_no, &K::OrderNO}};
}

constexpr auto OutFields(Tag<equityCancelOrdersResponse>) {
  using C = equityCancelOrdersResponse;
  using K = model::ResultsEquityCancelOrder;
  // Maps the same four members as the derivatives cancel answer, but between different record
  // types, so a member added to one family does not appear in the other.
  return std::tuple{Bind{&C::error_response, &K::ErrorResponse},
                    Bind{&C::http_status, &K::HTTPStatus},
                    Bind{&C::http_status_code, &K::HTTPStatusCode},
                    Bind{&C::order_no, &K::OrderNO}};
}

constexpr auto InFields(Tag<requestInvestorEquityPlaceOrder>) {
  using C = requestInvestorEquityPlaceOrder;
  using K = model::RequestInvestorEquityPlaceOrder;
  // price_not_null_when_price_type_is_limit is copied as a member in its own right. Nothing here
  // derives it from price or price_type, so the three can disagree if the caller fills them
  // inconsistently.
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::price_not_null_when_price_type_is_limit, &K::PriceNotNullWhenPriceTypeIsLIMIT},
      Bind{&C::client_type, &K::ClientType},
      Bind{&C::pin, &K::Pin},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::qty_open, &K::QtyOpen},
      Bind{&C::side, &K::Side},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::trustee_id_type, &K::TrusteeIdType},
      Bind{&C::validity_type, &K::ValidityType},
      Bind{&C::volume, &K::Volume},
  };
}

// Equals the investor's table without the PIN, 11 pairs against 12. The two lists are kept by
// hand, so a member added to both requests has to be entered twice.
constexpr auto InFields(Tag<requestMarketRepEquityPlaceOrder>) {
  using C = requestMarketRepEquityPlaceOrder;
  using K = model::RequestMarketRepEquityPlaceOrder;
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::price_not_null_when_price_type_is_limit, &K::PriceNotNullWhenPriceTypeIsLIMIT},
      Bind{&C::client_type, &K::ClientType},
      Bind{&C::price, &K::Price},
      Bind{&C::price_type, &K::PriceType},
      Bind{&C::qty_open, &K::QtyOpen},
      Bind{&C::side, &K::Side},
      Bind{&C::symbol, &K::Symbol},
      Bind{&C::trustee_id_type, &K::TrusteeIdType},
      Bind{&C::validity_type, &K::ValidityType},
      Bind{&C::volume, &K::Volume},
  };
}

constexpr auto InFields(Tag<requestEquityCancelOrder>) {
  // One pair only: the account and the order number are separate arguments of
  // CancelInvestorEquityOrder.
  return std::tuple{Bind{&requestEquityCancelOrder::pin, &model::RequestEquityCancelOrder::Pin}};
}

constexpr auto InFields(Tag<requestInvestorEquityChangeOrder>) {
  using C = requestInvestorEquityChangeOrder;
  using K = model::RequestInvestorEquityChangeOrder;
  // Side and symbol have no entry, so a change request cannot carry them. The volume and the
  // iceberg volume are separate pairs, and setting one does not adjust the other here.
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::new_iceberg_volume, &K::NewIcebergVolume},
      Bind{&C::new_price, &K::NewPrice},
      Bind{&C::new_price_type, &K::NewPriceType},
      Bind{&C::new_trustee_id_type, &K::NewTrusteeIdType},
      Bind{&C::new_volume, &K::NewVolume},
      Bind{&C::pin, &K::Pin},
  };
}

// Differs from the investor's change in three members: it drops the PIN and adds a new account
// number and the price-not-null member, giving 8 pairs against 7.
constexpr auto InFields(Tag<requestMarketRepEquityChangeOrder>) {
  using C = requestMarketRepEquityChangeOrder;
  using K = model::RequestMarketRepEquityChangeOrder;
  // The C member is spelled new_accountNo, mixing two styles, and the model's is NewAccountNO. The
  // derivatives counterparts are new_account_no and NewAccountNo, so neither half of that entry
  // can be reused here.
  return std::tuple{
      Bind{&C::bypass_warning, &K::BypassWarning},
      Bind{&C::new_accountNo, &K::NewAccountNO},
      Bind{&C::new_iceberg_volume, &K::NewIcebergVolume},
      Bind{&C::new_price, &K::NewPrice},
      Bind{&C::new_price_type, &K::NewPriceType},
      Bind{&C::new_trustee_id_type, &K::NewTrusteeIdType},
      Bind{&C::new_volume, &K::NewVolume},
      Bind{&C::new_price_not_null_when_new_price_type_is_limit,
           &K::NewPriceNotNullWhenNewPriceTypeIsLIMIT},
  };
}

// The investor's batch cancel takes its order numbers and PIN as arguments, not as a record.
constexpr auto RequestArgs(Tag<model::RequestCancelInvestorEquityOrders>) {
  using K = model::RequestCancelInvestorEquityOrders;
  // The members follow the argument order of CancelInvestorEquityOrders after the account: the
  // order numbers, which arrive there as a pointer and a count, and then the PIN. Keep the two in
  // step when either changes.
  return std::tuple{&K::Orders, &K::Pin};
}

}  // namespace quillon::cinterface
