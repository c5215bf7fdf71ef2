// The entry frame shared by the exports: the fault barrier, a fresh controller per call, the
// conversion of C arguments, and one template per result shape that classifies the service's
// outcome (success, refusal, local failure, unexpected data) and fills the result record.
//
// A request export is then one line:
//
//   listResult GetInvestorEquityOrders(context* ctx, const char* account_no) {
//     return Call<&service::OrderService::GetInvestorEquityOrders, ListShape<equityOrder>>(
//         ctx, account_no);
//   }
//
// and its `i` wrapper, when it follows the rule, is QUILLON_I_WRAPPER_OF(GetInvestorEquityOrders).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/model/model.h"
#include "core/util/result.h"
#include "export/QuillonInterfacePY.h"
#include "export/convert.h"

// The `i` wrapper that takes its export's arguments and returns its result unchanged is the
// export itself under a second name. The Windows build gets the same from its definition file,
// generated from export/i_wrappers.inc.
#if defined(_WIN32)
#define QUILLON_I_WRAPPER_OF(name)
#else
#define QUILLON_I_WRAPPER_OF(name) \
  extern "C" QUILLON_API decltype(name) i##name __attribute__((alias(#name)));
#endif

namespace quillon::cinterface {

// ---- Records shared by every family ----

// The caller's context as the operations see it: only these members take part.
constexpr auto InFields(Tag<configuration>) {
  using C = configuration;
  using K = model::Configuration;
  return std::tuple{Bind{&C::enable_queue, &K::EnableQueue},
                    Bind{&C::daemon_type, &K::DaemonType},
                    Bind{&C::max_torelation, &K::MaxTorelation}};
}
template <>
inline constexpr bool PartialTable<configuration> = true;  // rate_limit is never read

constexpr auto InFields(Tag<context>) {
  return std::tuple{Bind{&context::channel_id, &model::Context::ChannelID},
                    Bind{&context::configuration, &model::Context::Configuration}};
}
// The login export echoes the caller's own configuration; is_warning and warning_message are
// never read.
constexpr auto OutFields(Tag<context>) {
  return std::tuple{Bind{&context::is_warning, &model::Context::IsWarning},
                    Bind{&context::channel_id, &model::Context::ChannelID},
                    Bind{&context::warning_message, &model::Context::WarningMessage}};
}
template <>
inline constexpr bool PartialTable<context> = true;

constexpr auto OutFields(Tag<errorResponse>) {
  return std::tuple{Bind{&errorResponse::code, &model::Error::Code},
                    Bind{&errorResponse::message, &model::Error::Message}};
}

// ---- Fault barrier ----

template <class R>
error& ErrorOf(R& r) {
  if constexpr (std::is_same_v<R, error>) {
    return r;
  } else {
    return r.error;
  }
}

// Runs the export's body; whatever it throws becomes the zero result with "Internal Error".
// Bodies fill their result only at the end, after everything that can throw, so a fault leaves
// nothing allocated behind.
template <class R, class Body>
R Barrier(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    R zero{};
    ErrorOf(zero).message = CString(kInternalError);
    return zero;
  }
}

// The zero result with an error text; a list's array is the empty failure array.
template <class R>
R LocalFailure(std::string_view text) noexcept {
  R out{};
  if constexpr (requires { { out.data } -> std::same_as<recordArray&>; }) {
    out.data = EmptyFailureArray();
  }
  ErrorOf(out).message = CString(text);
  return out;
}

inline defaultResponse ToCDefault(const model::BusinessResponse& r) noexcept {
  return defaultResponse{r.Success, Low32(r.StatusCode), CString(r.Message)};
}

// ---- Result shapes ----

// What a REST service operation returns: an error text (a local failure) or a business response.
using Served = Result<model::BusinessResponse>;

template <class R>
using ResponseDataOf = std::remove_cvref_t<decltype(std::declval<R&>().response.data)>;

// {xResponse {success, status_code, data, message}, error}: `Data` must hold CoreData, by default
// the one core record that the C record `data` is filled from.
template <class R, class CoreData = OutCoreOf<ResponseDataOf<R>>>
struct RecordShape {
  using Result = R;
  using CData = ResponseDataOf<R>;
  static R Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<R>(*err);
    const auto* data = model::DataAs<CoreData>(response);
    if (!data) return LocalFailure<R>(kInternalError);
    R out{};
    out.response.success = response.Success;
    out.response.status_code = Low32(response.StatusCode);
    out.response.data = ToC<CData>(*data);
    out.response.message = CString(response.Message);
    return out;
  }
};

// listResult {recordArray, defaultResponse, error}: `Data` must hold a std::vector<CoreElem>.
template <class CElem, class CoreElem = OutCoreOf<CElem>>
struct ListShape {
  using Result = listResult;
  static listResult Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<listResult>(*err);
    const auto* list = model::DataAs<std::vector<CoreElem>>(response);
    if (!list) return LocalFailure<listResult>(kInternalError);
    listResult out{};
    out.data = ToCArray<CElem>(*list);  // may fault; nothing is allocated before it
    out.response = ToCDefault(response);
    return out;
  }
};

// defaultResult {defaultResponse, error}: `Data` is not read.
struct DefaultShape {
  using Result = defaultResult;
  static defaultResult Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<defaultResult>(*err);
    return defaultResult{ToCDefault(response), error{}};
  }
};

// ---- Controllers and arguments ----

// Made afresh for every call, so that nothing passes from one call to the next at this level.
template <class S>
struct Controller {
  S Service;
};

// A C argument as the core takes it.
inline std::string CoreArg(const char* text) { return Text(text); }
inline int64_t CoreArg(int number) { return Widen(number); }
inline bool CoreArg(bool flag) { return flag; }
inline double CoreArg(double number) { return number; }
template <InRecord C>
InCoreOf<C> CoreArg(const C* record) {
  return ToCore(Deref(record));
}

namespace frame_detail {

template <class F>
struct Operation;
template <class R, class S, class... A>
struct Operation<R (S::*)(A...)> {
  using Service = S;
};
template <class R, class S, class... A>
struct Operation<R (S::*)(A...) const> {
  using Service = S;
};

}  // namespace frame_detail

// One request export: the barrier, a fresh controller, the arguments converted in order (a NULL
// record pointer faults before anything is sent), the one service call, the result's shape.
template <auto Op, class Shape, class... CArgs>
typename Shape::Result Call(CArgs... args) noexcept {
  return Barrier<typename Shape::Result>([&] {
    Controller<typename frame_detail::Operation<decltype(Op)>::Service> controller;
    auto core = std::tuple{CoreArg(args)...};
    const Served served = std::apply(
        [&](const auto&... a) { return (controller.Service.*Op)(a...); }, core);
    return Shape::Fill(served);
  });
}

}  // namespace quillon::cinterface
