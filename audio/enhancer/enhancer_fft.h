#pragma once

// 512-point real transforms, unnormalised (inverse of forward is 512 times
// the input). Arrays must be 64-byte aligned; spectra hold 257 complex bins
// as interleaved real and imaginary parts. Safe from any thread.
namespace enhancer {

constexpr int kFftSize = 512;

// Plans the transforms once per process; call before the first frame so no
// frame pays for planning.
void fft_prepare();
void fft_forward(float* in, float* spectrum);
// Destroys spectrum.
void fft_inverse(float* spectrum, float* out);

}  // namespace enhancer
