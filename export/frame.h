// The entry frame shared by the exports: the fault barrier, a fresh controller per call, the
// conversion of C arguments, and one template per result shape that classifies the service's
// outcome (success, refusal, local failure, unexpected data) and fills the result record.
//
// A REST export is then one line of export/rest_exports.inc, naming its service, its repository
// row and its result shape (see QUILLON_REST_EXPORT at the end of this file).
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "access/service/business.h"
#include "core/connection/http_client.h"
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

// The zero result of a fault: "Internal Error", and for a fault in an argument what it is.
template <class R>
R FaultResult(const char* argument) noexcept {
  R zero{};
  try {
    ErrorOf(zero).message =
        CString(argument == nullptr ? std::string(kInternalError)
                                    : std::string(kInternalError) + ": " + argument +
                                          connection::kNothingSent);
  } catch (...) {
    ErrorOf(zero).message = CString(kInternalError);
  }
  return zero;
}

// Runs the export's body; whatever it throws becomes the zero result with "Internal Error".
// Bodies fill their result only at the end, after everything that can throw, so a fault leaves
// nothing allocated behind.
template <class R, class Body>
R Barrier(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const ArgumentFault& fault) {
    return FaultResult<R>(fault.what());
  } catch (...) {
    return FaultResult<R>(nullptr);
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

namespace frame_detail {
template <class CElem, class Data>
struct ReadsList : std::false_type {};
template <class CElem, class Elem>
struct ReadsList<CElem, std::vector<Elem>>
    : std::bool_constant<ConvertibleOut<CElem, Elem> ||
                         (std::is_arithmetic_v<CElem> && std::is_arithmetic_v<Elem>)> {};
}  // namespace frame_detail

// What a REST service operation returns: an error text (a local failure) or a business response.
using Served = Result<model::BusinessResponse>;

template <class R>
using ResponseDataOf = std::remove_cvref_t<decltype(std::declval<R&>().response.data)>;

// A shape fills one kind of C result from what a service served. `Data` is the type that the
// operation puts into the business response (void: none); `Reads<Data>` tells at compile time
// whether the shape can read it, and Fill checks at run time that `Data` holds it.

// {xResponse {success, status_code, data, message}, error}: `data` filled from one core record.
template <class R>
struct RecordShape {
  using Result = R;
  using CData = ResponseDataOf<R>;
  template <class Data>
  static constexpr bool Reads = ConvertibleOut<CData, Data>;

  template <class Data>
  static R Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<R>(*err);
    const auto* data = model::DataAs<Data>(response);
    if (!data) return LocalFailure<R>(kInternalError);
    R out{};
    out.response.success = response.Success;
    out.response.status_code = Low32(response.StatusCode);
    out.response.data = ToC<CData>(*data);
    out.response.message = CString(response.Message);
    return out;
  }
};

// listResult {recordArray, defaultResponse, error}: the array holds one CElem per element of a
// core list.
template <class CElem>
struct ListShape {
  using Result = listResult;
  template <class Data>
  static constexpr bool Reads = frame_detail::ReadsList<CElem, Data>::value;

  template <class Data>
  static listResult Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<listResult>(*err);
    const auto* list = model::DataAs<Data>(response);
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
  template <class Data>
  static constexpr bool Reads = true;

  template <class Data>
  static defaultResult Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return LocalFailure<defaultResult>(*err);
    return defaultResult{ToCDefault(response), error{}};
  }
};

// marketDataGetCandlesTicksResult {time, open, high, low, close, volume, response, error}: one
// core record of parallel series as six parallel arrays, each as long as its time series. Unlike
// a list's array, each is an allocation also when the service failed locally or served another
// type (six fresh blocks of length 0), and NULL only after a fault. Every check comes before the
// first allocation, so a refused answer leaks nothing.
struct CandleShape {
  using Result = marketDataGetCandlesTicksResult;
  using CData = ResponseDataOf<Result>;
  template <class Data>
  static constexpr bool Reads = ConvertibleOut<CData, Data> && requires(const Data& d) {
    d.Time;
    d.Open;
    d.High;
    d.Low;
    d.Close;
    d.Volume;
  };

