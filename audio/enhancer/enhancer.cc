/*
 * Enhances two-channel audio one 256-sample frame at a time, over 512-sample windows that overlap
 * by half. enhancer_create lays out an instance in caller memory; each frame then needs
 * enhancer_put_frames, which shifts the new samples into both channel histories, followed by
 * enhancer_process. Process transforms both channels, forms a beam and a noise reference and
 * computes band features. Frames go in pairs: an odd frame is only stored, and the even frame runs
 * the network over both, turns the band masks into per-bin gains, adapts the beamformer and
 * synthesises the odd frame, so output trails input by one frame.
 */
#include "audio/enhancer/enhancer.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "audio/enhancer/enhancer_beamformer.h"
#include "audio/enhancer/enhancer_fft.h"
#include "audio/enhancer/enhancer_kernels.h"
#include "audio/enhancer/enhancer_network.h"
#include "audio/enhancer/enhancer_probe.h"
#include "audio/enhancer/enhancer_simd.h"

using namespace enhancer;

namespace {

constexpr int kFrame = kEnhancerFrameSamples;  // 256
constexpr int kWindowLength = 2 * kFrame;      // 512
// Bin k sits at 2k (real) and 2k + 1 (imaginary), so the 514 floats end with bin 256 at 512 and
// 513.
constexpr int kSpectrum = 2 * (kWindowLength / 2 + 1);  // 257 interleaved bins
// Rows of spectra padded so each starts 64-byte aligned, as the transform's
// plans expect.
constexpr int kSpectrumRow = 528;
constexpr float kTiny = 2.2204e-16f;
constexpr float kSynthesisGain = 0.0019455272f;
constexpr uint32_t kEnhancedOutput = 1;
// The per-bin quantities the features sum over bands, side by side so one
// pass over the band map sums them all; the last lane is padding.
enum BandSum { kReal1, kImag1, kReal2, kImag2, kPower1, kPowerBeam,
               kPowerNoise, kSpare, kSums };

}  // namespace

// One enhancer's whole state, built in caller memory by enhancer_create at the aligned address
// place returns, which the 64-byte members need.
struct EnhancerInstance {
  // Written last by create; put_frames, process and attach_probe refuse an instance that lacks it.
  uint32_t signature;
  // Its parity picks the odd or even path in process, and values 1 and 2 bypass the beamformer.
  uint32_t frames;        // frames processed
  uint32_t output_mode;
  uint32_t mode;
  const EnhancerModel* model;
  const Kernels* kernels;
  alignas(64) float channel[2][kWindowLength];  // last 512 samples, oldest first
  alignas(64) float tail[kFrame];         // second half of the last synthesis
  alignas(64) float work[kWindowLength];
  alignas(64) float spectrum[2][kSpectrumRow];      // X1, X2 of this frame
  alignas(64) float odd_spectrum[2][kSpectrumRow];  // X1, X2 of the odd frame
  alignas(64) float beam[2 * kBins];             // Y of this frame
  alignas(64) float noise_ref[2 * kBins];        // U of this frame
  alignas(64) float odd_beam[2 * kBins];         // Y of the odd frame
  // Zero from create until the first even frame, so the first call outputs silence.
  alignas(64) float held_output[2 * kBins];      // gained Y of the even frame
  alignas(64) float synthesis[kSpectrumRow];
  Beamformer beamformer;
  alignas(64) float features[2 * kFeatures];  // odd frame, then even frame
  alignas(64) float band_sums[kBands][kSums];
  alignas(64) float speech_bands[2 * kBands];
  alignas(64) float noise_bands[2 * kBands];
  alignas(64) float speech_mask[2][kBins];
  alignas(64) float noise_mask[2][kBins];
  NetworkState network;
  // Zero-based: create subtracts one from each entry of the model's band index.
  int32_t band_low[kBins];      // lower band lo[k]; the upper is lo[k] + 1
  float band_fraction[kBins];   // weight f[k] of the upper band
  EnhancerProbe* probe;         // null except under the training tools
};

