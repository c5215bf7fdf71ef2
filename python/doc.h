// The text that help() shows under a function's signature, composed from the function's own row
// of the registration table (main.cc): the name of every position (the request record's member or
// the C argument it fills, so the row's own member pointers name it), a note on each name from one
// table (doc.cc), what the result holds (from the result shape and the dictionary tables of
// mapping.h and the family headers) and what the function raises.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "python/mapping.h"

namespace quillon::python {

// A C argument's name as a template argument: Text<"account_no">.
template <size_t N>
struct ArgumentName {
  constexpr ArgumentName(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  char chars[N];
};

// One position of a function: its name and what it fills ("C argument", "field x of record").
struct Position {
  std::string name;
  std::string fills;
  std::string market;  // "equity" or "derivatives" where a name's note differs by market
  std::string note;    // when not the name's own note (doc.cc)
};

// One key of a stream event's "data": its name, its Python type and the event record it is a
// member of, whose name selects the key's note (doc.cc).
struct DataKey {
  std::string key;
  std::string type;
  std::string record;
};

struct FunctionDoc {
  std::string summary;
  std::vector<Position> positions;  // arg0 first
  std::string returns;
  std::string raises;
  std::vector<DataKey> eventKeys;  // a stream's, in the order of its events' "data"
};

// The signature line, a blank line and the described function, wrapped to 92 columns.
std::string ComposeDoc(const std::string& signature, const FunctionDoc& doc);

// What the module's request functions and stream functions raise, and what a stream event holds.
extern const char* const kRequestRaises;
extern const char* const kSubscribeRaises;
extern const char* const kStreamReturns;

namespace doc_detail {

// The compiler's own spelling of a member pointer, as its function-name text shows it:
// "...[with auto M = &record::member; ...]" (GCC, Clang) or "...<&record::member>(void)" (MSVC).
template <auto M>
constexpr std::string_view Spelled() {
#if defined(_MSC_VER)
  return __FUNCSIG__;
#else
  return __PRETTY_FUNCTION__;
#endif
}

constexpr bool IsNamePart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier that ends right before `end` in `text`.
constexpr std::string_view NameBefore(std::string_view text, size_t end) {
  size_t begin = end;
  while (begin > 0 && IsNamePart(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// "&record::member" in the spelling: the record is the identifier before the "::", the member
// the one after it.
template <auto M>
constexpr std::string_view MemberName() {
  constexpr std::string_view text = Spelled<M>();
  constexpr size_t begin = text.find("::", text.find('&')) + 2;
  size_t end = begin;
  while (end < text.size() && IsNamePart(text[end])) ++end;
  return text.substr(begin, end - begin);
}
template <auto M>
constexpr std::string_view RecordName() {
  constexpr std::string_view text = Spelled<M>();
  return NameBefore(text, text.find("::", text.find('&')));
}

template <class M>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using type = M;
};

}  // namespace doc_detail

// The Python type a C member becomes in a dictionary.
template <class M>
std::string TypeText();

// "key: type, ..." of a field tuple.
template <class Fields>
std::string KeysText(const Fields& fields) {
  std::string out;
  std::apply(
      [&](const auto&... field) {
        ((out += (out.empty() ? "" : ", ") + std::string(field.key) + ": " +
                 TypeText<typename doc_detail::MemberOf<decltype(field.member)>::type>()),
         ...);
      },
      fields);
  return out;
}

// The "data" keys of a stream's events: the members of its record, by the record's table.
template <PyRecord C>
std::vector<DataKey> EventKeys() {
  constexpr auto first = std::get<0>(PyFields(Tag<C>{})).member;
  const std::string record(doc_detail::RecordName<first>());
  std::vector<DataKey> out;
  std::apply(
      [&](const auto&... field) {
        (out.push_back({field.key,
                        TypeText<typename doc_detail::MemberOf<decltype(field.member)>::type>(),
                        record}),
         ...);
      },
      PyFields(Tag<C>{}));
  return out;
}

// A record's dictionary: {its PyKeys}. A record whose keys depend on a value declares its own.
template <PyRecord C>
std::string DictText(Tag<C>) {
  return "{" + KeysText(PyKeys(Tag<C>{})) + "}";
}

template <class M>
std::string TypeText() {
  if constexpr (std::is_same_v<M, char*>) {
    return "str";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<M>) {
    return "int";
  } else if constexpr (std::is_floating_point_v<M>) {
    return "float";
  } else {
    return DictText(Tag<M>{});
  }
}

}  // namespace quillon::python
