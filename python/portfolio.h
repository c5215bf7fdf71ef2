// The dictionaries of the portfolio records: one table each, listing every member in the
// record's order (it also frees the strings). Both dictionaries are alphabetical, which for the
// derivatives one moves has_long_position and has_short_position, first and last in the record,
// between "current_xrt" and "last_trading_date".
#pragma once

#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

// Builds compile-time tuples of member descriptors for the two portfolio records, with no run-time
// state and no calls between the functions. The unnamed Tag argument carries no data: its type
// alone picks the overload, so generic code can ask for a record's table without naming the
// record. The derivatives record has two tables, PyFields in record order and PyKeys in key order,
// while the equity record needs only PyFields because its order is already alphabetical. The
// return types are deduced, so these definitions must be seen before any code that uses them.
constexpr auto PyFields(Tag<portfolio>) {
  using R = portfolio;
  // Order matters here: each entry's place in the tuple stands for its place in the record, so
  // has_long_position stays at index 0 and has_short_position at index 42, the last. Sorting this
  // list would lose the record's order, which PyKeys does not keep.
  return std::tuple{
      QUILLON_PY_FIELD(R, has_long_position),      QUILLON_PY_FIELD(R, account_no),
      QUILLON_PY_FIELD(R, actual_long_position),   QUILLON_PY_FIELD(R, actual_short_position),
      QUILLON_PY_FIELD(R, as_of_date_xrt),         QUILLON_PY_FIELD(R, available_long_position),
      QUILLON_PY_FIELD(R, available_short_position), QUILLON_PY_FIELD(R, avg_xrt_long),
      QUILLON_PY_FIELD(R, avg_xrt_long_cost),      QUILLON_PY_FIELD(R, avg_xrt_short),
      QUILLON_PY_FIELD(R, avg_xrt_short_cost),     QUILLON_PY_FIELD(R, broker_id),
      QUILLON_PY_FIELD(R, close_long_position),    QUILLON_PY_FIELD(R, close_short_position),
      QUILLON_PY_FIELD(R, currency),               QUILLON_PY_FIELD(R, current_xrt),
      QUILLON_PY_FIELD(R, last_trading_date),      QUILLON_PY_FIELD(R, long_avg_cost),
      QUILLON_PY_FIELD(R, long_avg_price),         QUILLON_PY_FIELD(R, market_price),
      QUILLON_PY_FIELD(R, multiplier),             QUILLON_PY_FIELD(R, open_long_position),
      QUILLON_PY_FIELD(R, open_short_position),    QUILLON_PY_FIELD(R, realized_pl),
      QUILLON_PY_FIELD(R, realized_pl_by_cost),
      QUILLON_PY_FIELD(R, realized_pl_by_cost_currency),
      QUILLON_PY_FIELD(R, realized_pl_currency),   QUILLON_PY_FIELD(R, security_type),
      QUILLON_PY_FIELD(R, short_avg_cost),         QUILLON_PY_FIELD(R, short_avg_price),
      QUILLON_PY_FIELD(R, start_long_cost),        QUILLON_PY_FIELD(R, start_long_position),
      QUILLON_PY_FIELD(R, start_long_price),       QUILLON_PY_FIELD(R, start_short_cost),
      QUILLON_PY_FIELD(R, start_short_position),   QUILLON_PY_FIELD(R, start_short_price),
      QUILLON_PY_FIELD(R, start_xrt_long),         QUILLON_PY_FIELD(R, start_xrt_long_cost),
      QUILLON_PY_FIELD(R, start_xrt_short),        QUILLON_PY_FIELD(R, start_xrt_short_cost),
      QUILLON_PY_FIELD(R, symbol),                 QUILLON_PY_FIELD(R, underlying),
      QUILLON_PY_FIELD(R, has_short_position)};
}
// Holds the same 43 members as PyFields for this record, only reordered; a member added, removed
// or renamed in one list must be changed in the other too, or the two describe different sets.
constexpr auto PyKeys(Tag<portfolio>) {
  using R = portfolio;
  // Moving the two flags shifts the rest by one: account_no goes from index 1 in PyFields to 0
  // here, and current_xrt from 15 to 14. The flags then take 15 and 16, so last_trading_date goes
  // from 16 to 17 and underlying from 41 to 42. An index taken from one table is therefore wrong
  // in the other.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_no),             QUILLON_PY_FIELD(R, actual_long_position),
      QUILLON_PY_FIELD(R, actual_short_position),  QUILLON_PY_FIELD(R, as_of_date_xrt),
      QUILLON_PY_FIELD(R, available_long_position), QUILLON_PY_FIELD(R, available_short_position),
      QUILLON_PY_FIELD(R, avg_xrt_long),           QUILLON_PY_FIELD(R, avg_xrt_long_cost),
      QUILLON_PY_FIELD(R, avg_xrt_short),          QUILLON_PY_FIELD(R, avg_xrt_short_cost),
      QUILLON_PY_FIELD(R, broker_id),              QUILLON_PY_FIELD(R, close_long_position),
      QUILLON_PY_FIELD(R, close_short_position),   QUILLON_PY_FIELD(R, currency),
      QUILLON_PY_FIELD(R, current_xrt),            QUILLON_PY_FIELD(R, has_long_position),
      QUILLON_PY_FIELD(R, has_short_position),     QUILLON_PY_FIELD(R, last_trading_date),
      QUILLON_PY_FIELD(R, long_avg_cost),          QUILLON_PY_FIELD(R, long_avg_price),
      QUILLON_PY_FIELD(R, market_price),           QUILLON_PY_FIELD(R, multiplier),
      QUILLON_PY_FIELD(R, open_long_position),     QUILLON_PY_FIELD(R, open_short_position),
      QUILLON_PY_FIELD(R, realized_pl),            QUILLON_PY_FIELD(R, realized_pl_by_cost),
      QUILLON_PY_FIELD(R, realized_pl_by_cost_currency), QUILLON_PY_FIELD(R, realized_pl_currency),
      QUILLON_PY_FIELD(R, security_type),          QUILLON_PY_FIELD(R, short_avg_cost),
      QUILLON_PY_FIELD(R, short_avg_price),        QUILLON_PY_FIELD(R, start_long_cost),
      QUILLON_PY_FIELD(R, start_long_position),    QUILLON_PY_FIELD(R, start_long_price),
      QUILLON_PY_FIELD(R, start_short_cost),       QUILLON_PY_FIELD(R, start_short_position),
      QUILLON_PY_FIELD(R, start_short_price),      QUILLON_PY_FIELD(R, start_xrt_long),
      QUILLON_PY_FIELD(R, start_xrt_long_cost),    QUILLON_PY_FIELD(R, start_xrt_short),
      QUILLON_PY_FIELD(R, start_xrt_short_cost),   QUILLON_PY_FIELD(R, symbol),
      QUILLON_PY_FIELD(R, underlying)};
}

