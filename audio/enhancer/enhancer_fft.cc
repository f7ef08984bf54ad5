#include "audio/enhancer/enhancer_fft.h"

#include <fftw3.h>

namespace enhancer {
namespace {

struct Plans {
  fftwf_plan forward;
  fftwf_plan inverse;
};

// FFTW's planner is not thread-safe and allocates, so it runs once, under the
// guard of a function-local static; executing a plan on other arrays of the
// same alignment is thread-safe and allocation-free. The planning buffers and
// plans live as long as the process.
const Plans& plans() {
  static const Plans made = [] {
    float* real = fftwf_alloc_real(kFftSize);
    fftwf_complex* bins = fftwf_alloc_complex(kFftSize / 2 + 1);
    Plans p;
    p.forward = fftwf_plan_dft_r2c_1d(kFftSize, real, bins, FFTW_ESTIMATE);
    p.inverse = fftwf_plan_dft_c2r_1d(kFftSize, bins, real,
                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    return p;
  }();
  return made;
}

}  // namespace

void fft_prepare() { plans(); }

void fft_forward(float* in, float* spectrum) {
  fftwf_execute_dft_r2c(plans().forward, in,
                        reinterpret_cast<fftwf_complex*>(spectrum));
}

void fft_inverse(float* spectrum, float* out) {
  fftwf_execute_dft_c2r(plans().inverse,
                        reinterpret_cast<fftwf_complex*>(spectrum), out);
}

}  // namespace enhancer
