// JSON writing and reading of the core's records, driven by one field table per record.
//
// A record declares its table with a free function found by argument-dependent lookup:
//
//   constexpr auto Fields(util::Tag<RequestLogin>) {
//     return std::tuple{util::Field{"apiKey", &RequestLogin::APIKey}, ...};
//   }
//
// The table gives the key of each member, in the order the broker expects, and whether an empty
// value is left out. The same table serves writing, reading and, further up, the C and Python
// conversions.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/result.h"

namespace quillon::util {

template <class T>
struct Tag {};

enum class Omit { Never, WhenEmpty };

template <class R, class M>
struct Field {
  const char* key;
  M R::*member;
  Omit omit = Omit::Never;
};
template <class R, class M>
Field(const char*, M R::*) -> Field<R, M>;
template <class R, class M>
Field(const char*, M R::*, Omit) -> Field<R, M>;

template <class T>
concept Record = requires { Fields(Tag<T>{}); };

// Text pieces shared with the stream writers.
void AppendJSONString(std::string& out, std::string_view text);
// ECMAScript's number-to-text form; fails for NaN and infinities.
Err AppendJSONNumber(std::string& out, double value);
// Length of the valid UTF-8 sequence at the start of `s` (overlong forms, surrogates and code
// points past U+10FFFF are not valid), or 0 when there is none.
size_t ValidUTF8Sequence(std::string_view s);
// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string ToValidUTF8(std::string_view text);
// Parses a whole body as one JSON value, white space around it allowed.
Result<nlohmann::ordered_json> ParseJSON(std::string_view body);
bool EqualFoldASCII(std::string_view a, std::string_view b);

namespace json_detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value() || v->empty();
  } else {
    return false;  // a nested record is never left out
  }
}

template <class T>
Err Write(std::string& out, const T& v);

// The text of every key of a record with its colon, written once: every event of a stream
// writes them all. Never destroyed: a delivery thread may still write while the process ends.
template <Record R>
const auto& KeyTexts() {
  static const auto& texts = *[] {
    auto* out = new std::array<std::string, std::tuple_size_v<decltype(Fields(Tag<R>{}))>>;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((AppendJSONString((*out)[i], f.key), (*out)[i].push_back(':'), ++i), ...);
        },
        Fields(Tag<R>{}));
    return out;
  }();
  return texts;
}

template <Record R>
Err WriteRecord(std::string& out, const R& r) {
  out.push_back('{');
  bool first = true;
  Err err;
  const auto& keys = KeyTexts<R>();
  size_t index = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          const std::string& key = keys[index++];
          if (err) return;
          const auto& value = r.*(field.member);
          if (field.omit == Omit::WhenEmpty && IsEmpty(value)) return;
          if (!first) out.push_back(',');
          first = false;
          out += key;
          err = Write(out, value);
          if (err) {
            // Appended piece by piece: a literal before a temporary makes GCC 12 warn falsely.
            std::string named(1, '"');
            named.append(field.key).append("\": ").append(*err);
            err = std::move(named);
          }
        };
        (one(f), ...);
      },
      Fields(Tag<R>{}));
  out.push_back('}');
  return err;
}

template <class T>
Err Write(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    return AppendJSONNumber(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    AppendJSONString(out, v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v) {
      out += "null";
      return std::nullopt;
    }
    return Write(out, *v);
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      if (Err e = Write(out, v[i])) return e;
    }
    out.push_back(']');
  } else {
    return WriteRecord(out, v);
  }
  return std::nullopt;
}

const char* KindName(const nlohmann::ordered_json& j);
Err KindError(const nlohmann::ordered_json& j, std::string_view key, std::string_view type);

template <class T>
Err Read(const nlohmann::ordered_json& j, T& v, std::string_view key);

template <Record R>
Err ReadRecord(const nlohmann::ordered_json& j, R& r, std::string_view key) {
  if (j.is_null()) return std::nullopt;
  if (!j.is_object()) return KindError(j, key, "object");
  constexpr auto fields = Fields(Tag<R>{});
  for (const auto& [name, value] : j.items()) {
    // An exact key wins over one that differs only in case; keys of no member are skipped.
    Err err;
    bool done = false;
    auto try_field = [&](const auto& field, bool exact) {
      if (done) return;
      bool match = exact ? name == field.key : EqualFoldASCII(name, field.key);
      if (!match) return;
      done = true;
      err = Read(value, r.*(field.member), field.key);
    };
    std::apply([&](const auto&... f) { (try_field(f, true), ...); }, fields);
    std::apply([&](const auto&... f) { (try_field(f, false), ...); }, fields);
    if (err) return err;
  }
  return std::nullopt;
}

template <class T>
Err Read(const nlohmann::ordered_json& j, T& v, std::string_view key) {
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_null()) return std::nullopt;
    if (!j.is_boolean()) return KindError(j, key, "bool");
    v = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_null()) return std::nullopt;
    constexpr const char* type = sizeof(T) == 8 ? "int64" : "int32";
    if (j.is_number_unsigned()) {
      auto u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return KindError(j, key, type);
      v = static_cast<T>(u);
    } else if (j.is_number_integer()) {
      auto s = j.get<int64_t>();
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max())
        return KindError(j, key, type);
      v = static_cast<T>(s);
    } else {
      return KindError(j, key, type);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (j.is_null()) return std::nullopt;
    if (!j.is_number()) return KindError(j, key, "float64");
    v = j.get<double>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_null()) return std::nullopt;
    if (!j.is_string()) return KindError(j, key, "string");
    v = j.get<std::string>();
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      v.reset();
      return std::nullopt;
    }
    v.emplace();
    return Read(j, *v, key);
  } else if constexpr (IsVector<T>::value) {
    v.clear();
    if (j.is_null()) return std::nullopt;
    if (!j.is_array()) return KindError(j, key, "array");
    v.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      if (Err e = Read(j[i], v[i], key)) return e;
    }
  } else {
    return ReadRecord(j, v, key);
  }
  return std::nullopt;
}

}  // namespace json_detail

// Writes a record or list as the compact JSON text of a request body.
template <class T>
Result<std::string> ConvertToReader(const T& value) {
  std::string out;
  if (Err e = json_detail::Write(out, value)) return {std::string(), std::move(e)};
  return {std::move(out), std::nullopt};
}

// Reads a whole answer body into `target`; on any error `target` is left as it was.
template <class T>
Err ConvertJSONByteToStruct(std::string_view body, T& target) {
  auto [doc, err] = ParseJSON(body);
  if (err) return err;
  T value{};
  if (Err e = json_detail::Read(doc, value, "")) return e;
  target = std::move(value);
  return std::nullopt;
}

}  // namespace quillon::util
