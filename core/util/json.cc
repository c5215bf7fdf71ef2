#include "core/util/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace quillon::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Prices and volumes mostly have few decimals: when the value is m / 10^j for an integer m of at
// most 15 digits, those digits are the fewest that read back to it (two decimals of 15 digits
// never read as one double), so the general shortest-digits search can be spared. The division
// of two exact doubles is rounded once, as reading the decimal would be.
bool ShortDecimal(double value, char* digits, int& k, int& n) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                      1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  constexpr double kLimit = 1e15;
  if (!(value >= 1e-17 && value < kLimit)) return false;
  for (int j = 0; j < static_cast<int>(std::size(kPow10)); ++j) {
    const double scaled = value * kPow10[j];
    if (scaled >= kLimit) return false;
    const double m = std::nearbyint(scaled);
    if (m == 0 || m / kPow10[j] != value) continue;
    auto whole = static_cast<uint64_t>(m);
    char buf[24];
    // Twenty digits at most fit; a failure, were there one, leaves buf unwritten.
    const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, whole);
    if (written.ec != std::errc()) return false;
    char* end = written.ptr;
    const int length = static_cast<int>(end - buf);
    while (end[-1] == '0') --end;
    k = static_cast<int>(end - buf);
    std::copy(buf, end, digits);
    n = length - j;
    return true;
  }
  return false;
}

// The code unit of the escape "\uXXXX" at `at`, or -1 when there is none there.
int EscapedUnit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A server that cuts a text between the two halves of an escaped pair leaves a surrogate that
// stands for nothing; it becomes "\ufffd", of the same length, rather than failing the whole
// answer. Outside a text a backslash is invalid anyway, so escapes are followed from the first
// backslash on without tracking quotes.
void ReplaceLoneSurrogateEscapes(std::string& text) {
  for (size_t i = text.find('\\'); i < text.size(); i = text.find('\\', i)) {
    const int unit = EscapedUnit(text, i);
    if (unit < 0) {
      i += 2;  // any other escape, the escaped backslash included
    } else if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(text, i + 6))) {
      i += 12;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      text.replace(i, 6, "\\ufffd");
      i += 6;
    } else {
      i += 6;
    }
  }
}

}  // namespace

size_t ValidUTF8Sequence(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = ValidUTF8Sequence(text.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

void AppendJSONString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Characters that stand as they are go in as one run (keys, symbols, most texts).
  auto plain = [](unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  };
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = ValidUTF8Sequence(text.substr(i));
      if (n == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      // U+2028 and U+2029 end a line in JavaScript: keep them escaped.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        out += (text[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

Err AppendJSONNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return Fail("json: unsupported value: " + std::to_string(value) +
                " (a number in JSON is finite)");
  }
  if (value == 0) {
    out.push_back('0');
    return std::nullopt;
  }
  char text[48];
  char* w = text;
  if (value < 0) {
    *w++ = '-';
    value = -value;
  }
  // The value as 0.digits times 10^n, digits without trailing zeros.
  char digits[24];
  int k = 0;
  int n = 0;
  if (!ShortDecimal(value, digits, k, n)) {
    // Scientific form without a precision gives the fewest digits that read back to the value;
    // fixed form would rather pick, among texts of one length, the digits closest to it
    // (2^63 as "9223372036854775808", where ECMAScript writes "9223372036854776000").
    char buf[64];
    const char* end =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    const char* p = buf;  // "d[.ddd]e(+|-)xx"
    digits[k++] = *p++;
    if (*p == '.') {
      for (++p; *p != 'e'; ++p) digits[k++] = *p;
    }
    ++p;  // 'e'
    const bool negativeExponent = *p == '-';
    ++p;
    int exponent = 0;
    for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    n = (negativeExponent ? -exponent : exponent) + 1;
  }

  // ECMAScript's Number::toString.
  auto put = [&](const char* from, int count) {
    for (int i = 0; i < count; ++i) *w++ = from[i];
  };
  auto zeros = [&](int count) {
    for (int i = 0; i < count; ++i) *w++ = '0';
  };
  if (k <= n && n <= 21) {
    put(digits, k);
    zeros(n - k);
  } else if (0 < n && n <= 21) {
    put(digits, n);
    *w++ = '.';
    put(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    *w++ = '0';
    *w++ = '.';
    zeros(-n);
    put(digits, k);
  } else {
    *w++ = digits[0];
    if (k > 1) {
      *w++ = '.';
      put(digits + 1, k - 1);
    }
    *w++ = 'e';
    *w++ = n - 1 < 0 ? '-' : '+';
    w = std::to_chars(w, text + sizeof text, std::abs(n - 1)).ptr;
  }
  out.append(text, static_cast<size_t>(w - text));
  return std::nullopt;
}

Result<nlohmann::ordered_json> ParseJSON(std::string_view body) {
  // A raw NUL is never valid JSON, but the parser takes it for the end of the input and would
  // ignore whatever follows.
  if (auto at = body.find('\0'); at != std::string_view::npos) {
    return {nlohmann::ordered_json(),
            Fail("json: invalid character NUL at offset " + std::to_string(at))};
  }
  try {
    // Invalid UTF-8 inside a text, and a lone escaped surrogate, are read as U+FFFD rather than
    // failing the whole answer.
    std::string text = ToValidUTF8(body);
    ReplaceLoneSurrogateEscapes(text);
    return {nlohmann::ordered_json::parse(text), std::nullopt};
  } catch (const nlohmann::json::exception& e) {
    return {nlohmann::ordered_json(), Fail(std::string("json: ") + e.what())};
  }
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

namespace json_detail {

const char* KindName(const nlohmann::ordered_json& j) {
  if (j.is_boolean()) return "bool";
  if (j.is_number()) return "number";
  if (j.is_string()) return "string";
  if (j.is_array()) return "array";
  if (j.is_object()) return "object";
  return "null";
}

Err KindError(const nlohmann::ordered_json& j, std::string_view key, std::string_view type) {
  std::string text = "json: cannot read ";
  text += KindName(j);
  if (j.is_number()) {
    text += ' ';
    text += j.dump();
  }
  if (!key.empty()) {
    text += " into field \"";
    text += key;
    text += "\"";
  }
  text += " of type ";
  text += type;
  return Fail(std::move(text));
}

}  // namespace json_detail
}  // namespace quillon::util
