// Decoding of the five stream messages and the texts of their enum values. The messages
// themselves are generated from the schemas in v1/ into quillon::openapi::protobuf::v1.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <google/protobuf/generated_enum_reflection.h>

#include "bidoffer.pb.h"
#include "candlestick.pb.h"
#include "info.pb.h"
#include "order_dv.pb.h"
#include "order_eq.pb.h"

#include "core/util/result.h"

namespace quillon::proto {

namespace pb = ::quillon::openapi::protobuf::v1;

template <class M>
concept StreamMessage =
    std::same_as<M, pb::BidOfferV1> || std::same_as<M, pb::CandlestickV1> ||
    std::same_as<M, pb::InfoV1> || std::same_as<M, pb::EquityOrderV1> ||
    std::same_as<M, pb::OrderDerivV1>;

// Fills a new message from one payload. Proto3 rules hold (absent fields read as zero, unknown
// field numbers are skipped), but a known field that arrives with another wire type fails: the
// runtime alone would keep it aside as an unknown field and read the field as absent.
template <StreamMessage M>
Result<std::shared_ptr<const M>> DecodeStreamMessage(std::string_view payload);

// The value's name, or the number in decimal when the enum does not define it.
std::string EnumValueName(const google::protobuf::EnumDescriptor* type, int number);

template <class E>
  requires std::is_enum_v<E>
std::string EnumValueName(E value) {
  return EnumValueName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

}  // namespace quillon::proto
