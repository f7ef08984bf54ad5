"""SI-SDR of the enhancer's output against the clean speech at microphone 1,
and of an oracle gain applied in Python (to choose the training target)."""
import collections
import numpy as np

from data_io import FRAME, WINDOW, read_stereo, frame_spectra

DELAY = 2 * FRAME  # the enhancer's output lags its input by 512 samples


def si_sdr(est, ref):
    ref = ref - ref.mean()
    est = est - est.mean()
    alpha = np.dot(est, ref) / max(np.dot(ref, ref), 1e-9)
    target = alpha * ref
    noise = est - target
    return 10 * np.log10(max(np.dot(target, target), 1e-9) / max(np.dot(noise, noise), 1e-9))


def _pair(item, out):
    clean = read_stereo(item['row']['clean'])[:, 0]
    noisy = read_stereo(item['row']['noisy'])[:, 0]
    n = min(len(out) - DELAY, len(clean))
    return clean[:n], noisy[:n], out[DELAY:DELAY + n]


def improvements(items, outputs):
    """{noise type: [SI-SDR improvement dB per file]} for outputs aligned to
    the items' noisy inputs (the enhancer's own lag included)."""
    result = collections.defaultdict(list)
    for item, out in zip(items, outputs):
        if item['row']['noise'] == '-':
            continue
        clean, noisy, enhanced = _pair(item, out.astype(np.float64))
        result[item['row']['noise_type']].append(si_sdr(enhanced, clean) - si_sdr(noisy, clean))
    return result


def enhancer_outputs(items):
    return [np.load(item['prefix'] + '.out.npy')[:, 0] for item in items]


def summary(result):
    """'all' mean and per-type means, as text."""
    allv = [v for vs in result.values() for v in vs]
    parts = [f'all {np.mean(allv):+.2f} dB ({len(allv)} files)']
    parts += [f'{k} {np.mean(v):+.2f}' for k, v in sorted(result.items())]
    return ', '.join(parts)


def oracle_outputs(items, tables, bands, mask_of):
    """Applies G = 0.2 + 0.8 r (r = mask_of(es, en) per band, spread over
    the bins as the enhancer spreads masks) to microphone 1 and resynthesises
    with the enhancer's window and overlap-add, lag included."""
    window = tables['window'].astype(np.float64)
    lo = tables['band_index'].astype(np.int64) - 1
    f = tables['band_fraction'].astype(np.float64)
    outs = []
    for item in items:
        noisy = read_stereo(item['row']['noisy'])[:, 0]
        frames = len(item['es'])
        r = mask_of(item['es'].astype(np.float64), item['en'].astype(np.float64))
        rk = r[:, lo] * (1 - f) + r[:, lo + 1] * f
        spec = frame_spectra(noisy, frames, window) * (0.2 + 0.8 * rk)
        full = np.zeros((frames, 257), complex)
        full[:, :256] = spec
        y = np.fft.irfft(full, WINDOW, axis=1) * window / 514.0 * 2
        out = np.zeros((frames + 2) * FRAME)
        for t in range(frames):  # frame t's synthesis completes output block t + 2
            out[(t + 1) * FRAME:(t + 3) * FRAME] += y[t]
        outs.append(out[:frames * FRAME])
    return outs
