"""The pen's two microphones and its sample chain, simulated.

Mic 1 is the front capsule, mic 2 sits 2 cm behind it on the pen's axis. The
talker's mouth is close in front of mic 1, so speech reaches mic 2 a little
later and a little weaker. Noise arrives either as a diffuse field or from a
direction off the axis. Both components pass through the same capsules
(mic 2 with a small gain, tilt and delay mismatch), then through the pen's
converter (one eighth of the level plus a DC offset, rounded to integers) and
the service's conditioning, which removes 850 and multiplies by 8.
"""

import numpy as np

SAMPLE_RATE = 16000
MIC_SPACING_M = 0.02
SPEED_OF_SOUND = 343.0
PEN_DC_OFFSET = 850
PEN_GAIN = 8
FULL_SCALE = 32768.0
# Padding that keeps the circular FFT delay from wrapping the end of a
# signal onto its start (delays here are a few samples at most).
_PAD = 64


def _spectrum_length(n):
    return n + _PAD


def _freqs(n_fft):
    return np.fft.rfftfreq(n_fft, d=1.0 / SAMPLE_RATE)


def apply_response(x, response_fn):
    """Filters `x` by the frequency response response_fn(freqs_hz).

    The signal is zero-padded so that short delays do not wrap round.
    """
    n = len(x)
    n_fft = _spectrum_length(n)
    spec = np.fft.rfft(x, n_fft)
    spec *= response_fn(_freqs(n_fft))
    return np.fft.irfft(spec, n_fft)[:n]


def delay_response(delay_samples):
    """The response of a pure delay of `delay_samples` (may be fractional)."""
    def response(freqs):
        h = np.exp(-2j * np.pi * freqs * delay_samples / SAMPLE_RATE)
        # A real signal's Nyquist bin must stay real; a half-sample phase
        # there has no meaning, keep its magnitude only.
        if len(freqs) and np.isclose(freqs[-1], SAMPLE_RATE / 2):
            h[-1] = np.cos(np.pi * delay_samples)
        return h
    return response


def fractional_delay(x, delay_samples):
    return apply_response(x, delay_response(delay_samples))


class Capsules:
    """Mic 2's mismatch against mic 1: gain, first-order tilt, extra delay."""

    def __init__(self, gain_db=0.0, tilt_db=0.0, extra_delay=0.0):
        self.gain_db = gain_db
        self.tilt_db = tilt_db
        self.extra_delay = extra_delay

    @classmethod
    def random(cls, rng):
        return cls(gain_db=rng.uniform(-1.0, 1.0),
                   tilt_db=rng.uniform(-1.0, 1.0),
                   extra_delay=rng.uniform(-0.05, 0.05))

    def mic2_response(self, freqs):
        # The tilt is a first-order shelf: 0 dB at DC, tilt_db at the top.
        f_corner = 2000.0
        shelf = 10 ** (self.tilt_db / 20.0)
        tilt = (1 + shelf * 1j * freqs / f_corner) / (1 + 1j * freqs / f_corner)
        return 10 ** (self.gain_db / 20.0) * tilt * delay_response(self.extra_delay)(freqs)

    def describe(self):
        return "gain %+.2f dB, tilt %+.2f dB, delay %+.3f samples" % (
            self.gain_db, self.tilt_db, self.extra_delay)


def near_talker(speech, distance_m, angle_rad, capsules):
    """Speech from a mouth `distance_m` in front of mic 1, `angle_rad` off axis.

    Returns a (2, n) array. Levels follow spherical spreading relative to mic 1.
    """
    mouth = np.array([distance_m * np.cos(angle_rad), distance_m * np.sin(angle_rad)])
    mic1 = np.array([0.0, 0.0])
    mic2 = np.array([-MIC_SPACING_M, 0.0])
    r1 = np.linalg.norm(mouth - mic1)
    r2 = np.linalg.norm(mouth - mic2)
    delay = (r2 - r1) / SPEED_OF_SOUND * SAMPLE_RATE
    gain = r1 / r2
    ch2 = apply_response(speech, lambda f: gain * delay_response(delay)(f)
                         * capsules.mic2_response(f))
    return np.stack([speech, ch2])


def directional_noise(noise, angle_rad, capsules):
    """A far source at `angle_rad` from the pen's axis (0 = where the talker is)."""
    delay = MIC_SPACING_M * np.cos(angle_rad) / SPEED_OF_SOUND * SAMPLE_RATE
    ch2 = apply_response(noise, lambda f: delay_response(delay)(f)
                         * capsules.mic2_response(f))
    return np.stack([noise, ch2])


def diffuse_coherence(freqs):
    """Coherence of a spherically diffuse field between the two capsules."""
    return np.sinc(2.0 * freqs * MIC_SPACING_M / SPEED_OF_SOUND)


def diffuse_noise(noise_a, noise_b, capsules):
    """Two channels with the diffuse-field coherence, from two independent
    noises of the same kind and level: mic 2 = g·a + sqrt(1 − g²)·b per
    frequency, with g the coherence."""
    n = len(noise_a)
    n_fft = _spectrum_length(n)
    freqs = _freqs(n_fft)
    spec_a = np.fft.rfft(noise_a, n_fft)
    spec_b = np.fft.rfft(noise_b, n_fft)
    g = diffuse_coherence(freqs)
    spec2 = (g * spec_a + np.sqrt(np.clip(1 - g * g, 0, 1)) * spec_b) * capsules.mic2_response(freqs)
    return np.stack([noise_a, np.fft.irfft(spec2, n_fft)[:n]])


def rms_dbfs(x):
    return 10 * np.log10(np.mean(np.square(x)) + 1e-20) - 20 * np.log10(FULL_SCALE)


def scale_for_snr(speech_mic1, noise_mic1, snr_db):
    """The factor for the noise that makes speech/noise energy at mic 1 `snr_db`."""
    es = np.sum(np.square(speech_mic1))
    en = np.sum(np.square(noise_mic1))
    return np.sqrt(es / (en * 10 ** (snr_db / 10.0)))


def to_int16(x):
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def pen_chain(x, dc_offsets):
    """What the service hands the enhancer for the acoustic signal `x`
    (2, n) in conditioned units: the pen's converter then the conditioning.

    `dc_offsets` gives each channel's converter offset (about 850).
    """
    dc = np.asarray(dc_offsets, dtype=np.float64).reshape(-1, 1)
    pen = np.clip(np.round(x / PEN_GAIN + dc), -32768, 32767)
    return np.clip((pen - PEN_DC_OFFSET) * PEN_GAIN, -32768, 32767).astype(np.int16)
