// Bodies of the broker requests around the REST operations: login, token refresh, the refused
// login's error, the kit's version list and the stream token.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/model.h"
#include "core/util/json.h"

namespace quillon::model {

using util::Field;
using util::Tag;

struct RequestLogin {
  std::string APIKey;
  std::string Params;
  std::string Signature;  // hex DER ECDSA over "APIKey.Params.Timestamp"
  int64_t Timestamp = 0;  // milliseconds since the epoch, the same value as in the signed text
};
constexpr auto Fields(Tag<RequestLogin>) {
  return std::tuple{Field{"apiKey", &RequestLogin::APIKey}, Field{"params", &RequestLogin::Params},
                    Field{"signature", &RequestLogin::Signature},
                    Field{"timestamp", &RequestLogin::Timestamp}};
}

struct RequestRefreshToken {
  std::string APIKey;
  std::string RefreshToken;
};
constexpr auto Fields(Tag<RequestRefreshToken>) {
  return std::tuple{Field{"apiKey", &RequestRefreshToken::APIKey},
                    Field{"refreshToken", &RequestRefreshToken::RefreshToken}};
}

// Answer of a successful login or refresh; the broker writes these keys in snake_case.
struct AuthenticationInfo {
  std::string TokenType;
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;  // seconds
  std::string BrokerID;   // only the login answer's value is used
  std::string UserID;
};
constexpr auto Fields(Tag<AuthenticationInfo>) {
  return std::tuple{Field{"token_type", &AuthenticationInfo::TokenType},
                    Field{"access_token", &AuthenticationInfo::AccessToken},
                    Field{"refresh_token", &AuthenticationInfo::RefreshToken},
                    Field{"expires_in", &AuthenticationInfo::ExpiresIn},
                    Field{"broker_id", &AuthenticationInfo::BrokerID},
                    Field{"authenticated_userid", &AuthenticationInfo::UserID}};
}

struct LoginResponse {
  bool Success = false;
  int64_t StatusCode = 0;
  AuthenticationInfo Data;
  std::string Message;
};

// Unused detail of a refused login; its kinds still matter, as a wrong kind anywhere makes the
// whole error answer unreadable.
struct ErrorAdditionalInfo {
  model::Error Error;
  std::string ApigwCode;
  bool Success = false;
};
constexpr auto Fields(Tag<ErrorAdditionalInfo>) {
  return std::tuple{Field{"error", &ErrorAdditionalInfo::Error},
                    Field{"apigw_code", &ErrorAdditionalInfo::ApigwCode},
                    Field{"success", &ErrorAdditionalInfo::Success}};
}

struct ErrorQuillonDetailResponse {
  std::string Code;
  std::string Message;
  ErrorAdditionalInfo AdditionalInfo;
};
constexpr auto Fields(Tag<ErrorQuillonDetailResponse>) {
  return std::tuple{Field{"code", &ErrorQuillonDetailResponse::Code},
                    Field{"message", &ErrorQuillonDetailResponse::Message},
                    Field{"additionalInfo", &ErrorQuillonDetailResponse::AdditionalInfo}};
}

struct ResponseVersionKey {
  std::string Platform;
  std::string OS;
};
constexpr auto Fields(Tag<ResponseVersionKey>) {
  return std::tuple{Field{"platform", &ResponseVersionKey::Platform},
                    Field{"os", &ResponseVersionKey::OS}};
}

// One entry of the version list; the list answer is read as std::vector<ResponseVersion>.
struct ResponseVersion {
  ResponseVersionKey Key;
  std::string CurrentVersion;
  std::string MinimumVersion;
};
constexpr auto Fields(Tag<ResponseVersion>) {
  return std::tuple{Field{"key", &ResponseVersion::Key},
                    Field{"currentVersion", &ResponseVersion::CurrentVersion},
                    Field{"minimumVersion", &ResponseVersion::MinimumVersion}};
}

struct ResourceSubscribe {
  std::vector<std::string> Hosts;
  std::string Token;
};
constexpr auto Fields(Tag<ResourceSubscribe>) {
  return std::tuple{Field{"hosts", &ResourceSubscribe::Hosts},
                    Field{"token", &ResourceSubscribe::Token}};
}

}  // namespace quillon::model
