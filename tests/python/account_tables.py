"""The account, portfolio and trade records as the Python tests see them, written apart from the
module's own tables: for each member of the C record, in the record's order, the broker's JSON key,
the dictionary key and the kind of value; and the key order of each dictionary."""

# (JSON key, dictionary key, kind); kinds: "str", "int", "float", "bool"
DERIVATIVES_ACCOUNT = [
    ("creditLine", "credit_line", "float"),
    ("excessEquity", "excess_equity", "float"),
    ("cashBalance", "cash_balance", "float"),
    ("equity", "equity", "float"),
    ("totalMR", "total_mr", "float"),
    ("totalMM", "total_mm", "float"),
    ("callForceFlag", "call_force_flag", "str"),
    ("callForceMargin", "call_force_margin", "float"),
]

EQUITY_ACCOUNT = [
    ("accountType", "account_type", "str"),
    ("actualCashBalance", "actual_cash_balance", "float"),
    ("actualMarginLoan", "actual_margin_loan", "float"),
    ("additionalData", "additional_data", "float"),
    ("asset", "asset", "float"),
    ("availableCashBalance", "available_cash_balance", "float"),
    ("availableMarginLoan", "available_margin_loan", "float"),
    ("buyMr", "buy_mr", "float"),
    ("callAmount", "call_amount", "float"),
    ("callMargin", "call_margin", "float"),
    ("canBuy", "can_buy", "bool"),
    ("canSell", "can_sell", "bool"),
    ("cashBalance", "cash_balance", "float"),
    ("clientType", "client_type", "str"),
    ("cmAdjust", "cm_adjust", "float"),
    ("collateral", "collateral", "float"),
    ("creditBalance", "credit_balance", "bool"),
    ("creditLimit", "credit_limit", "float"),
    ("customerType", "customer_type", "str"),
    ("equityBalance", "equity_balance", "float"),
    ("excessEquity", "excess_equity", "float"),
    ("fmAdjust", "fm_adjust", "float"),
    ("forceAmount", "force_amount", "float"),
    ("forceMargin", "force_margin", "float"),
    ("imAdjust", "im_adjust", "float"),
    ("initialCashBalance", "initial_cash_balance", "float"),
    ("initialCreditLimit", "initial_credit_limit", "float"),
    ("initialLineAvailable", "initial_line_available", "float"),
    ("liabilities", "liabilities", "float"),
    ("lineAvail50", "line_avail_50", "float"),
    ("lineAvail60", "line_avail_60", "float"),
    ("lineAvail70", "line_avail_70", "float"),
    ("lineAvail80", "line_avail_80", "float"),
    ("lineAvailable", "line_available", "float"),
    ("longMarketValue", "long_market_value", "float"),
    ("marginCM", "margin_cm", "float"),
    ("marginFM", "margin_fm", "float"),
    ("marginIM", "margin_im", "float"),
    ("mr", "mr", "float"),
    ("mtmRealtime", "mtm_realtime", "str"),
    ("netSettlementLine", "net_settlement_line", "float"),
    ("percentMM", "percent_mm", "float"),
    ("purchasingPower", "purchasing_power", "float"),
    ("valueForceSale", "value_force_sale", "float"),
]

POSITION = [
    ("hasLongPosition", "has_long_position", "bool"),
    ("accountNo", "account_no", "str"),
    ("actualLongPosition", "actual_long_position", "int"),
    ("actualShortPosition", "actual_short_position", "int"),
    ("asOfDateXRT", "as_of_date_xrt", "str"),
    ("availableLongPosition", "available_long_position", "int"),
    ("availableShortPosition", "available_short_position", "int"),
    ("avgXRTLong", "avg_xrt_long", "float"),
    ("avgXRTLongCost", "avg_xrt_long_cost", "float"),
    ("avgXRTShort", "avg_xrt_short", "float"),
    ("avgXRTShortCost", "avg_xrt_short_cost", "float"),
    ("brokerId", "broker_id", "str"),
    ("closeLongPosition", "close_long_position", "int"),
    ("closeShortPosition", "close_short_position", "int"),
    ("currency", "currency", "str"),
    ("currentXRT", "current_xrt", "float"),
    ("lastTradingDate", "last_trading_date", "str"),
    ("longAvgCost", "long_avg_cost", "float"),
    ("longAvgPrice", "long_avg_price", "float"),
    ("marketPrice", "market_price", "float"),
    ("multiplier", "multiplier", "float"),
    ("openLongPosition", "open_long_position", "int"),
    ("openShortPosition", "open_short_position", "int"),
    ("realizedPL", "realized_pl", "float"),
    ("realizedPLByCost", "realized_pl_by_cost", "float"),
    ("realizedPLByCostCurrency", "realized_pl_by_cost_currency", "float"),
    ("realizedPLCurrency", "realized_pl_currency", "float"),
    ("securityType", "security_type", "str"),
    ("shortAvgCost", "short_avg_cost", "float"),
    ("shortAvgPrice", "short_avg_price", "float"),
    ("startLongCost", "start_long_cost", "float"),
    ("startLongPosition", "start_long_position", "int"),
    ("startLongPrice", "start_long_price", "float"),
    ("startShortCost", "start_short_cost", "float"),
    ("startShortPosition", "start_short_position", "int"),
    ("startShortPrice", "start_short_price", "float"),
    ("startXRTLong", "start_xrt_long", "float"),
    ("startXRTLongCost", "start_xrt_long_cost", "float"),
    ("startXRTShort", "start_xrt_short", "float"),
    ("startXRTShortCost", "start_xrt_short_cost", "float"),
    ("symbol", "symbol", "str"),
    ("underlying", "underlying", "str"),
    ("hasShortPosition", "has_short_position", "bool"),
]

