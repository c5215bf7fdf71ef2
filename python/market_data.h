// The result shape of get_candlesticks (a row of the registration table in main.cc, see
// python/rest.h): six parallel C arrays become six lists inside "data", beside last_sequence.
// Unlike the other functions that return data, "data" holds all seven keys also after a refusal,
// and "message" is the core's text as it came (None for NULL).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "export/QuillonInterfacePY.h"
#include "python/mapping.h"

namespace quillon::python {

namespace market_data_detail {

// The six arrays are allocations in every outcome but a fault (NULL then), an error included:
// each is freed whatever the result says.
inline void ReleaseCandles(marketDataGetCandlesTicksResult& result) {
  for (recordArray* array : {&result.time, &result.open, &result.high, &result.low, &result.close,
                             &result.volume}) {
    std::free(array->data);
    *array = recordArray{};
  }
  Release(result.response.message);
  Release(result.error.message);
}

template <class T>
py::list SeriesToList(const recordArray& array) {
  py::list out;
  const auto* elements = static_cast<const T*>(array.data);
  for (ptrdiff_t i = 0; i < array.len; ++i) out.append(ToPython(elements[i]));
  return out;
}

}  // namespace market_data_detail

struct CandleData {
  template <class R>
  static std::string Returns() {
    return "a dict {\"success\": bool, \"status_code\": int (the HTTP status), \"data\", "
           "\"message\"}. \"data\": {\"last_sequence\": int, \"time\": [int], \"open\": "
           "[float], \"high\": [float], \"low\": [float], \"close\": [float], \"volume\": "
           "[int]}, six parallel lists, element i of each belonging to candle i; time is the "
           "candle's start in Unix seconds. time, volume and last_sequence are 32-bit (a time "
           "after January 2038 comes back negative). After a refusal the seven keys stay, the "
           "lists empty and last_sequence 0. \"message\": \"\" on success, else the broker's "
           "text.";
  }
  static py::dict Dict(marketDataGetCandlesTicksResult result) {
    using namespace market_data_detail;
    OwnedResult owned(result, ReleaseCandles);
    RaiseCoreError(owned->error);
    const marketDataGetCandlesTicksResponse& response = owned->response;
    const bool filled = response.success;  // a refusal's lists stay empty
    py::dict data;
    data["last_sequence"] = ToPython(response.data.last_sequence);
    data["time"] = filled ? SeriesToList<int>(owned->time) : py::list();
    data["open"] = filled ? SeriesToList<double>(owned->open) : py::list();
    data["high"] = filled ? SeriesToList<double>(owned->high) : py::list();
    data["low"] = filled ? SeriesToList<double>(owned->low) : py::list();
    data["close"] = filled ? SeriesToList<double>(owned->close) : py::list();
    data["volume"] = filled ? SeriesToList<int>(owned->volume) : py::list();
    return Response(response.success, response.status_code, std::move(data),
                    ToPython(response.message));
  }
};

}  // namespace quillon::python
