// The equity order exports: the conversion tables of their C records, and their bodies as one
// template over the order service, so that the exports of order_equity.cc and a test's service
// double run the same code.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/model.h"
#include "core/model/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"
#include "export/frame.h"

namespace quillon::cinterface {

// ---- Tables ----

constexpr auto OutFields(Tag<equityOrder>) {
  using C = equityOrder;
  using K = model::OrderInfoEquity;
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
  return std::tuple{Bind{&responseEquityPlaceOrder::order_no, &K::OrderNO}};
}

constexpr auto OutFields(Tag<equityCancelOrdersResponse>) {
  using C = equityCancelOrdersResponse;
  using K = model::ResultsEquityCancelOrder;
  return std::tuple{Bind{&C::error_response, &K::ErrorResponse},
                    Bind{&C::http_status, &K::HTTPStatus},
                    Bind{&C::http_status_code, &K::HTTPStatusCode},
                    Bind{&C::order_no, &K::OrderNO}};
}

constexpr auto InFields(Tag<requestInvestorEquityPlaceOrder>) {
  using C = requestInvestorEquityPlaceOrder;
  using K = model::RequestInvestorEquityPlaceOrder;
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
  return std::tuple{Bind{&requestEquityCancelOrder::pin, &model::RequestEquityCancelOrder::Pin}};
}

constexpr auto InFields(Tag<requestInvestorEquityChangeOrder>) {
  using C = requestInvestorEquityChangeOrder;
  using K = model::RequestInvestorEquityChangeOrder;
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

constexpr auto InFields(Tag<requestMarketRepEquityChangeOrder>) {
  using C = requestMarketRepEquityChangeOrder;
  using K = model::RequestMarketRepEquityChangeOrder;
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

// The caller's order numbers as the batch cancels send them. The list is built one number at a
// time from an absent list, so no number leaves it absent (sent as null, not []).
inline std::optional<std::vector<std::string>> CoreOrderNumbers(char* const* order_nos,
                                                                int count) {
  std::vector<std::string> numbers = CoreList<std::string>(order_nos, count);
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

// ---- Exports ----

template <class Service>
struct EquityOrderExports {
  using OrderController = Controller<Service>;
  // One C record, filled from the answer record of each party.
  using PlaceShapeOfInvestor =
      RecordShape<equityPlaceOrderResult, model::ResponseInvestorEquityPlaceOrder>;
  using PlaceShapeOfMarketRep =
      RecordShape<equityPlaceOrderResult, model::ResponseEquityPlaceOrder>;

  static listResult GetInvestorEquityOrders(context* ctx, const char* account_no) {
    return Call<&Service::GetInvestorEquityOrders, ListShape<equityOrder>>(ctx, account_no);
  }
  static getEquityOrderResult GetInvestorEquityOrder(context* ctx, const char* account_no,
                                                     const char* order_no) {
    return Call<&Service::GetInvestorEquityOrder, RecordShape<getEquityOrderResult>>(
        ctx, account_no, order_no);
  }
  static equityPlaceOrderResult PlaceInvestorEquityOrder(
      context* ctx, const char* account_no, requestInvestorEquityPlaceOrder* request) {
    return Call<&Service::PlaceInvestorEquityOrder, PlaceShapeOfInvestor>(ctx, account_no,
                                                                           request);
  }
  static defaultResult ChangeInvestorEquityOrder(context* ctx, const char* account_no,
                                                 const char* order_no,
                                                 requestInvestorEquityChangeOrder* request) {
    return Call<&Service::ChangeInvestorEquityOrder, DefaultShape>(ctx, account_no, order_no,
                                                                    request);
  }
  static defaultResult CancelInvestorEquityOrder(context* ctx, const char* account_no,
                                                 const char* order_no,
                                                 requestEquityCancelOrder* request) {
    return Call<&Service::CancelInvestorEquityOrder, DefaultShape>(ctx, account_no, order_no,
                                                                    request);
  }
  static listResult CancelInvestorEquityOrders(context* ctx, const char* account_no,
                                               char** order_nos, int count, const char* pin) {
    return Barrier<listResult>([&] {
      OrderController controller;
      const model::Context core = CoreArg(ctx);
      const std::string account = Text(account_no);
      model::RequestCancelInvestorEquityOrders request;
      request.Orders = CoreOrderNumbers(order_nos, count);
      request.Pin = Text(pin);
      return ListShape<equityCancelOrdersResponse>::Fill(
          controller.Service.CancelInvestorEquityOrders(core, account, request));
    });
  }

  static listResult GetMarketRepEquityOrders(context* ctx) {
    return Call<&Service::GetMarketRepEquityOrders, ListShape<equityOrder>>(ctx);
  }
  static listResult GetMarketRepEquityOrdersByAccountNo(context* ctx, const char* account_no) {
    return Call<&Service::GetMarketRepEquityOrdersByAccountNo, ListShape<equityOrder>>(
        ctx, account_no);
  }
  static getEquityOrderResult GetMarketRepEquityOrder(context* ctx, const char* order_no) {
    return Call<&Service::GetMarketRepEquityOrder, RecordShape<getEquityOrderResult>>(ctx,
                                                                                       order_no);
  }
  static equityPlaceOrderResult PlaceMarketRepEquityOrder(
      context* ctx, const char* account_no, requestMarketRepEquityPlaceOrder* request) {
    return Call<&Service::PlaceMarketRepEquityOrder, PlaceShapeOfMarketRep>(ctx, account_no,
                                                                             request);
  }
  static defaultResult ChangeMarketRepEquityOrder(context* ctx, const char* account_no,
                                                  const char* order_no,
                                                  requestMarketRepEquityChangeOrder* request) {
    return Call<&Service::ChangeMarketRepEquityOrder, DefaultShape>(ctx, account_no, order_no,
                                                                     request);
  }
  static defaultResult CancelMarketRepEquityOrder(context* ctx, const char* account_no,
                                                  const char* order_no) {
    return Call<&Service::CancelMarketRepEquityOrder, DefaultShape>(ctx, account_no, order_no);
  }
  static listResult CancelMarketRepEquityOrders(context* ctx, const char* account_no,
                                                char** order_nos, int count) {
    return Barrier<listResult>([&] {
      OrderController controller;
      const model::Context core = CoreArg(ctx);
      const std::string account = Text(account_no);
      const auto numbers = CoreOrderNumbers(order_nos, count);
      return ListShape<equityCancelOrdersResponse>::Fill(
          controller.Service.CancelMarketRepEquityOrders(core, account, numbers));
    });
  }
};

}  // namespace quillon::cinterface
