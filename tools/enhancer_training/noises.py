"""Noise for the training data, one kind per function.

Every generator returns a pair (a, b) of float signals of n samples: `a` is
the noise itself, `b` an independent signal of the same kind and level for
the second half of a diffuse field, or None when the kind only makes sense
as a point source (a fan, taps, a keyboard). Levels are arbitrary: the caller
scales the noise to the wanted SNR.

Recorded material (sox's noise colours, the music on hold) is split into
disjoint stretches per data split, so evaluation hears other samples than
training.
"""

import os
import subprocess
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import butter, sosfilt

import speech

SAMPLE_RATE = 16000
MOH_DIR = "/usr/share/asterisk/moh"
# sox works in fixed point internally: signals go in well below full scale
# so that boosting equalisers do not clip them.
_HEADROOM = 0.05

COLOURS = ("white", "pink", "brown")
# Seconds of each sox noise colour, cut into one stretch per split.
COLOUR_SECONDS = 300
COLOUR_STRETCH = {"train": (0, 200), "valid": (200, 240), "eval": (240, 300)}
MUSIC_TRACKS = {
    "train": ("macroform-cold_day", "macroform-robot_dity", "macroform-the_simplicity"),
    "valid": ("manolo_camp-morning_coffee",),
    "eval": ("reno_project-system",),
}


# --- sox helpers ---------------------------------------------------------

