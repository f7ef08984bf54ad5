#pragma once
#include <vector>

// Extended short-time objective intelligibility (Jensen & Taal, 2016) of
// `processed` against `clean`, both 16 kHz and of equal length:
//  - both resampled to 10 kHz, cut into 256-sample frames with 50 % overlap
//    under a Hann window, each frame's 512-point spectrum taken;
//  - frames whose clean energy lies 40 dB or more below the loudest clean
//    frame dropped from both;
//  - the energy of 15 one-third-octave bands from 150 Hz gives each frame's
//    band envelope;
//  - for every run of 30 consecutive frames, the 15 × 30 envelope matrix of
//    each signal is normalised row by row, then column by column (zero mean,
//    unit norm), and the inner products of matching columns are summed and
//    divided by 30;
//  - the mean over all runs.
// 1 for identical signals, near 0 for unrelated ones. NaN when fewer than 30
// frames remain. Pure; safe from any thread.
double estoi(const std::vector<double>& clean, const std::vector<double>& processed);

constexpr int kEstoiBands = 15;
constexpr int kEstoiSegmentFrames = 30;
