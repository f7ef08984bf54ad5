/*
 * Drives GapTracker through scripted sequences of audio and no-audio calls: each case restarts a
 * tracker with a 200 ms threshold at its own start time, replays the calls, and compares the
 * silence each call reports as owed.
 */
#include "audio/gap_tracker.h"

#include <gtest/gtest.h>

namespace {

// One call: audio (with how long it had been arriving) or nothing, at a
// time of the clock, and the silence it should ask for.
struct Call {
  enum Kind { kAudio, kNothing } kind;
  uint32_t now;
  uint32_t arrived_ms;
  uint32_t owed_ms;
};

// EXPECT rather than ASSERT, so every wrong call in a sequence is reported, tagged with its index
// and clock time.
void play(GapTracker& gaps, const std::vector<Call>& calls) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    const uint32_t owed =
        c.kind == Call::kAudio ? gaps.on_audio(c.now, c.arrived_ms) : gaps.on_nothing(c.now);
    EXPECT_EQ(owed, c.owed_ms) << "call " << i << " at " << c.now;
  }
}

TEST(GapTracker, FillsEachGapOnceWithItsWholeLength) {
  struct Case {
    const char* what;
    uint32_t start;
    std::vector<Call> calls;
  };
  // Worked case two: nothing at 1199 is 199 ms after the start, under the threshold, so 0; at 1200
  // all 200 ms are owed; at 1300 only the 100 ms since that fill; again at 1300 nothing. In the
  // wrap case 0x100 - 0xFFFFFF00 in uint32_t arithmetic is 0x200.
  const Case cases[] = {
      {"steady audio owes nothing",
       1000,
       {{Call::kAudio, 1016, 16, 0}, {Call::kNothing, 1100, 0, 0}, {Call::kAudio, 1116, 16, 0}}},
      {"no audio from the start: filled from the start once past the threshold",
       1000,
       {{Call::kNothing, 1100, 0, 0}, {Call::kNothing, 1199, 0, 0},
        {Call::kNothing, 1200, 0, 200}, {Call::kNothing, 1300, 0, 100},
        {Call::kNothing, 1300, 0, 0}}},
      {"a gap after audio, and the stretch before the audio came back",
       1000,
       {{Call::kAudio, 1050, 16, 0}, {Call::kNothing, 1300, 0, 250},
        {Call::kNothing, 1400, 0, 100}, {Call::kAudio, 1480, 20, 60},
        {Call::kNothing, 1500, 0, 0}}},
      {"audio that came back before the last fill owes nothing more",
       1000,
       {{Call::kNothing, 1300, 0, 300}, {Call::kAudio, 1310, 40, 0}}},
      {"the clock wrapping round",
       0xFFFFFF00u,
       {{Call::kNothing, 0x100, 0, 0x200}, {Call::kAudio, 0x110, 0, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GapTracker gaps(200);
    gaps.restart(c.start);
    play(gaps, c.calls);
  }
}

TEST(GapTracker, RestartAfterAPauseForgetsTheTimeBefore) {
  GapTracker gaps(200);
  gaps.restart(1000);
  play(gaps, {{Call::kAudio, 1010, 16, 0}});
  // After this restart, nothing at 9100 is only 100 ms in, so 0; at 9250 the 250 ms owed count
  // from 9000, not from the audio at 1010.
  gaps.restart(9000);  // resumed after a long pause
  play(gaps, {{Call::kNothing, 9100, 0, 0}, {Call::kNothing, 9250, 0, 250}});
}

}  // namespace
