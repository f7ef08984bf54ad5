#pragma once
#include <cstdint>

#include "audio/enhancer/enhancer_model.h"

// Two-microphone speech enhancer: adaptive beamformer plus a quantised
// network that estimates speech and noise masks. Works on 16 kHz audio in
// frames of 256 samples (16 ms); the output lags the input by 512 samples
// (one frame held for the network's two-frame step, one for the overlap).
//
// The instance lives in memory the caller provides; no call allocates, locks
// or does I/O. One instance belongs to one thread at a time; distinct
// instances may run on different threads.

struct EnhancerInstance;

// Result codes.
constexpr int kEnhancerOk = 0;
constexpr int kEnhancerBadArgument = 2;
constexpr int kEnhancerBadSignature = 6;

constexpr uint32_t kEnhancerSignature = 0x20130530;
constexpr uint32_t kEnhancerFrameSamples = 256;
// Each input frame is four floats: channel 1, channel 2 (16-bit sample
// units), and two ignored values.
constexpr uint32_t kEnhancerFloatsPerFrame = 4;

// Which network kernels an instance uses. kDetect picks the fastest one this
// CPU supports; kScalar is the reference the fast kernels are tested against;
// kAvx2 keeps to plain AVX2 even where AVX-VNNI would be faster (scalar on a
// CPU without AVX2), for measuring and testing that set.
enum class EnhancerCpu : uint32_t { kDetect, kScalar, kAvx2 };

struct EnhancerConfig {
  void* memory = nullptr;    // caller-owned, kept for the instance's life
  uint32_t memory_size = 0;  // bytes; at least enhancer_memory_size()
  uint32_t mode = 1;         // below 3
  // Model tables; null selects the built-in default. Must outlive the instance.
  const EnhancerModel* model = nullptr;
  EnhancerCpu cpu = EnhancerCpu::kDetect;
};

// Bytes of caller memory an instance needs, including room to align it.
uint32_t enhancer_memory_size();

// Builds an instance inside config->memory and returns it through *handle.
// 0 ready; 2 for a null pointer, a mode of 3 or more, or too little memory.
int enhancer_create(EnhancerInstance** handle, const EnhancerConfig* config);

// Takes the next 256 frames (count must be 256). 0; 2 for a null argument,
// another count or a channel sample that is not a finite number; 6 when
// handle is not a live instance. A failed call leaves the instance unchanged.
int enhancer_put_frames(EnhancerInstance* handle, const float* frames,
                        uint32_t count);

// Enhances the frames put last and writes 256 samples to out, 256 to *count.
// 0; 2 for a null argument; 6 when handle is not a live instance. A failed
// call writes nothing and leaves the instance unchanged.
int enhancer_process(EnhancerInstance* handle, int16_t* out, int16_t* count);
