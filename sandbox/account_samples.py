"""The fake broker's default answers to the account-information, portfolio and trade reads of
both markets, for an investor and for a market representative: one consistent sample book per
account, the same whoever asks.

The figures agree with each other: the trades of the day build the portfolio's positions, the
equity portfolio's total is the sum of its entries, and the account figures are drawn from the
portfolio (long market value, liabilities, margins). Every answer names the account and the
broker identifier of its path. A test scripts another answer for a path as for any other.
"""

import re
from urllib.parse import unquote

# /api/vamu/v1/<broker>/[mktrep/]accounts/<account>/<read> (equity),
# /api/vamud/v1/<broker>/[mktrep/]accounts/<account>/<read> (derivatives).
PATH = re.compile(
    r"/api/(?P<market>vamud?)/v1/(?P<broker>[^/]+)/(?:mktrep/)?accounts/(?P<account>[^/]+)/"
    r"(?P<read>account-info|portfolios|trades)")

TRADE_DATE = "2024-05-02"
CURRENCY = "THB"


def _round(value):
    return round(value, 2)


# ---- Equity: two stocks bought today, one of them partly sold again ----

# symbol, volume held at the start of the day, start price, average price, market price
_EQUITY_HOLDINGS = [
    ("PTT", 1000, 33.50, 34.00, 34.25),
    ("AOT", 300, 61.00, 61.25, 60.75),
]
# symbol, side, quantity, price, time: the day's executions
_EQUITY_TRADES = [
    ("PTT", "B", 500, 34.50, "09:31:02"),
    ("PTT", "S", 200, 34.75, "10:05:41"),
    ("AOT", "B", 100, 62.00, "11:12:09"),
]
_COMMISSION_RATE = 0.0015
_VAT_RATE = 0.07
_MARGIN_RATE = 0.5


def _equity_volumes():
    """symbol -> volume now: the start volume and the day's trades."""
    volumes = {symbol: start for symbol, start, _, _, _ in _EQUITY_HOLDINGS}
    for symbol, side, qty, _, _ in _EQUITY_TRADES:
        volumes[symbol] += qty if side == "B" else -qty
    return volumes


def _equity_portfolio():
    volumes = _equity_volumes()
    entries = []
    for symbol, start, start_price, average, market in _EQUITY_HOLDINGS:
        volume = volumes[symbol]
        amount = _round(volume * average)
        value = _round(volume * market)
        realized = _round(sum((price - average) * qty for s, side, qty, price, _ in _EQUITY_TRADES
                              if s == symbol and side == "S"))
        entries.append({
            "actualVolume": volume, "amount": amount, "averagePrice": average,
            "commissionRate": _COMMISSION_RATE, "currentVolume": volume, "flag": "",
            "liabilities": _round(amount * _MARGIN_RATE), "marginRate": _MARGIN_RATE,
            "marketPrice": market, "marketValue": value, "nvdrFlag": "N",
            "percentProfit": _round((value - amount) / amount * 100), "portFlag": "",
            "profit": _round(value - amount), "realizeProfit": realized, "showNA": False,
            "startPrice": start_price, "startVolume": start, "symbol": symbol,
            "vatRate": _VAT_RATE,
        })
    total = {key: 0 for key in ("actualVolume", "amount", "currentVolume", "liabilities",
                                "marketValue", "profit", "realizeProfit", "startVolume")}
    for entry in entries:
        for key in total:
            total[key] = _round(total[key] + entry[key])
    total.update({"percentProfit": _round(total["profit"] / total["amount"] * 100),
                  "commissionRate": _COMMISSION_RATE, "marginRate": _MARGIN_RATE,
                  "vatRate": _VAT_RATE, "flag": "", "nvdrFlag": "", "portFlag": "",
                  "showNA": False, "symbol": "", "averagePrice": 0, "marketPrice": 0,
                  "startPrice": 0})
    return {"portfolioList": entries, "totalPortfolio": total}


def _equity_trades(broker, account):
    out = []
    for i, (symbol, side, qty, price, time) in enumerate(_EQUITY_TRADES, start=1):
        value = qty * price
        out.append({
            "accountNo": account, "brokerId": broker,
            "brokerageFee": _round(value * _COMMISSION_RATE),
            "clearingFee": _round(value * 0.00001),
            "dealNo": f"D{i:04d}", "entryId": "sandbox", "orderNo": f"EQ-{1000 + i}", "px": price,
            "qty": qty, "side": side, "symbol": symbol, "tradeDate": TRADE_DATE,
            "tradeNo": f"T{i:06d}", "tradeTime": time,
            "tradingFee": _round(value * 0.00005), "trusteeId": "",
        })
    return out


