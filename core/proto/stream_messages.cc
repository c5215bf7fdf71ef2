#include "core/proto/stream_messages.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format.h>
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

// The wire types the runtime reads each field number of one message type in, and the layout
// inside each message field: enough to walk a payload's tags without the decoded message.
struct WireLayout {
  struct Known {
    uint8_t accepted = 0;  // bit per wire type
    const WireLayout* inner = nullptr;
  };
  std::vector<Known> byNumber;  // index: field number; numbers past the end are unknown
};

// One layout per message type reachable from a stream message, made once, never freed.
class WireLayouts {
 public:
  explicit WireLayouts(const Descriptor* root) : root_(Of(root)) {}
  const WireLayout& root() const { return *root_; }

 private:
  const WireLayout* Of(const Descriptor* type) {
    for (const auto& [t, layout] : made_) {
      if (t == type) return layout.get();
    }
    made_.emplace_back(type, std::make_unique<WireLayout>());
    WireLayout* layout = made_.back().second.get();
    int top = 0;
    for (int i = 0; i < type->field_count(); ++i) top = std::max(top, type->field(i)->number());
    layout->byNumber.resize(static_cast<size_t>(top) + 1);
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      auto& known = layout->byNumber[static_cast<size_t>(field->number())];
      known.accepted = static_cast<uint8_t>(
          1u << google::protobuf::internal::WireFormat::WireTypeForFieldType(field->type()));
      // A repeated number may arrive packed or one by one, whichever the schema says.
      if (field->is_packable()) known.accepted |= 1u << 2;
      if (field->type() == FieldDescriptor::TYPE_MESSAGE) known.inner = Of(field->message_type());
    }
    return layout;
  }

  std::vector<std::pair<const Descriptor*, std::unique_ptr<WireLayout>>> made_;
  const WireLayout* root_;
};

// A varint at `p`, or null when the bytes end first or it runs past ten bytes.
const char* ReadVarint(const char* p, const char* end, uint64_t& value) {
  if (p < end && static_cast<uint8_t>(*p) < 0x80) {
    value = static_cast<uint8_t>(*p);
    return p + 1;
  }
  value = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const auto b = static_cast<uint8_t>(*p++);
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return p;
  }
  return nullptr;
}

// Whether a payload the runtime has read may hold a known field in another wire type, at any
// depth. False only when every tag of a known number came in a wire type the runtime reads it
// in, so that no known field was kept aside; anything unusual (groups, bytes that do not walk)
// answers true and leaves the answer to the decoded message.
bool MayHoldMistypedField(const WireLayout& layout, const char* p, const char* end) {
  while (p < end) {
    uint64_t tag = 0;
    if ((p = ReadVarint(p, end, tag)) == nullptr) return true;
    const uint64_t number = tag >> 3;
    const auto wire = static_cast<unsigned>(tag & 7);
    const WireLayout::Known* known =
        number < layout.byNumber.size() ? &layout.byNumber[number] : nullptr;
    // A number in a gap of the schema accepts nothing and is as unknown as one past its end.
    if (known != nullptr && known->accepted != 0 && (known->accepted & (1u << wire)) == 0) {
      return true;
    }
    uint64_t size = 0;
    switch (wire) {
      case 0:
        if ((p = ReadVarint(p, end, size)) == nullptr) return true;
        break;
      case 1:
        if (end - p < 8) return true;
        p += 8;
        break;
      case 5:
        if (end - p < 4) return true;
        p += 4;
        break;
      case 2:
        if ((p = ReadVarint(p, end, size)) == nullptr ||
            size > static_cast<uint64_t>(end - p)) {
          return true;
        }
        if (known != nullptr && known->inner != nullptr &&
            MayHoldMistypedField(*known->inner, p, p + size)) {
          return true;
        }
        p += size;
        break;
      default:
        return true;
    }
  }
  return false;
}

Err Decode(Message& msg, const WireLayout& layout, std::string_view payload) {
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
  // The walk over the payload's tags is far cheaper than looking through the decoded message,
  // and the decoded message still names the field when the walk finds something.
  if (!MayHoldMistypedField(layout, payload.data(), payload.data() + payload.size())) {
    return std::nullopt;
  }
  if (auto failure = FindMistypedField(msg)) return Fail(ProtobufErrorText(*failure));
  return std::nullopt;
}

// A decoded message with the memory of all its parts: one allocation, where the message, its
// prices and its texts would each take their own. Sized for the largest stream message.
template <class M>
struct ArenaMessage {
  alignas(std::max_align_t) char block[2048];
  google::protobuf::Arena arena;
  M* message;
  ArenaMessage()
      : arena(block, sizeof block),
        message(google::protobuf::Arena::CreateMessage<M>(&arena)) {}
};

}  // namespace

template <StreamMessage M>
Result<std::shared_ptr<const M>> DecodeStreamMessage(std::string_view payload) {
  // Never destroyed: the client's threads may still decode while the process ends.
  static const WireLayouts& layouts = *new WireLayouts(M::descriptor());
  auto held = std::make_shared<ArenaMessage<M>>();
  if (Err err = Decode(*held->message, layouts.root(), payload)) return {nullptr, std::move(err)};
  return {std::shared_ptr<const M>(held, held->message), std::nullopt};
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
