#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/enhancer/enhancer_model.h"
#include "tools/enhancer_eval/stereo_wav.h"

// The processing methods compared, each run on one recording from a fresh
// state over its whole 256-sample frames (a last partial frame is left
// out). Each returns its output aligned with its input: sample n of the
// result belongs to input sample n, so the result is shorter than the
// input by the method's delay. Safe from any thread; every call has its
// own state.

constexpr size_t kEvalFrame = 256;
// The enhancer holds one frame for the network's two-frame step and one for
// the overlap.
constexpr size_t kEnhancerDelay = 512;
// SpeexDSP's preprocessor at 256-sample frames returns each frame one frame
// late (measured: the cross-correlation of its output with its input peaks
// at this lag, with denoising on or off).
constexpr size_t kSpeexDelay = 256;

struct EnhancerProbe;

// The speech enhancer with `model` on both microphones, its output as it
// comes (kEnhancerDelay late), with `probe` attached when not null; empty
// when the enhancer refuses the model or a frame.
std::vector<int16_t> run_enhancer(const EnhancerModel& model, const StereoPcm& input,
                                  EnhancerProbe* probe);

// run_enhancer's output aligned with its input, without a probe.
std::vector<int16_t> enhance(const EnhancerModel& model, const StereoPcm& input);

// SpeexDSP's preprocessor (16 kHz, 256-sample frames, denoising on, every
// other setting at its default) on mic 1.
std::vector<int16_t> speex_denoise(const std::vector<int16_t>& mic1);
