#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture/usb_recorder.h"
#include "tests/audio/eventually.h"
#include "tests/audio/fake_usb_api.h"

namespace {

constexpr int kFrame = 640;
const std::string kStartAudio = "command 8/1/2";
const std::string kBlank = "so many blank!\n";

// Frame `i`: its number in the first two bytes, then a pattern of its own.
std::vector<uint8_t> frame(int i) {
  std::vector<uint8_t> bytes(kFrame);
  for (int j = 0; j < kFrame; ++j) bytes[j] = static_cast<uint8_t>(i * 13 + j * 3);
  bytes[0] = static_cast<uint8_t>(i);
  bytes[1] = static_cast<uint8_t>(i >> 8);
  return bytes;
}

std::vector<uint8_t> frames(int first, int count) {
  std::vector<uint8_t> bytes;
  for (int i = first; i < first + count; ++i) {
    const auto f = frame(i);
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  return bytes;
}

int count_of(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class UsbRecorderTest : public testing::Test {
 protected:
  void deliver(int first, int count) {
    for (int i = first; i < first + count; ++i) ASSERT_TRUE(api.deliver(frame(i)));
  }
  // Delivers and waits until the recorder holds exactly those frames.
  void buffer_frames(int first, int count) {
    deliver(first, count);
    ASSERT_TRUE(eventually([&] { return recorder.buffered() == count * kFrame; }));
  }
  void empty_reads(int n) {
    unsigned char out[kFrame];
    for (int i = 0; i < n; ++i) ASSERT_EQ(recorder.read(out, kFrame, nullptr), 0);
  }

  FakeUsbApi api;
  CUSBRecorder recorder{api};
};

TEST_F(UsbRecorderTest, ListensBeforeAskingThePenToStreamAndLeavesAfterStop) {
  ASSERT_TRUE(recorder.start());
  const std::vector<std::string> started = {"register 1", "start_threads", kStartAudio};
  EXPECT_EQ(api.calls(), started);
  EXPECT_TRUE(recorder.is_active());
  EXPECT_TRUE(recorder.start());  // already running: no second listener
  EXPECT_EQ(api.calls(), started);

  recorder.stop();
  EXPECT_FALSE(recorder.is_active());
  ASSERT_TRUE(api.wait_for("unregister"));  // the collector ends without a destroy
  EXPECT_EQ(api.registered(), 0u);
}

// Bursts come faster than the collector wakes: every frame still arrives
// once, in order, while a consumer reads at the same time.
TEST_F(UsbRecorderTest, BurstsArriveInOrderWithNoFrameLostOrDoubled) {
  constexpr int kBursts = 4, kBurst = 24, kTotal = kBursts * kBurst;
  ASSERT_TRUE(recorder.start());
  std::thread producer([&] {
    for (int b = 0; b < kBursts; ++b) {
      for (int i = 0; i < kBurst; ++i) EXPECT_TRUE(api.deliver(frame(b * kBurst + i)));
      api.wait_until_taken();
    }
  });
  // The last frame stays: a read takes only when more than asked is held.
  std::vector<uint8_t> collected;
  std::vector<unsigned char> chunk(kFrame);
  while (collected.size() < size_t{kTotal - 1} * kFrame) {
    ASSERT_TRUE(eventually([&] { return recorder.buffered() > kFrame; }));
    int got = 0;
    recorder.read(chunk.data(), kFrame, &got);
    ASSERT_EQ(got, kFrame);
    collected.insert(collected.end(), chunk.begin(), chunk.end());
  }
  producer.join();
  EXPECT_EQ(collected, frames(0, kTotal - 1));
  EXPECT_EQ(recorder.buffered(), kFrame);
}

struct ReadCase {
  int frames;
  int size;
  int result;  // and `got` is `size` when 1 or more
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.frames << " frames, read " << c.size;
}

class UsbRecorderRead : public UsbRecorderTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(UsbRecorderRead, TakesOnlyWhenMoreThanSizeIsBuffered) {
  const ReadCase c = GetParam();
  ASSERT_TRUE(recorder.start());
  buffer_frames(0, c.frames);

  std::vector<unsigned char> out(c.size, 0xEE);
  int got = -1;
  EXPECT_EQ(recorder.read(out.data(), c.size, &got), c.result);
  const bool taken = c.result > 0;
  EXPECT_EQ(got, taken ? c.size : 0);
  const auto held = frames(0, c.frames);
  if (taken) {
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()),
              std::vector<uint8_t>(held.begin(), held.begin() + c.size));
  }
  EXPECT_EQ(recorder.buffered(), taken ? c.frames * kFrame - c.size : c.frames * kFrame);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbRecorderRead,
                         testing::Values(ReadCase{1, kFrame, 0}, ReadCase{1, kFrame - 1, 1},
                                         ReadCase{2, 2 * kFrame, 0},
                                         ReadCase{2, 2 * kFrame - 1, 1},
                                         ReadCase{3, kFrame, 2 * kFrame}));

TEST_F(UsbRecorderTest, SixEmptyReadsInARowAskThePenToStreamAgain) {
  ASSERT_TRUE(recorder.start());
  testing::internal::CaptureStdout();
  empty_reads(5);
  buffer_frames(0, 2);
  unsigned char out[kFrame];
  int got = 0;
  recorder.read(out, kFrame, &got);  // a good read starts the count again
  ASSERT_EQ(got, kFrame);
  empty_reads(5);
  EXPECT_EQ(api.count(kStartAudio), 1);
  empty_reads(1);
  EXPECT_EQ(api.count(kStartAudio), 2);
  empty_reads(6);
  EXPECT_EQ(api.count(kStartAudio), 3);
  EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), kBlank), 2);
}

