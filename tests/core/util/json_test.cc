/*
 * Checks the JSON writer and reader against exact texts and values. Two sample records, Leg and
 * Order, describe their members through Fields overloads, and that one table drives both
 * directions: ConvertToReader walks it to produce text, ConvertJSONByteToStruct matches incoming
 * keys against it. The writer tests start with single strings and numbers and go on to whole
 * records. The reader tests cover key matching, null, malformed bodies, integer limits and broken
 * Unicode, and check that a refused body leaves the target as it was.
 */
#include "core/util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon::util {
namespace {

using namespace std::string_literals;

struct Leg {
  std::string Name;
  int32_t Count = 0;
};
// The Tag argument carries no data; it selects the table for Leg by overload. The order of the
// entries is the order in which the members are written, so moving one changes the expected texts
// below.
constexpr auto Fields(Tag<Leg>) {
  return std::tuple{Field{"name", &Leg::Name}, Field{"count", &Leg::Count}};
}

// Has a member of each kind the tests need: text, floating point, 64-bit integer, flag, list of
// records, optional list and nested record. The default values matter, since tests compare members
// that the JSON text never set.
struct Order {
  std::string Symbol;
  double Price = 0;
  int64_t Volume = 0;
  bool Flag = false;
  std::string Note;
  std::vector<Leg> Legs;
  std::optional<std::vector<std::string>> Tags;
  Leg Main;
};
// Note is the one member left out when empty. The others are written even then, as "", 0, false,
// [] or null.
constexpr auto Fields(Tag<Order>) {
  return std::tuple{Field{"symbol", &Order::Symbol},         Field{"price", &Order::Price},
                    Field{"volume", &Order::Volume},         Field{"flag", &Order::Flag},
                    Field{"note", &Order::Note, Omit::WhenEmpty}, Field{"legs", &Order::Legs},
                    Field{"tags", &Order::Tags},             Field{"main", &Order::Main}};
}

// AppendJSONString adds to what the string already holds, so it starts from an empty one here.
std::string Text(std::string_view s) {
  std::string out;
  AppendJSONString(out, s);
  return out;
}

TEST(JSONWriteTest, StringEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad\xFF!", R"("bad\ufffd!")"},
      {"\xC3", R"("\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {"/'", R"("/'")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Text(c.in), c.out);
  }
}

// Expected texts as node (V8) writes them with String(value).
TEST(JSONWriteTest, NumbersAsECMAScriptWritesThem) {
  // The expected text has the fewest digits that still identify the double, so it need not repeat
  // the literal. 9223372036854775807.0 is rounded to 2^63, which is 9223372036854775808, and is
  // written as 9223372036854776000. Negative zero loses its sign.
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100, "100"},
      {123.456, "123.456"},
      {-123.456, "-123.456"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012, "123456789012"},
      // integers at and above 2^53: the fewest digits, then zeros
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {18014398509481984.0, "18014398509481984"},
      {82595427792184430.0, "82595427792184430"},
      {9223372036854775807.0, "9223372036854776000"},
      {-9223372036854775808.0, "-9223372036854776000"},
      {18446744073709551616.0, "18446744073709552000"},
      {2.0 / 3 * 1e21, "666666666666666600000"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      // around 1e21, where the exponent form starts
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e100, "1e+100"},
      {-1.25e300, "-1.25e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      // small magnitudes: fixed down to 1e-6, exponent form below
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {0.0000010000000000000002, "0.0000010000000000000002"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1.0000000000000001e-7, "1.0000000000000001e-7"},
      {1.5e-10, "1.5e-10"},
      {123e-20, "1.23e-18"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      // every split of the digits around the point, and exponents of one to three digits
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.5, "0.5"},
      {12.25, "12.25"},
      {1234567.8901234567, "1234567.8901234567"},
      {0.12345678901234568, "0.12345678901234568"},
      {9.999999999999997e-7, "9.999999999999997e-7"},  // the double below 1e-6
      {999999999999999.0, "999999999999999"},
      {999999999999999.9, "999999999999999.9"},
      {1e-17, "1e-17"},
      {1.5e-17, "1.5e-17"},
      {-1.2345678901234567e-100, "-1.2345678901234567e-100"},
      {1e-10, "1e-10"},
      {1e308, "1e+308"},
      {1.2345e22, "1.2345e+22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out = "[";  // a number goes after what is there
    EXPECT_FALSE(AppendJSONNumber(out, c.in));
    EXPECT_EQ(out, std::string("[") + c.out);
  }
  // JSON has no form for NaN or the infinities, so they must be reported as errors rather than
  // written.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    std::string out;
    EXPECT_TRUE(AppendJSONNumber(out, bad));
  }
}

TEST(JSONWriteTest, IntegersAtTheirLimits) {
  // Both ends of each integer type are written in full. Passing through a double would lose digits
  // here, since a double holds integers exactly only up to 2^53.
  EXPECT_EQ(ConvertToReader(std::vector<int64_t>{std::numeric_limits<int64_t>::min(), -1, 0, 7,
                                                 std::numeric_limits<int64_t>::max()})
                .first,
            "[-9223372036854775808,-1,0,7,9223372036854775807]");
  EXPECT_EQ(ConvertToReader(std::vector<int32_t>{std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()})
                .first,
            "[-2147483648,2147483647]");
}

TEST(JSONWriteTest, RecordInTableOrderWithOmissions) {
  // Legs, Tags and Main stay at their defaults, which shows the difference between an empty list
  // ([]), an unset optional (null) and a nested record, which is written with its own defaults.
  Order o;
  o.Symbol = "PTT";
  o.Price = 12.5;
  o.Volume = -3;
  auto [text, err] = ConvertToReader(o);
  ASSERT_FALSE(err);
  EXPECT_EQ(text,
            R"({"symbol":"PTT","price":12.5,"volume":-3,"flag":false,"legs":[],"tags":null,)"
            R"("main":{"name":"","count":0}})");

  // Once Note has text it appears in its table position, between flag and legs, not at the end.
  o.Note = "n";
  o.Tags = std::vector<std::string>{"x"};
  o.Legs = {{"a", 1}, {"b", 2}};
  o.Flag = true;
  EXPECT_EQ(ConvertToReader(o).first,
            R"({"symbol":"PTT","price":12.5,"volume":-3,"flag":true,"note":"n",)"
            R"("legs":[{"name":"a","count":1},{"name":"b","count":2}],"tags":["x"],)"
            R"("main":{"name":"","count":0}})");

  EXPECT_EQ(ConvertToReader(std::vector<std::string>{"a", "b"}).first, R"(["a","b"])");
  EXPECT_EQ(ConvertToReader(std::vector<int64_t>{}).first, "[]");
}

TEST(JSONWriteTest, PriceThatIsNotANumberFails) {
  Order o;
  // Symbol comes before Price in the table, so a failure here happens partway through the record.
  // The returned text must still be empty, not a beginning of it.
  o.Price = std::nan("");
  auto [text, err] = ConvertToReader(o);
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
}

TEST(JSONReadTest, KeysExactFirstThenRegardlessOfCase) {
  Order o;
  // The two spellings of symbol both match, and the later one sets the value. The unknown key
  // holds a nested object and a list, which have to be skipped as a whole for legs to be read.
  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"( {"SYMBOL":"a","symbol":"b","Price":1.5,"unknown":{"x":[1]},"legs":[{"NAME":"l"}]} )",
      o));
  EXPECT_EQ(o.Symbol, "b");
  EXPECT_EQ(o.Price, 1.5);
  ASSERT_EQ(o.Legs.size(), 1u);
  EXPECT_EQ(o.Legs[0].Name, "l");
  // The last of two matching keys wins, as the keys come.
  ASSERT_FALSE(ConvertJSONByteToStruct(R"({"symbol":"b","SYMBOL":"a"})", o));
  EXPECT_EQ(o.Symbol, "a");
}

