"""Speech sources: Asterisk's recorded prompts (G.722) and espeak-ng voices.

A speaker is a name plus a way to draw utterances from it. Utterances are
trimmed of long silences and strung together with natural pauses into files
of a given length.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly

import wordlists

SAMPLE_RATE = 16000
ASTERISK_SOUNDS = "/usr/share/asterisk/sounds"
# Prompts that are tones, silence or animal noises, not speech.
_NOT_SPEECH = ("beep.g722", "beeperr.g722", "ascending-2tone.g722",
               "descending-2tone.g722", "tt-monkeys.g722", "tt-monkeysintro.g722")


def decode_g722(path):
    """Raw G.722 (16 kHz, mono) decoded to floats in 16-bit units."""
    out = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
         "-f", "g722", "-i", path, "-ar", str(SAMPLE_RATE), "-ac", "1",
         "-f", "s16le", "-"],
        check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(out, dtype="<i2").astype(np.float64)


def decode_g722_many(paths, workdir, batch=1000):
    """Decodes many prompts with few ffmpeg runs (one process per `batch`
    files, each input with its own decoder, so the result equals
    decode_g722 file by file)."""
    out = []
    for first in range(0, len(paths), batch):
        chunk = paths[first:first + batch]
        args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
        for path in chunk:
            args += ["-f", "g722", "-i", path]
        raws = [os.path.join(workdir, "g722-%d.raw" % k) for k in range(len(chunk))]
        for k, raw in enumerate(raws):
            args += ["-map", str(k), "-ar", str(SAMPLE_RATE), "-ac", "1", "-f", "s16le", raw]
        subprocess.run(args, check=True)
        for raw in raws:
            out.append(np.fromfile(raw, dtype="<i2"))
            os.unlink(raw)
    return out


def prepare_asterisk(lang, workdir):
    """Decodes all of a language's prompts once into workdir (one array and
    the offsets of each prompt in it), for every worker to map."""
    decoded = decode_g722_many(asterisk_prompts(lang), workdir)
    offsets = np.cumsum([0] + [len(d) for d in decoded])
    np.save(os.path.join(workdir, "asterisk-%s.npy" % lang), np.concatenate(decoded))
    np.save(os.path.join(workdir, "asterisk-%s-offsets.npy" % lang), offsets)


# The folders the -g722 packages install; the plain language links ("en")
# come from packages we do not need and may be missing.
_ASTERISK_VOICES = {"en": "en_US_f_Allison", "ru": "ru_RU_f_IvrvoiceRU", "it": "it_IT_m_Carlo"}


def asterisk_prompts(lang):
    """The speech prompts of one language, sorted for repeatability."""
    root = os.path.join(ASTERISK_SOUNDS, _ASTERISK_VOICES.get(lang, lang))
    found = []
    for dirpath, dirnames, filenames in os.walk(root, followlinks=True):
        dirnames[:] = sorted(d for d in dirnames if d != "silence")
        for name in filenames:
            if name.endswith(".g722") and name not in _NOT_SPEECH:
                found.append(os.path.join(dirpath, name))
    if not found:
        sys.exit("make_data.py: no G.722 prompts in %s (install asterisk-core-sounds-%s-g722)" % (root, lang))
    return sorted(found)


def frame_levels_db(x, frame=320):
    n = len(x) // frame
    if n == 0:
        return np.array([-200.0])
    e = np.mean(np.square(x[:n * frame].reshape(n, frame)), axis=1)
    return 10 * np.log10(e + 1e-12)


def active_runs(active, max_gap):
    """Runs of active frames, merged across gaps of at most `max_gap` frames,
    as (first, last + 1) pairs."""
    idx = np.nonzero(active)[0]
    runs = []
    for i in idx:
        if runs and i - runs[-1][1] <= max_gap:
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    return runs


def trim_silences(x, rng, frame=320, floor_db=40.0, max_gap_s=0.35):
    """Cuts leading and trailing silence (keeping 40 ms) and shortens inner
    pauses longer than `max_gap_s` to a random 0.15..max_gap_s, keeping the
    recording's own quiet background in what is left of them."""
    levels = frame_levels_db(x, frame)
    runs = active_runs(levels > levels.max() - floor_db,
                       int(max_gap_s * SAMPLE_RATE / frame))
    keep = 2 * frame
    pieces = []
    for k, (a, b) in enumerate(runs):
        lo = max(0, a * frame - keep)
        hi = min(len(x), b * frame + keep)
        pieces.append(x[lo:hi])
        if k + 1 < len(runs):
            gap = int(rng.uniform(0.15, max_gap_s) * SAMPLE_RATE) - 2 * keep
            pieces.append(x[hi:hi + max(gap, 0)])
    return np.concatenate(pieces) if pieces else x[:0]


