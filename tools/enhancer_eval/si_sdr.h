#pragma once
#include <vector>

// Scale-invariant signal-to-distortion ratio (Le Roux et al., 2019) in dB:
// both signals made zero-mean, the estimate split into its projection on the
// reference (the target) and the rest (the distortion), and the ratio of
// their energies. Scaling the estimate leaves it unchanged. The distortion's
// energy is floored at 1e-15 of the target's, so a perfect estimate gives
// 150 dB rather than infinity; a silent reference gives -150 dB. The signals
// have equal length. Pure; safe from any thread.
double si_sdr_db(const std::vector<double>& reference, const std::vector<double>& estimate);
