#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "audio/enhancer/enhancer_model.h"

// A plain, slow enhancer written step by step from the algorithm's
// description, in double precision with a direct DFT, and sharing no code
// with the enhancer under test. Output is the float sample before the 16-bit
// conversion.
class ReferenceEnhancer {
 public:
  explicit ReferenceEnhancer(const EnhancerModel& model);

  // frames: 256 × 4 floats. Returns 256 output values.
  std::vector<double> process(const float* frames);

  // Masks (per bin) of the last network run, odd frame first.
  const std::vector<double>& speech_mask() const { return m1_bins_; }

  // The stages on their own, for tests of the matching parts.
  using C = std::complex<double>;
  // features: 2 × 512; masks: 2 × 128 bands each.
  void network(const std::vector<double>& features, std::vector<double>* m1,
               std::vector<double>* m2);
  // Beam output Y and noise reference U of bins 0 … 255.
  void beam(const std::vector<C>& x1, const std::vector<C>& x2,
            std::vector<C>* y, std::vector<C>* u) const;
  void adapt(const std::vector<C>& x1, const std::vector<C>& x2,
             const std::vector<double>& mask);

 private:
  std::vector<double> features(const std::vector<C>& x1,
                               const std::vector<C>& x2,
                               const std::vector<C>& y,
                               const std::vector<C>& u) const;
  std::vector<double> synthesise(const std::vector<C>& y);

  const EnhancerModel& model_;
  uint32_t frame_ = 0;
  std::vector<double> buffer_[2];
  std::vector<double> tail_;
  std::vector<double> window_;
  std::vector<int> lo_;
  std::vector<double> frac_;
  // beamformer
  std::vector<C> h_, w_, phi_a_, phi_b_;
  std::vector<double> phi_m_, ps_, pn_, p1_;
  int adapt_count_ = 0, low_count_ = 0;
  double mean_mask_ = 0, smoothed_mask_ = 0;
  bool update_enabled_ = false;
  // two-frame step
  std::vector<double> odd_features_;
  std::vector<C> odd_x1_, odd_x2_, odd_y_, held_output_;
  std::vector<double> m1_bins_;
  // network memory: each block's entries, newest last
  std::vector<std::vector<double>> history_[3];
};
