// The broker's REST operations, each one row of a table: an `Endpoint` descriptor gives what
// differs between operations (method, path format and its arguments, header set, securities
// type, accepted statuses, request and answer types), and one call does the rest for all of them:
// find the session, pick the production or test host, build the address and header fields, write
// the body, send through the request queue or directly, judge the status and read the answer.
//
//   inline constexpr Endpoint<RequestPlaceOrder, ResponsePlaceOrder, std::string>
//       PlaceInvestorDerivativesOrder{
//           .name = "PlaceInvestorDerivativesOrder",
//           .method = "POST",
//           .format = "%s/api/vamud/v1/%s/accounts/%s/orders",
//           .headers = HeaderSet::Full,
//           .securitiesType = constant::SecuritiesTypeDerivatives};
//
//   auto [status, answer, err] = PlaceInvestorDerivativesOrder.Call(
//       Config, channelID, daemonType, accountNo, request);
//
// The format is filled in order with the base address, the session's broker identifier and the
// path arguments: "%s" takes a text, written as one percent-encoded path segment, "%d" an int64,
// written in decimal. A format whose placeholders do not match the argument types does not
// compile.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "access/repository/daemon_common.h"
#include "core/config/configuration.h"
#include "core/connection/http_client.h"
#include "core/constant/constant.h"
#include "core/util/converts.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace quillon::repository {

// Short: Authorization, User-Agent. Full: Authorization, Content-Type, User-Agent.
enum class HeaderSet { Short, Full };
// The batch cancels take every 2xx status (a 207 stays 207); every other operation 200 alone.
enum class Accepted { Only200, Any2xx };
enum class BaseAddress { Quillon, Market };

// The error of a request or subscription on a channel whose session has ended: a master logout
// leaves a cleared session record, without broker identifier or token, which nothing is sent with.
inline constexpr char kNoSession[] =
    "no session: the channel's session has ended (logged out); log in again";

// Appended to the text of an order's request that may have reached the broker without an answer:
// sent again blindly, it may stand twice.
inline constexpr char kReadOrdersBack[] =
    "; read the account's orders back before sending it again";

// Request slot of an operation that sends no body.
struct NoBody {};
// Request slot of an operation whose request value becomes query parameters, not a body: the
// value's type provides `std::vector<connection::KeyValue> QueryParameters(const T&)`, found by
// argument-dependent lookup.
template <class T>
struct InQuery {};
// Answer slot of an operation that reads no answer.
struct NoAnswer {};

// status 0 (constant::DefaultStatusCode) for every failure before or without an accepted,
// readable answer; the answer is there exactly on success.
template <class Answer>
struct RestResult {
  int64_t status = constant::DefaultStatusCode;
  std::optional<Answer> answer;
  Err error;
};
template <>
struct RestResult<NoAnswer> {
  int64_t status = constant::DefaultStatusCode;
  Err error;
};

namespace rest_detail {

template <class T>
concept PathArgument = std::same_as<T, std::string> || std::same_as<T, int64_t>;

template <PathArgument T>
consteval char Placeholder() {
  return std::same_as<T, std::string> ? 's' : 'd';
}

inline std::string PathSegment(const std::string& text) { return util::EscapePathSegment(text); }
inline std::string PathSegment(int64_t number) { return std::to_string(number); }

template <class T>
struct RequestTraits {
  using Value = T;
  static constexpr bool kBody = true, kQuery = false;
};
template <>
struct RequestTraits<NoBody> {
  using Value = NoBody;
  static constexpr bool kBody = false, kQuery = false;
};
template <class T>
struct RequestTraits<InQuery<T>> {
  using Value = T;
  static constexpr bool kBody = false, kQuery = true;
};

// Every operation that is not a read places, changes or cancels orders or reports a trade.
inline bool ChangesOrders(std::string_view method) { return method != "GET"; }

// What the untyped steps need of a descriptor.
struct Shape {
  const char* method;
  const char* format;
  HeaderSet headers;
  const char* securitiesType;
  Accepted accepted;
  BaseAddress base;
};

// The session and request of one call, ready to send.
struct Prepared {
  std::shared_ptr<QulCoreDaemon> keeper;
  HTTPConnection* http = nullptr;
  Context context;
  connection::HTTPOption option;
};

// Keeper, connection, session, base addresses into Config, address and header fields. Every
// error is one that ends the call with status 0.
Result<Prepared> Prepare(const Shape& shape, config::Configuration& Config,
                         const std::string& channelID, const std::string& daemonType,
                         const std::vector<std::string>& segments);

// The answer of a sent request, judged: an error with status 0 when there is none, an error with
// the status and the body as its text when the status is not accepted.
struct Exchange {
  int64_t status = constant::DefaultStatusCode;
  std::string body;
  Err error;
};
Exchange Send(const Shape& shape, Prepared& prepared, const std::string& channelID,
              const std::string& daemonType, std::optional<std::string_view> body);

// The fill of a format with the base address and the written segments.
std::string FillPath(std::string_view format, std::string_view base,
                     const std::vector<std::string>& segments);

// The answer of a portfolio read that cannot be read is also reported on standard error.
void ReportUnreadableAnswer(const std::string& error);

}  // namespace rest_detail

