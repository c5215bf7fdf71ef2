// The one rule by which every REST service operation turns its repository result into what the
// C interface receives: a status below 100 is an error; any other outcome is a
// `BusinessResponse`, a broker refusal included (Success false, Message the broker's body).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "access/repository/rest.h"
#include "core/config/configuration.h"
#include "core/model/model.h"
#include "core/util/result.h"

namespace quillon::service {

// What `Data` holds for an operation with this answer type: the answer itself. An answer type
// whose operations hand on only a part of it specialises this (the batch cancels hand on their
// `Results` list). The type is the same on success and on refusal: the C interface reads `Data`
// as exactly this type.
template <class Answer>
struct BusinessData {
  using type = Answer;
  static type From(Answer&& answer) { return std::move(answer); }
};

namespace business_detail {
template <class Answer>
struct DataOf {
  using type = typename BusinessData<Answer>::type;
};
template <>
struct DataOf<repository::NoAnswer> {
  using type = void;
};
}  // namespace business_detail

// What `Data` holds for the operation of an endpoint type; void when it reads no answer.
template <class Endpoint>
using DataOf = typename business_detail::DataOf<typename Endpoint::AnswerType>::type;

template <class Answer>
Result<model::BusinessResponse> ToBusinessResponse(repository::RestResult<Answer> result) {
  // Signed: a negative status is a local failure too.
  if (result.status < 100) return {model::BusinessResponse{}, std::move(result.error)};

  model::BusinessResponse response;
  response.StatusCode = result.status;
  response.Success = !result.error;
  if constexpr (!std::is_same_v<Answer, repository::NoAnswer>) {
    using Data = typename BusinessData<Answer>::type;
    if (response.Success && result.answer) {
      response.Data = BusinessData<Answer>::From(std::move(*result.answer));
    } else {
      response.Data = Data{};
    }
  }
  if (result.error) response.Message = std::move(*result.error);
  return {std::move(response), std::nullopt};
}

// A service operation: the endpoint's request for the session that `context` names, its result
// turned into a business response. `Config` is the service's repository record's own.
template <class Endpoint, class... Args>
Result<model::BusinessResponse> Serve(const Endpoint& endpoint, config::Configuration& Config,
                                      const model::Context& context, const Args&... args) {
  return ToBusinessResponse(endpoint.Call(Config, context.ChannelID,
                                          context.Configuration.DaemonType, args...));
}

}  // namespace quillon::service