TEST_F(UsbRecorderTest, StopEmptiesTheBufferAndARestartStartsClean) {
  ASSERT_TRUE(recorder.start());
  buffer_frames(0, 3);
  recorder.stop();
  unsigned char out[kFrame];
  int got = -1;
  EXPECT_EQ(recorder.read(out, 1, &got), 0);
  EXPECT_EQ(got, 0);

  // A stopped recorder does not ask the pen to stream.
  testing::internal::CaptureStdout();
  empty_reads(12);
  EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), kBlank), 0);
  EXPECT_EQ(api.count(kStartAudio), 1);

  ASSERT_TRUE(recorder.start());
  EXPECT_EQ(api.count("register 1"), 2);
  EXPECT_EQ(api.count(kStartAudio), 2);
  buffer_frames(10, 2);
  recorder.read(out, kFrame, &got);
  EXPECT_EQ(std::vector<uint8_t>(out, out + kFrame), frame(10));
}

// The record thread waits here instead of sleeping between reads.
TEST_F(UsbRecorderTest, WaitForAChunkEndsWhenItHasArrivedOrOnAWakeUp) {
  using std::chrono::hours;
  ASSERT_TRUE(recorder.start());
  std::thread producer([&] { deliver(0, 2); });
  EXPECT_TRUE(recorder.wait_readable(kFrame, hours(1))) << "more than a frame came";
  producer.join();
  EXPECT_FALSE(recorder.wait_readable(2 * kFrame, std::chrono::milliseconds(1)));

  std::thread waker([&] { recorder.wake_reader(); });
  EXPECT_FALSE(recorder.wait_readable(2 * kFrame, hours(1)));
  waker.join();
  recorder.wake_reader();  // with nobody waiting: the next wait ends at once
  EXPECT_FALSE(recorder.wait_readable(2 * kFrame, hours(1)));
}

// Under ASan or TSan a collector that outlives its recorder shows here.
TEST(UsbRecorderLife, DestroyingRightAfterStopLeavesNothingRunning) {
  FakeUsbApi api;
  std::atomic<bool> producing{true};
  std::thread producer([&] {
    for (int i = 0; producing; ++i) api.deliver(frame(i));
  });
  for (int round = 0; round < 30; ++round) {
    auto recorder = std::make_unique<CUSBRecorder>(api);
    ASSERT_TRUE(recorder->start());
    if (round % 2) std::this_thread::yield();
    recorder->stop();
    recorder.reset();
    ASSERT_EQ(api.registered(), 0u);
  }
  producing = false;
  producer.join();
  EXPECT_EQ(api.count("register 1"), 30);
}

// The connection may keep delivering to a key it failed to unregister; the
// record it holds has to stay valid (ASan shows a freed one).
TEST(UsbRecorderLife, ListenerTheConnectionKeepsOutlivesTheRecorder) {
  FakeUsbApi api;
  api.refuse_unregister();
  auto recorder = std::make_unique<CUSBRecorder>(api);
  ASSERT_TRUE(recorder->start());
  recorder->stop();
  recorder.reset();
  EXPECT_GE(api.count("unregister"), 2);  // the collector, then the destructor
  ASSERT_EQ(api.registered(), 1u);
  EXPECT_TRUE(api.deliver(frame(1)));
}

}  // namespace