// The path format of an endpoint with these argument types, checked when it is compiled: the base
// address and the broker identifier ("%s", "%s"), then one placeholder per argument.
template <rest_detail::PathArgument... PathArgs>
struct PathFormat {
  const char* text;

  consteval PathFormat(const char* format) : text(format) {
    constexpr char kinds[] = {'s', 's', rest_detail::Placeholder<PathArgs>()..., '\0'};
    size_t used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
      if (*p != '%') continue;
      ++p;
      if (used >= sizeof...(PathArgs) + 2 || *p != kinds[used]) {
        throw "the path format does not match the endpoint's path arguments";
      }
      ++used;
    }
    if (used != sizeof...(PathArgs) + 2) {
      throw "the path format does not match the endpoint's path arguments";
    }
  }
};

// One REST operation. `Request` is NoBody, InQuery<T> or the type written as the JSON body
// (a record, a list, or an optional list that is written as null when absent). `Answer` is
// NoAnswer or the type read from the body of an accepted answer.
template <class Request, class Answer, rest_detail::PathArgument... PathArgs>
struct Endpoint {
  using RequestType = Request;
  using AnswerType = Answer;
  using RequestValue = typename rest_detail::RequestTraits<Request>::Value;
  static constexpr bool kHasBody = rest_detail::RequestTraits<Request>::kBody;
  static constexpr bool kHasQuery = rest_detail::RequestTraits<Request>::kQuery;
  static constexpr bool kTakesRequest = kHasBody || kHasQuery;
  static constexpr size_t kPathArgs = sizeof...(PathArgs);

  const char* name;    // the operation's name, as its C export and `i` function are named
  const char* method;  // "GET", "POST" or "PATCH"
  PathFormat<PathArgs...> format;
  HeaderSet headers;
  const char* securitiesType;  // names the request queue, nothing else
  Accepted accepted = Accepted::Only200;
  BaseAddress base = BaseAddress::Quillon;
  bool reportUnreadableAnswer = false;

  // The request of `channelID`'s session, kept by the keeper of `daemonType`. `Config` receives
  // the base addresses of this call.
  RestResult<Answer> Call(config::Configuration& Config, const std::string& channelID,
                          const std::string& daemonType, const PathArgs&... args) const
    requires(!kTakesRequest)
  {
    return Run(Config, channelID, daemonType, {rest_detail::PathSegment(args)...}, nullptr);
  }

  RestResult<Answer> Call(config::Configuration& Config, const std::string& channelID,
                          const std::string& daemonType, const PathArgs&... args,
                          const RequestValue& request) const
    requires kTakesRequest
  {
    return Run(Config, channelID, daemonType, {rest_detail::PathSegment(args)...}, &request);
  }

 private:
  rest_detail::Shape shape() const {
    return {method, format.text, headers, securitiesType, accepted, base};
  }

  static RestResult<Answer> Failed(int64_t status, Err error) {
    RestResult<Answer> result;
    result.status = status;
    result.error = std::move(error);
    return result;
  }

  RestResult<Answer> Run(config::Configuration& Config, const std::string& channelID,
                         const std::string& daemonType, std::vector<std::string> segments,
                         const RequestValue* request) const {
    auto [prepared, err] = rest_detail::Prepare(shape(), Config, channelID, daemonType, segments);
    if (err) return Failed(constant::DefaultStatusCode, std::move(err));

    std::string body;
    std::optional<std::string_view> sentBody;
    if constexpr (kHasQuery) {
      prepared.option.Parameters = QueryParameters(*request);
    } else if constexpr (kHasBody) {
      auto [text, writeErr] = util::ConvertToReader(*request);
      if (writeErr) {
        return Failed(constant::DefaultStatusCode, *writeErr + connection::kNothingSent);
      }
      body = std::move(text);
      sentBody = body;
    }

    rest_detail::Exchange exchange =
        rest_detail::Send(shape(), prepared, channelID, daemonType, sentBody);
    if (exchange.error) return Failed(exchange.status, std::move(exchange.error));

    RestResult<Answer> result;
    if constexpr (!std::same_as<Answer, NoAnswer>) {
      Answer answer{};
      if (Err readErr = util::ConvertJSONByteToStruct(exchange.body, answer)) {
        if (reportUnreadableAnswer) rest_detail::ReportUnreadableAnswer(*readErr);
        if (rest_detail::ChangesOrders(method)) {
          readErr->append("; the broker accepted the request (status ")
              .append(std::to_string(exchange.status))
              .append("), but its answer cannot be read")
              .append(kReadOrdersBack);
        }
        return Failed(constant::DefaultStatusCode, std::move(readErr));
      }
      result.answer = std::move(answer);
    }
    result.status = exchange.status;
    return result;
  }
};

}  // namespace quillon::repository