TEST(JSONReadTest, NullLeavesMembersEmpty) {
  Order o;
  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"({"symbol":null,"price":null,"legs":null,"tags":null,"main":null})", o));
  EXPECT_EQ(o.Symbol, "");
  EXPECT_TRUE(o.Legs.empty());
  EXPECT_FALSE(o.Tags.has_value());

  // The element put in beforehand proves that a null body empties the list instead of leaving it
  // alone.
  std::vector<Leg> list{{"stale", 1}};
  ASSERT_FALSE(ConvertJSONByteToStruct("null", list));
  EXPECT_TRUE(list.empty());
}

TEST(JSONReadTest, WrongKindsAndBadBodiesDropTheWholeAnswer) {
  // Covers empty and cut-off bodies, text after the end, wrong kinds and numbers out of range. An
  // integer member refuses any fraction or exponent, even 1.0 and 1e2, whose values are whole. The
  // range rows go one past the limit: 2147483648 for 32 bits, 9223372036854775808 for 64. The s
  // suffix on the last two rows keeps the bytes after the embedded NUL, which a plain literal
  // would lose.
  const std::string bad[] = {
      "",
      "   ",
      R"({"symbol":"a")",
      R"({"symbol":"a"} x)",
      R"({"symbol":"a"}{})",
      R"({"symbol":1})",
      R"({"price":"1"})",
      R"({"volume":1.0})",
      R"({"volume":1e2})",
      R"({"volume":9223372036854775808})",
      R"({"volume":-9223372036854775809})",
      R"({"legs":{}})",
      R"({"legs":[{"count":2147483648}]})",
      R"({"legs":[{"count":-2147483649}]})",
      R"({"flag":0})",
      R"({"main":[]})",
      R"({"tags":[1]})",
      R"({"price":1e400})",
      "[]",
      "{}\0garbage"s,
      "{\"symbol\":\"a\0b\"}"s,
  };
  for (const std::string& body : bad) {
    SCOPED_TRACE(body);
    Order o;
    // A marker that a partly applied body would overwrite, as several of these bodies carry a
    // symbol of their own.
    o.Symbol = "untouched";
    EXPECT_TRUE(ConvertJSONByteToStruct(body, o));
    EXPECT_EQ(o.Symbol, "untouched");
  }
}

