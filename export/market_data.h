// The conversion tables of the candlestick export's C records; the export is a row of
// export/rest_exports.inc, its six arrays filled by CandleShape (export/frame.h).
#pragma once

#include <tuple>

#include "core/model/market_data.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"

namespace quillon::cinterface {

constexpr auto InFields(Tag<MarketDataGetCandlesTicksRequest>) {
  using C = MarketDataGetCandlesTicksRequest;
  using K = model::RequestGetCandlesTicks;
  return std::tuple{Bind{&C::interval, &K::Interval}, Bind{&C::symbol, &K::Symbol},
                    Bind{&C::limit, &K::Limit},       Bind{&C::normalized, &K::Normalized},
                    Bind{&C::start, &K::Start},       Bind{&C::end, &K::End}};
}

// The series go into the result's arrays, not into this record.
constexpr auto OutFields(Tag<marketDataGetCandlesTicksData>) {
  return std::tuple{Bind{&marketDataGetCandlesTicksData::last_sequence,
                         &model::ResponseGetCandlesTicks::LastSequence}};
}

}  // namespace quillon::cinterface
