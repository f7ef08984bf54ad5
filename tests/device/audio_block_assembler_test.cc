/*
 * Checks that AudioBlockAssembler joins audio HID reports into whole ADPCM blocks and decodes each
 * one into a PcmFrame. sample_block builds a block, split cuts it into reports with chosen length
 * bytes, and feed_all feeds those reports to one assembler and tallies what feed returns. The
 * tests cover which sequences of piece lengths complete a block, that the frame matches
 * decode_audio_block of the whole block however it was split, and that a corrupt header costs
 * exactly that one block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/audio_block_assembler.h"

namespace {

// A valid block: headers with first samples and step indices, data that
// moves the predictors around.
std::vector<uint8_t> sample_block() {
  std::vector<uint8_t> block(kAudioBlockBytes);
  // Payload bytes from offset 8 get i * 37 + 11 truncated to a byte, so the codes vary across the
  // block. For example, i = 8 gives 307, which is stored as 51.
  for (size_t i = 8; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
  // Two four-byte IMA ADPCM channel headers. Each holds a little-endian first sample (0x1234, then
  // 0xFFF0, which is -16), a step index (20, then 60) and a zero byte. The corruption test below
  // overwrites single bytes of these.
  const uint8_t headers[8] = {0x34, 0x12, 20, 0, 0xF0, 0xFF, 60, 0};
  std::memcpy(block.data(), headers, sizeof(headers));
  return block;
}

// Audio reports carrying `block` in pieces of the given sizes (pieces beyond
// the block's end carry filler).
std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t>& block,
                                        const std::vector<int>& pieces) {
  std::vector<std::vector<uint8_t>> reports;
  size_t offset = 0;
  for (int piece : pieces) {
    std::vector<uint8_t> report(kHidReportSize, 0x5A);
    report[0] = kReportAudio;
    report[1] = static_cast<uint8_t>(piece);
    // At most 62 payload bytes are copied, whatever the length byte says, so a declared 63 still
    // advances offset by only 62. Bytes past the block's end are written as zero, and the rest of
    // the report keeps 0x5A.
    for (int i = 0; i < piece && i < 62; ++i, ++offset) {
      report[2 + i] = offset < block.size() ? block[offset] : 0;
    }
    reports.push_back(report);
  }
  return reports;
}

struct Fed {
  int frames = 0;
  int bad_blocks = 0;
  PcmFrame last{};
};

Fed feed_all(AudioBlockAssembler& assembler, const std::vector<std::vector<uint8_t>>& reports) {
  Fed fed;
  for (const auto& bytes : reports) {
    uint8_t report[kHidReportSize];
    std::memcpy(report, bytes.data(), kHidReportSize);
    // Left unset, because it is only read when feed reports kFrame.
    PcmFrame frame;
    switch (assembler.feed(report, frame)) {
      case BlockResult::kFrame:
        ++fed.frames;
        fed.last = frame;
        break;
      case BlockResult::kBadBlock:
        ++fed.bad_blocks;
        break;
      case BlockResult::kPending:
        break;
    }
  }
  return fed;
}

}  // namespace

TEST(AudioBlockAssembler, PiecesMakeAFrameOnlyWhenTheyAddUpTo168AndEndWith44) {
  struct Case {
    const char* name;
    std::vector<int> pieces;
    int frames;
    size_t fill_after;
  } cases[] = {
      {"pen's split", {62, 62, 44}, 1, 0},
      {"empty reports between pieces", {62, 0, 62, 0, 44}, 1, 0},
      {"other split ending in 44", {40, 42, 42, 44}, 1, 0},
      {"closing piece on a short block", {62, 44}, 0, 0},
      {"third 62 would pass 168", {62, 62, 62}, 0, 0},
      {"44 after an overflow starts a short block", {62, 62, 62, 44}, 0, 0},
      {"length above 62 throws the block away", {62, 63, 62, 62, 44}, 1, 0},
      {"two blocks back to back", {62, 62, 44, 62, 62, 44}, 2, 0},
      {"open block stays open", {62, 62}, 0, 124},
  };
  // An all-zero block decodes however the pieces fall; the content of the
  // frame is the next test's business.
  const std::vector<uint8_t> silence(kAudioBlockBytes, 0);
  for (const Case& c : cases) {
    // Each case gets a fresh assembler, so a block left open by one case cannot reach the next.
    AudioBlockAssembler assembler;
    const Fed fed = feed_all(assembler, split(silence, c.pieces));
    EXPECT_EQ(fed.frames, c.frames) << c.name;
    EXPECT_EQ(fed.bad_blocks, 0) << c.name;
    // No case counts as a bad block. A block closed short by 44, one pushed past 168 by a third
    // 62, and one dropped by a length of 63 all end without a frame and without kBadBlock. After
    // {62, 62}, fill() shows the 124 bytes still open.
    EXPECT_EQ(assembler.fill(), c.fill_after) << c.name;
  }
}

TEST(AudioBlockAssembler, FrameIsTheDecodedBlockWhateverTheSplit) {
  const auto block = sample_block();
  uint8_t whole[kAudioBlockBytes];
  std::memcpy(whole, block.data(), kAudioBlockBytes);
  PcmFrame expected;
  ASSERT_TRUE(decode_audio_block(whole, expected));

  for (const std::vector<int>& pieces : {std::vector<int>{62, 62, 44},
                                         std::vector<int>{1, 61, 62, 0, 44}}) {
    AudioBlockAssembler assembler;
    const Fed fed = feed_all(assembler, split(block, pieces));
    ASSERT_EQ(fed.frames, 1);
    EXPECT_EQ(0, std::memcmp(fed.last.bytes, expected.bytes, kPcmFrameBytes));
  }
}

TEST(AudioBlockAssembler, InvalidHeaderIsABadBlockAndTheNextBlockStartsClean) {
  struct Case {
    size_t offset;
    uint8_t value;
  } corruptions[] = {{2, 89}, {2, 255}, {3, 1}, {6, 89}, {7, 0x80}};
  // 89 and 255 lie past the IMA step table's last index, 88, in the first header (offset 2) and
  // the second (offset 6). Offsets 3 and 7 are each header's fourth byte, set nonzero. Each bad
  // block is followed by a good one, which must still decode.
  for (const Case& c : corruptions) {
    auto bad = sample_block();
    bad[c.offset] = c.value;
    auto reports = split(bad, {62, 62, 44});
    for (auto& r : split(sample_block(), {62, 62, 44})) reports.push_back(r);
    AudioBlockAssembler assembler;
    const Fed fed = feed_all(assembler, reports);
    EXPECT_EQ(fed.bad_blocks, 1) << c.offset << "=" << int(c.value);
    EXPECT_EQ(fed.frames, 1) << c.offset << "=" << int(c.value);
  }
}
