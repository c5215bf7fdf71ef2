// The module's REST functions, each one row of the registration table in main.cc:
//
//   Define(m, "get_investor_equity_order",
//          Rest<iGetInvestorEquityOrder, RecordData, Text, Text>);
//
// names the `i` function, the result shape and the arguments after the context dictionary, in the
// function's own order: the C arguments before the request record (Text, Number, Texts,
// Int32Array, each with the C argument's name), then Fields<&record::member...>, the request
// record's members in the order in which the function takes them (which is not the record's
// order). The function converts the context dictionary, makes the string copies, fills the
// request record, calls the `i` function with the interpreter lock released as (context, the C
// arguments in order, the record's address) and turns the result into its dictionary; pybind11
// shows the typed, positional-only signature. The same row names every position in help()
// (python/doc.h).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "export/QuillonInterfacePY.h"
#include "python/doc.h"
#include "python/mapping.h"
#include "python/order_numbers.h"

namespace quillon::python {

// ---- Result shapes: what a result record becomes ----

// The part of help() that every request function shares.
inline std::string ResponseText(const std::string& data, const std::string& message) {
  return "a dict {\"success\": bool, \"status_code\": int (the HTTP status), \"data\", "
         "\"message\"}. \"data\": " + data + ". \"message\": " + message +
         ". A str value is None where the broker sent none.";
}
inline constexpr char kDataMessage[] = "\"\" on success, else the broker's text";
inline constexpr char kMessageAsItCame[] = "the broker's text as it came (None for none)";

// {response {success, status_code, data, message}, error}: "data" the record's dictionary.
struct RecordData {
  template <class R>
  static std::string Returns() {
    using Data = decltype(std::declval<R>().response.data);
    return ResponseText(DictText(Tag<Data>{}) + "; {} after a refusal", kDataMessage);
  }