class AsteriskSpeaker:
    def __init__(self, name, lang):
        self.name = name
        self.lang = lang
        self._prompts = None
        self._cache = {}

    def prompts(self):
        if self._prompts is None:
            self._prompts = asterisk_prompts(self.lang)
        return self._prompts

    def utterance(self, rng, workdir):
        prompts = self.prompts()
        k = rng.integers(len(prompts))
        prepared = os.path.join(workdir, "asterisk-%s.npy" % self.lang)
        if os.path.exists(prepared):
            data = np.load(prepared, mmap_mode="r")
            offsets = np.load(os.path.join(workdir, "asterisk-%s-offsets.npy" % self.lang))
            return np.array(data[offsets[k]:offsets[k + 1]], dtype=np.float64)
        if k not in self._cache:
            self._cache[k] = decode_g722(prompts[k]).astype(np.int16)
        return self._cache[k].astype(np.float64)


class EspeakSpeaker:
    """One espeak-ng voice (language + variant) with its own pitch and rate."""

    def __init__(self, lang, variant, pitch, rate):
        self.name = "espeak-%s+%s" % (lang, variant)
        self.lang = lang
        self.variant = variant
        self.pitch = pitch
        self.rate = rate

    def utterance(self, rng, workdir):
        text = wordlists.sentence(self.lang, rng)
        pitch = int(np.clip(self.pitch + rng.integers(-6, 7), 25, 75))
        rate = int(np.clip(self.rate + rng.integers(-15, 16), 130, 210))
        fd, path = tempfile.mkstemp(suffix=".wav", dir=workdir)
        os.close(fd)
        try:
            subprocess.run(
                ["espeak-ng", "-v", "%s+%s" % (self.lang, self.variant),
                 "-p", str(pitch), "-s", str(rate), "-w", path, "--", text],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rate_in, data = wavfile.read(path)
        finally:
            os.unlink(path)
        x = data.astype(np.float64)
        if x.ndim > 1:
            x = x[:, 0]
        if rate_in != SAMPLE_RATE:
            g = np.gcd(rate_in, SAMPLE_RATE)
            x = resample_poly(x, SAMPLE_RATE // g, rate_in // g)
        return x


def normalise(x, rms=3000.0):
    """Scales an utterance to a common active level (frames within 40 dB of
    the loudest), so voices mix at comparable loudness."""
    levels = frame_levels_db(x)
    active = levels > levels.max() - 40
    level = np.sqrt(np.mean(10 ** (levels[active] / 10))) if active.any() else 0
    return x * (rms / level) if level > 0 else x


def speech_stream(speaker, n_samples, rng, workdir, lead=(0.1, 0.8),
                  pause=(0.2, 0.9), long_pause_chance=0.15):
    """`n_samples` of one speaker: a silent lead-in, utterances separated by
    pauses (now and then a long one), silence after the last that fits."""
    out = np.zeros(n_samples)
    pos = int(rng.uniform(*lead) * SAMPLE_RATE)
    tries = 0
    while pos < n_samples - SAMPLE_RATE // 2 and tries < 40:
        tries += 1
        utt = trim_silences(speaker.utterance(rng, workdir), rng)
        if len(utt) < SAMPLE_RATE // 10:
            continue
        utt = normalise(utt) * 10 ** (rng.uniform(-3, 3) / 20)
        room = n_samples - pos
        if len(utt) > room:
            # An utterance that does not fit ends the file, faded out.
            utt = utt[:room]
            fade = min(len(utt), 160)
            utt[-fade:] *= np.linspace(1, 0, fade)
        out[pos:pos + len(utt)] = utt
        gap = rng.uniform(*pause)
        if rng.random() < long_pause_chance:
            gap += rng.uniform(0.7, 1.5)
        pos += len(utt) + int(gap * SAMPLE_RATE)
    return out
