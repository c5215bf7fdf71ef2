// The candlestick request and its answer. The request never becomes JSON: its members become the
// query parameters of the market-data request (access/repository/market_data.h). The answer is one
// object of parallel series, element i of each belonging to candle i; the core keeps the series as
// the broker sent them and does not check that their lengths agree.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/util/json.h"

namespace quillon::model {

// As the caller gave it: nothing is checked or converted beyond the query's formatting, and an
// empty text is not sent at all.
struct RequestGetCandlesTicks {
  std::string Interval;
  std::string Symbol;
  int64_t Limit = 0;
  bool Normalized = false;
  std::string Start;
  std::string End;
  bool operator==(const RequestGetCandlesTicks&) const = default;
};

// Only ever read.
struct ResponseGetCandlesTicks {
  int64_t LastSequence = 0;
  std::vector<int64_t> Time;
  std::vector<double> Open;
  std::vector<double> High;
  std::vector<double> Low;
  std::vector<double> Close;
  std::vector<int64_t> Volume;
  bool operator==(const ResponseGetCandlesTicks&) const = default;
};
constexpr auto Fields(util::Tag<ResponseGetCandlesTicks>) {
  using R = ResponseGetCandlesTicks;
  using util::Field;
  return std::tuple{
      Field{"lastSequence", &R::LastSequence},
      Field{"time", &R::Time},
      Field{"open", &R::Open},
      Field{"high", &R::High},
      Field{"low", &R::Low},
      Field{"close", &R::Close},
      Field{"volume", &R::Volume},
  };
}

}  // namespace quillon::model
