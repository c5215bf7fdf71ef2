/*
 * Puts the conversions between C records and core records to the test with small local record
 * pairs. A pair is joined by a table of Bind entries chosen through the Tag of the C record:
 * OutFields serves ToC, InFields serves ToCore. Texts and lists built for C are allocations that
 * the tests give back with std::free. Bad counts, null arrays and oversized lists must throw
 * instead of yielding a partial result.
 */
#include "export/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "export/frame.h"  // the tables of the shared records

namespace quillon::cinterface {

// Records of this test only, so that every conversion rule has a member to go through.
struct numbersC {
  // low and whole are bound to core members of the same type, int64_t, so one conversion shows the
  // narrowing rule and the full-width rule side by side.
  int low;
  long whole;
  int narrow;
  double price;
  bool flag;
  char* text;
  errorResponse nested;
};
struct NumbersCore {
  int64_t Low = 0;
  int64_t Whole = 0;
  int32_t Narrow = 0;
  double Price = 0;
  bool Flag = false;
  std::string Text;
  model::Error Nested;
};
constexpr auto OutFields(Tag<numbersC>) {
  using C = numbersC;
  using K = NumbersCore;
  return std::tuple{Bind{&C::low, &K::Low},     Bind{&C::whole, &K::Whole},
                    Bind{&C::narrow, &K::Narrow}, Bind{&C::price, &K::Price},
                    Bind{&C::flag, &K::Flag},   Bind{&C::text, &K::Text},
                    Bind{&C::nested, &K::Nested}};
}

struct requestC {
  char* name;
  int volume;
  int qty_open;
  double price;
  bool bypass;
};
struct RequestCore {
  std::string Name;
  int64_t Volume = 0;
  double QtyOpen = 0;
  double Price = 0;
  bool Bypass = false;
};
// The inbound direction has widening rules of its own: an int goes into an int64_t for volume and
// into a double for qty_open.
constexpr auto InFields(Tag<requestC>) {
  using C = requestC;
  using K = RequestCore;
  return std::tuple{Bind{&C::name, &K::Name}, Bind{&C::volume, &K::Volume},
                    Bind{&C::qty_open, &K::QtyOpen}, Bind{&C::price, &K::Price},
                    Bind{&C::bypass, &K::Bypass}};
}

namespace {

static_assert(MemberCount<numbersC>() == 7);
static_assert(MemberCount<context>() == 4);
static_assert(MemberCount<error>() == 1);
// OutCoreOf and InCoreOf get the core type from the tables, so a table bound to another core
// record stops the build here.
static_assert(std::is_same_v<OutCoreOf<numbersC>, NumbersCore>);
static_assert(std::is_same_v<InCoreOf<requestC>, RequestCore>);

// Releases the three texts that ToC allocates for one numbersC. nested is held by value, so only
// its texts are freed.
void FreeNumbers(numbersC& c) {
  std::free(c.text);
  std::free(c.nested.code);
  std::free(c.nested.message);
}

TEST(CInterfaceNumbers, CoreIntegersReachIntByTheirLow32Bits) {
  // Only the low 32 bits count, read as a signed int: 2^31 is just the sign bit and gives INT_MIN,
  // INT64_MIN has 32 zero bits there and gives 0, INT64_MAX has 32 one bits and gives -1.
  struct Case {
    int64_t core;
    int want;
  } cases[] = {
      {(int64_t{1} << 32) + 200, 200},
      {(int64_t{1} << 32) + 7, 7},
      {int64_t{1} << 31, INT_MIN},
      {-1, -1},
      {-(int64_t{1} << 32) - 5, -5},
      {INT64_MIN, 0},
      {INT64_MAX, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core);
    EXPECT_EQ(Low32(c.core), c.want);
    numbersC out = ToC<numbersC>(NumbersCore{.Low = c.core, .Whole = c.core});
    EXPECT_EQ(out.low, c.want);
    EXPECT_EQ(out.whole, c.core);  // a long member takes the value whole
    // Text and Nested were left empty, yet their texts are allocated too, so each round has
    // something to free.
    FreeNumbers(out);
  }
}

TEST(CInterfaceNumbers, CIntsWidenWithTheirSign) {
  EXPECT_EQ(Widen(-1), -1);
  EXPECT_EQ(Widen(INT_MIN), INT64_C(-2147483648));
  requestC in{nullptr, -5, 300, 1.5, true};
  const RequestCore core = ToCore(in);
  EXPECT_EQ(core.Volume, -5);  // not 4294967291
  EXPECT_EQ(core.QtyOpen, 300.0);
  EXPECT_EQ(core.Price, 1.5);
  EXPECT_TRUE(core.Bypass);
  EXPECT_EQ(core.Name, "");  // NULL reads as the empty text
}

TEST(CInterfaceStrings, EveryTextIsItsOwnAllocationEmptyOnesIncluded) {
  // The explicit length 3 keeps the zero byte and the b after it in the view; without it the text
  // would end at the a.
  for (std::string_view text : {std::string_view(""), std::string_view("abc"),
                                std::string_view("a\0b", 3), std::string_view("\xff\xfe")}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    char* first = CString(text);
    // Both copies must be alive when they are compared: a shared buffer for the empty text would
    // then show up as equal addresses.
    char* second = CString(text);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::memcmp(first, text.data(), text.size()), 0);  // bytes as they are
    EXPECT_EQ(first[text.size()], '\0');
    std::free(first);
    std::free(second);
  }
}

TEST(CInterfaceStrings, RecordConversionAllocatesEveryStringAndFillsNestedRecords) {
  NumbersCore core{.Narrow = -3, .Price = 2.25, .Flag = true, .Text = "", .Nested = {"E1", ""}};
  numbersC out = ToC<numbersC>(core);
  EXPECT_EQ(out.narrow, -3);
  EXPECT_EQ(out.price, 2.25);
  EXPECT_TRUE(out.flag);
  ASSERT_NE(out.text, nullptr);
  EXPECT_STREQ(out.text, "");
  EXPECT_STREQ(out.nested.code, "E1");
  ASSERT_NE(out.nested.message, nullptr);
  EXPECT_STREQ(out.nested.message, "");
  FreeNumbers(out);
}

// malloc(0) may return NULL, so a non-null block of size 0 is a promise that Block has to keep
// itself.
TEST(CInterfaceBlocks, EmptyBlockIsARealAllocation) {
  void* block = Block(0);
  EXPECT_NE(block, nullptr);
  std::free(block);

  const std::vector<model::Error> none;
  recordArray array = ToCArray<errorResponse>(none);
  EXPECT_NE(array.data, nullptr);
  EXPECT_EQ(array.len, 0);
  EXPECT_EQ(array.cap, 0);
  std::free(array.data);
}

TEST(CInterfaceBlocks, ListKeepsItsOrderAndLengthEqualsCapacity) {
  const std::vector<int64_t> numbers{101, (int64_t{1} << 32) + 9, -2};
  // List elements follow the same narrowing rule as record members: 2^32 + 9 arrives as 9.
  recordArray array = ToCArray<int>(numbers);
  ASSERT_EQ(array.len, 3);
  EXPECT_EQ(array.cap, 3);
  const int* data = static_cast<const int*>(array.data);
  EXPECT_EQ(data[0], 101);
  EXPECT_EQ(data[1], 9);
  EXPECT_EQ(data[2], -2);
  std::free(array.data);
}

// Claims more elements than a list may have, without holding them.
struct HugeList {
  size_t size() const { return (size_t{1} << 30) + 1; }
  // A logic_error is no InternalFault, so touching the elements before the length check would fail
  // the EXPECT_THROW below.
  const model::Error* begin() const { throw std::logic_error("must not be read"); }
  const model::Error* end() const { throw std::logic_error("must not be read"); }
};

TEST(CInterfaceBlocks, ListOver2To30ElementsIsAFaultBeforeAnyAllocation) {
  EXPECT_THROW(ToCArray<errorResponse>(HugeList{}), InternalFault);
  EXPECT_NO_THROW(CheckListLength(kMaxListLength));
  EXPECT_THROW(CheckListLength(kMaxListLength + 1), InternalFault);
}

TEST(CInterfaceBlocks, EmptyFailureArrayIsOneFixedAddress) {
  const recordArray a = EmptyFailureArray();
  const recordArray b = EmptyFailureArray();
  EXPECT_NE(a.data, nullptr);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.len, 0);
  EXPECT_EQ(a.cap, 0);
}