// One list of 20 members serves as both record order and key order. A new member that breaks the
// alphabetical run would need a separate PyKeys, as the derivatives record has.
constexpr auto PyFields(Tag<equityPortfolio>) {
  using R = equityPortfolio;
  // Neighbours sharing a prefix are sorted by what follows it: market_price before market_value,
  // start_price before start_volume.
  return std::tuple{
      QUILLON_PY_FIELD(R, actual_volume),  QUILLON_PY_FIELD(R, amount),
      QUILLON_PY_FIELD(R, average_price),  QUILLON_PY_FIELD(R, commission_rate),
      QUILLON_PY_FIELD(R, current_volume), QUILLON_PY_FIELD(R, flag),
      QUILLON_PY_FIELD(R, liabilities),    QUILLON_PY_FIELD(R, margin_rate),
      QUILLON_PY_FIELD(R, market_price),   QUILLON_PY_FIELD(R, market_value),
      QUILLON_PY_FIELD(R, nvdr_flag),      QUILLON_PY_FIELD(R, percent_profit),
      QUILLON_PY_FIELD(R, port_flag),      QUILLON_PY_FIELD(R, profit),
      QUILLON_PY_FIELD(R, realize_profit), QUILLON_PY_FIELD(R, show_n_a),
      QUILLON_PY_FIELD(R, start_price),    QUILLON_PY_FIELD(R, start_volume),
      QUILLON_PY_FIELD(R, symbol),         QUILLON_PY_FIELD(R, vat_rate)};
}

}  // namespace quillon::python
