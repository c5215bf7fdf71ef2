// The records of the five streams' events, one table each: the same table frees an event's strings
// and lists, in help(), the keys of its JSON text's "data", which are the record's members by name
// and in order.
#pragma once

#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

// Describes event records to the binding code as tuples of field entries. Each overload takes an
// empty-handed tag that serves only to pick the record type, so generic code calls PyFields with
// Tag<record> and overload resolution finds the table. The functions keep no state and read no
// event. The return type is auto because a tuple's type includes the type of each entry, so adding
// a field changes it.
constexpr auto PyFields(Tag<bidofferV1>) {
  using R = bidofferV1;
  // Levels are grouped by quantity, not interleaved. After symbol at index 0, level n sits at n,
  // 5+n, 10+n and 15+n: level 3 has its bid price at 3, ask price at 8, bid volume at 13 and ask
  // volume at 18.
  return std::tuple{
      QUILLON_PY_FIELD(R, symbol),      QUILLON_PY_FIELD(R, bid_price1),
      QUILLON_PY_FIELD(R, bid_price2),  QUILLON_PY_FIELD(R, bid_price3),
      QUILLON_PY_FIELD(R, bid_price4),  QUILLON_PY_FIELD(R, bid_price5),
      QUILLON_PY_FIELD(R, ask_price1),  QUILLON_PY_FIELD(R, ask_price2),
      QUILLON_PY_FIELD(R, ask_price3),  QUILLON_PY_FIELD(R, ask_price4),
      QUILLON_PY_FIELD(R, ask_price5),  QUILLON_PY_FIELD(R, bid_volume1),
      QUILLON_PY_FIELD(R, bid_volume2), QUILLON_PY_FIELD(R, bid_volume3),
      QUILLON_PY_FIELD(R, bid_volume4), QUILLON_PY_FIELD(R, bid_volume5),
      QUILLON_PY_FIELD(R, ask_volume1), QUILLON_PY_FIELD(R, ask_volume2),
      QUILLON_PY_FIELD(R, ask_volume3), QUILLON_PY_FIELD(R, ask_volume4),
      QUILLON_PY_FIELD(R, ask_volume5)};
}
constexpr auto PyFields(Tag<priceInfoV1>) {
  using R = priceInfoV1;
  // A string member left out here would be neither freed through the table nor listed in help().
  return std::tuple{QUILLON_PY_FIELD(R, symbol), QUILLON_PY_FIELD(R, high),
                    QUILLON_PY_FIELD(R, low),    QUILLON_PY_FIELD(R, last),
                    QUILLON_PY_FIELD(R, total_volume), QUILLON_PY_FIELD(R, projected_open_price)};
}
constexpr auto PyFields(Tag<candlestickV1>) {
  using R = candlestickV1;
  // The two identifying fields, last_sequence and time come before the prices, so open is at index
  // 4 and volume closes the table at index 8.
  return std::tuple{QUILLON_PY_FIELD(R, symbol), QUILLON_PY_FIELD(R, interval),
                    QUILLON_PY_FIELD(R, last_sequence), QUILLON_PY_FIELD(R, time),
                    QUILLON_PY_FIELD(R, open),   QUILLON_PY_FIELD(R, high),
                    QUILLON_PY_FIELD(R, low),    QUILLON_PY_FIELD(R, close),
                    QUILLON_PY_FIELD(R, volume)};
}
constexpr auto PyFields(Tag<orderEquityV1>) {
  using R = orderEquityV1;
  // matched_volume comes before balance_volume here, and side follows the price fields. The
  // derivatives table has both the other way round, so neither list can be pasted over the other.
  return std::tuple{
      QUILLON_PY_FIELD(R, version),          QUILLON_PY_FIELD(R, order_no),
      QUILLON_PY_FIELD(R, ext_order_no),     QUILLON_PY_FIELD(R, account_no),
      QUILLON_PY_FIELD(R, entry_time),       QUILLON_PY_FIELD(R, trade_date),
      QUILLON_PY_FIELD(R, symbol),           QUILLON_PY_FIELD(R, is_nvdr),
      QUILLON_PY_FIELD(R, price),            QUILLON_PY_FIELD(R, price_type),
      QUILLON_PY_FIELD(R, side),             QUILLON_PY_FIELD(R, volume),
      QUILLON_PY_FIELD(R, matched_volume),   QUILLON_PY_FIELD(R, balance_volume),
      QUILLON_PY_FIELD(R, cancelled_volume), QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, can_cancel),       QUILLON_PY_FIELD(R, can_change),
      QUILLON_PY_FIELD(R, can_change_price_vol)};
}
constexpr auto PyFields(Tag<orderDerivativesV1>) {
  using R = orderDerivativesV1;
  // Not an extension of the equity table: series_id stands in place of symbol, there is no
  // trade_date or is_nvdr, and enter_id, position, valid, until and is_trade_report are added.
  return std::tuple{
      QUILLON_PY_FIELD(R, version),          QUILLON_PY_FIELD(R, order_no),
      QUILLON_PY_FIELD(R, ext_order_no),     QUILLON_PY_FIELD(R, account_no),
      QUILLON_PY_FIELD(R, enter_id),         QUILLON_PY_FIELD(R, entry_time),
      QUILLON_PY_FIELD(R, series_id),        QUILLON_PY_FIELD(R, side),
      QUILLON_PY_FIELD(R, position),         QUILLON_PY_FIELD(R, price),
      QUILLON_PY_FIELD(R, price_type),       QUILLON_PY_FIELD(R, volume),
      QUILLON_PY_FIELD(R, balance_volume),   QUILLON_PY_FIELD(R, matched_volume),
      QUILLON_PY_FIELD(R, cancelled_volume), QUILLON_PY_FIELD(R, valid),
      QUILLON_PY_FIELD(R, until),            QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, can_cancel),       QUILLON_PY_FIELD(R, can_change),
      QUILLON_PY_FIELD(R, can_change_price_vol), QUILLON_PY_FIELD(R, is_trade_report)};
}

}  // namespace quillon::python