def _equity_account():
    portfolio = _equity_portfolio()["totalPortfolio"]
    market_value, liabilities = portfolio["marketValue"], portfolio["liabilities"]
    cash = 250000.0
    equity = _round(cash + market_value - liabilities)
    margin_im = _round(market_value * _MARGIN_RATE)
    excess = equity - margin_im
    return {
        "accountType": "CREDIT_BALANCE", "actualCashBalance": cash, "actualMarginLoan": liabilities,
        "additionalData": 0, "asset": _round(cash + market_value),
        "availableCashBalance": cash, "availableMarginLoan": _round(equity - margin_im),
        "buyMr": _MARGIN_RATE, "callAmount": 0, "callMargin": _round(margin_im * 0.6),
        "canBuy": True, "canSell": True, "cashBalance": cash, "clientType": "I",
        "cmAdjust": 0, "collateral": _round(cash + market_value), "creditBalance": True,
        "creditLimit": 1000000.0, "customerType": "R", "equityBalance": equity,
        "excessEquity": _round(equity - margin_im), "fmAdjust": 0, "forceAmount": 0,
        "forceMargin": _round(margin_im * 0.4), "imAdjust": 0, "initialCashBalance": 0,
        "initialCreditLimit": 0, "initialLineAvailable": 0, "liabilities": liabilities,
        "lineAvail50": _round(excess / 0.5), "lineAvail60": _round(excess / 0.6),
        "lineAvail70": _round(excess / 0.7), "lineAvail80": _round(excess / 0.8),
        "lineAvailable": _round(equity - margin_im), "longMarketValue": market_value,
        "marginCM": _round(margin_im * 0.6), "marginFM": _round(margin_im * 0.4),
        "marginIM": margin_im, "mr": _MARGIN_RATE, "mtmRealtime": "0.00",
        "netSettlementLine": 0, "percentMM": _round(equity / market_value * 100),
        "purchasingPower": _round((equity - margin_im) / _MARGIN_RATE), "valueForceSale": 0,
    }


# ---- Derivatives: one series held long, one short ----

# symbol, underlying, multiplier, start long, start short, long price, short price, market price
_SERIES = [
    ("S50M24", "SET50", 200.0, 2, 0, 905.5, 0.0, 910.2),
    ("GFM24", "GF", 50.0, 0, 3, 0.0, 2350.0, 2342.5),
]
# symbol, side, open/close, quantity, price, time
_DERIVATIVES_TRADES = [
    ("S50M24", "L", "O", 3, 907.0, "09:45:12"),
    ("S50M24", "S", "C", 1, 911.0, "13:20:40"),
    ("GFM24", "S", "O", 2, 2348.0, "10:02:33"),
]
_MARGIN_PER_CONTRACT = {"S50M24": 8000.0, "GFM24": 6500.0}


def _positions():
    """symbol -> (open long, open short, closed long, closed short) from the day's trades."""
    out = {symbol: [0, 0, 0, 0] for symbol, *_ in _SERIES}
    for symbol, side, open_close, qty, _, _ in _DERIVATIVES_TRADES:
        if open_close == "O":
            out[symbol][0 if side == "L" else 1] += qty
        else:  # a sale closes long contracts, a purchase short ones
            out[symbol][2 if side == "S" else 3] += qty
    return out


def _average(start, start_price, symbol, side):
    """The average price of one side: the start position and the day's openings of that side."""
    volume, cost = start, start * start_price
    for s, trade_side, open_close, qty, price, _ in _DERIVATIVES_TRADES:
        if s == symbol and trade_side == side and open_close == "O":
            volume, cost = volume + qty, cost + qty * price
    return _round(cost / volume) if volume else 0.0