  template <class Data>
  static Result Fill(const Served& served) {
    const auto& [response, err] = served;
    if (err) return Failed(*err);
    const auto* data = model::DataAs<Data>(response);
    if (!data) return Failed(kInternalError);
    const auto n = static_cast<int64_t>(std::size(data->Time));
    CheckListLength(n);
    for (size_t length : {std::size(data->Open), std::size(data->High), std::size(data->Low),
                          std::size(data->Close), std::size(data->Volume)}) {
      if (static_cast<int64_t>(length) > n) {
        throw InternalFault("a series longer than the time series");
      }
    }
    Result out{};
    out.time = Series<int>(data->Time, n);
    out.open = Series<double>(data->Open, n);
    out.high = Series<double>(data->High, n);
    out.low = Series<double>(data->Low, n);
    out.close = Series<double>(data->Close, n);
    out.volume = Series<int>(data->Volume, n);
    out.response.success = response.Success;
    out.response.status_code = Low32(response.StatusCode);
    out.response.data = ToC<CData>(*data);
    out.response.message = CString(response.Message);
    return out;
  }

 private:
  static Result Failed(std::string_view text) noexcept {
    Result out{};
    for (recordArray* array : {&out.time, &out.open, &out.high, &out.low, &out.close, &out.volume}) {
      *array = recordArray{Block(0), 0, 0};
    }
    out.error.message = CString(text);
    return out;
  }

  // n elements, the series' own at its front and zeros behind it; the caller has checked n and
  // that the series is no longer.
  template <class CElem, class Range>
  static recordArray Series(const Range& core, int64_t n) noexcept {
    auto* block = static_cast<CElem*>(Block(static_cast<size_t>(n) * sizeof(CElem)));
    size_t i = 0;
    for (const auto& element : core) {
      block[i++] = OutValue<CElem, std::remove_cvref_t<decltype(element)>>(element);
    }
    for (; i < static_cast<size_t>(n); ++i) block[i] = CElem{};
    return recordArray{block, static_cast<ptrdiff_t>(n), static_cast<ptrdiff_t>(n)};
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
  return ToCore(Deref(record, std::is_same_v<C, context> ? "ctx" : "the request record"));
}

// `count` order numbers of a batch cancel (texts or C int) as the core's list: built one number
// at a time from an absent list, so no number leaves it absent (sent as null, not []).
template <class KElem, class CElem>
std::optional<std::vector<KElem>> CoreNumbers(const CElem* items, int count) {
  std::vector<KElem> numbers = CoreList<KElem>(items, count);
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

// A core request record that a C export receives as separate arguments, not as a C record,
// declares RequestArgs: its members in the order of those arguments, an (array, count) pair
// filling one member.
//
//   constexpr auto RequestArgs(Tag<model::RequestCancelInvestorEquityOrders>) {
//     return std::tuple{&K::Orders, &K::Pin};
//   }
template <class K>
concept ArgsRecord = requires { RequestArgs(Tag<K>{}); };

namespace frame_detail {

template <class T>
struct OptionalList : std::false_type {};
template <class E>
struct OptionalList<std::optional<std::vector<E>>> : std::true_type {
  using Elem = E;
};

// A member from the C arguments that fill it: one argument, or an (array, count) pair.
template <class KM, class CElem>
  requires OptionalList<KM>::value
KM MemberFrom(const CElem* items, int count) {
  return CoreNumbers<typename OptionalList<KM>::Elem>(items, count);
}
template <class KM, class C>
KM MemberFrom(const C& arg) {
  return static_cast<KM>(CoreArg(arg));
}

// Member I of an ArgsRecord; `Pair` is 1 when the first member takes an (array, count) pair.
template <size_t I, size_t Pair, class K, class M, class All>
void Assign(K& out, M K::*member, const All& all) {
  if constexpr (I == 0 && Pair == 1) {
    out.*member = MemberFrom<M>(std::get<0>(all), std::get<1>(all));
  } else {
    out.*member = MemberFrom<M>(std::get<I + Pair>(all));
  }
}

}  // namespace frame_detail

// The request value of an operation from the C arguments after its path arguments: a C record
// by pointer, the order numbers as (array, count), or the arguments of an ArgsRecord.
template <class K, class... CArgs>
K CoreRequest(CArgs... args) {
  if constexpr (ArgsRecord<K>) {
    constexpr auto table = RequestArgs(Tag<K>{});
    constexpr size_t n = std::tuple_size_v<decltype(table)>;
    static_assert(sizeof...(CArgs) == n || sizeof...(CArgs) == n + 1,
                  "the C arguments do not fill the request record");
    constexpr size_t pair = sizeof...(CArgs) - n;
    const auto all = std::tuple{args...};
    K out{};
    [&]<size_t... I>(std::index_sequence<I...>) {
      (frame_detail::Assign<I, pair>(out, std::get<I>(table), all), ...);
    }(std::make_index_sequence<n>{});
    return out;
  } else {
    return frame_detail::MemberFrom<K>(args...);
  }
}

namespace frame_detail {

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};

}  // namespace frame_detail

// The result and the i-th argument type of a C function type.
template <class F>
using ResultOf = typename frame_detail::Signature<F>::Result;
template <class F, size_t I>
using ArgOf = std::tuple_element_t<I, typename frame_detail::Signature<F>::Args>;

// One REST export: the barrier, a fresh controller, the C arguments converted in order (the
// operation's path arguments, then its request value; a NULL record pointer faults before
// anything is sent), the operation served, the result filled by its shape.
template <class Service, const auto& Operation, class Shape, class... CArgs>
typename Shape::Result Rest(context* ctx, CArgs... args) noexcept {
  using Op = std::remove_cvref_t<decltype(Operation)>;
  using Data = service::DataOf<Op>;
  static_assert(Shape::template Reads<Data>,
                "the operation's data is not what its export's result shape reads");
  return Barrier<typename Shape::Result>([&] {
    Controller<Service> controller;
    const model::Context core = CoreArg(ctx);
    auto all = std::tuple{args...};
    constexpr size_t kPath = Op::kPathArgs;
    static_assert(Op::kTakesRequest ? sizeof...(CArgs) > kPath : sizeof...(CArgs) == kPath,
                  "the export's arguments do not match its operation");
    const Served served = [&]<size_t... P, size_t... Q>(std::index_sequence<P...>,
                                                        std::index_sequence<Q...>) {
      auto path = std::tuple{CoreArg(std::get<P>(all))...};
      return std::apply(
          [&](const auto&... p) {
            if constexpr (Op::kTakesRequest) {
              const auto request =
                  CoreRequest<typename Op::RequestValue>(std::get<kPath + Q>(all)...);
              return controller.Service.template Serve<Operation>(core, p..., request);
            } else {
              return controller.Service.template Serve<Operation>(core, p...);
            }
          },
          path);
    }(std::make_index_sequence<kPath>{}, std::make_index_sequence<sizeof...(CArgs) - kPath>{});
    return Shape::template Fill<Data>(served);
  });
}

}  // namespace quillon::cinterface

