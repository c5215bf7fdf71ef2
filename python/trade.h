// The dictionaries of the trade records: one table each, listing every member in the record's
// order, which is alphabetical and is also the dictionary's.
#pragma once

#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

// Maps two trade record types to tuples of field entries, from which their dictionaries are made.
// The tag argument carries no data and only selects the overload, so a caller needs just the
// record type. The two tables are independent: a member that both records have must be listed in
// both.
constexpr auto PyFields(Tag<trade>) {
  using R = trade;
  // A new member goes at its alphabetical place, not at the end: rectified_qty, for instance,
  // stands before ref_ledger_date because 'c' sorts before 'f'.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_no),      QUILLON_PY_FIELD(R, broker_id),
      QUILLON_PY_FIELD(R, currency),        QUILLON_PY_FIELD(R, deal_no),
      QUILLON_PY_FIELD(R, entry_id),        QUILLON_PY_FIELD(R, ledger_date),
      QUILLON_PY_FIELD(R, ledger_seq),      QUILLON_PY_FIELD(R, ledger_time),
      QUILLON_PY_FIELD(R, multiplier),      QUILLON_PY_FIELD(R, open_close),
      QUILLON_PY_FIELD(R, order_no),        QUILLON_PY_FIELD(R, px),
      QUILLON_PY_FIELD(R, qty),             QUILLON_PY_FIELD(R, rectified_qty),
      QUILLON_PY_FIELD(R, ref_ledger_date), QUILLON_PY_FIELD(R, ref_ledger_seq),
      QUILLON_PY_FIELD(R, reject_code),     QUILLON_PY_FIELD(R, reject_reason),
      QUILLON_PY_FIELD(R, side),            QUILLON_PY_FIELD(R, status),
      QUILLON_PY_FIELD(R, symbol),          QUILLON_PY_FIELD(R, trade_date),
      QUILLON_PY_FIELD(R, trade_no),        QUILLON_PY_FIELD(R, trade_time),
      QUILLON_PY_FIELD(R, trade_type)};
}

constexpr auto PyFields(Tag<EquityTrade>) {
  using R = EquityTrade;
  // The order is by character code, where '_' comes before the lower-case letters: broker_id
  // precedes brokerage_fee, and the trade_ fields precede trading_fee.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_no),  QUILLON_PY_FIELD(R, broker_id),
      QUILLON_PY_FIELD(R, brokerage_fee), QUILLON_PY_FIELD(R, clearing_fee),
      QUILLON_PY_FIELD(R, deal_no),     QUILLON_PY_FIELD(R, entry_id),
      QUILLON_PY_FIELD(R, order_no),    QUILLON_PY_FIELD(R, px),
      QUILLON_PY_FIELD(R, qty),         QUILLON_PY_FIELD(R, side),
      QUILLON_PY_FIELD(R, symbol),      QUILLON_PY_FIELD(R, trade_date),
      QUILLON_PY_FIELD(R, trade_no),    QUILLON_PY_FIELD(R, trade_time),
      QUILLON_PY_FIELD(R, trading_fee), QUILLON_PY_FIELD(R, trustee_id)};
}

}  // namespace quillon::python
