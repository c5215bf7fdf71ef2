/*
 * Turns decoded protobuf stream messages into the core's plain records and builds the JSON
 * envelope around a stream answer. Each ToRecord overload calls FromMessage, which walks two
 * tables side by side: Fields gives the record's members and Sources the message accessors that
 * feed them. Fill converts one pair at a time, choosing the conversion at compile time from the
 * two types. A mismatch between the tables' keys stops the build, while an absent or out-of-range
 * timestamp fails the whole record at run time. No state is kept between calls.
 */
#include "core/model/stream.h"

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/timestamp.pb.h>

#include "core/proto/stream_messages.h"
#include "google/type/date.pb.h"
#include "google/type/money.pb.h"
#include "google/type/timeofday.pb.h"

namespace quillon::model {
namespace {

using google::protobuf::FieldDescriptor;
namespace pb = openapi::protobuf::v1;

// The published Timestamp range: 0001-01-01T00:00:00Z up to, not including, 10000-01-01.
constexpr int64_t kMinTimestampSeconds = -62135596800;
// The end is exclusive, so Fill compares with >=: 253402300799 passes and 253402300800 is refused.
constexpr int64_t kEndTimestampSeconds = 253402300800;

// Joins whole units and billionths into one double: units 5 and nanos 250000000 give 5.25. The
// currency code is not carried over.
double Price(const google::type::Money& m) {
  return static_cast<double>(m.units()) + static_cast<double>(m.nanos()) * 1e-9;
}

// The schema field of `name` in message type M, for a failure text.
template <class M>
std::string FieldName(const char* name) {
  // The lookup gives null when the schema has no field of that name; the text is then put together
  // from the message's full name, so a failure always names a field.
  const FieldDescriptor* field = M::descriptor()->FindFieldByName(name);
  return field != nullptr ? field->full_name() : M::descriptor()->full_name() + "." + name;
}

// Where one member comes from: the generated accessor of the schema field of the same name, and
// for a Timestamp the accessor that tells whether it arrived. The members are read through these
// accessors rather than through reflection: the set of messages is fixed, and every message of a
// stream passes here.
template <class M, class Get, class Has = std::nullptr_t>
struct From {
  // This is compared with the key in Fields and used in failure texts. It does not select the
  // value; the accessor does, so a key beside the wrong accessor would pass the key check.
  const char* key;
  Get get;
  // It stays nullptr for fields whose presence is not checked; Fill refuses at compile time a
  // Timestamp that lacks it.
  Has has = nullptr;
};
// The guides are needed because no member of From mentions M, so it cannot be deduced from the
// initializers alone. Here it is taken from the class part of the accessor's pointer type.
template <class M, class G>
From(const char*, G M::*) -> From<M, G M::*>;
template <class M, class G, class H>
From(const char*, G M::*, H M::*) -> From<M, G M::*, H M::*>;

constexpr auto Sources(util::Tag<BidOfferV1>) {
  using M = pb::BidOfferV1;
  // Order matters: all bid prices, then ask prices, bid volumes and ask volumes, as Fields of this
  // record has to list them too.
  return std::tuple{
      From{"symbol", &M::symbol},
      From{"bid_price1", &M::bid_price1},   From{"bid_price2", &M::bid_price2},
      From{"bid_price3", &M::bid_price3},   From{"bid_price4", &M::bid_price4},
      From{"bid_price5", &M::bid_price5},   From{"ask_price1", &M::ask_price1},
      From{"ask_price2", &M::ask_price2},   From{"ask_price3", &M::ask_price3},
      From{"ask_price4", &M::ask_price4},   From{"ask_price5", &M::ask_price5},
      From{"bid_volume1", &M::bid_volume1}, From{"bid_volume2", &M::bid_volume2},
      From{"bid_volume3", &M::bid_volume3}, From{"bid_volume4", &M::bid_volume4},
      From{"bid_volume5", &M::bid_volume5}, From{"ask_volume1", &M::ask_volume1},
      From{"ask_volume2", &M::ask_volume2}, From{"ask_volume3", &M::ask_volume3},
      From{"ask_volume4", &M::ask_volume4}, From{"ask_volume5", &M::ask_volume5},
  };
}

// The time entry also passes has_time, so a candle without a time is refused instead of being
// dated to the epoch.
constexpr auto Sources(util::Tag<CandlestickV1>) {
  using M = pb::CandlestickV1;
  return std::tuple{
      From{"symbol", &M::symbol}, From{"interval", &M::interval},
      From{"last_sequence", &M::last_sequence}, From{"time", &M::time, &M::has_time},
      From{"open", &M::open}, From{"high", &M::high}, From{"low", &M::low},
      From{"close", &M::close}, From{"volume", &M::volume},
  };
}

// The message type is InfoV1 although the record is PriceInfoV1; the keys have to match, not the
// type names.
constexpr auto Sources(util::Tag<PriceInfoV1>) {
  using M = pb::InfoV1;
  return std::tuple{
      From{"symbol", &M::symbol}, From{"high", &M::high}, From{"low", &M::low},
      From{"last", &M::last}, From{"total_volume", &M::total_volume},
      From{"projected_open_price", &M::projected_open_price},
  };
}

// entry_time has no presence accessor here, unlike in the derivatives order, so Fill would not
// compile if this field were a Timestamp.
constexpr auto Sources(util::Tag<OrderEquityV1>) {
  using M = pb::EquityOrderV1;
  return std::tuple{
      From{"version", &M::version},
      From{"order_no", &M::order_no},
      From{"ext_order_no", &M::ext_order_no},
      From{"account_no", &M::account_no},
      From{"entry_time", &M::entry_time},
      From{"trade_date", &M::trade_date},
      From{"symbol", &M::symbol},
      From{"is_nvdr", &M::is_nvdr},
      From{"price", &M::price},
      From{"price_type", &M::price_type},
      From{"side", &M::side},
      From{"volume", &M::volume},
      From{"matched_volume", &M::matched_volume},
      From{"balance_volume", &M::balance_volume},
      From{"cancelled_volume", &M::cancelled_volume},
      From{"status", &M::status},
      From{"can_cancel", &M::can_cancel},
      From{"can_change", &M::can_change},
      From{"can_change_price_vol", &M::can_change_price_vol},
  };
}

// A message without entry_time gives no record at all, even when its other fields are filled.
constexpr auto Sources(util::Tag<OrderDerivativesV1>) {
  using M = pb::OrderDerivV1;
  return std::tuple{
      From{"version", &M::version},
      From{"order_no", &M::order_no},
      From{"ext_order_no", &M::ext_order_no},
      From{"account_no", &M::account_no},
      From{"enter_id", &M::enter_id},
      From{"entry_time", &M::entry_time, &M::has_entry_time},
      From{"series_id", &M::series_id},
      From{"side", &M::side},
      From{"position", &M::position},
      From{"price", &M::price},
      From{"price_type", &M::price_type},
      From{"volume", &M::volume},
      From{"balance_volume", &M::balance_volume},
      From{"matched_volume", &M::matched_volume},
      From{"cancelled_volume", &M::cancelled_volume},
      From{"valid", &M::valid},
      From{"until", &M::until},
      From{"status", &M::status},
      From{"can_cancel", &M::can_cancel},
      From{"can_change", &M::can_change},
      From{"can_change_price_vol", &M::can_change_price_vol},
      From{"is_trade_report", &M::is_trade_report},
  };
}

// The two tables of a record name the same fields in the same order.
template <util::Record R>
constexpr bool SameKeys() {
  // The two std::apply calls are nested so that both parameter packs are in scope in the inner
  // lambda, where they can be expanded together.
  return std::apply(
      [](const auto&... to) {
        return std::apply(
            [&](const auto&... from) {
              // Expanding packs of different lengths together is ill-formed, so the lengths are
              // compared first and the fold is discarded when they differ. The result is then a
              // plain false for the static_assert in FromMessage.
              if constexpr (sizeof...(to) != sizeof...(from)) {
                return false;
              } else {
                return ((std::string_view(to.key) == std::string_view(from.key)) && ...);
              }
            },
            Sources(util::Tag<R>{}));
      },
      Fields(util::Tag<R>{}));
}

// One member from the value its accessor gives; the pair of member type and value type selects
// the conversion, and a pair without one does not compile.
template <class M, class V, class G, class H>
Err Fill(V& out, const M& msg, const From<M, G, H>& from) {
  using T = std::remove_cvref_t<decltype((msg.*from.get)())>;
  // The reference avoids copying a message field, and when an accessor returns by value it extends
  // the life of the temporary.
  const auto& value = (msg.*from.get)();
  if constexpr (std::is_same_v<V, std::string> && std::is_same_v<T, std::string>) {
    out = value;
  } else if constexpr (std::is_same_v<V, std::string> && std::is_enum_v<T>) {
    out = proto::EnumValueName(value);
  } else if constexpr (std::is_same_v<V, std::string> && std::is_same_v<T, google::type::TimeOfDay>) {
    // The parts are not padded and nanos are dropped: five past nine becomes "9:5:0".
    out = std::to_string(value.hours()) + ":" + std::to_string(value.minutes()) + ":" +
          std::to_string(value.seconds());
  } else if constexpr (std::is_same_v<V, std::string> && std::is_same_v<T, google::type::Date>) {
    // Day comes first, without padding: day 7, month 3, year 2024 becomes "7/3/2024".
    out = std::to_string(value.day()) + "/" + std::to_string(value.month()) + "/" +
          std::to_string(value.year());
  } else if constexpr (std::is_same_v<V, double> && std::is_same_v<T, google::type::Money>) {
    out = Price(value);
  } else if constexpr (std::is_same_v<V, int64_t> && std::is_same_v<T, google::protobuf::Timestamp>) {
    static_assert(!std::is_same_v<H, std::nullptr_t>, "a Timestamp needs its presence");
    // An absent message field reads as its default instance, so without this test a missing time
    // would become second 0 of the epoch.
    if (!(msg.*from.has)()) return Fail(FieldName<M>(from.key) + ": no timestamp");
    if (value.seconds() < kMinTimestampSeconds || value.seconds() >= kEndTimestampSeconds ||
        value.nanos() < 0 || value.nanos() > 999'999'999) {
      return Fail(FieldName<M>(from.key) + ": timestamp (seconds:" +
                  std::to_string(value.seconds()) + " nanos:" + std::to_string(value.nanos()) +
                  ") out of range");
    }
    // Only whole seconds are kept; nanos are checked above but then dropped.
    out = value.seconds();
  } else if constexpr (std::is_same_v<V, T> && (std::is_same_v<V, int64_t> ||
                                                  std::is_same_v<V, int32_t> ||
                                                  std::is_same_v<V, bool>)) {
    // The types have to be identical: an int32 field does not widen into an int64 member, it fails
    // to compile.
    out = value;
  } else {
    // The condition depends on V, so it fires only when a pair of types reaches this branch.
    static_assert(sizeof(V) == 0, "no conversion between this member and its field");
  }
  return std::nullopt;
}

template <util::Record R, class M>
Result<R> FromMessage(const M& msg) {
  static_assert(SameKeys<R>(), "Sources and Fields of a record differ");
  R record{};
  Err err;
  std::apply(
      [&](const auto&... to) {
        std::apply(
            [&](const auto&... from) {
              // Member by member up to the first failure, whose text is the record's error.
              (... || (err = Fill(record.*(to.member), msg, from)).has_value());
            },
            Sources(util::Tag<R>{}));
      },
      Fields(util::Tag<R>{}));
  // Members filled before the failure are discarded, so a caller never gets a half-filled record
  // along with an error.
  if (err) return {R{}, std::move(err)};
  return {std::move(record), std::nullopt};
}

}  // namespace

// The message type selects the overload, and the record type is named explicitly because
// FromMessage cannot deduce it from its argument.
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

// dataText is inserted as it stands, so it has to be complete JSON already; use null when there is
// no data, since an empty text would leave "data" without a value. The message is plain text and
// is quoted and escaped here. With false, null and the message no data, the result is
// {"is_success":false,"data":null,"message":"no data"}.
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
