#include "core/proto/stream_messages.h"

#include <climits>
#include <optional>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/unknown_field_set.h>
#if GOOGLE_PROTOBUF_VERSION < 4022000
#include <google/protobuf/stubs/logging.h>
#endif

namespace quillon::proto {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::UnknownField;

// What went wrong when the runtime read a payload; texts come from ProtobufErrorText alone.
struct ProtobufFailure {
  enum class Kind { TooLarge, Unreadable, WireType } kind;
  const Descriptor* message = nullptr;
  const FieldDescriptor* field = nullptr;  // WireType: the known field that came mistyped
  UnknownField::Type arrived = UnknownField::TYPE_VARINT;
};

const char* WireTypeName(UnknownField::Type type) {
  switch (type) {
    case UnknownField::TYPE_VARINT: return "varint";
    case UnknownField::TYPE_FIXED32: return "fixed32";
    case UnknownField::TYPE_FIXED64: return "fixed64";
    case UnknownField::TYPE_LENGTH_DELIMITED: return "length-delimited";
    case UnknownField::TYPE_GROUP: return "group";
  }
  return "unknown";
}

const char* DeclaredWireTypeName(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT: return "fixed32";
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE: return "fixed64";
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE: return "length-delimited";
    case FieldDescriptor::TYPE_GROUP: return "group";
    default: return "varint";
  }
}

std::string ProtobufErrorText(const ProtobufFailure& f) {
  std::string name = f.message != nullptr ? f.message->full_name() : "message";
  switch (f.kind) {
    case ProtobufFailure::Kind::TooLarge:
      return "proto: " + name + ": payload too large";
    case ProtobufFailure::Kind::Unreadable:
      // The runtime tells no more than that: truncated or malformed bytes, a field number 0, or
      // a text field that is not UTF-8.
      return "proto: " + name + ": cannot parse invalid wire-format data";
    case ProtobufFailure::Kind::WireType:
      return "proto: field " + f.field->full_name() + " (" + std::to_string(f.field->number()) +
             ") arrived as " + WireTypeName(f.arrived) + ", declared " +
             DeclaredWireTypeName(*f.field);
  }
  return "proto: " + name + ": decode failed";
}

// The first known field that the runtime had to keep as unknown, in the message or any message
// inside it.
std::optional<ProtobufFailure> FindMistypedField(const Message& msg) {
  const Descriptor* type = msg.GetDescriptor();
  const auto* reflection = msg.GetReflection();
  const auto& unknown = reflection->GetUnknownFields(msg);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& u = unknown.field(i);
    if (const FieldDescriptor* known = type->FindFieldByNumber(u.number())) {
      return ProtobufFailure{ProtobufFailure::Kind::WireType, type, known, u.type()};
    }
  }
  // In the order of field numbers, as a list of the present fields would give them, without
  // making that list for every message: only the message fields matter here.
  std::optional<ProtobufFailure> first;
  int firstNumber = 0;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) continue;
    if (first && field->number() > firstNumber) continue;
    if (!reflection->HasField(msg, field)) continue;
    if (auto failure = FindMistypedField(reflection->GetMessage(msg, field))) {
      first = failure;
      firstNumber = field->number();
    }
  }
  return first;
}

Err Decode(Message& msg, std::string_view payload) {
  if (payload.size() > static_cast<size_t>(INT_MAX)) {
    return Fail(ProtobufErrorText({ProtobufFailure::Kind::TooLarge, msg.GetDescriptor()}));
  }
  bool parsed = false;
  {
#if GOOGLE_PROTOBUF_VERSION < 4022000
    // The runtime writes a line to stderr for a text field that is not UTF-8; a message that
    // does not decode is dropped without a word.
    google::protobuf::LogSilencer quiet;
#endif
    parsed = msg.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
  }
  if (!parsed) {
    return Fail(ProtobufErrorText({ProtobufFailure::Kind::Unreadable, msg.GetDescriptor()}));
  }
  if (auto failure = FindMistypedField(msg)) return Fail(ProtobufErrorText(*failure));
  return std::nullopt;
}

}  // namespace

template <StreamMessage M>
Result<std::shared_ptr<const M>> DecodeStreamMessage(std::string_view payload) {
  auto msg = std::make_shared<M>();
  if (Err err = Decode(*msg, payload)) return {nullptr, std::move(err)};
  return {std::move(msg), std::nullopt};
}

template Result<std::shared_ptr<const pb::BidOfferV1>> DecodeStreamMessage<pb::BidOfferV1>(
    std::string_view);
template Result<std::shared_ptr<const pb::CandlestickV1>> DecodeStreamMessage<pb::CandlestickV1>(
    std::string_view);
template Result<std::shared_ptr<const pb::InfoV1>> DecodeStreamMessage<pb::InfoV1>(
    std::string_view);
template Result<std::shared_ptr<const pb::EquityOrderV1>> DecodeStreamMessage<pb::EquityOrderV1>(
    std::string_view);
template Result<std::shared_ptr<const pb::OrderDerivV1>> DecodeStreamMessage<pb::OrderDerivV1>(
    std::string_view);

std::string EnumValueName(const google::protobuf::EnumDescriptor* type, int number) {
  if (const auto* value = type->FindValueByNumber(number)) return value->name();
  return std::to_string(number);
}

}  // namespace quillon::proto
