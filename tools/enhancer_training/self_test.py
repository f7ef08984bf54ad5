"""Checks of the pieces the data's correctness rests on (make_data.py --self-test)."""

import os
import shutil
import tempfile

import numpy as np
from scipy.signal import butter, coherence, sosfiltfilt

import data_check
import pen_sim

FAILURES = []


def expect(ok, what):
    print("%s  %s" % ("ok  " if ok else "FAIL", what))
    if not ok:
        FAILURES.append(what)


def band_limited_noise(n, seed):
    rng = np.random.default_rng(seed)
    sos = butter(8, 7000, fs=pen_sim.SAMPLE_RATE, output="sos")
    return sosfiltfilt(sos, rng.standard_normal(n)) * 1000


def test_fractional_delay():
    x = band_limited_noise(32000, 1)
    whole = pen_sim.fractional_delay(x, 3.0)
    expect(np.allclose(whole[3:], x[:-3], atol=1e-6 * np.max(np.abs(x))),
           "a delay of 3 samples shifts by exactly 3")
    for delay in (0.25, 0.933, -0.6, 2.5):
        got = data_check.interchannel_delay(x, pen_sim.fractional_delay(x, delay))
        expect(abs(got - delay) < 0.02, "delay %.3f measured back as %.3f" % (delay, got))
    # A half-sample delay of a sampled sine matches the sine half a sample on.
    t = np.arange(4000)
    sine = np.sin(2 * np.pi * 1000 * t / pen_sim.SAMPLE_RATE)
    shifted = pen_sim.fractional_delay(sine, 0.5)
    want = np.sin(2 * np.pi * 1000 * (t - 0.5) / pen_sim.SAMPLE_RATE)
    expect(np.max(np.abs(shifted[200:-200] - want[200:-200])) < 1e-3,
           "half-sample delay of a 1 kHz sine")


def test_near_talker():
    x = band_limited_noise(32000, 2)
    identical = pen_sim.Capsules()
    for cm in (5, 20):
        two = pen_sim.near_talker(x, cm / 100, 0.0, identical)
        want_delay = 0.02 / 343 * 16000
        got = data_check.interchannel_delay(two[0], two[1])
        ratio = np.sqrt(np.mean(two[1] ** 2) / np.mean(two[0] ** 2))
        expect(abs(got - want_delay) < 0.02 and abs(ratio - cm / (cm + 2)) < 0.01,
               "mouth at %d cm: delay %.3f (want %.3f), level ratio %.3f (want %.3f)"
               % (cm, got, want_delay, ratio, cm / (cm + 2)))
    mismatch = pen_sim.Capsules(gain_db=1.0, tilt_db=0.0, extra_delay=0.1)
    two = pen_sim.near_talker(x, 0.1, 0.0, mismatch)
    got = data_check.interchannel_delay(two[0], two[1])
    expect(abs(got - (0.933 + 0.1)) < 0.02, "capsule delay adds to the acoustic one (%.3f)" % got)


def test_diffuse_coherence():
    rng = np.random.default_rng(3)
    n = 16000 * 40
    a, b = rng.standard_normal(n), rng.standard_normal(n)
    two = pen_sim.diffuse_noise(a, b, pen_sim.Capsules())
    f, msc = coherence(two[0], two[1], fs=pen_sim.SAMPLE_RATE, nperseg=512)
    want = pen_sim.diffuse_coherence(f) ** 2
    inner = (f > 100) & (f < 7800)
    err = np.max(np.abs(msc[inner] - want[inner]))
    expect(err < 0.05, "diffuse field coherence follows sinc(2 pi f d / c)^2 (max error %.3f)" % err)
    level = np.mean(two[1] ** 2) / np.mean(two[0] ** 2)
    expect(abs(level - 1) < 0.02, "diffuse mic 2 keeps mic 1's level (ratio %.3f)" % level)
    point = pen_sim.directional_noise(a[:32000], np.radians(180), pen_sim.Capsules())
    got = data_check.interchannel_delay(point[0], point[1])
    expect(abs(got + 0.933) < 0.05, "noise from behind reaches mic 2 first (%.3f)" % got)


def test_snr_scaling():
    rng = np.random.default_rng(4)
    s, n = rng.standard_normal(20000) * 300, rng.standard_normal(20000) * 17
    for snr in (-5.0, 7.5, 20.0):
        k = pen_sim.scale_for_snr(s, n, snr)
        got = 10 * np.log10(np.sum(s ** 2) / np.sum((k * n) ** 2))
        expect(abs(got - snr) < 1e-9, "noise scaled to %.1f dB SNR gives %.6f dB" % (snr, got))


def test_pen_chain():
    rng = np.random.default_rng(5)
    x = rng.uniform(-20000, 20000, size=(2, 5000))
    y = pen_sim.pen_chain(x, [850, 850]).astype(np.float64)
    expect(np.max(np.abs(y - x)) <= 4.0 + 1e-9, "with the nominal DC the round trip is exact to 4 units")
    y = pen_sim.pen_chain(x, [862.5, 841.0]).astype(np.float64)
    offsets = np.mean(y - x, axis=1)
    expect(np.allclose(offsets, [100.0, -72.0], atol=1.0),
           "a DC off by 12.5 / -9 leaves +100 / -72 units (%.1f / %.1f)" % tuple(offsets))
    edge = pen_sim.pen_chain(np.array([[-40000.0, 40000.0, -32768.0]]), [850])
    expect(list(edge[0]) == [-32768, 32767, -32768], "loud samples clip instead of wrapping")


def test_rendered_file():
    import make_data
    work = tempfile.mkdtemp(prefix="make_data-selftest-")
    try:
        resources = make_data.Resources(work, ("eval",))
        rows = []
        for attempt in ("a", "b"):
            out = os.path.join(work, attempt)
            for part in ("noisy", "clean", "noise"):
                os.makedirs(os.path.join(out, "eval", part))
            make_data._init_worker(resources, out)
            task = dict(split="eval", index=3, seconds=4.5, kind="babble", snr=5,
                        speaker="ast-it-carlo", seed=11)
            rows.append(make_data.render(task)[0])
        same = all(open(os.path.join(work, "a", "eval", rel), "rb").read()
                   == open(os.path.join(work, "b", "eval", rel), "rb").read()
                   for rel in rows[0][3:6])
        expect(same and rows[0] == rows[1], "the same task writes the same bytes")
        row = dict(zip(make_data.HEADER, rows[0]))
        result = data_check.check_row(os.path.join(work, "a", "eval"), row)
        expect(abs(result["snr"] - 5) < 0.05, "SNR read back from the files: %.3f dB" % result["snr"])
        expect(abs(result["delay"] - 0.93) < 0.15, "speech delay read back: %.2f samples" % result["delay"])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run():
    for test in (test_fractional_delay, test_near_talker, test_diffuse_coherence,
                 test_snr_scaling, test_pen_chain, test_rendered_file):
        test()
    print("self-test: %d failed" % len(FAILURES) if FAILURES else "self-test: all passed")
    return 1 if FAILURES else 0
