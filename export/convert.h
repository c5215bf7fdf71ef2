// Values crossing the C interface: the C strings and blocks handed to the caller, the number
// rules, and the conversion of whole records, driven by one table of member pairs per C record.
//
// A C record that the caller receives declares OutFields, one it passes in declares InFields, in
// this namespace (found through Tag):
//
//   constexpr auto OutFields(Tag<errorResponse>) {
//     return std::tuple{Bind{&errorResponse::code, &model::Error::Code}, ...};
//   }
//
// The table lists every member of the C record unless PartialTable says otherwise; the member
// types decide the conversion (text <-> C string, 64-bit <-> int by the number rules, nested
// records by their own tables). Declare a table before the first conversion of its record: the
// compiler keeps the first answer to "has this record a table?".
//
// A C record filled from several core records of the same shape declares one table per core
// record, OutFields(Tag<C>, Tag<K>), usually as a template over K.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/util/result.h"
#include "export/QuillonInterfacePY.h"
#include "export/member_count.h"

namespace quillon::cinterface {

inline constexpr char kInternalError[] = "Internal Error";
// Longer lists are refused as a fault, in both directions.
inline constexpr int64_t kMaxListLength = int64_t{1} << 30;

// ---- Memory handed to the caller: malloc, and the end of the process when it fails ----

char* CString(std::string_view text) noexcept;
// For 0 bytes still a real allocation.
void* Block(size_t bytes) noexcept;
// The array of a list result that failed locally: {fixed address, 0, 0}.
recordArray EmptyFailureArray() noexcept;

// ---- Numbers and texts ----

inline std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
inline int64_t Widen(int v) noexcept { return v; }
inline int Low32(int64_t v) noexcept { return static_cast<int>(static_cast<uint32_t>(v)); }

// `name` says which argument the pointer is, as the fault's text names it.
template <class T>
const T& Deref(const T* p, const char* name) {
  if (!p) throw ArgumentFault(std::string(name) + " is NULL");
  return *p;
}

inline bool ListLengthInRange(int64_t n) { return n >= 0 && n <= kMaxListLength; }
inline void CheckListLength(int64_t n) {
  if (!ListLengthInRange(n)) throw InternalFault("list length out of range");
}

// ---- Field tables ----

template <class C>
struct Tag {};

template <class C, class CM, class K, class KM>
struct Bind {
  using CRecord = C;
  using CoreRecord = K;
  CM C::*c;
  KM K::*core;
};
template <class C, class CM, class K, class KM>
Bind(CM C::*, KM K::*) -> Bind<C, CM, K, KM>;

template <class C>
concept OutRecord = requires { OutFields(Tag<C>{}); };
template <class C, class K>
concept OutRecordFrom = requires { OutFields(Tag<C>{}, Tag<K>{}); };
template <class C>
concept InRecord = requires { InFields(Tag<C>{}); };

// Set for a record whose table leaves members out on purpose (the export fills them itself).
template <class C>
inline constexpr bool PartialTable = false;

namespace convert_detail {

template <class T>
inline constexpr bool kUnsupported = false;

template <class Table>
struct TableTraits;
template <class First, class... Rest>
struct TableTraits<std::tuple<First, Rest...>> {
  using CRecord = typename First::CRecord;
  using CoreRecord = typename First::CoreRecord;
  static_assert((std::is_same_v<CRecord, typename Rest::CRecord> && ...),
                "a table converts one C record");
  static_assert((std::is_same_v<CoreRecord, typename Rest::CoreRecord> && ...),
                "a table converts from or into one core record");
  static constexpr size_t size = 1 + sizeof...(Rest);
};

template <class C, class Table>
constexpr void CheckTable() {
  using T = TableTraits<Table>;
  static_assert(std::is_same_v<typename T::CRecord, C>, "the table belongs to another record");
  static_assert(PartialTable<C> || T::size == MemberCount<C>(),
                "the table leaves a member of the C record out");
}

}  // namespace convert_detail

template <OutRecord C>
using OutCoreOf = typename convert_detail::TableTraits<decltype(OutFields(Tag<C>{}))>::CoreRecord;
template <InRecord C>
using InCoreOf = typename convert_detail::TableTraits<decltype(InFields(Tag<C>{}))>::CoreRecord;

template <class CM, class KM>
CM OutValue(const KM& v) noexcept;
template <class KM, class CM>
KM InValue(const CM& v);

namespace convert_detail {

template <class C, class K>
constexpr auto OutTable() {
  if constexpr (OutRecordFrom<C, K>) {
    return OutFields(Tag<C>{}, Tag<K>{});
  } else {
    return OutFields(Tag<C>{});
  }
}

}  // namespace convert_detail

template <class C, class K>
concept ConvertibleOut = OutRecordFrom<C, K> || (OutRecord<C> && std::is_same_v<OutCoreOf<C>, K>);

// Core record -> C record; every string allocated, also when empty.
template <class C, class K>
  requires ConvertibleOut<C, K>
C ToC(const K& core) noexcept {
  using Table = decltype(convert_detail::OutTable<C, K>());
  convert_detail::CheckTable<C, Table>();
  static_assert(std::is_same_v<typename convert_detail::TableTraits<Table>::CoreRecord, K>);
  C out{};
  std::apply(
      [&](const auto&... bind) {
        ((out.*(bind.c) = OutValue<std::remove_cvref_t<decltype(out.*(bind.c))>>(
              core.*(bind.core))),
         ...);
      },
      convert_detail::OutTable<C, K>());
  return out;
}

// C record -> core record; members the table leaves out keep the core's zero values.
template <InRecord C>
InCoreOf<C> ToCore(const C& c) {
  convert_detail::CheckTable<C, decltype(InFields(Tag<C>{}))>();
  InCoreOf<C> out{};
  std::apply(
      [&](const auto&... bind) {
        ((out.*(bind.core) = InValue<std::remove_cvref_t<decltype(out.*(bind.core))>>(
              c.*(bind.c))),
         ...);
      },
      InFields(Tag<C>{}));
  return out;
}

template <class CM, class KM>
CM OutValue(const KM& v) noexcept {
  if constexpr (std::is_same_v<CM, char*>) {
    static_assert(std::is_same_v<KM, std::string>);
    return CString(v);
  } else if constexpr (std::is_same_v<CM, bool>) {
    static_assert(std::is_same_v<KM, bool>);
    return v;
  } else if constexpr (std::is_same_v<CM, double>) {
    static_assert(std::is_floating_point_v<KM>);
    return v;
  } else if constexpr (std::is_same_v<CM, int>) {
    static_assert(std::is_integral_v<KM> && !std::is_same_v<KM, bool>);
    return Low32(v);
  } else if constexpr (std::is_same_v<CM, long> || std::is_same_v<CM, long long>) {
    static_assert(std::is_integral_v<KM> && !std::is_same_v<KM, bool>);
    return static_cast<CM>(v);
  } else if constexpr (ConvertibleOut<CM, KM>) {
    return ToC<CM>(v);
  } else {
    static_assert(convert_detail::kUnsupported<CM>, "no rule turns this core value into C");
  }
}

template <class KM, class CM>
KM InValue(const CM& v) {
  if constexpr (std::is_same_v<CM, char*> || std::is_same_v<CM, const char*>) {
    static_assert(std::is_same_v<KM, std::string>);
    return Text(v);
  } else if constexpr (std::is_same_v<CM, int>) {
    static_assert(std::is_arithmetic_v<KM> && !std::is_same_v<KM, bool>);
    return static_cast<KM>(Widen(v));
  } else if constexpr (std::is_same_v<CM, bool> || std::is_same_v<CM, double>) {
    static_assert(std::is_same_v<KM, CM>);
    return v;
  } else if constexpr (InRecord<CM>) {
    static_assert(std::is_same_v<KM, InCoreOf<CM>>);
    return ToCore(v);
  } else {
    static_assert(convert_detail::kUnsupported<CM>, "no rule turns this C value into the core's");
  }
}

// A core list -> a block of C elements in the list's order, as {block, n, n}. The length is
// checked before anything is allocated, so a refused list leaks nothing.
template <class CElem, class Range>
recordArray ToCArray(const Range& core) {
  const auto n = static_cast<int64_t>(std::size(core));
  CheckListLength(n);
  static_assert(sizeof(CElem) <= std::numeric_limits<size_t>::max() / kMaxListLength);
  auto* block = static_cast<CElem*>(Block(static_cast<size_t>(n) * sizeof(CElem)));
  size_t i = 0;
  for (const auto& element : core) {
    block[i++] = OutValue<CElem, std::remove_cvref_t<decltype(element)>>(element);
  }
  return recordArray{block, static_cast<ptrdiff_t>(n), static_cast<ptrdiff_t>(n)};
}

// `count` C values from the caller -> a core list. A NULL array (whatever the count) and a count
// outside 0..2^30 are faults; a NULL string element reads as the empty text. The only lists a
// caller passes are batch cancels' order numbers, and the faults name them so.
template <class KElem, class CElem>
std::vector<KElem> CoreList(const CElem* items, int count) {
  if (!items) throw ArgumentFault("order_nos is NULL (also with count 0)");
  if (!ListLengthInRange(count)) {
    std::string text("count is ");
    text.append(std::to_string(count)).append(", outside 0 to ").append(
        std::to_string(kMaxListLength));
    throw ArgumentFault(text);
  }
  std::vector<KElem> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(InValue<KElem>(items[i]));
  return out;
}

}  // namespace quillon::cinterface
