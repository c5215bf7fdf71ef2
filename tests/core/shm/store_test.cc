/*
 * Checks the store that keeps one value in a shared memory segment as a four-byte length followed
 * by JSON text. SaveTo and LoadFrom open a new store for each call, so a value can only travel
 * from one to the other through the segment. With the usual mapping of 512 bytes, 508 remain for
 * the text. The tests cover the byte layout, the size limits, damaged content, a concurrent
 * writer, and descriptors or mappings left behind.
 */
#include "core/shm/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/shm_segment.h"

namespace quillon::shm {

// A stand-in for the session record: one text and one number.
struct Sample {
  std::string Text;
  int64_t Number = 0;
  bool operator==(const Sample&) const = default;
};
// Lives in Sample's own namespace, where argument-dependent lookup through util::Tag<Sample> can
// find it; a function in the unnamed namespace below would not be found that way. Text comes
// before Number in the JSON.
constexpr auto Fields(util::Tag<Sample>) {
  return std::tuple{util::Field{"Text", &Sample::Text}, util::Field{"Number", &Sample::Number}};
}

namespace {

using quillon::testing::ShmSegment;

// {"Text":"...","Number":0} is 22 bytes around the text.
Sample SampleOfJSONSize(size_t bytes) { return Sample{std::string(bytes - 22, 'x'), 0}; }

// Builds the length word without the store's help, low byte first: 300 is 0x012C and gives 2c 01
// 00 00. Tests can thus write lengths that Save would refuse.
std::string LengthWord(uint32_t n) {
  return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
          static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
}

// Returns the error of opening or of saving, whichever comes first.
Err SaveTo(const std::string& name, const Sample& value, int32_t size = 512) {
  auto [store, err] = NewOpenShm(name, size);
  if (err) return err;
  return store.Save(value);
}

Result<Sample> LoadFrom(const std::string& name, int32_t size = 512) {
  auto [store, err] = NewOpenShm(name, size);
  if (err) return {Sample{}, err};
  Sample value;
  // Load has to run before the return statement copies value. When it fails, value is still the
  // default Sample.
  Err loadErr = store.Load(value);
  return {value, loadErr};
}

TEST(SharedMemoryTest, SaveAndLoadRoundTrip) {
  ShmSegment seg;
  // The values cover an empty text, a negative number, quotes that JSON must escape, UTF-8 bytes,
  // and a number too large for a double to hold exactly.
  const Sample values[] = {{"first", 1}, {"", -7}, {"\"quoted\" \xc3\xa9", INT64_MAX}};
  for (const Sample& v : values) {
    SCOPED_TRACE(v.Text);
    ASSERT_FALSE(SaveTo(seg.name(), v));
    auto [got, err] = LoadFrom(seg.name());
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(got, v);
  }
}

TEST(SharedMemoryTest, LengthIsLittleEndianAndTextFollows) {
  ShmSegment seg;
  const Sample v = SampleOfJSONSize(300);  // 0x012C: the byte order shows
  ASSERT_FALSE(SaveTo(seg.name(), v));
  // The explicit length 4 is needed because the literal contains NUL bytes, which would otherwise
  // end the string early.
  EXPECT_EQ(seg.Bytes(0, 4), std::string("\x2c\x01\x00\x00", 4));
  EXPECT_EQ(seg.Bytes(4, 300), util::ConvertToReader(v).first);
  // The value ends at 4 + 300 = 304, and the remaining 512 - 304 = 208 bytes are still zero.
  EXPECT_EQ(seg.Bytes(304, 208), std::string(208, '\0'));
}

// The limit is 512 - 4 = 508 bytes. One byte more must be refused before anything is written, so
// the previous value stays loadable.
TEST(SharedMemoryTest, ValueMustFitBehindTheLengthWord) {
  ShmSegment seg;
  const Sample old{"previous", 42};
  ASSERT_FALSE(SaveTo(seg.name(), old));
  const std::string before = seg.Bytes();

  Err err = SaveTo(seg.name(), SampleOfJSONSize(509));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "shm: value of 509 bytes does not fit in the segment (at most 508)");
  EXPECT_EQ(seg.Bytes(), before);
  EXPECT_EQ(LoadFrom(seg.name()).first, old);

