#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/enhancer/enhancer.h"
#include "audio/enhancer/enhancer_beamformer.h"
#include "audio/enhancer/enhancer_kernels.h"
#include "audio/enhancer/enhancer_network.h"
#include "tests/audio/enhancer_fixture.h"
#include "tests/audio/enhancer_reference.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

constexpr int kFrames = 160;

// Two microphones hearing a moving tone pair at different delays and gains,
// uncorrelated noise each, and a loudness that rises and falls so the masks
// and adaptation switches move.
struct Input {
  std::vector<float> ch1, ch2;
};

Input make_input(uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  Input in;
  const int n = 256 * kFrames;
  in.ch1.resize(n);
  in.ch2.resize(n);
  for (int i = 0; i < n; ++i) {
    const double t = i / 16000.0;
    const double level = 2000.0 * (1.2 + std::sin(2 * M_PI * 1.3 * t));
    const double tone = std::sin(2 * M_PI * (300 + 40 * std::sin(3 * t)) * t) +
                        0.5 * std::sin(2 * M_PI * 1250 * t);
    const double late = std::sin(2 * M_PI * (300 + 40 * std::sin(3 * t)) * (t - 3e-4)) +
                        0.5 * std::sin(2 * M_PI * 1250 * (t - 3e-4));
    in.ch1[i] = static_cast<float>(level * tone + 300 * gauss(rng));
    in.ch2[i] = static_cast<float>(0.8 * level * late + 300 * gauss(rng));
  }
  return in;
}

struct Model {
  explicit Model(uint32_t seed) : builder(random_model(seed)) {
    EXPECT_TRUE(enhancer_model_parse(builder.bytes().data(), builder.size(), &model));
  }
  ModelBuilder builder;
  EnhancerModel model;
};

using C = std::complex<double>;

// The network with the fast kernels against the reference on random models
// and random features, run after run so the memory blocks' histories count.
// Float against double rounding stays far below one quantisation step
// (1/15.875) in practice (measured 1e-7 on the masks); the bound leaves
// room for a rare step.
TEST(EnhancerReference, NetworkMatchesOnRandomModels) {
  for (uint32_t seed : {31u, 32u}) {
    Model m(seed);
    ReferenceEnhancer reference(m.model);
    static enhancer::NetworkState state;
    enhancer::network_init(&state, m.model);
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 1.5f);
    double worst = 0, spread = 0;
    for (int run = 0; run < 40; ++run) {
      std::vector<float> features(1024);
      for (float& f : features) f = gauss(rng);
      float speech[256], noise[256];
      enhancer::network_run(&state, m.model, enhancer::best_kernels(), features.data(), speech,
                            noise);
      std::vector<double> m1, m2;
      reference.network(std::vector<double>(features.begin(), features.end()), &m1, &m2);
      for (int i = 0; i < 256; ++i) {
        worst = std::max({worst, std::fabs(speech[i] - m1[i]), std::fabs(noise[i] - m2[i])});
        spread += std::fabs(m1[i] - 0.5) / (40 * 256);
      }
    }
    EXPECT_LT(worst, 1e-3) << "seed " << seed;
    // Masks neither stuck at 0.5 nor saturated everywhere.
    EXPECT_GT(spread, 0.05);
    EXPECT_LT(spread, 0.45);
  }
}

