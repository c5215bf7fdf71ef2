// The module's functions that are not rows of the REST table (python/rest.h), each named as it is
// known natively; the Python names are given where they are registered (main.cc).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "python/stream_text.h"

namespace quillon::python {

namespace py = pybind11;

// Session
py::dict login(const std::string& app_id, const std::string& app_secret,
               const std::string& app_code, const std::string& broker_id, bool enable_queue);

// Streams. A callable takes the event's JSON text; None is accepted and called like any other
// (each event then writes its TypeError to standard output). A text holding NUL is refused with
// RuntimeError, as every error of theirs; is_subscribe answers false for it, as no key holds one.
using Callable = std::optional<py::function>;
void unsubscribeMQTT(const StreamText& channel_id, const StreamText& subscribe_key);
bool isSubscribeMQTT(const StreamText& subscribe_key);
std::string subscribeBidOffer(const py::dict& contextDict, const StreamText& symbol,
                              const Callable& callable);
std::string subscribePriceInfo(const py::dict& contextDict, const StreamText& symbol,
                               const Callable& callable);
std::string subscribeCandlestick(const py::dict& contextDict, const StreamText& symbol,
                                 const StreamText& interval, const Callable& callable);
std::string subscribeOrderDerivatives(const py::dict& contextDict,
                                      const StreamText& topic_argument,
                                      const Callable& callable);
std::string subscribeOrderEquity(const py::dict& contextDict, const StreamText& topic_argument,
                                 const Callable& callable);
// Run when the interpreter begins to shut down: later events are dropped.
void StopStreamDelivery();

}  // namespace quillon::python