  const Sample largest = SampleOfJSONSize(508);
  ASSERT_FALSE(SaveTo(seg.name(), largest));
  EXPECT_EQ(seg.Bytes(0, 4), LengthWord(508));
  auto [got, loadErr] = LoadFrom(seg.name());
  ASSERT_FALSE(loadErr) << *loadErr;
  EXPECT_EQ(got, largest);
}

// Save writes no further than its own text. The shorter JSON has 27 bytes and ends at offset 31,
// where the old x's go on; the length word keeps Load from reading them.
TEST(SharedMemoryTest, ShorterValueLeavesTheOldTailBehind) {
  ShmSegment seg;
  ASSERT_FALSE(SaveTo(seg.name(), SampleOfJSONSize(200)));
  const Sample shorter{"short", 1};
  ASSERT_FALSE(SaveTo(seg.name(), shorter));
  const size_t n = util::ConvertToReader(shorter).first.size();
  EXPECT_EQ(seg.Bytes(4 + n, 10), std::string(10, 'x'));
  EXPECT_EQ(LoadFrom(seg.name()).first, shorter);
}

// The mapping sets the limit, not the object's own 512 bytes: 4 + 253 = 257 does not fit in 256.
// The refused save through the small mapping must leave the stored value whole.
TEST(SharedMemoryTest, MappingDecidesWhatFits) {
  ShmSegment seg;
  const Sample big = SampleOfJSONSize(253);
  ASSERT_FALSE(SaveTo(seg.name(), big, 512));
  auto [got, err] = LoadFrom(seg.name(), 256);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "shm: stored length 253 exceeds the segment (at most 252)");
  EXPECT_EQ(got, Sample{});
  EXPECT_TRUE(SaveTo(seg.name(), big, 256));
  EXPECT_EQ(LoadFrom(seg.name(), 512).first, big);
}

TEST(SharedMemoryTest, MappingShorterThanTheLengthWordHoldsNoValue) {
  ShmSegment seg;
  EXPECT_TRUE(SaveTo(seg.name(), Sample{}, 3));
  // The object was sized to 3 bytes by the open, and no part of a length word was written.
  EXPECT_EQ(seg.Bytes(), std::string(3, '\0'));
  auto [got, err] = LoadFrom(seg.name(), 3);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "shm: segment too small to hold a value");
}

TEST(SharedMemoryTest, OpenErrorsPassUnchanged) {
  std::string gone;
  {
    ShmSegment probe;
    gone = probe.name();
  }
  auto [store, err] = NewOpenShm(gone, 512);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "open");
  // A store returned together with an error can still be called. It answers "closed" and leaves
  // the caller's value alone.
  Sample value{"kept", 1};
  EXPECT_EQ(store.Load(value).value_or(""), "closed");
  EXPECT_EQ(store.Save(value).value_or(""), "closed");
  EXPECT_EQ(value, (Sample{"kept", 1}));

  ShmSegment open(0, 0644);
  EXPECT_NE(NewOpenShm(open.name(), 512).second.value_or("").find("group or others"),
            std::string::npos);
}