// Beam output and adaptation against the reference with the same random
// spectra and masks, over frames whose mean masks cross every threshold of
// the adaptation (low activity, update gate, canceller activity factor).
TEST(EnhancerReference, BeamformerMatchesOverManyFrames) {
  Model m(41);
  ReferenceEnhancer reference(m.model);
  enhancer::Beamformer bf;
  enhancer::beamformer_init(&bf, m.model.floats(kTransferReal), m.model.floats(kTransferImag));
  std::mt19937 rng(41);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float levels[] = {0.9f, 0.7f, 0.5f, 0.35f, 0.15f, 0.05f};
  double worst = 0;
  for (int frame = 0; frame < 300; ++frame) {
    const float loud = frame % 50 < 25 ? 3e4f : 3e2f;
    std::vector<float> x1(514), x2(514);
    for (int i = 0; i < 514; ++i) {
      x1[i] = loud * gauss(rng);
      x2[i] = 0.7f * x1[i] + 0.3f * loud * gauss(rng);
    }
    const float level = levels[(frame / 12) % 6];
    std::vector<float> mask(256);
    for (float& v : mask) v = std::min(1.0f, 2.0f * level * unit(rng));
    std::vector<C> c1(257), c2(257);
    for (int k = 0; k < 257; ++k) {
      c1[k] = C(x1[2 * k], x1[2 * k + 1]);
      c2[k] = C(x2[2 * k], x2[2 * k + 1]);
    }

    std::vector<float> y(512), u(512);
    enhancer::beamformer_output(bf, x1.data(), x2.data(), y.data(), u.data());
    std::vector<C> want_y, want_u;
    reference.beam(c1, c2, &want_y, &want_u);
    double error = 0, size = 0;
    for (int k = 0; k < 256; ++k) {
      error += std::norm(C(y[2 * k], y[2 * k + 1]) - want_y[k]) +
               std::norm(C(u[2 * k], u[2 * k + 1]) - want_u[k]);
      size += std::norm(want_y[k]) + std::norm(want_u[k]);
    }
    worst = std::max(worst, std::sqrt(error / size));

    enhancer::beamformer_adapt(&bf, x1.data(), x2.data(), mask.data());
    reference.adapt(c1, c2, std::vector<double>(mask.begin(), mask.end()));
  }
  EXPECT_LT(worst, 1e-4);
  // The run must have moved both H and W away from their start.
  double h_moved = 0, w_size = 0;
  for (int k = 0; k < 256; ++k) {
    h_moved += std::fabs(bf.h[2 * k] - m.model.floats(kTransferReal)[k]);
    w_size += std::fabs(bf.w[2 * k]) + std::fabs(bf.w[2 * k + 1]);
  }
  EXPECT_GT(h_moved, 1.0);
  EXPECT_GT(w_size, 1.0);
}

// The whole enhancer (float, FFTW, fast kernels) against the reference from
// the first frame through the start of adaptation: 48 frames, 24 network
// runs, 19 transfer-function updates. Measured: 16-bit outputs equal but for
// rare steps of one. Over longer runs a mask that float and
// double round to opposite sides of an adaptation threshold makes the two
// drift apart legitimately; the stages above are compared separately for
// that reason.
TEST(EnhancerReference, WholeEnhancerMatchesOnRandomModels) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    Model m(seed);
    const Input in = make_input(seed);
    TestEnhancer fast(&m.model);
    ReferenceEnhancer slow(m.model);
    const int frames = 48;
    const std::vector<float> ch1(in.ch1.begin(), in.ch1.begin() + 256 * frames);
    const std::vector<float> ch2(in.ch2.begin(), in.ch2.begin() + 256 * frames);
    const std::vector<int16_t> out = fast.run(ch1, ch2);
    double signal = 0, error = 0, worst = 0, peak = 0;
    for (int f = 0; f < frames; ++f) {
      const std::vector<float> frame = frames_of(&ch1[256 * f], &ch2[256 * f]);
      const std::vector<double> expected = slow.process(frame.data());
      for (int n = 0; n < 256; ++n) {
        const double want = std::trunc(std::fmin(32767, std::fmax(-32768, expected[n])));
        const double d = out[256 * f + n] - want;
        signal += want * want;
        error += d * d;
        worst = std::max(worst, std::fabs(d));
        peak = std::max(peak, std::fabs(want));
      }
    }
    const double snr = 10 * std::log10(signal / std::max(error, 1e-9));
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": snr " << snr << " dB, worst "
                                    << worst << ", peak " << peak);
    EXPECT_GT(peak, 1000);
    EXPECT_GT(snr, 60.0);
    // Float and double land on different sides of an integer now and then.
    EXPECT_LE(worst, 2.0);
  }
}