def sox_effect(channels, effects, workdir):
    """Runs float signals (rows of `channels`) through a sox effect chain.

    Repeatable mode and no dither: the same input gives the same output.
    Returns a (rows, n) array; the effect may change the channel count.
    """
    x = np.atleast_2d(channels)
    fd_in, path_in = tempfile.mkstemp(suffix=".wav", dir=workdir)
    fd_out, path_out = tempfile.mkstemp(suffix=".wav", dir=workdir)
    os.close(fd_in)
    os.close(fd_out)
    try:
        peak = max(np.max(np.abs(x)), 1e-9)
        wavfile.write(path_in, SAMPLE_RATE, (x.T / peak * _HEADROOM).astype(np.float32))
        subprocess.run(["sox", "-D", "-R", path_in, path_out] + effects,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, y = wavfile.read(path_out)
    finally:
        os.unlink(path_in)
        os.unlink(path_out)
    y = np.atleast_2d(y.astype(np.float64).T) * (peak / _HEADROOM)
    return y[:, :x.shape[1]] if y.shape[1] >= x.shape[1] else np.pad(
        y, ((0, 0), (0, x.shape[1] - y.shape[1])))


def prepare_colours(workdir):
    """Writes COLOUR_SECONDS of each sox noise colour to workdir (once)."""
    paths = {}
    for colour in COLOURS:
        path = os.path.join(workdir, "colour-%s.npy" % colour)
        wav = os.path.join(workdir, "colour-%s.wav" % colour)
        subprocess.run(["sox", "-D", "-R", "-n", "-r", str(SAMPLE_RATE), "-c", "1",
                        "-e", "floating-point", "-b", "32", wav,
                        "synth", str(COLOUR_SECONDS), colour + "noise"],
                       check=True, stderr=subprocess.PIPE)
        _, data = wavfile.read(wav)
        os.unlink(wav)
        np.save(path, data.astype(np.float32))
        paths[colour] = path
    return paths


def prepare_music(workdir):
    paths = {}
    for tracks in MUSIC_TRACKS.values():
        for track in tracks:
            path = os.path.join(workdir, "music-%s.npy" % track)
            data = speech.decode_g722(os.path.join(MOH_DIR, track + ".g722"))
            np.save(path, data.astype(np.float32))
            paths[track] = path
    return paths


def random_eq(rng):
    """A sox effect chain that colours a noise: nothing, a band limit, a
    tilt or one to three peaks and dips."""
    choice = rng.integers(4)
    if choice == 0:
        return []
    if choice == 1:
        lo = int(np.exp(rng.uniform(np.log(50), np.log(500))))
        hi = int(np.exp(rng.uniform(np.log(2000), np.log(7500))))
        return ["sinc", "%d-%d" % (lo, hi)]
    if choice == 2:
        return ["bass", "%.1f" % rng.uniform(-10, 10), "treble", "%.1f" % rng.uniform(-10, 10)]
    effects = []
    for _ in range(rng.integers(1, 4)):
        f = np.exp(rng.uniform(np.log(100), np.log(6500)))
        effects += ["equalizer", "%d" % f, "%.2fq" % rng.uniform(0.5, 3), "%.1f" % rng.uniform(-12, 12)]
    return effects


def _stretch(path, split, n, rng, seconds_range=None, count=2):
    """`count` non-overlapping random pieces of n samples from a split's
    stretch of a long recording."""
    data = np.load(path, mmap_mode="r")
    lo, hi = (0, len(data)) if seconds_range is None else (
        seconds_range[0] * SAMPLE_RATE, seconds_range[1] * SAMPLE_RATE)
    span = hi - lo - count * n
    if span <= 0:
        raise ValueError("%s too short for %d pieces of %d samples" % (path, count, n))
    cuts = np.sort(rng.integers(0, span, size=count))
    return [np.array(data[lo + c + k * n: lo + c + (k + 1) * n], dtype=np.float64)
            for k, c in enumerate(cuts)]


# --- the kinds -----------------------------------------------------------

def coloured(colour, ctx, n, rng):
    a, b = _stretch(ctx.colours[colour], ctx.split, n, rng, COLOUR_STRETCH[ctx.split])
    eq = random_eq(rng)
    if eq:
        a, b = sox_effect(np.stack([a, b]), eq, ctx.workdir)
    return a, b


def music(ctx, n, rng):
    tracks = MUSIC_TRACKS[ctx.split]
    track = tracks[rng.integers(len(tracks))]
    a, b = _stretch(ctx.music[track], ctx.split, n, rng)
    # Music from a small loudspeaker somewhere in the room.
    if rng.random() < 0.6:
        lo = int(rng.uniform(80, 300))
        hi = int(rng.uniform(4000, 7500))
        a, b = sox_effect(np.stack([a, b]), ["sinc", "%d-%d" % (lo, hi)], ctx.workdir)
    return a, b


def babble(ctx, n, rng):
    """4-8 other talkers of the split at once, at uneven levels."""
    pool = [s for s in ctx.speakers if s.name != ctx.target]
    k = min(int(rng.integers(4, 9)), len(pool))
    chosen = rng.choice(len(pool), size=k, replace=False)
    # Each talker speaks for the file's length plus a second, so that the
    # second channel can be the same crowd one second on (another moment of
    # the same talkers, uncorrelated with the first).
    extra = SAMPLE_RATE + int(rng.integers(SAMPLE_RATE))
    mix = np.zeros(n + extra)
    for i in chosen:
        stream = speech.speech_stream(pool[i], n + extra, rng, ctx.workdir,
                                      lead=(0.0, 0.6), pause=(0.1, 0.5),
                                      long_pause_chance=0.05)
        mix += stream * 10 ** (rng.uniform(-6, 3) / 20)
    a, b = mix[:n], mix[extra:extra + n]
    if rng.random() < 0.5:
        room = ["reverb", "%d" % rng.uniform(20, 70), "50", "%d" % rng.uniform(40, 100)]
        a, b = sox_effect(np.stack([a, b]), room, ctx.workdir)
    return a, b


def _decaying_burst(rng, length_s, decay_s, centre_hz, bandwidth):
    m = max(int(length_s * SAMPLE_RATE), 8)
    t = np.arange(m) / SAMPLE_RATE
    burst = rng.standard_normal(m) * np.exp(-t / decay_s)
    lo = max(centre_hz / bandwidth, 40.0)
    hi = min(centre_hz * bandwidth, SAMPLE_RATE / 2 - 100)
    if hi <= lo * 1.05:
        return burst
    sos = butter(2, [lo, hi], btype="bandpass", fs=SAMPLE_RATE, output="sos")
    return sosfilt(sos, burst)


def _place(out, burst, at, gain):
    end = min(len(out), at + len(burst))
    if at < end:
        out[at:end] += gain * burst[:end - at]


def clicks(ctx, n, rng):
    """Taps and clicks: short resonant bursts at random times and levels."""
    out = np.zeros(n)
    rate = rng.uniform(0.5, 4.0)
    count = max(1, rng.poisson(rate * n / SAMPLE_RATE))
    for at in np.sort(rng.integers(0, n, size=count)):
        burst = _decaying_burst(rng, 0.06, rng.uniform(0.001, 0.012),
                                np.exp(rng.uniform(np.log(400), np.log(5000))),
                                rng.uniform(1.3, 4.0))
        _place(out, burst, at, 10 ** (rng.uniform(-20, 0) / 20))
    return out, None


def fan(ctx, n, rng):
    """A motor's hum with a slowly drifting pitch and a fan's broadband rush."""
    t = np.arange(n) / SAMPLE_RATE
    f0 = np.exp(rng.uniform(np.log(45), np.log(240)))
    drift = np.cumsum(rng.standard_normal(n)) / np.sqrt(SAMPLE_RATE)
    drift = drift - drift.mean()
    freq = f0 * (1 + 0.02 * rng.uniform(0.3, 1.5) * drift / (np.std(drift) + 1e-9))
    phase = 2 * np.pi * np.cumsum(freq) / SAMPLE_RATE
    hum = np.zeros(n)
    slope = rng.uniform(0.4, 1.2)
    for h in range(1, 13):
        if f0 * h > SAMPLE_RATE / 2 - 200:
            break
        hum += (h ** -slope) * np.cos(h * phase + rng.uniform(0, 2 * np.pi))
    rush = rng.standard_normal(n)
    cut = rng.uniform(300, 3000)
    rush = sosfilt(butter(2, cut, fs=SAMPLE_RATE, output="sos"), rush)
    # Blade passing modulates the rush a little.
    blade = 1 + rng.uniform(0, 0.3) * np.cos(phase * rng.integers(2, 6) / 2)
    rush *= blade
    mix = rng.uniform(-12, 12)
    out = hum / np.std(hum) * 10 ** (mix / 20) + rush / np.std(rush)
    return out, None


def keyboard(ctx, n, rng):
    """Typing: bursts of keystrokes, each a press and a softer release."""
    out = np.zeros(n)
    pos = int(rng.uniform(0, 0.5) * SAMPLE_RATE)
    key_tone = np.exp(rng.uniform(np.log(1200), np.log(4000)))
    while pos < n:
        for _ in range(int(rng.integers(3, 16))):
            centre = key_tone * np.exp(rng.uniform(-0.3, 0.3))
            space = rng.random() < 0.12
            gain = 10 ** (rng.uniform(-8, 0) / 20) * (1.6 if space else 1.0)
            press = _decaying_burst(rng, 0.03, rng.uniform(0.002, 0.006),
                                    centre * (0.6 if space else 1.0), 2.5)
            _place(out, press, pos, gain)
            release = _decaying_burst(rng, 0.02, rng.uniform(0.001, 0.004), centre * 1.3, 2.0)
            _place(out, release, pos + int(rng.uniform(0.03, 0.09) * SAMPLE_RATE), gain * 0.5)
            pos += int(rng.uniform(0.08, 0.25) * SAMPLE_RATE)
            if pos >= n:
                break
        pos += int(rng.uniform(0.3, 1.5) * SAMPLE_RATE)
    if not out.any():
        _place(out, _decaying_burst(rng, 0.03, 0.004, key_tone, 2.5), n // 2, 1.0)
    return out, None


def _clatter(n, rng):
    """Cups, cutlery, a chair: sparse ringing knocks."""
    out = np.zeros(n)
    count = max(1, rng.poisson(rng.uniform(0.5, 3.0) * n / SAMPLE_RATE))
    for at in rng.integers(0, n, size=count):
        centre = np.exp(rng.uniform(np.log(300), np.log(6000)))
        ring = _decaying_burst(rng, 0.25, rng.uniform(0.01, 0.08), centre, rng.uniform(1.05, 1.5))
        _place(out, ring, at, 10 ** (rng.uniform(-15, 0) / 20))
    return out


def reverb(ctx, n, rng):
    """The reverberant tail of a room: a distant talker or clatter, wet only.

    sox's stereo reverb gives two decorrelated tails of the same source."""
    if rng.random() < 0.5:
        pool = [s for s in ctx.speakers if s.name != ctx.target]
        src = speech.speech_stream(pool[rng.integers(len(pool))], n, rng, ctx.workdir,
                                   lead=(0.0, 0.4), pause=(0.1, 0.5))
    else:
        src = _clatter(n, rng)
    effects = ["channels", "2", "reverb", "-w",
               "%d" % rng.uniform(60, 100),   # reverberance
               "%d" % rng.uniform(20, 80),    # HF damping
               "%d" % rng.uniform(60, 100),   # room scale
               "100",                          # stereo depth
               "%d" % rng.uniform(5, 60)]     # pre-delay (ms)
    a, b = sox_effect(src, effects, ctx.workdir)
    return a, b


GENERATORS = {
    "white": lambda ctx, n, rng: coloured("white", ctx, n, rng),
    "pink": lambda ctx, n, rng: coloured("pink", ctx, n, rng),
    "brown": lambda ctx, n, rng: coloured("brown", ctx, n, rng),
    "music": music,
    "babble": babble,
    "clicks": clicks,
    "fan": fan,
    "keyboard": keyboard,
    "reverb": reverb,
}
NOISE_TYPES = tuple(GENERATORS)
# How often a kind that can be diffuse arrives as a diffuse field rather
# than from one direction.
DIFFUSE_CHANCE = {"white": 0.7, "pink": 0.7, "brown": 0.7, "music": 0.5,
                  "babble": 0.7, "reverb": 1.0}


class NoiseContext:
    """What a generator needs besides length and randomness: the split, its
    speakers, the target speaker (left out of babble), the prepared files."""

    def __init__(self, split, speakers, target, colours, music_paths, workdir):
        self.split = split
        self.speakers = speakers
        self.target = target
        self.colours = colours
        self.music = music_paths
        self.workdir = workdir


def generate(kind, ctx, n, rng):
    return GENERATORS[kind](ctx, n, rng)
