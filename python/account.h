// The dictionaries of the account records: one table each, listing every member in the record's
// order (it also frees the strings), and the keys each dictionary shows. Both dictionaries are
// alphabetical: the derivatives one differs from its record's order, and the equity one shows
// the keys of its account type only.
#pragma once

#include <cstring>
#include <string>
#include <tuple>

#include "export/QuillonInterfacePY.h"
#include "python/doc.h"
#include "python/mapping.h"

namespace quillon::python {

// Each entry pairs a dictionary key with a member pointer. A member added to the record needs an
// entry here even if no dictionary shows it, since a string missing from this table would not be
// freed.
constexpr auto PyFields(Tag<accountInfo>) {
  using R = accountInfo;
  return std::tuple{QUILLON_PY_FIELD(R, credit_line),     QUILLON_PY_FIELD(R, excess_equity),
                    QUILLON_PY_FIELD(R, cash_balance),    QUILLON_PY_FIELD(R, equity),
                    QUILLON_PY_FIELD(R, total_mr),        QUILLON_PY_FIELD(R, total_mm),
                    QUILLON_PY_FIELD(R, call_force_flag), QUILLON_PY_FIELD(R, call_force_margin)};
}
// Holds the same eight members as PyFields, in the order the dictionary shows them: credit_line
// comes first in the record but fourth here. A new member has to be added to both tables to be
// freed and shown.
constexpr auto PyKeys(Tag<accountInfo>) {
  using R = accountInfo;
  return std::tuple{QUILLON_PY_FIELD(R, call_force_flag), QUILLON_PY_FIELD(R, call_force_margin),
                    QUILLON_PY_FIELD(R, cash_balance),    QUILLON_PY_FIELD(R, credit_line),
                    QUILLON_PY_FIELD(R, equity),          QUILLON_PY_FIELD(R, excess_equity),
                    QUILLON_PY_FIELD(R, total_mm),        QUILLON_PY_FIELD(R, total_mr)};
}

// Lists all 44 members whatever the account type, because the strings that a dictionary leaves out
// must be freed as well. There is no PyKeys table beside it: the keys depend on a value known only
// at run time, so ToPython below picks one of two lists.
constexpr auto PyFields(Tag<equityAccountInfo>) {
  using R = equityAccountInfo;
  return std::tuple{
      QUILLON_PY_FIELD(R, account_type),           QUILLON_PY_FIELD(R, actual_cash_balance),
      QUILLON_PY_FIELD(R, actual_margin_loan),     QUILLON_PY_FIELD(R, additional_data),
      QUILLON_PY_FIELD(R, asset),                  QUILLON_PY_FIELD(R, available_cash_balance),
      QUILLON_PY_FIELD(R, available_margin_loan),  QUILLON_PY_FIELD(R, buy_mr),
      QUILLON_PY_FIELD(R, call_amount),            QUILLON_PY_FIELD(R, call_margin),
      QUILLON_PY_FIELD(R, can_buy),                QUILLON_PY_FIELD(R, can_sell),
      QUILLON_PY_FIELD(R, cash_balance),           QUILLON_PY_FIELD(R, client_type),
      QUILLON_PY_FIELD(R, cm_adjust),              QUILLON_PY_FIELD(R, collateral),
      QUILLON_PY_FIELD(R, credit_balance),         QUILLON_PY_FIELD(R, credit_limit),
      QUILLON_PY_FIELD(R, customer_type),          QUILLON_PY_FIELD(R, equity_balance),
      QUILLON_PY_FIELD(R, excess_equity),          QUILLON_PY_FIELD(R, fm_adjust),
      QUILLON_PY_FIELD(R, force_amount),           QUILLON_PY_FIELD(R, force_margin),
      QUILLON_PY_FIELD(R, im_adjust),              QUILLON_PY_FIELD(R, initial_cash_balance),
      QUILLON_PY_FIELD(R, initial_credit_limit),   QUILLON_PY_FIELD(R, initial_line_available),
      QUILLON_PY_FIELD(R, liabilities),            QUILLON_PY_FIELD(R, line_avail_50),
      QUILLON_PY_FIELD(R, line_avail_60),          QUILLON_PY_FIELD(R, line_avail_70),
      QUILLON_PY_FIELD(R, line_avail_80),          QUILLON_PY_FIELD(R, line_available),
      QUILLON_PY_FIELD(R, long_market_value),      QUILLON_PY_FIELD(R, margin_cm),
      QUILLON_PY_FIELD(R, margin_fm),              QUILLON_PY_FIELD(R, margin_im),
      QUILLON_PY_FIELD(R, mr),                     QUILLON_PY_FIELD(R, mtm_realtime),
      QUILLON_PY_FIELD(R, net_settlement_line),    QUILLON_PY_FIELD(R, percent_mm),
      QUILLON_PY_FIELD(R, purchasing_power),       QUILLON_PY_FIELD(R, value_force_sale)};
}

namespace account_detail {

// A "CREDIT_BALANCE" account: every member but the three initial_ ones.
constexpr auto CreditBalanceKeys() {
  using R = equityAccountInfo;
  // 41 of the 44 members. Nothing sorts the keys, so a new one must be put in its alphabetical
  // place by hand. Underscore sorts before the letters, which is why line_avail_50 to
  // line_avail_80 stand ahead of line_available.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_type),           QUILLON_PY_FIELD(R, actual_cash_balance),
      QUILLON_PY_FIELD(R, actual_margin_loan),     QUILLON_PY_FIELD(R, additional_data),
      QUILLON_PY_FIELD(R, asset),                  QUILLON_PY_FIELD(R, available_cash_balance),
      QUILLON_PY_FIELD(R, available_margin_loan),  QUILLON_PY_FIELD(R, buy_mr),
      QUILLON_PY_FIELD(R, call_amount),            QUILLON_PY_FIELD(R, call_margin),
      QUILLON_PY_FIELD(R, can_buy),                QUILLON_PY_FIELD(R, can_sell),
      QUILLON_PY_FIELD(R, cash_balance),           QUILLON_PY_FIELD(R, client_type),
      QUILLON_PY_FIELD(R, cm_adjust),              QUILLON_PY_FIELD(R, collateral),
      QUILLON_PY_FIELD(R, credit_balance),         QUILLON_PY_FIELD(R, credit_limit),
      QUILLON_PY_FIELD(R, customer_type),          QUILLON_PY_FIELD(R, equity_balance),
      QUILLON_PY_FIELD(R, excess_equity),          QUILLON_PY_FIELD(R, fm_adjust),
      QUILLON_PY_FIELD(R, force_amount),           QUILLON_PY_FIELD(R, force_margin),
      QUILLON_PY_FIELD(R, im_adjust),              QUILLON_PY_FIELD(R, liabilities),
      QUILLON_PY_FIELD(R, line_avail_50),          QUILLON_PY_FIELD(R, line_avail_60),
      QUILLON_PY_FIELD(R, line_avail_70),          QUILLON_PY_FIELD(R, line_avail_80),
      QUILLON_PY_FIELD(R, line_available),         QUILLON_PY_FIELD(R, long_market_value),
      QUILLON_PY_FIELD(R, margin_cm),              QUILLON_PY_FIELD(R, margin_fm),
      QUILLON_PY_FIELD(R, margin_im),              QUILLON_PY_FIELD(R, mr),
      QUILLON_PY_FIELD(R, mtm_realtime),           QUILLON_PY_FIELD(R, net_settlement_line),
      QUILLON_PY_FIELD(R, percent_mm),             QUILLON_PY_FIELD(R, purchasing_power),
      QUILLON_PY_FIELD(R, value_force_sale)};
}

// Any other account type.
constexpr auto OtherTypeKeys() {
  using R = equityAccountInfo;
  // 14 keys: the three initial_ ones, which appear in this list alone, and eleven that the
  // CREDIT_BALANCE list has too. A member that belongs in both dictionaries must be added to both
  // lists.
  return std::tuple{
      QUILLON_PY_FIELD(R, account_type),         QUILLON_PY_FIELD(R, additional_data),
      QUILLON_PY_FIELD(R, can_buy),              QUILLON_PY_FIELD(R, can_sell),
      QUILLON_PY_FIELD(R, cash_balance),         QUILLON_PY_FIELD(R, client_type),
      QUILLON_PY_FIELD(R, credit_balance),       QUILLON_PY_FIELD(R, credit_limit),
      QUILLON_PY_FIELD(R, customer_type),        QUILLON_PY_FIELD(R, initial_cash_balance),
      QUILLON_PY_FIELD(R, initial_credit_limit), QUILLON_PY_FIELD(R, initial_line_available),
      QUILLON_PY_FIELD(R, line_available),       QUILLON_PY_FIELD(R, net_settlement_line)};
}

// A template because the two key lists are tuples of different lengths and so of different types.
// Any tuple works whose elements have a key and a member pointer into equityAccountInfo.
template <class Keys>
py::object Dict(const equityAccountInfo& record, const Keys& keys) {
  py::dict out;
  // The fold over the comma operator runs from left to right, so keys are inserted in the order of
  // the tuple, and a Python dict keeps that order. Each value goes through the ToPython that fits
  // its member's type. If a conversion throws, the half-filled dict is released with the local
  // variable and the caller gets no partial result.
  std::apply(
      [&](const auto&... field) { ((out[field.key] = ToPython(record.*field.member)), ...); },
      keys);
  return out;
}

}  // namespace account_detail

