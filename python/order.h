// The dictionaries of the equity order family's C records: one table each, listing every member
// in the record's order.
#pragma once

#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

constexpr auto PyFields(Tag<equityOrder>) {
  using R = equityOrder;
  return std::tuple{
      QUILLON_PY_FIELD(R, can_cancel),          QUILLON_PY_FIELD(R, can_change_account),
      QUILLON_PY_FIELD(R, account_no),          QUILLON_PY_FIELD(R, balance),
      QUILLON_PY_FIELD(R, cancel_id),           QUILLON_PY_FIELD(R, cancel_time),
      QUILLON_PY_FIELD(R, cancelled),           QUILLON_PY_FIELD(R, counter_party_member),
      QUILLON_PY_FIELD(R, enter_id),            QUILLON_PY_FIELD(R, entry_time),
      QUILLON_PY_FIELD(R, iceberg_vol),         QUILLON_PY_FIELD(R, matched),
      QUILLON_PY_FIELD(R, nvdr_flag),           QUILLON_PY_FIELD(R, order_no),
      QUILLON_PY_FIELD(R, order_type),          QUILLON_PY_FIELD(R, price),
      QUILLON_PY_FIELD(R, price_type),          QUILLON_PY_FIELD(R, reject_code),
      QUILLON_PY_FIELD(R, reject_reason),       QUILLON_PY_FIELD(R, qul_order_no),
      QUILLON_PY_FIELD(R, show_order_status),   QUILLON_PY_FIELD(R, show_order_status_meaning),
      QUILLON_PY_FIELD(R, side),                QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, symbol),              QUILLON_PY_FIELD(R, trade_date),
      QUILLON_PY_FIELD(R, trade_report_type),   QUILLON_PY_FIELD(R, trade_time),
      QUILLON_PY_FIELD(R, validity),            QUILLON_PY_FIELD(R, version),
      QUILLON_PY_FIELD(R, vol),                 QUILLON_PY_FIELD(R, can_change_price_vol),
      QUILLON_PY_FIELD(R, can_change_trustee_id), QUILLON_PY_FIELD(R, trade_report)};
}
constexpr auto PyFields(Tag<responseEquityPlaceOrder>) {
  return std::tuple{QUILLON_PY_FIELD(responseEquityPlaceOrder, order_no)};
}
constexpr auto PyFields(Tag<equityCancelOrdersResponse>) {
  using R = equityCancelOrdersResponse;
  return std::tuple{QUILLON_PY_FIELD(R, error_response), QUILLON_PY_FIELD(R, http_status),
                    QUILLON_PY_FIELD(R, http_status_code), QUILLON_PY_FIELD(R, order_no)};
}

}  // namespace quillon::python