HOLDING = [
    ("actualVolume", "actual_volume", "float"),
    ("amount", "amount", "float"),
    ("averagePrice", "average_price", "float"),
    ("commissionRate", "commission_rate", "float"),
    ("currentVolume", "current_volume", "float"),
    ("flag", "flag", "str"),
    ("liabilities", "liabilities", "float"),
    ("marginRate", "margin_rate", "float"),
    ("marketPrice", "market_price", "float"),
    ("marketValue", "market_value", "float"),
    ("nvdrFlag", "nvdr_flag", "str"),
    ("percentProfit", "percent_profit", "float"),
    ("portFlag", "port_flag", "str"),
    ("profit", "profit", "float"),
    ("realizeProfit", "realize_profit", "float"),
    ("showNA", "show_n_a", "bool"),
    ("startPrice", "start_price", "float"),
    ("startVolume", "start_volume", "float"),
    ("symbol", "symbol", "str"),
    ("vatRate", "vat_rate", "float"),
]

TRADE = [
    ("accountNo", "account_no", "str"),
    ("brokerId", "broker_id", "str"),
    ("currency", "currency", "str"),
    ("dealNo", "deal_no", "str"),
    ("entryId", "entry_id", "str"),
    ("ledgerDate", "ledger_date", "str"),
    ("ledgerSeq", "ledger_seq", "int"),
    ("ledgerTime", "ledger_time", "str"),
    ("multiplier", "multiplier", "float"),
    ("openClose", "open_close", "str"),
    ("orderNo", "order_no", "int"),
    ("px", "px", "float"),
    ("qty", "qty", "int"),
    ("rectifiedQty", "rectified_qty", "int"),
    ("refLedgerDate", "ref_ledger_date", "str"),
    ("refLedgerSeq", "ref_ledger_seq", "int"),
    ("rejectCode", "reject_code", "str"),
    ("rejectReason", "reject_reason", "str"),
    ("side", "side", "str"),
    ("status", "status", "str"),
    ("symbol", "symbol", "str"),
    ("tradeDate", "trade_date", "str"),
    ("tradeNo", "trade_no", "str"),
    ("tradeTime", "trade_time", "str"),
    ("tradeType", "trade_type", "str"),
]

EQUITY_TRADE = [
    ("accountNo", "account_no", "str"),
    ("brokerId", "broker_id", "str"),
    ("brokerageFee", "brokerage_fee", "float"),
    ("clearingFee", "clearing_fee", "float"),
    ("dealNo", "deal_no", "str"),
    ("entryId", "entry_id", "str"),
    ("orderNo", "order_no", "str"),
    ("px", "px", "float"),
    ("qty", "qty", "int"),
    ("side", "side", "str"),
    ("symbol", "symbol", "str"),
    ("tradeDate", "trade_date", "str"),
    ("tradeNo", "trade_no", "str"),
    ("tradeTime", "trade_time", "str"),
    ("tradingFee", "trading_fee", "float"),
    ("trusteeId", "trustee_id", "str"),
]

# The dictionary keys, in the order in which each dictionary shows them.
DERIVATIVES_ACCOUNT_KEYS = ["call_force_flag", "call_force_margin", "cash_balance", "credit_line",
                            "equity", "excess_equity", "total_mm", "total_mr"]
_INITIAL = ["initial_cash_balance", "initial_credit_limit", "initial_line_available"]
CREDIT_BALANCE_KEYS = [py for _, py, _ in EQUITY_ACCOUNT if py not in _INITIAL]
OTHER_TYPE_KEYS = ["account_type", "additional_data", "can_buy", "can_sell", "cash_balance",
                   "client_type", "credit_balance", "credit_limit", "customer_type",
                   "initial_cash_balance", "initial_credit_limit", "initial_line_available",
                   "line_available", "net_settlement_line"]
POSITION_KEYS = sorted(py for _, py, _ in POSITION)
HOLDING_KEYS = [py for _, py, _ in HOLDING]
TRADE_KEYS = [py for _, py, _ in TRADE]
EQUITY_TRADE_KEYS = [py for _, py, _ in EQUITY_TRADE]

_EMPTY = {"str": "", "int": 0, "float": 0.0, "bool": False}
_TYPE = {"str": str, "int": int, "float": float, "bool": bool}


def python_type(kind):
    return _TYPE[kind]


def dictionary(table, keys, answer):
    """The dictionary that a record read from `answer` (a JSON object) shows, with `keys` in
    their order: a missing or null value as the kind's empty value."""
    by_key = {py: (json_key, kind) for json_key, py, kind in table}
    out = {}
    for key in keys:
        json_key, kind = by_key[key]
        value = answer.get(json_key)
        out[key] = _EMPTY[kind] if value is None else _TYPE[kind](value)
    return out


def equity_account_keys(account_type):
    return CREDIT_BALANCE_KEYS if account_type == "CREDIT_BALANCE" else OTHER_TYPE_KEYS
