#include "audio/enhancer/enhancer_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/enhancer/enhancer.h"
#include "audio/enhancer/enhancer_kernels.h"
#include "audio/enhancer/enhancer_network.h"
#include "tests/audio/enhancer_fixture.h"
#include "tools/enhancer_model/model_builder.h"

namespace {

constexpr int kFrames = 40;

// A tone that reaches microphone 2 later and quieter, over noise.
void make_input(std::vector<float>* ch1, std::vector<float>* ch2) {
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss(0.0f, 200.0f);
  for (int i = 0; i < 256 * kFrames; ++i) {
    const double t = i / 16000.0;
    ch1->push_back(static_cast<float>(3000 * std::sin(2 * M_PI * 440 * t) + gauss(rng)));
    ch2->push_back(static_cast<float>(2400 * std::sin(2 * M_PI * 440 * (t - 2e-4)) + gauss(rng)));
  }
}

// The training tools rely on three things: the probe sees the features before
// the model's mean and scale, the masks it sees are what the network made of
// those features, and watching changes nothing. Run the recorded features,
// normalised as the enhancer does, through the network on its own: with a
// random model (non-zero means, scales other than 1) it must give the
// recorded masks exactly, which fails for normalised or misplaced features.
TEST(EnhancerProbe, SeesRawFeaturesAndTheMasksTheyGaveAndChangesNothing) {
  const ModelBuilder builder = random_model(41);
  EnhancerModel model;
  ASSERT_TRUE(enhancer_model_parse(builder.bytes().data(), builder.size(), &model));
  std::vector<float> ch1, ch2;
  make_input(&ch1, &ch2);

  TestEnhancer plain(&model), probed(&model);
  EnhancerRecorder recorder;
  ASSERT_EQ(enhancer_attach_probe(probed.handle(), &recorder), kEnhancerOk);
  EXPECT_EQ(probed.run(ch1, ch2), plain.run(ch1, ch2));

  ASSERT_EQ(recorder.frames(), uint32_t{kFrames});
  ASSERT_EQ(recorder.features().size(), size_t{kFrames} * 512);
  ASSERT_EQ(recorder.masks().size(), size_t{kFrames} / 2 * 512);
  const float* mean = model.floats(kFeatureMean);
  const float* scale = model.floats(kFeatureScale);
  static enhancer::NetworkState state;
  enhancer::network_init(&state, model);
  for (int run = 0; run < kFrames / 2; ++run) {
    float features[1024];
    for (int i = 0; i < 1024; ++i) {
      features[i] = (recorder.features()[run * 1024 + i] - mean[i % 512]) * scale[i % 512];
    }
    float speech[256], noise[256];
    enhancer::network_run(&state, model, enhancer::best_kernels(), features, speech, noise);
    const float* recorded = &recorder.masks()[run * 512];
    EXPECT_EQ(std::memcmp(speech, recorded, sizeof speech), 0) << "run " << run;
    EXPECT_EQ(std::memcmp(noise, recorded + 256, sizeof noise), 0) << "run " << run;
  }
}

TEST(EnhancerProbe, AttachingChecksTheHandle) {
  EnhancerRecorder recorder;
  EXPECT_EQ(enhancer_attach_probe(nullptr, &recorder), kEnhancerBadArgument);
  TestEnhancer enhancer;
  // A handle whose first word is not the signature.
  const uint32_t spoiled = kEnhancerSignature ^ 1;
  std::memcpy(enhancer.handle(), &spoiled, 4);
  EXPECT_EQ(enhancer_attach_probe(enhancer.handle(), &recorder), kEnhancerBadSignature);
  std::memcpy(enhancer.handle(), &kEnhancerSignature, 4);
  EXPECT_EQ(enhancer_attach_probe(enhancer.handle(), nullptr), kEnhancerOk);
}

}  // namespace
