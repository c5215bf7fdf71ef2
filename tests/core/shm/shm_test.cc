/*
 * Checks Open and the Memory handle it yields against real POSIX shared memory objects. ShmSegment
 * supplies the object and a second view of its size and bytes, so a test can compare what the
 * handle reports with what the object holds. The first tests call Open directly and look at
 * sizing, permissions, ownership and bad arguments. The fixture tests start from a 16-byte mapping
 * of known text and follow offsets, the shared read/write position, Close and moves. Errors come
 * back as optional text next to the result, and a failed Open still returns a Memory, of size 0.
 */
#include "core/shm/shm.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/shm_segment.h"

namespace quillon::shm {
namespace {

using quillon::testing::ShmSegment;

// Opens without O_CREAT, so the probe cannot create what it looks for. Any failure counts as
// absent, not only a missing name. The path needs its leading slash.
bool ObjectExists(const std::string& path) {
  int fd = ::shm_open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(ShmOpenTest, MissingObjectFailsAndCreatesNothing) {
  std::string name;
  {
    ShmSegment probe;  // a fresh unique name, removed again at once
    name = probe.name();
  }
  auto [memory, err] = Open(name, 512);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "open");
  EXPECT_EQ(memory.Size(), 0);
  EXPECT_FALSE(ObjectExists("/" + name));
}

TEST(ShmOpenTest, EmptyObjectTakesTheSizeOfItsFirstOpen) {
  ShmSegment seg;
  ASSERT_EQ(seg.Size(), 0);
  auto [memory, err] = Open(seg.name(), 512);
  ASSERT_FALSE(err) << *err;
  // The first open turns length 0 into 512, and the bytes gained by extending the object read as
  // zero.
  EXPECT_EQ(memory.Size(), 512);
  EXPECT_EQ(seg.Size(), 512);
  EXPECT_EQ(seg.Bytes(), std::string(512, '\0'));
}

// The object may be longer than the mapping but not shorter, and Open changes its length in
// neither case. The 511 and 512 rows sit on both sides of that limit.
TEST(ShmOpenTest, ObjectWithASizeKeepsIt) {
  struct Case {
    off_t existing;
    int32_t mapped;
    bool opens;
  } cases[] = {
      {512, 512, true},
      {1024, 512, true},
      {512, 256, true},
      // Mapping past the object's end would fault on first touch.
      {100, 512, false},
      {511, 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existing) + " mapped " + std::to_string(c.mapped));
    ShmSegment seg(c.existing);
    auto [memory, err] = Open(seg.name(), c.mapped);
    EXPECT_EQ(!err, c.opens);
    if (err) EXPECT_NE(err->find("shorter than"), std::string::npos) << *err;
    EXPECT_EQ(memory.Size(), c.opens ? c.mapped : 0);
    EXPECT_EQ(seg.Size(), c.existing);
  }
}

// The single-bit rows (0640, 0604, 0620, 0602) each grant one right to one class, so a check that
// overlooks group, others, read or write fails on one of them.
TEST(ShmOpenTest, SegmentOpenToOthersIsRefusedUntouched) {
  struct Case {
    mode_t mode;
    bool opens;
  } cases[] = {
      {0600, true}, {0644, false}, {0640, false}, {0604, false},
      {0660, false}, {0602, false}, {0620, false}, {0666, false},
  };
  for (const Case& c : cases) {
    // The trace prints the mode in decimal: 0644 shows up as 420.
    SCOPED_TRACE(std::to_string(c.mode));
    ShmSegment seg(0, c.mode);
    auto [memory, err] = Open(seg.name(), 512);
    EXPECT_EQ(!err, c.opens);
    if (!c.opens) {
      ASSERT_TRUE(err);
      EXPECT_EQ(*err, "open: segment " + seg.Path() +
                          " grants access to group or others (its mode must be 0600)");
      EXPECT_EQ(seg.Size(), 0);  // refused before it would be sized
    }
  }
}

TEST(ShmOpenTest, SegmentOfAnotherUserIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a segment to another user needs root";
  ShmSegment seg;
  // A group of -1 leaves the group as it is, so only the owner changes. The mode is not touched
  // either, which leaves ownership as the reason for the refusal.
  ASSERT_EQ(::fchown(seg.fd(), 65534, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
  auto [memory, err] = Open(seg.name(), 512);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "open: segment " + seg.Path() + " belongs to another user");
  EXPECT_EQ(seg.Size(), 0);
}

TEST(ShmOpenTest, UnusableSizeOrNameFails) {
  ShmSegment seg;
  // The object exists, so these failures come from the size alone, although the text is the same
  // as for a missing object.
  for (int32_t size : {0, -1}) {
    SCOPED_TRACE(size);
    auto [memory, err] = Open(seg.name(), size);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "open");
  }
  EXPECT_EQ(seg.Size(), 0);
  for (const char* name : {"", "a/b", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Open(name, 512).second);
  }
}

// Gives each test a fresh 16-byte object and an open handle on it. If the assertion in SetUp
// fails, GoogleTest skips the test body. memory_ is declared after seg_ and is therefore destroyed
// before it.
class ShmMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seg_.Put(0, "0123456789abcdef");
    auto [memory, err] = Open(seg_.name(), 16);
    ASSERT_FALSE(err) << *err;
    memory_ = std::move(memory);
  }
  ShmSegment seg_{16};
  Memory memory_;
};

