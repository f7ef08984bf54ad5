#pragma once
#include <cstdint>
#include <vector>

// A window into a running enhancer for the training tools: they need the
// network's inputs exactly as the enhancer computes them (the beamformer
// adapts with the network's own masks, so its outputs depend on the model)
// and the masks it produced. The service never attaches one; an instance
// without a probe does no extra work beyond a null test.

struct EnhancerInstance;

// Calls arrive inside enhancer_process, on the thread that calls it.
class EnhancerProbe {
 public:
  virtual ~EnhancerProbe() = default;
  // Frame number `frame` (1 for the first) computed its 512 features;
  // `raw` holds them before the model's mean and scale are applied.
  virtual void on_features(uint32_t frame, const float* raw) = 0;
  // The network ran at even frame `frame`: 2 × 128 band values of each mask,
  // the odd frame's first.
  virtual void on_masks(uint32_t frame, const float* speech,
                        const float* noise) = 0;
};

// Attaches probe to a live instance (null detaches); it must outlive the
// attachment. 0; 2 for a null handle; 6 when handle is not a live instance.
int enhancer_attach_probe(EnhancerInstance* handle, EnhancerProbe* probe);

// Keeps everything a probe sees, frame by frame.
class EnhancerRecorder : public EnhancerProbe {
 public:
  static constexpr int kFeatures = 512;
  static constexpr int kMaskValues = 2 * 128;

  void on_features(uint32_t frame, const float* raw) override;
  void on_masks(uint32_t frame, const float* speech,
                const float* noise) override;

  // Raw features, kFeatures per frame in frame order.
  const std::vector<float>& features() const { return features_; }
  // Per network run: kMaskValues speech values, then kMaskValues noise.
  const std::vector<float>& masks() const { return masks_; }
  uint32_t frames() const { return frames_; }

 private:
  std::vector<float> features_;
  std::vector<float> masks_;
  uint32_t frames_ = 0;
};