// Describes in words the choice that ToPython makes. It takes the keys from the same two
// functions, so a key added there shows up in the text by itself; the condition is written out
// separately here and must be changed together with the one in ToPython.
inline std::string DictText(Tag<equityAccountInfo>) {
  return "for an account_type of \"CREDIT_BALANCE\" {" +
         KeysText(account_detail::CreditBalanceKeys()) + "}, for any other account_type {" +
         KeysText(account_detail::OtherTypeKeys()) + "}";
}

// The keys depend on the account type, compared byte for byte; a NULL type is not
// "CREDIT_BALANCE".
template <>
inline py::object ToPython(const equityAccountInfo& record) {
  // account_type is a key of both dictionaries, so Python code can tell from the result which set
  // of keys to expect.
  const char* type = record.account_type;
  // The null test has to come first, since strcmp must not be given a null pointer. The match is
  // exact: "credit_balance" or "CREDIT_BALANCE " with a trailing space gets the other keys.
  if (type != nullptr && std::strcmp(type, "CREDIT_BALANCE") == 0) {
    return account_detail::Dict(record, account_detail::CreditBalanceKeys());
  }
  // Also reached for a null, empty or unknown type, so no account type is an error. Keys such as
  // "asset" are absent from this dictionary, not present as None, and indexing them in Python
  // raises KeyError.
  return account_detail::Dict(record, account_detail::OtherTypeKeys());
}

}  // namespace quillon::python
