#include "core/model/stream.h"

#include <array>
#include <tuple>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>

#include "core/proto/stream_messages.h"
#include "google/type/date.pb.h"
#include "google/type/money.pb.h"
#include "google/type/timeofday.pb.h"

namespace quillon::model {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The published Timestamp range: 0001-01-01T00:00:00Z up to, not including, 10000-01-01.
constexpr int64_t kMinTimestampSeconds = -62135596800;
constexpr int64_t kEndTimestampSeconds = 253402300800;

double Price(const google::type::Money& m) {
  return static_cast<double>(m.units()) + static_cast<double>(m.nanos()) * 1e-9;
}

Result<int64_t> UnixSeconds(const Message& msg, const FieldDescriptor& field) {
  const auto* reflection = msg.GetReflection();
  if (!reflection->HasField(msg, &field)) return {0, Fail(field.full_name() + ": no timestamp")};
  const auto& t =
      static_cast<const google::protobuf::Timestamp&>(reflection->GetMessage(msg, &field));
  if (t.seconds() < kMinTimestampSeconds || t.seconds() >= kEndTimestampSeconds ||
      t.nanos() < 0 || t.nanos() > 999'999'999) {
    return {0, Fail(field.full_name() + ": timestamp (seconds:" + std::to_string(t.seconds()) +
                    " nanos:" + std::to_string(t.nanos()) + ") out of range")};
  }
  return {t.seconds(), std::nullopt};
}

bool Holds(const FieldDescriptor& field, const google::protobuf::Descriptor* type) {
  return field.cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && field.message_type() == type;
}

// One member from the schema field of the same name (null when there is none); the pair of
// member type and field type selects the conversion.
template <class V>
Err Fill(V& out, const Message& msg, const google::protobuf::Reflection* r,
         const FieldDescriptor* field, const char* name) {
  if (field == nullptr) return Fail(msg.GetDescriptor()->full_name() + " has no field " + name);
  const auto type = field->cpp_type();
  if constexpr (std::is_same_v<V, std::string>) {
    if (type == FieldDescriptor::CPPTYPE_STRING) {
      out = r->GetString(msg, field);
      return std::nullopt;
    }
    if (type == FieldDescriptor::CPPTYPE_ENUM) {
      out = proto::EnumValueName(field->enum_type(), r->GetEnumValue(msg, field));
      return std::nullopt;
    }
    if (Holds(*field, google::type::TimeOfDay::descriptor())) {
      const auto& t = static_cast<const google::type::TimeOfDay&>(r->GetMessage(msg, field));
      out = std::to_string(t.hours()) + ":" + std::to_string(t.minutes()) + ":" +
            std::to_string(t.seconds());
      return std::nullopt;
    }
    if (Holds(*field, google::type::Date::descriptor())) {
      const auto& d = static_cast<const google::type::Date&>(r->GetMessage(msg, field));
      out = std::to_string(d.day()) + "/" + std::to_string(d.month()) + "/" +
            std::to_string(d.year());
      return std::nullopt;
    }
  } else if constexpr (std::is_same_v<V, double>) {
    if (Holds(*field, google::type::Money::descriptor())) {
      out = Price(static_cast<const google::type::Money&>(r->GetMessage(msg, field)));
      return std::nullopt;
    }
  } else if constexpr (std::is_same_v<V, int64_t>) {
    if (type == FieldDescriptor::CPPTYPE_INT64) {
      out = r->GetInt64(msg, field);
      return std::nullopt;
    }
    if (Holds(*field, google::protobuf::Timestamp::descriptor())) {
      auto [seconds, err] = UnixSeconds(msg, *field);
      out = seconds;
      return err;
    }
  } else if constexpr (std::is_same_v<V, int32_t>) {
    if (type == FieldDescriptor::CPPTYPE_INT32) {
      out = r->GetInt32(msg, field);
      return std::nullopt;
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    if (type == FieldDescriptor::CPPTYPE_BOOL) {
      out = r->GetBool(msg, field);
      return std::nullopt;
    }
  }
  return Fail(field->full_name() + ": no conversion from " + field->type_name());
}

template <util::Record R>
Result<R> FromMessage(const Message& msg) {
  // Each record is read from one message type: its schema fields are looked up by name once,
  // not for every message.
  using table = decltype(Fields(util::Tag<R>{}));
  static const auto schema = [&] {
    std::array<const FieldDescriptor*, std::tuple_size_v<table>> out{};
    size_t i = 0;
    std::apply(
        [&](const auto&... field) {
          ((out[i++] = msg.GetDescriptor()->FindFieldByName(field.key)), ...);
        },
        Fields(util::Tag<R>{}));
    return out;
  }();
  const auto* reflection = msg.GetReflection();
  R record{};
  Err err;
  size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        ((err = err ? err : Fill(record.*(field.member), msg, reflection, schema[i], field.key),
          ++i),
         ...);
      },
      Fields(util::Tag<R>{}));
  if (err) return {R{}, std::move(err)};
  return {std::move(record), std::nullopt};
}

}  // namespace

Result<BidOfferV1> ToRecord(const openapi::protobuf::v1::BidOfferV1& msg) {
  return FromMessage<BidOfferV1>(msg);
}
Result<CandlestickV1> ToRecord(const openapi::protobuf::v1::CandlestickV1& msg) {
  return FromMessage<CandlestickV1>(msg);
}
Result<PriceInfoV1> ToRecord(const openapi::protobuf::v1::InfoV1& msg) {
  return FromMessage<PriceInfoV1>(msg);
}
Result<OrderEquityV1> ToRecord(const openapi::protobuf::v1::EquityOrderV1& msg) {
  return FromMessage<OrderEquityV1>(msg);
}
Result<OrderDerivativesV1> ToRecord(const openapi::protobuf::v1::OrderDerivV1& msg) {
  return FromMessage<OrderDerivativesV1>(msg);
}

std::string StreamResponseText(bool isSuccess, std::string_view dataText,
                               std::string_view message) {
  std::string out = isSuccess ? R"({"is_success":true,"data":)" : R"({"is_success":false,"data":)";
  out += dataText;
  out += R"(,"message":)";
  util::AppendJSONString(out, message);
  out.push_back('}');
  return out;
}

}  // namespace quillon::model
