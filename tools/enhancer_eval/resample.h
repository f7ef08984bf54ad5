#pragma once
#include <vector>

// 16 kHz to 10 kHz (the intelligibility measure's rate): a windowed-sinc
// low-pass at 4.6 kHz (Kaiser window, 64 taps each side; about 80 dB down
// from 5 kHz on) evaluated at every output instant. Output sample
// n lies at input time 1.6·n, so there is no delay. Pure; safe from any
// thread.
std::vector<double> resample_16k_to_10k(const std::vector<double>& input);