  template <class R>
  static py::dict Dict(R result) {
    OwnedResult owned(result, [](R& r) { Release(r); });
    RaiseCoreError(owned->error);
    const auto& response = owned->response;
    return DataResponse(
        response.success, response.status_code, response.message,
        [&] { return ToPython(response.data); }, py::dict());
  }
};

// listResult of T records: "data" the list of their dictionaries.
template <class T>
struct ListData {
  template <class R>
  static std::string Returns() {
    return ResponseText("a list of " + DictText(Tag<T>{}) + ", in the broker's order; [] after "
                        "a refusal", kDataMessage);
  }
  static py::dict Dict(listResult result) {
    OwnedResult owned(result, ReleaseList<T>);
    RaiseCoreError(owned->error);
    const defaultResponse& response = owned->response;
    return DataResponse(
        response.success, response.status_code, response.message,
        [&] { return ArrayToList<T>(owned->data); }, py::list());
  }
};

// listResult of numbers handed on as they came: "data" the list of them ([] on a refusal), the
// message as it came (None for NULL), as for the functions without data.
template <class T>
struct NumbersAsTheyCame {
  template <class R>
  static std::string Returns() {
    return ResponseText("a list of " + TypeText<T>() + ", the broker's numbers in its order; [] "
                        "after a refusal", kMessageAsItCame);
  }
  static py::dict Dict(listResult result) {
    OwnedResult owned(result, ReleaseList<T>);
    RaiseCoreError(owned->error);
    const defaultResponse& response = owned->response;
    py::object data = response.success ? py::object(ArrayToList<T>(owned->data)) : py::list();
    return Response(response.success, response.status_code, std::move(data),
                    ToPython(response.message));
  }
};

// defaultResult: "data" {} and the message as it came.
struct NoData {
  template <class R>
  static std::string Returns() {
    return ResponseText("always {}", kMessageAsItCame);
  }
  static py::dict Dict(defaultResult result) {
    OwnedResult owned(result, [](defaultResult& r) { Release(r); });
    RaiseCoreError(owned->error);
    return NoDataResponse(owned->response);
  }
};

// ---- Arguments ----

// A list longer than the core takes is refused before the core is called, so that its length can
// never wrap when it is narrowed to a C int.
inline void CheckListLength(size_t n, const char* name) {
  if (n > kMaxListLength) {
    std::string text("Internal Error: ");
    text.append(name).append(" holds more than ").append(std::to_string(kMaxListLength));
    throw std::runtime_error(text.append(" numbers; nothing was sent"));
  }
}

// What one call holds for the core until it returns: the string copies and the C arrays.
template <class Request>
struct CallArguments {
  StringCopies copy;
  std::list<std::vector<char*>> arrays;
  Request request{};
};

// A C argument of the function, named as the C header names it.
template <ArgumentName Name>
struct CArgument {
  static Position Describe() { return {Name.chars, "C argument", "", ""}; }
};

// A text handed over as its C string copy.
template <ArgumentName Name>
struct Text : CArgument<Name> {
  using Python = const std::string&;
  template <class State>
  static std::tuple<char*> C(State& state, Python text) {
    return {state.copy(text)};
  }
};

// A number handed over as a C int.
template <ArgumentName Name>
struct Number : CArgument<Name> {
  using Python = int;
  template <class State>
  static std::tuple<int> C(State&, Python number) {
    return {number};
  }
};

// A list of texts handed over as (array, count), each element pointing at the converted text
// itself during the call. An empty list names no order: it is refused before the core is called.
template <ArgumentName Name>
struct Texts {
  using Python = const std::vector<std::string>&;
  static std::string EmptyText() {
    return std::string("Internal Error: ")
        .append(Name.chars)
        .append(" is empty: a batch cancel names at least one order; nothing was sent");
  }
  static Position Describe() {
    return {Name.chars, "C argument", "",
            std::string("a sequence of the orders' numbers (str), sent in its order; an empty one "
                        "is refused before sending (RuntimeError \"")
                .append(EmptyText())
                .append("\")")};
  }
  template <class State>
  static std::tuple<char**, int> C(State& state, Python texts) {
    if (texts.empty()) throw std::runtime_error(EmptyText());
    CheckListLength(texts.size(), Name.chars);
    std::vector<char*>& array = state.arrays.emplace_back();
    array.reserve(texts.size());
    for (const std::string& text : texts) array.push_back(const_cast<char*>(text.c_str()));
    return {array.data(), static_cast<int>(array.size())};
  }
};

// Derivatives order numbers as (array, count): the numbers of an OrderNumbers argument, which
// holds its own copy, so no other thread can change them while the core reads them.
template <ArgumentName Name>
struct Int32Array {
  using Python = const OrderNumbers&;
  static Position Describe() {
    return {Name.chars, "C argument", "",
            "the orders' numbers: anything NumPy turns into an int32 array (an array, a list, one "
            "int; a float is cut to its integer part), sent in element order; a value outside 32 "
            "bits or NaN is a TypeError; an empty one is sent naming no order (null)"};
  }
  template <class State>
  static std::tuple<int*, int> C(State&, Python numbers) {
    CheckListLength(numbers.count, Name.chars);
    return {const_cast<int*>(numbers.values.data()), static_cast<int>(numbers.count)};
  }
};

// The C arguments of the rows, by the names the C header gives them.
using AccountNo = Text<"account_no">;
using EquityOrderNo = Text<"order_no">;
using OrderNo = Number<"order_no">;
using Pin = Text<"pin">;
using EquityOrderNos = Texts<"order_nos">;
using OrderNos = Int32Array<"order_nos">;

// One member of the request record, taken as the Python type its C type calls for.
template <auto Member>
struct In;
template <class R, class M, M R::*Member>
struct In<Member> {
  using Record = R;
  using Python = std::conditional_t<std::is_same_v<M, char*>, const std::string&, M>;
  static Position Describe() {
    constexpr std::string_view record = doc_detail::RecordName<Member>();
    // Every equity request record says so in its name.
    const bool equity = record.find("Equity") != std::string_view::npos;
    return {std::string(doc_detail::MemberName<Member>()),
            "field of " + std::string(record), equity ? "equity" : "derivatives", ""};
  }
  template <class State>
  static std::tuple<> C(State& state, Python value) {
    if constexpr (std::is_same_v<M, char*>) {
      state.request.*Member = state.copy(value);
    } else {
      state.request.*Member = value;
    }
    return {};
  }
};

// The request record's members, in the order of the function's arguments.
template <auto... Members>
struct Fields {};

namespace rest_detail {

template <class... D>
struct List {};

// The arguments with Fields<...> spread into one In<> each.
template <class Out, class... D>
struct Flatten;
template <class... Out>
struct Flatten<List<Out...>> {
  using type = List<Out...>;
};
template <class... Out, auto... M, class... D>
struct Flatten<List<Out...>, Fields<M...>, D...> : Flatten<List<Out..., In<M>...>, D...> {};
template <class... Out, class First, class... D>
struct Flatten<List<Out...>, First, D...> : Flatten<List<Out..., First>, D...> {};

template <class D>
concept IsField = requires { typename D::Record; };

// The request record of the arguments: the one record their fields belong to, or none.
template <class... D>
struct RequestOf {
  using type = void;
};
template <class D, class... Rest>
struct RequestOf<D, Rest...> {
  using type = typename RequestOf<Rest...>::type;
};
template <IsField D, class... Rest>
struct RequestOf<D, Rest...> {
  using type = typename D::Record;
  using RestType = typename RequestOf<Rest...>::type;
  static_assert(std::is_void_v<RestType> || std::is_same_v<RestType, type>,
                "the fields of a function belong to one request record");
};

struct NoRequest {};

template <auto Fn, class Shape, class Arguments>
struct Function;
template <class R, class... A>
R ResultOf(R (*)(A...));

template <auto Fn, class Shape, class... D>
struct Function<Fn, Shape, List<D...>> {
  static FunctionDoc Doc(const char* summary) {
    return {summary,
            {Position{"ctx", "", "", ""}, D::Describe()...},
            Shape::template Returns<decltype(ResultOf(Fn))>(),
            kRequestRaises,
            {}};
  }

  using Request = typename RequestOf<D...>::type;
  static constexpr bool kHasRequest = !std::is_void_v<Request>;
  using State = CallArguments<std::conditional_t<kHasRequest, Request, NoRequest>>;

  static py::dict Call(const py::dict& contextDict, typename D::Python... args) {
    ContextArgument ctx = mapContextDictToStruct(contextDict);
    State state;
    // Braced: the arguments are converted in order.
    auto cArgs = std::apply([](auto&&... t) { return std::tuple_cat(std::move(t)...); },
                            std::tuple<decltype(D::C(state, args))...>{D::C(state, args)...});
    return Shape::Dict(std::apply(
        [&](auto... c) {
          if constexpr (kHasRequest) {
            return CallCore(Fn, &ctx.record, c..., &state.request);
          } else {
            return CallCore(Fn, &ctx.record, c...);
          }
        },
        cArgs));
  }
};

}  // namespace rest_detail

// The function of one row: its Call, as m.def takes it, and its Doc.
template <auto Fn, class Shape, class... Arguments>
inline constexpr rest_detail::Function<
    Fn, Shape, typename rest_detail::Flatten<rest_detail::List<>, Arguments...>::type>
    Rest{};

}  // namespace quillon::python