// What a reader may meet: never written, damaged, or cut by a writer in another process.
TEST(SharedMemoryTest, UnreadableContentIsAnErrorAndLeavesTheValue) {
  // The rows either give a length that disagrees with the text or a text that does not decode to a
  // Sample. The good text has 25 bytes, so the row past the text claims 30 and the cut one 22.
  const std::string good = util::ConvertToReader(Sample{"abc", 5}).first;
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"never written", ""},
      {"length 0xFFFFFFFF", LengthWord(0xFFFFFFFF) + good},
      {"length 0x80000000", LengthWord(0x80000000) + good},
      {"length 509", LengthWord(509) + good},
      {"length past the text", LengthWord(static_cast<uint32_t>(good.size() + 5)) + good + "zzzzz"},
      {"cut text", LengthWord(static_cast<uint32_t>(good.size() - 3)) + good},
      {"garbage", LengthWord(8) + "\xff\xfe{]\x01zz\x80"},
      {"wrong type", LengthWord(14) + "{\"Number\":\"1\"}"},
      {"not an object", LengthWord(2) + "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShmSegment seg(512);
    seg.Put(0, c.image);
    auto [store, err] = NewOpenShm(seg.name(), 512);
    ASSERT_FALSE(err) << *err;
    // The value is filled beforehand, so a Load that assigns some fields before it fails would
    // show.
    Sample value{"kept", 9};
    EXPECT_TRUE(store.Load(value));
    EXPECT_EQ(value, (Sample{"kept", 9}));
  }
}

TEST(SharedMemoryTest, ReaderMeetingAWriterGetsAValueOrAnError) {
  ShmSegment seg;
  const Sample a = SampleOfJSONSize(400), b{"b", 2};
  ASSERT_FALSE(SaveTo(seg.name(), a));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Even rounds write the 23-byte value and odd ones the 400-byte value, so both length and text
    // keep changing under the reader.
    for (int i = 0; !done.load(); ++i) (void)SaveTo(seg.name(), i % 2 ? a : b);
  });
  int loaded = 0;
  for (int i = 0; i < 2000; ++i) {
    auto [got, err] = LoadFrom(seg.name());
    if (!err) {
      ++loaded;
      // A fatal assertion would leave the function with the writer still joinable, and destroying
      // such a thread ends the process.
      EXPECT_TRUE(got == a || got == b);
    }
  }
  // The writer stops only on this flag, so it must be set before join.
  done = true;
  writer.join();
  // Without this check the test would pass even if every load had failed.
  EXPECT_GT(loaded, 0);
}

// For /proc/self/fd the count includes the descriptor used for the listing itself. Each call has
// it, so only differences between counts mean anything.
size_t CountEntries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

struct MapsCount {
  size_t all = 0;
  size_t shared = 0;  // MAP_SHARED mappings: "rw-s" and the like
};
MapsCount CountMappings() {
  std::ifstream in("/proc/self/maps");
  MapsCount n;
  for (std::string line; std::getline(in, line);) {
    ++n.all;
    // The permissions follow the first space, and their fourth character is 's' for shared or 'p'
    // for private. In "a-b rw-s" the space is at 3, so perms is 4 and the 's' is at 7.
    size_t perms = line.find(' ') + 1;
    n.shared += line.size() > perms + 3 && line[perms + 3] == 's';
  }
  return n;
}

TEST(SharedMemoryTest, ManyLoadsLeaveNoDescriptorOrMapping) {
  ShmSegment seg;
  const Sample v{"session", 3};
  ASSERT_FALSE(SaveTo(seg.name(), v));
  (void)LoadFrom(seg.name());  // lets the allocator settle first
  const size_t fds = CountEntries("/proc/self/fd");
  const MapsCount maps = CountMappings();
  {
    auto [held, err] = NewOpenShm(seg.name(), 512);  // what the counts would see of a leak
    ASSERT_FALSE(err);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds + 1);
    EXPECT_EQ(CountMappings().shared, maps.shared + 1);
  }
  // Fatal assertions stop at the first bad load instead of reporting thousands.
  for (int i = 0; i < 10000; ++i) {
    auto [got, err] = LoadFrom(seg.name());
    ASSERT_FALSE(err) << *err;
    ASSERT_EQ(got, v);
  }
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  const MapsCount after = CountMappings();
  EXPECT_EQ(after.shared, maps.shared);
  // The sanitizers' allocator maps memory of its own now and then; a leaked segment mapping
  // would add a line per load.
  EXPECT_LE(after.all, maps.all + 16);
}

}  // namespace
}  // namespace quillon::shm