TEST(JSONReadTest, IntegerRangesAndInvalidUTF8) {
  Order o;
  // The limits themselves are accepted; the rows one past them are in the table of bad bodies
  // above.
  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"({"volume":-9223372036854775808,"legs":[{"count":-2147483648},{"count":2147483647}]})",
      o));
  EXPECT_EQ(o.Volume, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(o.Legs[0].Count, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(o.Legs[1].Count, std::numeric_limits<int32_t>::max());

  // An invalid byte inside a string does not fail the body. It is read as U+FFFD, the three bytes
  // EF BF BD.
  ASSERT_FALSE(ConvertJSONByteToStruct("{\"symbol\":\"a\xFF\"}", o));
  EXPECT_EQ(o.Symbol, "a\xEF\xBF\xBD");
}

TEST(JSONReadTest, LoneEscapedSurrogatesReadAsReplacementCharacters) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, escaped as \ud83d\ude00
  const struct {
    const char* what;
    std::string escaped;
    std::string want;
  } cases[] = {
      {"lone high", R"(x\ud83d)", "x" + kFFFD},
      {"lone low", R"(x\uDE00y)", "x" + kFFFD + "y"},
      {"reversed pair", R"(\ude00\ud83d)", kFFFD + kFFFD},
      {"valid pair", R"(\ud83d\ude00)", kGrin},
      {"high before a pair", R"(\ud83d\ud83d\ude00)", kFFFD + kGrin},
      {"high before another escape", R"(\ud83d\n)", kFFFD + "\n"},
      {"escaped backslash before u", R"(\\ud83d)", R"(\ud83d)"},
      {"no surrogate", R"(\u00e9\u0041)", "\xC3\xA9" "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Order o;
    // The members after symbol show that replacing a surrogate does not disturb the reading of the
    // rest of the body.
    ASSERT_FALSE(ConvertJSONByteToStruct(
        R"({"symbol":")" + c.escaped + R"(","volume":5,"legs":[{"name":"n","count":2}]})", o));
    EXPECT_EQ(o.Symbol, c.want);
    EXPECT_EQ(o.Volume, 5);
    ASSERT_EQ(o.Legs.size(), 1u);
    EXPECT_EQ(o.Legs[0].Count, 2);
  }
  Order o;
  EXPECT_TRUE(ConvertJSONByteToStruct(R"({"symbol":"\ud83"})", o));  // not an escape at all
}

}  // namespace
}  // namespace quillon::util