namespace {

constexpr size_t kAlign = alignof(EnhancerInstance);

// Rounds the caller's address up to the instance's alignment: with kAlign 64, 0x1008 becomes
// 0x1040; the kAlign − 1 extra bytes in enhancer_memory_size cover the largest such shift.
EnhancerInstance* place(void* memory) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
  return reinterpret_cast<EnhancerInstance*>((at + kAlign - 1) & ~(kAlign - 1));
}

bool live(const EnhancerInstance* e) {
  return e->signature == kEnhancerSignature;
}

// Spreads each bin over its two bands, for the kSums quantities at once;
// each band sums its bins in the order of the bins.
ZELPRA_VECTOR_BODY
void band_analysis_body(const EnhancerInstance& e, const float (*bins)[kSums],
                        float (*bands)[kSums]) {
  static_assert(sizeof(Float8) == sizeof *bands, "one band's sums");
  // The bands accumulate, so each call starts them all at zero.
  std::memset(bands, 0, kBands * sizeof *bands);
  for (int k = 0; k < kBins; ++k) {
    const int lo = e.band_low[k];
    const float f = e.band_fraction[k];
    Float8 bin, low, high;
    std::memcpy(&bin, bins[k], sizeof bin);
    std::memcpy(&low, bands[lo], sizeof low);
    // Bin k gives 1 − f of itself to band lo and f to band lo + 1: with f = 0.25, a bin value of 8
    // adds 6 and 2.
    low += (1.0f - f) * bin;
    std::memcpy(bands[lo], &low, sizeof low);
    std::memcpy(&high, bands[lo + 1], sizeof high);
    high += f * bin;
    std::memcpy(bands[lo + 1], &high, sizeof high);
  }
}
ZELPRA_AVX2_COPIES(band_analysis,
                   (const EnhancerInstance& e, const float (*bins)[kSums],
                    float (*bands)[kSums]),
                   (e, bins, bands))

void band_synthesis(const EnhancerInstance& e, const float* bands, float* bins) {
  for (int k = 0; k < kBins; ++k) {
    const int lo = e.band_low[k];
    const float f = e.band_fraction[k];
    // The reverse of the spread: with f = 0.25 between bands of 0.8 and 0.4, the bin gets 0.6 +
    // 0.1 = 0.7.
    bins[k] = bands[lo] * (1.0f - f) + bands[lo + 1] * f;
  }
}

ZELPRA_VECTOR_BODY
void analyse_body(EnhancerInstance* e) {
  const float* window = e->model->floats(ModelTableId::kWindow);
  for (int ch = 0; ch < 2; ++ch) {
    for (int n = 0; n < kWindowLength; ++n)
      e->work[n] = e->channel[ch][n] * window[n];
    fft_forward(e->work, e->spectrum[ch]);
    // Index 1 is bin 0's imaginary part and the last index bin 256's; clearing them leaves both
    // end bins purely real.
    e->spectrum[ch][1] = 0.0f;
    e->spectrum[ch][kSpectrum - 1] = 0.0f;
  }
}
ZELPRA_AVX2_COPIES(analyse, (EnhancerInstance* e), (e))

