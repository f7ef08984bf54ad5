/*
 * Appends each frame's raw features and each run's speech then noise masks; frames_ keeps the last
 * frame number seen.
 */
#include "audio/enhancer/enhancer_probe.h"

void EnhancerRecorder::on_features(uint32_t frame, const float* raw) {
  frames_ = frame;
  features_.insert(features_.end(), raw, raw + kFeatures);
}

void EnhancerRecorder::on_masks(uint32_t /*frame*/, const float* speech,
                                const float* noise) {
  masks_.insert(masks_.end(), speech, speech + kMaskValues);
  masks_.insert(masks_.end(), noise, noise + kMaskValues);
}
