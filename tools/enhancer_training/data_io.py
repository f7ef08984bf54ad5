"""Training data for the enhancer's network: the manifest of a data split,
the C++ enhancer's feature dump, and per-band speech and noise energies at
microphone 1 framed exactly as the enhancer frames its input."""
import csv
import os
import subprocess
import numpy as np
from scipy.io import wavfile

FRAME = 256
WINDOW = 512
BANDS = 128


def read_manifest(split_dir):
    with open(os.path.join(split_dir, 'manifest.tsv'), newline='') as f:
        rows = list(csv.DictReader(f, delimiter='\t'))
    for row in rows:
        for key in ('noisy', 'clean', 'noise'):
            if row[key] != '-':
                row[key] = os.path.join(split_dir, row[key])
    return rows


def read_stereo(path):
    rate, pcm = wavfile.read(path)
    if rate != 16000 or pcm.dtype != np.int16 or pcm.ndim != 2 or pcm.shape[1] != 2:
        raise ValueError(f'{path}: not 16 kHz 16-bit two-channel PCM')
    return pcm.astype(np.float64)


def band_matrix(tables):
    """(256 bins, 128 bands): bin k adds 1 - f[k] to band lo[k] and f[k] to
    band lo[k] + 1."""
    lo = tables['band_index'].astype(np.int64) - 1
    f = tables['band_fraction'].astype(np.float64)
    a = np.zeros((256, BANDS))
    a[np.arange(256), lo] += 1.0 - f
    a[np.arange(256), lo + 1] += f
    return a


def band_centres_hz(tables):
    """(128,) each band's centre: the mean frequency of the bins it takes,
    weighted by how much of each it takes."""
    a = band_matrix(tables)
    bin_hz = np.arange(256) * (16000 / WINDOW)
    return (a * bin_hz[:, None]).sum(0) / np.maximum(a.sum(0), 1e-9)


def frame_spectra(x, frames, window):
    """Spectra (frames, 256) of x as the enhancer sees it: frame t (from 0)
    holds the 512 samples ending at (t + 1) * 256, zeros before the start."""
    padded = np.concatenate([np.zeros(FRAME), x])
    idx = np.arange(frames)[:, None] * FRAME + np.arange(WINDOW)[None, :]
    return np.fft.rfft(padded[idx] * window, axis=1)[:, :256]


def band_energies(x, frames, window, bands):
    return (np.abs(frame_spectra(x, frames, window)) ** 2) @ bands


def file_targets(row, frames, window, bands):
    """Speech and noise band energies at microphone 1, (frames, 128) each."""
    speech = read_stereo(row['clean'])[:, 0]
    es = band_energies(speech, frames, window, bands)
    if row['noise'] == '-':
        en = np.zeros_like(es)
    else:
        en = band_energies(read_stereo(row['noise'])[:, 0], frames, window, bands)
    return es.astype(np.float32), en.astype(np.float32)


def dump_features(rows, model_file, out_dir, features_bin):
    """Runs the C++ enhancer with model_file over every noisy file; returns
    the dump prefixes in row order."""
    os.makedirs(out_dir, exist_ok=True)
    prefixes = [os.path.join(out_dir, row['id']) for row in rows]
    listing = os.path.join(out_dir, 'list.tsv')
    with open(listing, 'w') as f:
        for row, prefix in zip(rows, prefixes):
            f.write(f"{row['noisy']}\t{prefix}\n")
    subprocess.run([features_bin, model_file, listing], check=True)
    return prefixes


def load_split(split_dir, model_file, work_dir, features_bin, tables, rows=None,
               with_targets=True):
    """[{row, features (frames, 512), es, en, prefix}] for a data split (or
    the given rows of it), its features dumped through the enhancer running
    model_file."""
    if rows is None:
        rows = read_manifest(split_dir)
    prefixes = dump_features(rows, model_file, work_dir, features_bin)
    window = tables['window'].astype(np.float64)
    bands = band_matrix(tables)
    items = []
    for row, prefix in zip(rows, prefixes):
        feats = np.load(prefix + '.features.npy')
        item = {'row': row, 'features': feats, 'prefix': prefix}
        if with_targets:
            item['es'], item['en'] = cached_targets(row, prefix, len(feats), window, bands)
        items.append(item)
    return items


def cached_targets(row, prefix, frames, window, bands):
    path = prefix + '.targets.npz'
    if os.path.exists(path):
        t = np.load(path)
        if len(t['es']) == frames:
            return t['es'], t['en']
    es, en = file_targets(row, frames, window, bands)
    np.savez(path, es=es, en=en)
    return es, en


def limit_rows(rows, minutes):
    """The first rows holding about `minutes` of audio, spread over the
    manifest so every noise type keeps its share."""
    order = np.random.default_rng(7).permutation(len(rows))
    picked, seconds = [], 0.0
    for i in order:
        if seconds >= minutes * 60:
            break
        rate, pcm = wavfile.read(rows[i]['noisy'], mmap=True)
        seconds += len(pcm) / rate
        picked.append(rows[i])
    return picked


def speech_transfer_function(rows, window, max_files=200):
    """The speech's relative transfer function from microphone 1 to 2,
    H[k] = sum X2 conj(X1) / sum |X1|^2 over the clean components of the
    given rows (speech alone, so every bin counts as speech-dominated)."""
    cross = np.zeros(256, complex)
    power = np.zeros(256)
    for row in rows[:max_files]:
        clean = read_stereo(row['clean'])
        frames = len(clean) // FRAME
        x1 = frame_spectra(clean[:, 0], frames, window)
        x2 = frame_spectra(clean[:, 1], frames, window)
        cross += (x2 * np.conj(x1)).sum(0)
        power += (np.abs(x1) ** 2).sum(0)
    h = cross / np.maximum(power, 1e-9)
    h[power <= 1e-9] = 1.0
    return h
