#!/usr/bin/python3
"""Writes the speech enhancer's training, validation and evaluation data.

    make_data.py --out DIR [--train-minutes M] [--seed S] [--jobs N] [--kinds K,...]
    make_data.py --check DIR        # levels, SNR, delay and clipping of a set
    make_data.py --self-test

Layout: DIR/{train,valid,eval}/manifest.tsv with the columns
id, noise_type, snr_db, noisy, clean, noise, speaker; the WAVs (16-bit,
16 kHz, two channels: mic 1, mic 2) under noisy/, clean/ and noise/ beside
each manifest, in the units the enhancer receives after the service's
conditioning. details.tsv beside each manifest records how every file was
made (levels, distances, directions, capsule mismatch, DC offsets).

Every file depends only on the seed, its split and its index, so a run is
repeatable whatever the number of jobs, and a shorter training set is the
start of a longer one.
"""

import argparse
import multiprocessing
import os
import shutil
import sys
import tempfile
import time

import numpy as np
from scipy.io import wavfile

# The helper modules live beside this script; no bytecode caches in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import noises  # noqa: E402
import pen_sim  # noqa: E402
import speakers  # noqa: E402
import speech  # noqa: E402
from project_version import project_version  # noqa: E402

SPLITS = ("train", "valid", "eval")
HEADER = ("id", "noise_type", "snr_db", "noisy", "clean", "noise", "speaker")
DETAIL_HEADER = ("id", "seconds", "speech_dbfs", "mouth_cm", "mouth_deg",
                 "noise_field", "noise_deg", "capsules", "dc1", "dc2",
                 "clipped_samples")
EVAL_SNRS = (-5, 0, 5, 10, 15, 20)
# Peaks above this (conditioned units) would clip once the converter's DC
# offset (up to 8 x 30 units) is added.
PEAK_LIMIT = 31000.0
CLIP_CHANCE = 0.05
MIN_SPEECH_DBFS = -45.0
# Real speech is scarce in eval (one talker): each grid cell gets it twice
# among its files, the other files rotate through the synthetic voices.
EVAL_REAL_PER_CELL = 2


def file_rngs(seed, split, index):
    """Independent streams for one file: speech, noise, pen."""
    seq = np.random.SeedSequence([seed, SPLITS.index(split), index])
    return [np.random.default_rng(s) for s in seq.spawn(3)]


def speaker_by_name(split, name):
    for s in speakers.all_speakers(split):
        if s.name == name:
            return s
    raise KeyError(name)


# --- planning ------------------------------------------------------------

def _lengths(seed, split, total_seconds):
    rng = np.random.default_rng([seed, SPLITS.index(split), 1 << 20])
    out, total = [], 0.0
    while total < total_seconds:
        out.append(round(rng.uniform(4.0, 8.0), 3))
        total += out[-1]
    return out