// The fast kernels are tested against the scalar ones for exact agreement
// over a long run: any difference would grow through the quantised network
// and the adaptation and show in the output.
TEST(EnhancerKernels, FastKernelsAgreeExactlyWithScalar) {
  if (enhancer::avx2_kernels() == nullptr) GTEST_SKIP() << "no AVX2 on this CPU";
  // kDetect takes AVX-VNNI where the CPU has it; kAvx2 keeps to plain AVX2.
  for (EnhancerCpu cpu : {EnhancerCpu::kDetect, EnhancerCpu::kAvx2}) {
    for (uint32_t seed : {21u, 22u}) {
      Model m(seed);
      const Input in = make_input(seed);
      TestEnhancer scalar(&m.model, EnhancerCpu::kScalar);
      TestEnhancer fast(&m.model, cpu);
      EXPECT_EQ(fast.run(in.ch1, in.ch2), scalar.run(in.ch1, in.ch2))
          << "seed " << seed << ", cpu " << static_cast<int>(cpu);
    }
  }
}

// Same for the layers alone on codes that reach both ends of the range, in
// every fast kernel set this CPU has.
TEST(EnhancerKernels, GroupedLayersAgreeExactlyOnExtremeCodes) {
  std::vector<const enhancer::Kernels*> fast_sets;
  for (const enhancer::Kernels* k : {enhancer::avx2_kernels(), enhancer::avx_vnni_kernels()}) {
    if (k != nullptr) fast_sets.push_back(k);
  }
  if (fast_sets.empty()) GTEST_SKIP() << "no AVX2 on this CPU";
  const enhancer::Kernels& scalar = enhancer::scalar_kernels();
  struct Shape {
    int inputs, outputs, groups;
  } shapes[] = {{1024, 256, 8}, {256, 256, 1}, {256, 1024, 16}, {1024, 256, 16},
                {256, 512, 4},  {512, 512, 4}, {512, 256, 1}};
  for (const enhancer::Kernels* fast : fast_sets) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(-128, 127), code(-127, 126);
    for (const Shape& s : shapes) {
      std::vector<int8_t> in(s.inputs), w(s.inputs * s.outputs / s.groups);
      for (int8_t& v : in) v = static_cast<int8_t>(code(rng));
      for (int8_t& v : w) v = static_cast<int8_t>(byte(rng));
      in[0] = -127;
      w[0] = -128;
      std::vector<float> bias(s.outputs, 0.25f), a(s.outputs), b(s.outputs);
      scalar.grouped(in.data(), w.data(), s.inputs, s.outputs, s.groups, 700.0f, bias.data(),
                     a.data());
      fast->grouped(in.data(), w.data(), s.inputs, s.outputs, s.groups, 700.0f, bias.data(),
                    b.data());
      EXPECT_EQ(a, b) << fast->name << ": " << s.inputs << " → " << s.outputs;
    }
  }
}

}  // namespace

namespace {

// Activation quantisation in every kernel set: clamp, optional ReLU, ×15.875,
// round half away from zero (4.0 gives exactly 63.5).
TEST(EnhancerKernels, QuantiseClampsAndRoundsHalfAwayFromZero) {
  struct Case {
    float x;
    bool relu;
    int8_t code;
  } cases[] = {{4.0f, false, 64},     {-4.0f, false, -64},  {std::nextafter(4.0f, 0.0f), false, 63},
               {0.0315f, false, 1},   {-0.0315f, false, -1}, {0.0314f, false, 0},
               {-0.0314f, false, 0},  {100.0f, false, 126},  {7.9375f, false, 126},
               {-8.0f, false, -127},  {-100.0f, false, -127}, {-100.0f, true, 0},
               {-0.5f, true, 0},      {2.0f, true, 32},     {0.0f, false, 0}};
  std::vector<const enhancer::Kernels*> kernels = {&enhancer::scalar_kernels()};
  if (enhancer::avx2_kernels() != nullptr) kernels.push_back(enhancer::avx2_kernels());
  for (const enhancer::Kernels* k : kernels) {
    for (bool relu : {false, true}) {
      // One block of 32 values per ReLU setting, cases placed among fillers.
      std::vector<float> in(32, 1.0f);
      std::vector<int8_t> want(32, 16);  // 15.875 rounds to 16
      int at = 0;
      for (const Case& c : cases) {
        if (c.relu != relu) continue;
        in[at] = c.x;
        want[at] = c.code;
        at += 2;
      }
      std::vector<int8_t> got(32);
      k->quantise(in.data(), 32, relu, got.data());
      EXPECT_EQ(got, want) << k->name << (relu ? " with ReLU" : "");
    }
  }
}

}  // namespace