ZELPRA_VECTOR_BODY
void compute_features_body(EnhancerInstance* e, float* out) {
  const float* x1 = e->spectrum[0];
  const float* x2 = e->spectrum[1];
  alignas(64) float per_bin[kBins][kSums];
  for (int k = 0; k < kBins; ++k) {
    float* v = per_bin[k];
    v[kReal1] = x1[2 * k];
    v[kImag1] = x1[2 * k + 1];
    v[kReal2] = x2[2 * k];
    v[kImag2] = x2[2 * k + 1];
    // Powers are squared per bin before the band sums, while the complex parts are summed first
    // and only combined per band below.
    v[kPower1] = x1[2 * k] * x1[2 * k] + x1[2 * k + 1] * x1[2 * k + 1];
    v[kPowerBeam] = e->beam[2 * k] * e->beam[2 * k] +
                    e->beam[2 * k + 1] * e->beam[2 * k + 1];
    v[kPowerNoise] = e->noise_ref[2 * k] * e->noise_ref[2 * k] +
                     e->noise_ref[2 * k + 1] * e->noise_ref[2 * k + 1];
    v[kSpare] = 0.0f;
  }
  band_analysis(*e, per_bin, e->band_sums);
  alignas(64) float cross_imag[kBands], cross_real[kBands];
  alignas(64) float power1[kBands], beam_and_noise[2 * kBands];
  for (int i = 0; i < kBands; ++i) {
    const float* b = e->band_sums[i];
    const float r1 = b[kReal1], i1 = b[kImag1], r2 = b[kReal2], i2 = b[kImag2];
    // Imaginary and real parts of the band-summed X1 times the conjugate of X2, so phase gives the
    // angle between the channels per band.
    cross_imag[i] = i1 * r2 - r1 * i2;
    // kTiny keeps the logarithms finite on silent bands and the phase's real part away from zero.
    cross_real[i] = r1 * r2 + i1 * i2 + kTiny;
    power1[i] = b[kPower1] + kTiny;
    beam_and_noise[i] = b[kPowerBeam] + kTiny;
    beam_and_noise[kBands + i] = b[kPowerNoise] + kTiny;
  }
  const Kernels& k = *e->kernels;
  // Four blocks of kBands values: log power of channel 1, inter-channel phase, log beam power, log
  // noise-reference power.
  k.logarithm(power1, kBands, out);
  k.phase(cross_imag, cross_real, kBands, out + kBands);
  k.logarithm(beam_and_noise, 2 * kBands, out + 2 * kBands);
  // The probe sees the raw features, before the model's normalisation.
  if (e->probe != nullptr) e->probe->on_features(e->frames, out);
  const float* mean = e->model->floats(kFeatureMean);
  const float* scale = e->model->floats(kFeatureScale);
  // Each feature is shifted by the model's mean and multiplied by its scale.
  for (int i = 0; i < kFeatures; ++i) out[i] = (out[i] - mean[i]) * scale[i];
}
ZELPRA_AVX2_COPIES(compute_features, (EnhancerInstance* e, float* out),
                   (e, out))

// G = min(1, 0.2·M2 + M1 + 0.5·(1 − M1 − M2)) on each bin of y.
ZELPRA_VECTOR_BODY
void apply_gain_body(float* y, const float* speech, const float* noise) {
  for (int k = 0; k < kBins; ++k) {
    // With M1 = 0.6 and M2 = 0.2 the sum is 0.04 + 0.6 + 0.1 = 0.74; the share neither mask claims
    // counts half.
    const float sum =
        0.2f * noise[k] + speech[k] + 0.5f * (1.0f - speech[k] - noise[k]);
    const float g = sum < 1.0f ? sum : 1.0f;  // fmin's result, inlined
    y[2 * k] *= g;
    y[2 * k + 1] *= g;
  }
}
ZELPRA_AVX2_COPIES(apply_gain,
                   (float* y, const float* speech, const float* noise),
                   (y, speech, noise))

ZELPRA_VECTOR_BODY
void synthesise_body(EnhancerInstance* e, const float* y, float* out) {
  std::memcpy(e->synthesis, y, 2 * kBins * sizeof(float));
  // Bin 256 is zeroed entirely before the inverse transform.
  e->synthesis[kSpectrum - 2] = 0.0f;
  e->synthesis[kSpectrum - 1] = 0.0f;
  fft_inverse(e->synthesis, e->work);
  const float* window = e->model->floats(ModelTableId::kWindow);
  for (int n = 0; n < kFrame; ++n) {
    // Overlap-add: the first half of this windowed output plus the tail kept from the previous
    // call gives 256 samples, and the second half waits for the next call.
    out[n] = e->tail[n] + e->work[n] * window[n] * kSynthesisGain;
    e->tail[n] = e->work[kFrame + n] * window[kFrame + n] * kSynthesisGain;
  }
}
ZELPRA_AVX2_COPIES(synthesise,
                   (EnhancerInstance* e, const float* y, float* out),
                   (e, y, out))

