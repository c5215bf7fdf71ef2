// The dictionaries of the order families' C records: one table each, listing every member in the
// record's order.
#pragma once

#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

// ---- Derivatives ----

constexpr auto PyFields(Tag<order>) {
  using R = order;
  // A Python dict keeps insertion order, so by default the order of these entries is the order of
  // the keys. The count check compares 26 entries with the record's members; it does not notice
  // two entries that have changed places.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_no),      QUILLON_PY_FIELD(R, balance_qty),
      QUILLON_PY_FIELD(R, cancel_qty),      QUILLON_PY_FIELD(R, entry_date),
      QUILLON_PY_FIELD(R, entry_id),        QUILLON_PY_FIELD(R, entry_time),
      QUILLON_PY_FIELD(R, is_stop_order_not_activate), QUILLON_PY_FIELD(R, match_qty),
      QUILLON_PY_FIELD(R, order_no),        QUILLON_PY_FIELD(R, position),
      QUILLON_PY_FIELD(R, price),           QUILLON_PY_FIELD(R, price_type),
      QUILLON_PY_FIELD(R, qty),             QUILLON_PY_FIELD(R, reject_code),
      QUILLON_PY_FIELD(R, reject_reason),   QUILLON_PY_FIELD(R, show_status),
      QUILLON_PY_FIELD(R, side),            QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, status_meaning),  QUILLON_PY_FIELD(R, symbol),
      QUILLON_PY_FIELD(R, tfx_order_no),    QUILLON_PY_FIELD(R, trigger_condition),
      QUILLON_PY_FIELD(R, trigger_price),   QUILLON_PY_FIELD(R, trigger_symbol),
      QUILLON_PY_FIELD(R, validity),        QUILLON_PY_FIELD(R, version)};
}
// The macro turns only the member into a key, so the record's name does not show in Python and the
// dictionary has the single key order_no.
constexpr auto PyFields(Tag<responsePlaceOrder>) {
  return std::tuple{QUILLON_PY_FIELD(responsePlaceOrder, order_no)};
}
constexpr auto PyFields(Tag<cancelOrdersResponse>) {
  using R = cancelOrdersResponse;
  // Each member is converted and released by its own type, error_response included. A nested
  // record therefore needs a table of its own, or the release does not compile.
  return std::tuple{QUILLON_PY_FIELD(R, error_response), QUILLON_PY_FIELD(R, http_status),
                    QUILLON_PY_FIELD(R, http_status_code), QUILLON_PY_FIELD(R, order_no)};
}

// ---- Equity ----

constexpr auto PyFields(Tag<equityOrder>) {
  using R = equityOrder;
  // The alias R only shortens the entries and leaves the keys unchanged. A string member without
  // an entry would be neither shown nor freed, so an added member needs its line here, at its
  // place in the record.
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
// Being constexpr, this function is implicitly inline, so several source files can include its
// definition.
constexpr auto PyFields(Tag<responseEquityPlaceOrder>) {
  return std::tuple{QUILLON_PY_FIELD(responseEquityPlaceOrder, order_no)};
}
constexpr auto PyFields(Tag<equityCancelOrdersResponse>) {
  using R = equityCancelOrdersResponse;
  // In a list result these four keys make up one element. ReleaseArray walks the same table for
  // each element and frees the block afterwards, since the string pointers lie inside that block.
  return std::tuple{QUILLON_PY_FIELD(R, error_response), QUILLON_PY_FIELD(R, http_status),
                    QUILLON_PY_FIELD(R, http_status_code), QUILLON_PY_FIELD(R, order_no)};
}

}  // namespace quillon::python
