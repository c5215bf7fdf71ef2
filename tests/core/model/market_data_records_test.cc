/*
 * Checks both directions of a candlestick query: JSON text read into ResponseGetCandlesTicks, and
 * RequestGetCandlesTicks turned into its list of query parameters. Both tests compare whole
 * values, so a member that is lost, swapped or misread shows up as a difference.
 */
#include "core/model/market_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "access/repository/market_data.h"

namespace quillon::model {
namespace {

// The largest volume that can be read; the table also holds the number one above it, which must
// fail.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// The broker's series as they came, each with its own length; a value of the wrong kind drops the
// whole answer (nullopt).
TEST(MarketDataRecordsTest, CandlestickAnswers) {
  struct Case {
    std::string body;
    std::optional<ResponseGetCandlesTicks> want;
  } cases[] = {
      {R"({"lastSequence":7})", ResponseGetCandlesTicks{.LastSequence = 7}},
      {R"({"lastSequence":9,"time":[1,2,3],"open":[1.5,2.5],"high":[3],"low":[],)"
       R"("close":null,"volume":[-1,9223372036854775807,0,4]})",
       ResponseGetCandlesTicks{.LastSequence = 9,
                               .Time = {1, 2, 3},
                               .Open = {1.5, 2.5},
                               .High = {3},
                               .Volume = {-1, kMax64, 0, 4}}},
      // Keys in another letter case; unknown keys skipped.
      {R"({"LASTSEQUENCE":-2,"Time":[4294967301],"OPEN":[0.1],"other":{"time":[9]}})",
       ResponseGetCandlesTicks{.LastSequence = -2, .Time = {4294967301}, .Open = {0.1}}},
      {" null ", ResponseGetCandlesTicks{}},
      {"{}", ResponseGetCandlesTicks{}},
      {R"({"time":["1"]})", std::nullopt},
      {R"({"time":[1.5]})", std::nullopt},
      {R"({"volume":[9223372036854775808]})", std::nullopt},
      {R"({"open":{"0":1}})", std::nullopt},
      {R"({"lastSequence":"7"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A fresh target for each row, so no series carries over from the row before. What a failed
    // read leaves in it is not examined.
    ResponseGetCandlesTicks got{};
    Err err = util::ConvertJSONByteToStruct(c.body, got);
    if (!c.want) {
      EXPECT_TRUE(err);
      continue;
    }
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(got, *c.want);
  }
}

// Every member in its own parameter, in the broker's order; the HTTPS wrapper drops the empty
// ones and sorts the rest.
TEST(MarketDataRecordsTest, TheRequestIsItsQueryParameters) {
  using KV = std::vector<connection::KeyValue>;
  // An untouched request still yields all six pairs, with the number and the flag written out as
  // "0" and "false".
  EXPECT_EQ(QueryParameters(RequestGetCandlesTicks{}),
            (KV{{"symbol", ""},
                {"interval", ""},
                {"limit", "0"},
                {"start", ""},
                {"end", ""},
                {"normalized", "false"}}));
  // The limit is the lowest 64-bit value, written as a subtraction because 9223372036854775808
  // does not fit the signed type before the minus applies. The initializers follow the struct's
  // declaration order, as C++ requires, while the expected list has symbol first.
  EXPECT_EQ(QueryParameters(RequestGetCandlesTicks{.Interval = "1d",
                                                   .Symbol = "PTT",
                                                   .Limit = -9223372036854775807 - 1,
                                                   .Normalized = true,
                                                   .Start = "s",
                                                   .End = "e"}),
            (KV{{"symbol", "PTT"},
                {"interval", "1d"},
                {"limit", "-9223372036854775808"},
                {"start", "s"},
                {"end", "e"},
                {"normalized", "true"}}));
}

}  // namespace
}  // namespace quillon::model