TEST(CInterfaceArguments, CallerListsAreCheckedBeforeUse) {
  // A null element reads as the empty text and the repeated A1 stays; nothing is dropped or
  // merged.
  const char* orders[] = {"A1", nullptr, "A1", ""};
  EXPECT_EQ(CoreList<std::string>(orders, 4), (std::vector<std::string>{"A1", "", "A1", ""}));
  EXPECT_TRUE(CoreList<std::string>(orders, 0).empty());

  const int numbers[] = {-1, 7};
  EXPECT_EQ(CoreList<int64_t>(numbers, 2), (std::vector<int64_t>{-1, 7}));

  // A null array is a fault even with count 0, whereas a real array with count 0 is an empty list.
  // The last count far exceeds the four elements of orders, so it must be refused before any
  // element is read.
  struct Fault {
    const char* const* items;
    int count;
  } faults[] = {{nullptr, 0}, {nullptr, 2}, {orders, -1}, {orders, INT_MIN},
                {orders, static_cast<int>(kMaxListLength) + 1}};
  for (const auto& f : faults) {
    SCOPED_TRACE(f.count);
    EXPECT_THROW(CoreList<std::string>(f.items, f.count), ArgumentFault);
  }
}

TEST(CInterfaceArguments, NullRecordPointerIsAFault) {
  EXPECT_THROW(Deref(static_cast<const context*>(nullptr), "ctx"), ArgumentFault);
  const context c{};
  EXPECT_EQ(&Deref(&c, "ctx"), &c);
}

}  // namespace
}  // namespace quillon::cinterface
