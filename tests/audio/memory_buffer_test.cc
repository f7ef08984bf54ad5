/*
 * Tests CMemoryBuffer's byte queue, covering its 65536-byte cap, storage growth, take, reserve and
 * clear, and LockedBuffer::read_chunk's rule for when a chunk is handed out. Inputs come from
 * pattern, whose neighbouring bytes differ, so a dropped, duplicated or shifted byte shows up in a
 * vector comparison. take_all drains through take and checks that take returned everything held.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <vector>

#include "audio/capture/locked_buffer.h"
#include "audio/capture/memory_buffer.h"

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  // Byte i is seed + 7i, wrapping mod 256; seed 1 gives 1, 8, 15, ...
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

std::vector<uint8_t> take_all(CMemoryBuffer& buffer) {
  // Sized from size() before taking, so the check below also proves take hands back all of it.
  std::vector<uint8_t> out(buffer.size());
  EXPECT_EQ(buffer.take(out.data(), static_cast<int32_t>(out.size())),
            static_cast<int32_t>(out.size()));
  return out;
}

struct CapCase {
  int32_t held;
  int32_t chunk;
  bool kept;
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.held << " held + " << c.chunk << (c.kept ? " kept" : " dropped");
}

class MemoryBufferCap : public testing::TestWithParam<CapCase> {};

TEST_P(MemoryBufferCap, ChunkPastTheCapIsDroppedWholeAndOlderBytesStay) {
  const CapCase c = GetParam();
  CMemoryBuffer buffer;
  const auto older = pattern(c.held, 1);
  const auto chunk = pattern(c.chunk, 99);
  buffer.append(older.data(), c.held);
  buffer.append(chunk.data(), c.chunk);

  auto expected = older;
  if (c.kept) expected.insert(expected.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(take_all(buffer), expected);
}

// 64896 held + 640 is exactly 65536, kept; 64897 + 640 is 65537, one past, so the whole chunk is
// dropped rather than cut; a lone 65537-byte chunk and one byte onto a full buffer are dropped
// too.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryBufferCap,
                         testing::Values(CapCase{65536 - 640, 640, true},  // fills to the cap
                                         CapCase{65536 - 639, 640, false},
                                         CapCase{0, 65537, false},
                                         CapCase{65536, 1, false}));

TEST(MemoryBuffer, SizeThatWouldWrapPastTheCapIsDroppedUnread) {
  CMemoryBuffer buffer;
  const auto older = pattern(100, 1);
  buffer.append(older.data(), 100);
  const uint8_t one = 5;  // the length is a lie: nothing past this byte may be read
  // 100 + INT32_MAX overflows int32_t; the expectation is that the append is refused whole and
  // only the 100 older bytes come back.
  buffer.append(&one, INT32_MAX);
  EXPECT_EQ(take_all(buffer), older);
}

TEST(MemoryBuffer, StorageGrowsToExactlyWhatIsHeldAndKeepsTheBytes) {
  CMemoryBuffer buffer;
  const auto a = pattern(100, 1);
  const auto b = pattern(60, 50);
  buffer.append(a.data(), 100);
  // Capacity grows to exactly the bytes held, 100 and then 160, with no rounding up.
  EXPECT_EQ(buffer.capacity(), 100);
  buffer.append(b.data(), 60);
  EXPECT_EQ(buffer.capacity(), 160);

  auto expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(take_all(buffer), expected);
  EXPECT_EQ(buffer.capacity(), 160);  // taking does not shrink
}

TEST(MemoryBuffer, TakeMovesTheRestToTheFront) {
  CMemoryBuffer buffer;
  const auto bytes = pattern(10, 0);
  buffer.append(bytes.data(), 10);

  uint8_t out[16] = {};
  ASSERT_EQ(buffer.take(out, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
  // Asks for 16 but gets the 6 left after the first take, starting at byte 4, which shows the
  // remainder was moved to the front.
  ASSERT_EQ(buffer.take(out, 16), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
  EXPECT_EQ(buffer.take(out, 16), 0);
  EXPECT_EQ(buffer.size(), 0);
}

TEST(MemoryBuffer, ReserveAndClearDropTheContent) {
  CMemoryBuffer buffer;
  const auto bytes = pattern(300, 3);
  buffer.append(bytes.data(), 300);

  // reserve empties the buffer as well as sizing its storage; a later 300-byte append fits, so
  // capacity stays 8192.
  buffer.reserve(8192);
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_EQ(buffer.capacity(), 8192);
  buffer.append(bytes.data(), 300);
  EXPECT_EQ(buffer.capacity(), 8192);  // fits: no new storage
  EXPECT_EQ(take_all(buffer), bytes);

  buffer.append(bytes.data(), 300);
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0);
  // clear also releases storage: capacity drops to 0, then grows to exactly 10.
  EXPECT_EQ(buffer.capacity(), 0);
  buffer.append(bytes.data(), 10);
  EXPECT_EQ(buffer.capacity(), 10);
}

// The read rule both sound sources share.
struct ChunkCase {
  int held;
  int size;
  LockedBuffer::Outcome outcome;
  int buffered_after;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.held << " held, read " << c.size;
}

class ChunkRead : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkRead, TakesExactlySizeOnlyWhenMoreIsHeld) {
  const ChunkCase c = GetParam();
  LockedBuffer buffer;
  const auto bytes = pattern(c.held, 11);
  buffer.locked([&](CMemoryBuffer& b) { b.append(bytes.data(), c.held); });

  // out is prefilled with 0xEE and got with -7, so a refused read can be seen to leave out
  // untouched and still set got to 0.
  std::vector<unsigned char> out(2048, 0xEE);
  int got = -7;
  const auto chunk = buffer.read_chunk(out.data(), c.size, &got);
  EXPECT_EQ(chunk.outcome, c.outcome);
  EXPECT_EQ(chunk.buffered, c.buffered_after);
  const bool taken = c.outcome == LockedBuffer::Outcome::kTaken;
  EXPECT_EQ(got, taken ? c.size : 0);
  if (taken) {
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.size),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.size));
  } else {
    EXPECT_EQ(out[0], 0xEE);  // nothing moved
  }
}

using O = LockedBuffer::Outcome;
// A chunk is taken only when strictly more than size bytes are held: 640 held for a 640 read is
// too little, 641 leaves 1. A size of 0 or below is invalid, and buffered then reports the
// untouched count.
INSTANTIATE_TEST_SUITE_P(Cases, ChunkRead,
                         testing::Values(ChunkCase{640, 640, O::kTooLittle, 640},
                                         ChunkCase{641, 640, O::kTaken, 1},
                                         ChunkCase{1280, 1024, O::kTaken, 256},
                                         ChunkCase{0, 1, O::kTooLittle, 0},
                                         ChunkCase{640, 0, O::kInvalid, 640},
                                         ChunkCase{640, -5, O::kInvalid, 640}));

TEST(ChunkRead, WorksWithoutGotAndRefusesANullTarget) {
  LockedBuffer buffer;
  const auto bytes = pattern(100, 1);
  buffer.locked([&](CMemoryBuffer& b) { b.append(bytes.data(), 100); });
  unsigned char out[10];
  // A null got is allowed: 100 held, 10 taken, 90 remain.
  EXPECT_EQ(buffer.read_chunk(out, 10, nullptr).buffered, 90);
  int got = 3;
  // A null target is invalid, and got is still reset to 0 from 3.
  EXPECT_EQ(buffer.read_chunk(nullptr, 10, &got).outcome, O::kInvalid);
  EXPECT_EQ(got, 0);
}

}  // namespace