// One REST export and its `i` wrapper, defined from the declaration in the C header: the export
// named `name` serves the repository row of the same name through `service`, takes `arity`
// arguments (the context included) and fills its result by the shape. One line per export:
//
//   QUILLON_REST_EXPORT(OrderService, GetInvestorEquityOrders, 2, ListShape<equityOrder>)
#define QUILLON_REST_EXPORT(SERVICE, NAME, ARITY, ...)                                      \
  static_assert(std::string_view(::quillon::repository::NAME.name) == #NAME,                  \
                "an export serves the repository row of its own name");                       \
  extern "C" ::quillon::cinterface::ResultOf<decltype(::NAME)> NAME(                          \
      QUILLON_REST_PARAMS_##ARITY(decltype(::NAME))) {                                         \
    return ::quillon::cinterface::Rest<::quillon::service::SERVICE,                            \
                                       ::quillon::repository::NAME,                            \
                                       ::quillon::cinterface::__VA_ARGS__>(                    \
        QUILLON_REST_ARGS_##ARITY);                                                            \
  }                                                                                            \
  QUILLON_I_WRAPPER_OF(NAME)

#define QUILLON_REST_PARAM(F, i) ::quillon::cinterface::ArgOf<F, i> a##i
#define QUILLON_REST_PARAMS_1(F) QUILLON_REST_PARAM(F, 0)
#define QUILLON_REST_PARAMS_2(F) QUILLON_REST_PARAMS_1(F), QUILLON_REST_PARAM(F, 1)
#define QUILLON_REST_PARAMS_3(F) QUILLON_REST_PARAMS_2(F), QUILLON_REST_PARAM(F, 2)
#define QUILLON_REST_PARAMS_4(F) QUILLON_REST_PARAMS_3(F), QUILLON_REST_PARAM(F, 3)
#define QUILLON_REST_PARAMS_5(F) QUILLON_REST_PARAMS_4(F), QUILLON_REST_PARAM(F, 4)
#define QUILLON_REST_ARGS_1 a0
#define QUILLON_REST_ARGS_2 QUILLON_REST_ARGS_1, a1
#define QUILLON_REST_ARGS_3 QUILLON_REST_ARGS_2, a2
#define QUILLON_REST_ARGS_4 QUILLON_REST_ARGS_3, a3
#define QUILLON_REST_ARGS_5 QUILLON_REST_ARGS_4, a4