def _kind(seed, split, i):
    """Noise kinds in shuffled rounds of all kinds, so every kind gets its
    share even in a short set."""
    kinds = noises.NOISE_TYPES
    block = np.random.default_rng([seed, SPLITS.index(split), i // len(kinds), 8])
    return kinds[block.permutation(len(kinds))[i % len(kinds)]]


def plan_random(split, seed, minutes):
    """Rows of a split with random noise kinds and SNRs (train, valid)."""
    tasks = []
    for i, seconds in enumerate(_lengths(seed, split, minutes * 60)):
        rng = np.random.default_rng([seed, SPLITS.index(split), i, 7])
        kind = _kind(seed, split, i)
        snr = round(float(rng.uniform(-5, 20)), 2)
        speaker = speakers.pick(split, rng).name
        tasks.append(dict(split=split, index=i, seconds=seconds, kind=kind,
                          snr=snr, speaker=speaker))
    return tasks


def plan_eval(seed, files_per_cell, clean_rows):
    """The eval grid: every kind at every SNR, then clean rows."""
    real, synthetic = speakers.speakers("eval")
    rng = np.random.default_rng([seed, SPLITS.index("eval"), 1 << 20])
    tasks = []
    cells = [(k, s) for k in noises.NOISE_TYPES for s in EVAL_SNRS]
    cells += [("clean", None)] * ((clean_rows + files_per_cell - 1) // files_per_cell)
    rotation = 0
    for kind, snr in cells:
        for j in range(files_per_cell):
            if real and j < EVAL_REAL_PER_CELL:
                who = real[j % len(real)]
            else:
                who = synthetic[rotation % len(synthetic)]
                rotation += 1
            tasks.append(dict(split="eval", index=len(tasks),
                              seconds=round(float(rng.uniform(4.0, 8.0)), 3),
                              kind=kind, snr=snr, speaker=who.name))
    return tasks


# --- rendering -----------------------------------------------------------

class Resources:
    """Prepared once in the main process, read by the workers."""

    def __init__(self, workdir, splits=SPLITS):
        self.workdir = workdir
        self.colours = noises.prepare_colours(workdir)
        self.music = noises.prepare_music(workdir)
        langs = {real.lang for split in splits for real in speakers.speakers(split)[0]}
        for lang in sorted(langs):
            speech.prepare_asterisk(lang, workdir)


_RESOURCES = None
_OUT = None


def _init_worker(resources, out):
    global _RESOURCES, _OUT
    _RESOURCES, _OUT = resources, out


def pen_components(task, resources):
    """The speech and noise (2, n) at the two mics in conditioned units,
    plus what was chosen for them."""
    rng_speech, rng_noise, rng_pen = file_rngs(task["seed"], task["split"], task["index"])
    n = int(task["seconds"] * pen_sim.SAMPLE_RATE)
    talker = speaker_by_name(task["split"], task["speaker"])
    dry = speech.speech_stream(talker, n, rng_speech, resources.workdir)

    capsules = pen_sim.Capsules.random(rng_pen)
    mouth_m = rng_pen.uniform(0.05, 0.20)
    mouth_deg = rng_pen.uniform(-15, 15)
    talk = pen_sim.near_talker(dry, mouth_m, np.radians(mouth_deg), capsules)
    info = dict(mouth_cm="%.1f" % (mouth_m * 100), mouth_deg="%.1f" % mouth_deg,
                capsules=capsules.describe(), noise_field="-", noise_deg="-")

    level_db = rng_pen.uniform(-35, -15)
    gain = 10 ** (level_db / 20) * pen_sim.FULL_SCALE / np.sqrt(np.mean(talk[0] ** 2))
    talk *= gain
    info["speech_dbfs"] = "%.2f" % level_db
    if task["kind"] == "clean":
        return talk, None, info

    ctx = noises.NoiseContext(task["split"], speakers.all_speakers(task["split"]),
                              talker.name, resources.colours, resources.music,
                              resources.workdir)
    a, b = noises.generate(task["kind"], ctx, n, rng_noise)
    if b is not None and rng_pen.random() < noises.DIFFUSE_CHANCE[task["kind"]]:
        noise = pen_sim.diffuse_noise(a, b, capsules)
        info["noise_field"] = "diffuse"
    else:
        deg = rng_pen.uniform(30, 180)
        noise = pen_sim.directional_noise(a, np.radians(deg), capsules)
        info.update(noise_field="point", noise_deg="%.0f" % deg)
    noise *= pen_sim.scale_for_snr(talk[0], noise[0], task["snr"])
    return talk, noise, info


def fit_headroom(talk, noise, rng, info):
    """Lowers a file whose peaks would clip, as a talker who hears the pen's
    limit would speak softer; a few files (and those whose speech would end
    below MIN_SPEECH_DBFS) keep their level and clip, as a pen does."""
    total = talk if noise is None else talk + noise
    parts = [talk, total] + ([] if noise is None else [noise])
    peak = max(np.max(np.abs(p)) for p in parts)
    level = float(info["speech_dbfs"])
    if peak > PEAK_LIMIT and rng.random() >= CLIP_CHANCE:
        gain = max(PEAK_LIMIT / peak, 10 ** ((MIN_SPEECH_DBFS - level) / 20))
        if gain < 1:
            talk = talk * gain
            noise = None if noise is None else noise * gain
            info["speech_dbfs"] = "%.2f" % (level + 20 * np.log10(gain))
    return talk, noise


def render(task):
    """Writes one row's WAVs; returns its manifest and details lines."""
    resources, out = _RESOURCES, _OUT
    talk, noise, info = pen_components(task, resources)
    rng_dc = np.random.default_rng([task["seed"], SPLITS.index(task["split"]), task["index"], 9])
    talk, noise = fit_headroom(talk, noise, rng_dc, info)
    dc = pen_sim.PEN_DC_OFFSET + rng_dc.uniform(-30, 30, size=2)
    total = talk if noise is None else talk + noise
    noisy = pen_sim.pen_chain(total, dc)
    clipped = int(np.sum(np.abs(noisy.astype(np.int32)) >= 32767))

    fid = "%s-%05d" % (task["split"], task["index"])
    split_dir = os.path.join(out, task["split"])
    rel = {}
    for part, signal in (("noisy", noisy), ("clean", pen_sim.to_int16(talk)),
                         ("noise", None if noise is None else pen_sim.to_int16(noise))):
        if signal is None:
            rel[part] = "-"
            continue
        rel[part] = "%s/%s.wav" % (part, fid)
        wavfile.write(os.path.join(split_dir, rel[part]), pen_sim.SAMPLE_RATE, signal.T.copy())
    snr = "inf" if noise is None else ("%g" % task["snr"])
    row = (fid, task["kind"], snr, rel["noisy"], rel["clean"], rel["noise"], task["speaker"])
    details = (fid, "%.3f" % task["seconds"], info["speech_dbfs"], info["mouth_cm"],
               info["mouth_deg"], info["noise_field"], info["noise_deg"],
               info["capsules"], "%.1f" % dc[0], "%.1f" % dc[1], str(clipped))
    return row, details


def write_table(path, header, rows):
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            f.write("\t".join(row) + "\n")
    os.replace(tmp, path)


def generate(out, tasks_by_split, jobs, workdir):
    resources = Resources(workdir, tuple(tasks_by_split))
    for split, tasks in tasks_by_split.items():
        split_dir = os.path.join(out, split)
        for part in ("noisy", "clean", "noise"):
            os.makedirs(os.path.join(split_dir, part), exist_ok=True)
        started = time.monotonic()
        if jobs > 1:
            with multiprocessing.Pool(jobs, _init_worker, (resources, out)) as pool:
                results = pool.map(render, tasks, chunksize=4)
        else:
            _init_worker(resources, out)
            results = [render(t) for t in tasks]
        write_table(os.path.join(split_dir, "manifest.tsv"), HEADER, [r for r, _ in results])
        write_table(os.path.join(split_dir, "details.tsv"), DETAIL_HEADER, [d for _, d in results])
        seconds = sum(t["seconds"] for t in tasks)
        print("%s: %d files, %.1f minutes of audio, written in %.0f s"
              % (split, len(tasks), seconds / 60, time.monotonic() - started), flush=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--version", action="version",
                    version="%(prog)s " + project_version())
    ap.add_argument("--out", help="data root to write")
    ap.add_argument("--train-minutes", type=float, default=120)
    ap.add_argument("--valid-minutes", type=float, default=10)
    ap.add_argument("--eval-files-per-cell", type=int, default=6)
    ap.add_argument("--eval-clean", type=int, default=12)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--splits", default=",".join(SPLITS),
                    help="comma-separated subset of train,valid,eval")
    ap.add_argument("--kinds", metavar="KIND,...",
                    help="write only the train and valid files of these noise kinds "
                         "(each keeps its index, so it is the same file as in a full set; "
                         "eval is written whole)")
    ap.add_argument("--check", metavar="DIR", help="report on an existing data root")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args(argv)

    if args.self_test:
        import self_test
        return self_test.run()
    if args.check:
        import data_check
        return data_check.run(args.check)
    if not args.out:
        ap.error("--out is required")

    plans = {
        "train": lambda: plan_random("train", args.seed, args.train_minutes),
        "valid": lambda: plan_random("valid", args.seed, args.valid_minutes),
        "eval": lambda: plan_eval(args.seed, args.eval_files_per_cell, args.eval_clean),
    }
    kinds = None
    if args.kinds is not None:
        kinds = set(k for k in args.kinds.split(",") if k)
        unknown = kinds - set(noises.NOISE_TYPES)
        if not kinds or unknown:
            ap.error("--kinds: want noise kinds from %s" % ", ".join(noises.NOISE_TYPES))
    tasks_by_split = {}
    for split in args.splits.split(","):
        if split not in plans:
            ap.error("unknown split %r" % split)
        tasks = plans[split]()
        if kinds is not None and split != "eval":
            tasks = [t for t in tasks if t["kind"] in kinds]
        for t in tasks:
            t["seed"] = args.seed
        tasks_by_split[split] = tasks

    workdir = tempfile.mkdtemp(prefix="make_data-")
    try:
        generate(args.out, tasks_by_split, max(1, args.jobs), workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