void run_network_and_adapt(EnhancerInstance* e) {
  // features holds the odd frame, then the even one, so one run yields masks for both: half 0 for
  // the odd frame, half 1 for the even.
  network_run(&e->network, *e->model, *e->kernels, e->features, e->speech_bands,
              e->noise_bands);
  if (e->probe != nullptr) {
    e->probe->on_masks(e->frames, e->speech_bands, e->noise_bands);
  }
  for (int half = 0; half < 2; ++half) {
    band_synthesis(*e, e->speech_bands + half * kBands, e->speech_mask[half]);
    band_synthesis(*e, e->noise_bands + half * kBands, e->noise_mask[half]);
  }
  // Adapted in time order, the stored odd frame with its mask first, then this even frame.
  beamformer_adapt(&e->beamformer, e->odd_spectrum[0], e->odd_spectrum[1],
                   e->speech_mask[0]);
  beamformer_adapt(&e->beamformer, e->spectrum[0], e->spectrum[1],
                   e->speech_mask[1]);
}

const Kernels& kernels_for(EnhancerCpu cpu) {
  if (cpu == EnhancerCpu::kScalar) return scalar_kernels();
  if (cpu == EnhancerCpu::kAvx2) {
    const Kernels* avx2 = avx2_kernels();
    // Without AVX2 kernels the scalar ones are used; any other request takes best_kernels.
    return avx2 != nullptr ? *avx2 : scalar_kernels();
  }
  return best_kernels();
}

bool channels_finite(const float* frames) {
  for (uint32_t n = 0; n < kEnhancerFrameSamples; ++n) {
    // Samples lie kEnhancerFloatsPerFrame floats apart, and only the first two, the two channels,
    // are checked and later read.
    const float* frame = frames + n * kEnhancerFloatsPerFrame;
    if (!std::isfinite(frame[0]) || !std::isfinite(frame[1])) return false;
  }
  return true;
}

int16_t to_sample(float v) {
  // Clamps, then truncates toward zero: 40000 gives 32767 and −1.9 gives −1.
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  return static_cast<int16_t>(v);  // truncates toward zero
}

}  // namespace

uint32_t enhancer_memory_size() {
  // Room for the worst case, kAlign − 1 bytes of padding ahead of the instance.
  return static_cast<uint32_t>(sizeof(EnhancerInstance) + kAlign - 1);
}

int enhancer_create(EnhancerInstance** handle, const EnhancerConfig* config) {
  if (handle == nullptr || config == nullptr || config->memory == nullptr ||
      config->mode >= 3) {
    return kEnhancerBadArgument;
  }
  EnhancerInstance* e = place(config->memory);
  // The memory must reach the aligned instance's end, padding included, not merely hold
  // sizeof(EnhancerInstance).
  const uintptr_t used = reinterpret_cast<uintptr_t>(e) -
                         reinterpret_cast<uintptr_t>(config->memory) +
                         sizeof(EnhancerInstance);
  if (config->memory_size < used) return kEnhancerBadArgument;
  fft_prepare();

  const EnhancerModel& model =
      config->model != nullptr ? *config->model : enhancer_default_model();
  e = new (e) EnhancerInstance;
  // Zeroing starts frames, histories, tail, held output and probe at zero or null before the
  // fields below are filled.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->model = &model;
  e->kernels = &kernels_for(config->cpu);
  e->mode = config->mode;
  e->output_mode = kEnhancedOutput;
  beamformer_init(&e->beamformer, model.floats(kTransferReal),
                  model.floats(kTransferImag));
  const int32_t* index = model.int32s(kBandIndex);
  for (int k = 0; k < kBins; ++k) e->band_low[k] = index[k] - 1;
  std::memcpy(e->band_fraction, model.floats(kBandFraction),
              sizeof e->band_fraction);
  network_init(&e->network, model);
  // Written last, so only a fully initialised instance passes live.
  e->signature = kEnhancerSignature;
  *handle = e;
  return kEnhancerOk;
}

