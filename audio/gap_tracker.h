#pragma once
#include <cstdint>

// Keeps a recording in step with the clock while its audio stops (dongle
// pulled, radio lost): tells the record thread how many milliseconds of
// silence to write so that the file runs on for exactly the time that
// passed. A pause of less than `threshold_ms` is taken for the ordinary
// unevenness of delivery and costs nothing; past it, the whole gap is
// filled from the moment the audio stopped, and when the audio returns,
// the stretch up to its arrival is filled too.
//
// Times are milliseconds of the environment's clock (wrapping at 2^32).
// Record thread only.
class GapTracker {
 public:
  explicit GapTracker(uint32_t threshold_ms) : threshold_ms_(threshold_ms) {}

  // The recording starts or resumes at `now`: the file is in step.
  void restart(uint32_t now);
  // Audio came at `now`; `arrived_ms` of it (what was just read and what
  // is still buffered) had arrived before `now`. Returns the silence owed
  // before it.
  uint32_t on_audio(uint32_t now, uint32_t arrived_ms);
  // Nothing came by `now`. Returns the silence owed now.
  uint32_t on_nothing(uint32_t now);

 private:
  const uint32_t threshold_ms_;
  uint32_t last_audio_ = 0;     // when audio last came
  uint32_t covered_until_ = 0;  // within a gap: the file runs up to here
  bool in_gap_ = false;
};
