"""Reads a data root back and reports what a listener would check by ear:
speech levels, the SNR computed again from clean and noise, the speech's
delay between the microphones, noisy against clean + noise, and clipping.
"""

import os

import numpy as np
from scipy.io import wavfile
from scipy.signal import csd

import pen_sim

SPLITS = ("train", "valid", "eval")


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return header, [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def read_pair(split_dir, rel):
    rate, data = wavfile.read(os.path.join(split_dir, rel))
    if rate != pen_sim.SAMPLE_RATE or data.dtype != np.int16 or data.ndim != 2 or data.shape[1] != 2:
        raise ValueError("%s: %d Hz %s %s" % (rel, rate, data.dtype, data.shape))
    return data.T.astype(np.float64)


def interchannel_delay(ch1, ch2, max_lag=4.0, step=0.01, band=(100.0, 6000.0)):
    """How many samples later ch2 carries what ch1 carries: the peak of their
    cross-correlation over fractional lags, computed from the averaged
    cross-spectrum in the speech band."""
    freqs, cross = csd(ch1, ch2, fs=pen_sim.SAMPLE_RATE, nperseg=1024)
    keep = (freqs >= band[0]) & (freqs <= band[1])
    cross, freqs = cross[keep], freqs[keep]
    lags = np.arange(-max_lag, max_lag + step / 2, step)
    corr = np.real(np.exp(2j * np.pi * np.outer(lags, freqs) / pen_sim.SAMPLE_RATE) @ cross)
    return float(lags[int(np.argmax(corr))])


def frame_levels_db(x, frame=320):
    """Energy per 20 ms frame in dB."""
    n = len(x) // frame
    return 10 * np.log10(np.mean(x[:n * frame].reshape(n, frame) ** 2, axis=1) + 1e-9)


def energy_db(x):
    return 10 * np.log10(np.sum(x * x) + 1e-20)


def check_row(split_dir, row):
    clean = read_pair(split_dir, row["clean"])
    noisy = read_pair(split_dir, row["noisy"])
    frames = frame_levels_db(clean[0])
    out = dict(level=pen_sim.rms_dbfs(clean[0]),
               active=float(np.mean(frames > frames.max() - 35)),
               delay=interchannel_delay(clean[0], clean[1]),
               clipped=int(np.sum(np.abs(noisy) >= 32767)))
    total = clean.copy()
    if row["noise"] != "-":
        noise = read_pair(split_dir, row["noise"])
        out["snr"] = energy_db(clean[0]) - energy_db(noise[0])
        total += noise
    residue = noisy - total
    # What is left of noisy − (clean + noise): the converter's DC residue
    # (a constant per channel) and its quantisation (up to ±4 units).
    out["dc_residue"] = float(np.max(np.abs(residue.mean(axis=1))))
    out["residual_rms"] = float(np.sqrt(np.mean((residue - residue.mean(axis=1, keepdims=True)) ** 2)))
    return out


def summarise(split, all_rows, rows, results):
    levels = np.array([r["level"] for r in results])
    delays = np.array([r["delay"] for r in results])
    snr_err = [abs(r["snr"] - float(row["snr_db"])) for row, r in zip(rows, results) if "snr" in r]
    clipped = [r["clipped"] for r in results]
    print("%s: %d rows, %d files checked" % (split, len(all_rows), len(results)))
    print("  speech level at mic 1: %.1f .. %.1f dBFS (median %.1f)"
          % (levels.min(), levels.max(), np.median(levels)))
    if snr_err:
        print("  SNR from clean/noise vs manifest: max error %.3f dB" % max(snr_err))
    active = np.array([r["active"] for r in results])
    print("  speech frames (within 35 dB of the loudest): %.0f%% .. %.0f%% (median %.0f%%)"
          % (100 * active.min(), 100 * active.max(), 100 * np.median(active)))
    print("  speech delay mic 2 vs mic 1: median %.2f samples (%.2f .. %.2f)"
          % (np.median(delays), delays.min(), delays.max()))
    print("  noisy - (clean + noise): DC residue up to %.0f units, rest rms up to %.2f units"
          % (max(r["dc_residue"] for r in results), max(r["residual_rms"] for r in results)))
    print("  files with clipped samples: %d of %d (worst %d samples)"
          % (sum(c > 0 for c in clipped), len(clipped), max(clipped)))
    kinds = {}
    for row in all_rows:
        kinds[row["noise_type"]] = kinds.get(row["noise_type"], 0) + 1
    print("  rows per noise type: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))


def run(root, limit=60):
    """Checks up to `limit` rows per split, spread over the manifest."""
    for split in SPLITS:
        split_dir = os.path.join(root, split)
        path = os.path.join(split_dir, "manifest.tsv")
        if not os.path.exists(path):
            print("%s: no manifest" % split)
            continue
        header, rows = read_manifest(path)
        picked = rows if len(rows) <= limit else [rows[i] for i in
                                                   np.linspace(0, len(rows) - 1, limit).astype(int)]
        results = [check_row(split_dir, row) for row in picked]
        summarise(split, rows, picked, results)
    return 0