int enhancer_attach_probe(EnhancerInstance* e, EnhancerProbe* probe) {
  if (e == nullptr) return kEnhancerBadArgument;
  if (!live(e)) return kEnhancerBadSignature;
  e->probe = probe;
  return kEnhancerOk;
}

int enhancer_put_frames(EnhancerInstance* e, const float* frames,
                        uint32_t count) {
  // Exactly one 256-sample frame per call.
  if (e == nullptr || frames == nullptr || count != kEnhancerFrameSamples) {
    return kEnhancerBadArgument;
  }
  if (!live(e)) return kEnhancerBadSignature;
  // A NaN or an infinity would stay in the beamformer's and the network's
  // state for good (and has no 16-bit sample to become): refused whole.
  if (!channels_finite(frames)) return kEnhancerBadArgument;
  // Reached only with every sample finite, so a refused call changes nothing; each history drops
  // its oldest 256 samples and appends this frame's channel ch.
  for (int ch = 0; ch < 2; ++ch) {
    float* buffer = e->channel[ch];
    std::memmove(buffer, buffer + kFrame, kFrame * sizeof(float));
    for (int n = 0; n < kFrame; ++n) {
      buffer[kFrame + n] = frames[n * kEnhancerFloatsPerFrame + ch];
    }
  }
  return kEnhancerOk;
}

int enhancer_process(EnhancerInstance* e, int16_t* out, int16_t* count) {
  if (e == nullptr || out == nullptr || count == nullptr) {
    return kEnhancerBadArgument;
  }
  if (!live(e)) return kEnhancerBadSignature;

  ++e->frames;
  // Frames 1, 3, 5 and so on are odd: stored until their even partner arrives.
  const bool odd = e->frames % 2 == 1;
  analyse(e);
  if (e->frames <= 2) {  // the beamformer joins from the third frame
    // Until the beamformer joins, the beam is channel 1's spectrum and the noise reference is
    // zero.
    std::memcpy(e->beam, e->spectrum[0], sizeof e->beam);
    std::memset(e->noise_ref, 0, sizeof e->noise_ref);
  } else {
    beamformer_output(e->beamformer, e->spectrum[0], e->spectrum[1], e->beam,
                      e->noise_ref);
  }
  // Odd frames fill the first half of features and even frames the second, the order
  // run_network_and_adapt reads them in.
  compute_features(e, e->features + (odd ? 0 : kFeatures));

  float samples[kFrame];
  if (odd) {
    std::memcpy(e->odd_spectrum, e->spectrum, sizeof e->odd_spectrum);
    std::memcpy(e->odd_beam, e->beam, sizeof e->odd_beam);
    // Outputs the previous pair's even frame, gained when that pair ran.
    synthesise(e, e->held_output, samples);
  } else {
    run_network_and_adapt(e);
    // Each frame of the pair gets its own masks; the odd beam is synthesised now and the even one
    // is held for the next call.
    apply_gain(e->odd_beam, e->speech_mask[0], e->noise_mask[0]);
    apply_gain(e->beam, e->speech_mask[1], e->noise_mask[1]);
    synthesise(e, e->odd_beam, samples);
    std::memcpy(e->held_output, e->beam, sizeof e->held_output);
  }
  // Every successful call returns exactly 256 samples.
  for (int n = 0; n < kFrame; ++n) out[n] = to_sample(samples[n]);
  *count = kFrame;
  return kEnhancerOk;
}