// A read returns the smaller of the buffer size and the bytes left: 10 bytes asked at offset 12
// give 16 - 12 = 4. Offset 16 is already the end, while an empty read at 0 is no error.
TEST_F(ShmMemoryTest, ReadAtStaysInsideTheMapping) {
  struct Case {
    int64_t offset;
    size_t buffer;
    std::string want;
    const char* error;
  } cases[] = {
      {0, 4, "0123", nullptr},
      {12, 4, "cdef", nullptr},
      {12, 10, "cdef", nullptr},  // fewer than asked, no error
      {15, 1, "f", nullptr},
      {0, 0, "", nullptr},
      {16, 1, "", "EOF"},
      {1000, 4, "", "EOF"},
      {-1, 4, "", "invalid offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.buffer));
    std::string buffer(c.buffer, '.');
    auto [count, err] = memory_.ReadAt(buffer, c.offset);
    EXPECT_EQ(err.value_or(""), c.error ? c.error : "");
    EXPECT_EQ(buffer.substr(0, count), c.want);
  }
}

// Only the part that fits is written: three bytes at offset 14 store two and report a count of 2
// without an error. The caller has to compare the count.
TEST_F(ShmMemoryTest, WriteAtIsCutAtTheEnd) {
  struct Case {
    int64_t offset;
    std::string data;
    size_t count;
    const char* error;
    std::string after;
  } cases[] = {
      {0, "AB", 2, nullptr, "AB23456789abcdef"},
      {14, "XYZ", 2, nullptr, "0123456789abcdXY"},
      {16, "X", 0, "EOF", "0123456789abcdef"},
      {-2, "X", 0, "invalid offset", "0123456789abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + c.data);
    // Each row expects the original text around its own write, so the previous row's bytes are put
    // back first.
    seg_.Put(0, "0123456789abcdef");
    auto [count, err] = memory_.WriteAt(c.data, c.offset);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(err.value_or(""), c.error ? c.error : "");
    EXPECT_EQ(seg_.Bytes(), c.after);  // the mapping is shared with the object
  }
}

// Read and Write share one position. It goes 0, 10, 16, stays at 16 on EOF, is moved back to 15 by
// Seek, and returns to 16 after the one-byte write.
TEST_F(ShmMemoryTest, ReadAndWriteAdvanceThePosition) {
  std::string buffer(10, '.');
  auto [n1, e1] = memory_.Read(buffer);
  EXPECT_FALSE(e1);
  EXPECT_EQ(buffer.substr(0, n1), "0123456789");
  auto [n2, e2] = memory_.Read(buffer);
  EXPECT_FALSE(e2);
  EXPECT_EQ(buffer.substr(0, n2), "abcdef");
  auto [n3, e3] = memory_.Read(buffer);
  EXPECT_EQ(e3.value_or(""), "EOF");
  EXPECT_EQ(n3, 0u);
  EXPECT_EQ(memory_.Seek(-1, 1).first, 15);  // the failed read left the position at 16
  auto [n4, e4] = memory_.Write(std::string("Z"));
  EXPECT_FALSE(e4);
  EXPECT_EQ(n4, 1u);
  auto [n5, e5] = memory_.Write(std::string("Q"));
  EXPECT_EQ(e5.value_or(""), "EOF");
  EXPECT_EQ(n5, 0u);
  EXPECT_EQ(seg_.Bytes(), "0123456789abcdeZ");
}

// The rows form a chain, since each relative seek starts where the last success ended: 4, 4+3=7,
// 7-2=5, 16-1=15. An unknown whence such as 7 counts from the start. Position 16 is refused,
// although reading may reach it. INT64_MAX from position 5 does not fit in 64 bits and must fail,
// not wrap.
TEST_F(ShmMemoryTest, SeekRefusesPositionsOutsideTheMapping) {
  struct Case {
    int64_t offset;
    int whence;
    int64_t want;  // -1: "invalid offset"
  } cases[] = {
      {4, 0, 4},   {3, 1, 7},  {-2, 1, 5},  {-1, 2, 15}, {0, 2, -1}, {16, 0, -1},
      {-1, 0, -1}, {5, 7, 5},  {20, 1, -1}, {INT64_MAX, 1, -1}, {INT64_MIN, 2, -1},
  };
  ASSERT_EQ(memory_.Seek(0, 0).first, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " whence " + std::to_string(c.whence));
    // A zero step from the current position reads it without moving. This works because no row
    // leaves the position at 16, which Seek would refuse.
    int64_t before = memory_.Seek(0, 1).first;
    auto [position, err] = memory_.Seek(c.offset, c.whence);
    if (c.want < 0) {
      EXPECT_EQ(err.value_or(""), "invalid offset");
      EXPECT_EQ(memory_.Seek(0, 1).first, before);
    } else {
      EXPECT_FALSE(err);
      EXPECT_EQ(position, c.want);
    }
  }
}

// Close ends the mapping but does not remove the object's name or bytes. A closed handle answers
// reads and writes with an error, and a second Close succeeds.
TEST_F(ShmMemoryTest, CloseTwiceKeepsTheObject) {
  EXPECT_FALSE(memory_.Close());
  EXPECT_FALSE(memory_.Close());
  EXPECT_EQ(memory_.Size(), 0);
  std::string buffer(4, '.');
  EXPECT_TRUE(memory_.ReadAt(buffer, 0).second);
  EXPECT_TRUE(memory_.WriteAt(buffer, 0).second);
  EXPECT_TRUE(ObjectExists(seg_.Path()));
  EXPECT_EQ(seg_.Bytes(), "0123456789abcdef");
}

TEST_F(ShmMemoryTest, MovedFromHandleHoldsNoSegment) {
  Memory other = std::move(memory_);
  EXPECT_EQ(other.Size(), 16);
  EXPECT_EQ(memory_.Size(), 0);  // NOLINT(bugprone-use-after-move): documented state
  std::string buffer(4, '.');
  EXPECT_TRUE(memory_.ReadAt(buffer, 0).second);
  // The new owner still reads the bytes, so the move handed over the mapping and did not end it.
  EXPECT_FALSE(other.ReadAt(buffer, 0).second);
  EXPECT_EQ(buffer, "0123");
}

}  // namespace
}  // namespace quillon::shm