def _derivatives_portfolio(broker, account):
    moves = _positions()
    out = []
    for symbol, underlying, multiplier, start_long, start_short, long_price, short_price, \
            market in _SERIES:
        open_long, open_short, close_long, close_short = moves[symbol]
        long_now = start_long + open_long - close_long
        short_now = start_short + open_short - close_short
        long_avg = _average(start_long, long_price, symbol, "L")
        short_avg = _average(start_short, short_price, symbol, "S")
        realized = sum((price - long_avg) * qty * multiplier if side == "S"
                       else (short_avg - price) * qty * multiplier
                       for s, side, oc, qty, price, _ in _DERIVATIVES_TRADES
                       if s == symbol and oc == "C")
        out.append({
            "accountNo": account, "actualLongPosition": long_now,
            "actualShortPosition": short_now, "asOfDateXRT": TRADE_DATE,
            "availableLongPosition": long_now, "availableShortPosition": short_now,
            "avgXRTLong": 0, "avgXRTLongCost": 0, "avgXRTShort": 0, "avgXRTShortCost": 0,
            "brokerId": broker, "closeLongPosition": close_long,
            "closeShortPosition": close_short, "currency": CURRENCY, "currentXRT": 0,
            "hasLongPosition": long_now > 0, "hasShortPosition": short_now > 0,
            "lastTradingDate": "2024-06-27", "longAvgCost": _round(long_avg * multiplier),
            "longAvgPrice": long_avg, "marketPrice": market, "multiplier": multiplier,
            "openLongPosition": open_long, "openShortPosition": open_short,
            "realizedPL": _round(realized), "realizedPLByCost": _round(realized),
            "realizedPLByCostCurrency": _round(realized), "realizedPLCurrency": _round(realized),
            "securityType": "FUTURES", "shortAvgCost": _round(short_avg * multiplier),
            "shortAvgPrice": short_avg, "startLongCost": _round(long_price * multiplier),
            "startLongPosition": start_long, "startLongPrice": long_price,
            "startShortCost": _round(short_price * multiplier),
            "startShortPosition": start_short, "startShortPrice": short_price,
            "startXRTLong": 0, "startXRTLongCost": 0, "startXRTShort": 0,
            "startXRTShortCost": 0, "symbol": symbol, "underlying": underlying,
        })
    return out


def _derivatives_trades(broker, account):
    multipliers = {symbol: multiplier for symbol, _, multiplier, *_ in _SERIES}
    out = []
    for i, (symbol, side, open_close, qty, price, time) in enumerate(_DERIVATIVES_TRADES,
                                                                     start=1):
        out.append({
            "accountNo": account, "brokerId": broker, "currency": CURRENCY,
            "dealNo": f"DV{i:04d}", "entryId": "sandbox", "ledgerDate": TRADE_DATE,
            "ledgerSeq": 500 + i, "ledgerTime": time, "multiplier": multipliers[symbol],
            "openClose": open_close, "orderNo": 7000 + i, "px": price, "qty": qty,
            "rectifiedQty": 0, "refLedgerDate": "", "refLedgerSeq": 0, "rejectCode": "",
            "rejectReason": "", "side": side, "status": "M", "symbol": symbol,
            "tradeDate": TRADE_DATE, "tradeNo": f"DT{i:06d}", "tradeTime": time,
            "tradeType": "N",
        })
    return out


def _derivatives_account(broker, account):
    cash = 500000.0
    mtm = sum((entry["marketPrice"] - entry["longAvgPrice"]) * entry["actualLongPosition"]
              * entry["multiplier"]
              + (entry["shortAvgPrice"] - entry["marketPrice"]) * entry["actualShortPosition"]
              * entry["multiplier"]
              for entry in _derivatives_portfolio(broker, account))
    contracts = {e["symbol"]: e["actualLongPosition"] + e["actualShortPosition"]
                 for e in _derivatives_portfolio(broker, account)}
    total_mr = _round(sum(_MARGIN_PER_CONTRACT[s] * n for s, n in contracts.items()))
    equity = _round(cash + mtm)
    return {
        "creditLine": 0, "excessEquity": _round(equity - total_mr), "cashBalance": cash,
        "equity": equity, "totalMR": total_mr, "totalMM": _round(total_mr * 0.7),
        "callForceFlag": "N", "callForceMargin": 0,
    }


def market_prices():
    """symbol -> the market price of the sample book, for the stand-in market to start from."""
    prices = {symbol: market for symbol, _, _, _, market in _EQUITY_HOLDINGS}
    prices.update({symbol: market for symbol, *_, market in _SERIES})
    return prices


def answer(path):
    """The default JSON value for a read of `path`, or None when the path is none of these."""
    m = PATH.fullmatch(path)
    if m is None:
        return None
    broker, account = unquote(m["broker"]), unquote(m["account"])
    equity = m["market"] == "vamu"
    read = m["read"]
    if read == "account-info":
        return _equity_account() if equity else _derivatives_account(broker, account)
    if read == "portfolios":
        return _equity_portfolio() if equity else _derivatives_portfolio(broker, account)
    return _equity_trades(broker, account) if equity else _derivatives_trades(broker, account)
