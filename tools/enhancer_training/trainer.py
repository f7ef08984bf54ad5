"""Training of the mask network on dumped features and band targets."""
import copy
import time
import numpy as np
import torch
import torch.nn.functional as F


TINY = 2.2204e-16


def feature_stats(items):
    """Per-feature mean and scale (1 / standard deviation) over the training
    features. The first two frames of a file (no beamformer yet, so a noise
    reference of zero) are left out; a feature that never varies (the phase
    of a band made only of real bins) keeps scale 1."""
    # Summed file by file: one float64 copy of every feature would need
    # gigabytes on a few hours of audio.
    count = sum(max(len(it['features']) - 2, 0) for it in items)
    mean = sum(it['features'][2:].sum(0, dtype=np.float64) for it in items) / count
    var = sum(np.square(it['features'][2:] - mean).sum(0) for it in items) / count
    std = np.sqrt(var)
    scale = np.where(std > 1e-4, 1.0 / np.maximum(std, 1e-4), 1.0)
    return mean.astype(np.float32), scale.astype(np.float32)


# The beamformer adapts its transfer function H only in frames whose speech
# mask, averaged over the 256 bins, exceeds 0.3 — and H adapted that way is
# pulled off the speech's transfer function by loud or impulsive noise
# (clicks, keys): with oracle masks on valid, SI-SDR gains 12 dB on clicks
# with H held and none with H adapting. The targets therefore keep that
# average at or below MASK_BUDGET, so H stays at its measured start.
MASK_BUDGET = 0.28
# Bands with less than this share of the frame's mean band energy count as
# empty (no speech to keep).
EMPTY_BAND = 0.01


def speech_ratio(es, en):
    """r: the share of speech in each band's energy, bands that hold almost
    nothing counting as noise."""
    floor = EMPTY_BAND * (es + en).mean(1, keepdims=True)
    return es / (es + en + floor + 1e-3)


def mask_targets(es, en, bin_weight, clean_db=None):
    """Target masks (frames, 128) each for the gain 0.2 + 0.8 r, split so the
    speech mask is as small as the gain allows: M1 = max(0, 1.6 r - 0.6),
    M2 = max(0, 1 - r / 0.375) give G = 0.5 + 0.5 M1 - 0.3 M2 = 0.2 + 0.8 r.
    Then, frame by frame, M1 is kept in the strongest speech bands only while
    its bin average (bin_weight: each band's share of the 256 bins) stays
    within MASK_BUDGET; a band dropped keeps the gain 0.5.

    With clean_db, frames whose speech is more than clean_db above their
    noise keep M1 whole: there no noise can pull H away, and the weaker
    speech bands pass at gain 1 instead of 0.5 (held at 0.5 they flicker
    between the two as the strongest bands change, which costs
    intelligibility exactly where the input was already clear)."""
    r = speech_ratio(es, en)
    m1 = np.maximum(0.0, 1.6 * r - 0.6)
    m2 = np.maximum(0.0, 1.0 - r / 0.375)
    order = np.argsort(-es, axis=1)
    ranked = np.take_along_axis(m1 * bin_weight, order, 1)
    keep_ranked = np.cumsum(ranked, 1) <= MASK_BUDGET
    keep = np.zeros_like(keep_ranked)
    np.put_along_axis(keep, order, keep_ranked, 1)
    if clean_db is not None:
        keep[es.sum(1) > en.sum(1) * 10 ** (clean_db / 10)] = True
    return m1 * keep, m2


def to_steps(frames):
    """(frames, X) → (2X, steps): the odd frame's values, then the even's."""
    steps = len(frames) // 2
    return np.concatenate([frames[0:2 * steps:2], frames[1:2 * steps:2]], 1).T


def onset_strength(es, en):
    """0 … 1 per frame and band: in decades, how far the band's speech
    energy rose above the loudest of its three frames before (the first
    three frames count as no onset)."""
    f = EMPTY_BAND * (es + en).mean(1, keepdims=True) + 1e-3
    before = np.zeros_like(es)
    for k in range(1, 4):
        before[k:] = np.maximum(before[k:], es[:-k])
    onset = np.clip(np.log10((es + f) / (before + f)), 0.0, 1.0)
    onset[:3] = 0.0
    return onset


class LossOptions:
    """How the gain error is weighted.

    energy_power None: by the band's energy to the power 0.15, normalised
    over the batch (the first models' loss); a number p: by the energy to
    the power p, normalised per training chunk, so a quiet chunk counts as
    much as a loud one.
    onset k: a band's error at a speech onset counts up to 1 + k times
    (the speech mask rising late at word onsets costs intelligibility).
    under k: a gain below its target counts up to 1 + k times, in
    proportion to the band's speech share (speech taken away is what
    lowers intelligibility; noise left in is not).
    clear k, clear_db: a gain below its target counts k times more again
    in bands whose speech is at least clear_db above their noise. The
    speech share is already 0.9 at 10 dB, so the weight by share alone
    cannot single out the bands that plainly hold speech (a voice's
    fundamental over brown noise) from those where speech and noise are
    close (babble), where passing more also passes the noise.
    clear_bands: a (128,) mark of the bands the clear weight applies to
    (None: all), to weigh lost speech in part of the spectrum only: the
    brown rows lose it in a voice's fundamental, the clicks rows in the
    sibilants, where clicks look alike.
    clear_kinds: the noise kinds whose files get the clear weight (None:
    all), to weigh lost speech for the kinds that lose it without the
    weight's cost on the others."""

    def __init__(self, energy_power=None, onset=0.0, under=0.0, clear=0.0, clear_db=10.0,
                 clear_bands=None, clear_kinds=None):
        self.energy_power = energy_power
        self.onset = onset
        self.under = under
        self.clear = clear
        self.clear_db = clear_db
        self.clear_bands = clear_bands
        self.clear_kinds = clear_kinds

    @property
    def weighs_lost_speech(self):
        return self.under > 0 or self.clear > 0

    def lost_speech_weight(self, es, en, kind=None):
        """Per frame and band of a file with this noise kind, how many
        times more than once a gain below its target counts; None when lost
        speech is not weighted."""
        if not self.weighs_lost_speech:
            return None
        r = speech_ratio(es, en)
        if self.clear_kinds is not None and kind not in self.clear_kinds:
            return self.under * r
        # r reaches 1 / (1 + 10^(-dB/10)) where the speech is dB above the
        # noise; a band that holds almost nothing never does.
        clear = r >= 1.0 / (1.0 + 10 ** (-self.clear_db / 10))
        if self.clear_bands is not None:
            clear = clear & self.clear_bands
        return self.under * r + self.clear * clear


class StepData:
    """One file as network steps: inputs (1024, S), target masks (512, S:
    M1's 256 then M2's), noisy band energy (256, S) for weighting, and the
    error multiplier at onsets and the extra weight of lost speech (256, S
    each) where the loss options use them."""

    def __init__(self, item, mean, scale, bin_weight, clean_db=None, loss=None):
        loss = loss or LossOptions()
        norm = ((item['features'] - mean) * scale).astype(np.float32)
        self.inputs = to_steps(norm)
        es, en = item['es'].astype(np.float64), item['en'].astype(np.float64)
        m1, m2 = mask_targets(es, en, bin_weight, clean_db)
        self.target = np.concatenate([to_steps(m1), to_steps(m2)]).astype(np.float32)
        self.energy = to_steps(es + en).astype(np.float32)
        self.onset = (to_steps(1.0 + loss.onset * onset_strength(es, en)).astype(np.float32)
                      if loss.onset > 0 else None)
        self.kind = item['row']['noise_type']
        lost = loss.lost_speech_weight(es, en, self.kind)
        self.lost = to_steps(lost).astype(np.float32) if lost is not None else None
        self.steps = self.inputs.shape[1]
        snr = item['row'].get('snr_db', '-')
        self.snr = None if snr in ('-', '') else float(snr)


def sampling_odds(files, weights, snr_weights=()):
    """Each file's chance of being drawn: the weight of its noise kind
    (1 unless named in weights) times that of each (lo, hi, w) in
    snr_weights whose range holds the file's input SNR, normalised."""
    w = np.array([weights.get(f.kind, 1.0) for f in files], np.float64)
    for lo, hi, factor in snr_weights:
        w *= [factor if f.snr is not None and lo <= f.snr <= hi else 1.0 for f in files]
    return w / w.sum()


class _Arrays:
    """A batch being filled: inputs, targets, energy, onset multiplier,
    weight of lost speech and the valid mark, for `size` sequences of
    `steps`."""

    def __init__(self, size, steps):
        self.x = np.zeros((size, 1024, steps), np.float32)
        self.r = np.zeros((size, 512, steps), np.float32)
        self.e = np.zeros((size, 256, steps), np.float32)
        self.o = np.ones((size, 256, steps), np.float32)
        self.lost = np.zeros((size, 256, steps), np.float32)
        self.valid = np.zeros((size, steps), np.float32)

    def put(self, b, f, start, n):
        span = slice(start, start + n)
        self.x[b, :, :n], self.r[b, :, :n] = f.inputs[:, span], f.target[:, span]
        self.e[b, :, :n] = f.energy[:, span]
        if f.onset is not None:
            self.o[b, :, :n] = f.onset[:, span]
        if f.lost is not None:
            self.lost[b, :, :n] = f.lost[:, span]
        self.valid[b, :n] = 1

    def tensors(self):
        """What loss_of takes after the net: x, t, e, valid, onset, lost."""
        return [torch.from_numpy(a) for a in (self.x, self.r, self.e, self.valid, self.o, self.lost)]


def batch(files, chunk, rng, size, odds=None):
    """A batch of `size` chunks of `chunk` steps from random files (drawn
    with the given odds, else evenly) at random offsets; shorter files are
    padded and their padding marked invalid."""
    arrays = _Arrays(size, chunk)
    for b in range(size):
        f = files[rng.choice(len(files), p=odds) if odds is not None else rng.integers(len(files))]
        start = rng.integers(0, max(1, f.steps - chunk + 1))
        arrays.put(b, f, start, min(chunk, f.steps - start))
    return arrays.tensors()


def whole_files(files):
    """Every file from its start, padded to the longest: for validation."""
    arrays = _Arrays(len(files), max(f.steps for f in files))
    for b, f in enumerate(files):
        arrays.put(b, f, 0, f.steps)
    return arrays.tensors()


def gain(m1, m2):
    return torch.clamp(0.5 + 0.5 * m1 - 0.3 * m2, max=1.0)


def gain_error_weight(e, valid, power):
    """The weight of each band's gain error: its energy (e + 1) to the 0.15,
    normalised over the batch, or (power given) to that power, normalised
    per chunk."""
    if power is None:
        w = (e + 1.0) ** 0.15
        return w / ((w * valid[:, None]).sum() / (valid.sum() * 256)).clamp(min=1e-6)
    w = (e + 1.0) ** power
    per_chunk = (w * valid[:, None]).sum((1, 2)) / (valid.sum(1) * 256).clamp(min=1.0)
    return w / per_chunk.clamp(min=1e-6)[:, None, None]


def loss_of(net, x, t, e, valid, onset, lost, quant, options=None):
    """Cross-entropy of M1 and M2 against their targets (keeps the masks'
    meanings, which also steer the beamformer), plus the squared error of
    the resulting gain weighted by the band's energy (loud bands decide
    what is heard and measured) and as the options ask."""
    options = options or LossOptions()
    l1, l2 = net(x, quant=quant, valid=valid)
    t1, t2 = t[:, :256], t[:, 256:]
    bce = (F.binary_cross_entropy_with_logits(l1, t1, reduction='none') +
           F.binary_cross_entropy_with_logits(l2, t2, reduction='none'))
    w = gain_error_weight(e, valid, options.energy_power) * onset
    g, g_target = gain(torch.sigmoid(l1), torch.sigmoid(l2)), gain(t1, t2)
    g_err = (g - g_target) ** 2
    if options.weighs_lost_speech:
        g_err = g_err * (1.0 + (g < g_target).float() * lost)
    per = bce + 4.0 * w * g_err
    return (per * valid[:, None]).sum() / (valid.sum() * 256).clamp(min=1.0)


def evaluate(net, valid_batches, quant, options):
    net.eval()
    with torch.no_grad():
        losses = [loss_of(net, *b, quant=quant, options=options).item() for b in valid_batches]
    net.train()
    return float(np.mean(losses))


def train(net, train_files, valid_files, minutes, quant, lr, log, chunk=200,
          batch_size=16, seed=1, eval_seconds=90, weights=None, options=None,
          keep_last=False, snr_weights=()):
    """Trains for `minutes` of wall-clock time, drawing training files by
    the weights of their noise kind and input SNR, with the loss options
    given; returns the net with the weights that did best on valid, or
    (keep_last) those of the last step: a valid loss that weighs onsets or
    lost speech need not fall where they improve."""
    rng = np.random.default_rng(seed)
    odds = sampling_odds(train_files, weights or {}, snr_weights) if weights or snr_weights else None
    opt = torch.optim.Adam(net.parameters(), lr=lr)
    # A fixed share of valid keeps each check short.
    probe = valid_files[::max(1, len(valid_files) // 40)]
    valid_batches = [whole_files(probe[i:i + 16]) for i in range(0, len(probe), 16)]
    best = (evaluate(net, valid_batches, quant, options), copy.deepcopy(net.state_dict()))
    log(f'  start: valid loss {best[0]:.4f}')
    end = time.time() + minutes * 60
    step = 0
    last_eval = time.time()
    while time.time() < end:
        frac = 1.0 - max(0.0, end - time.time()) / (minutes * 60)
        for group in opt.param_groups:  # cosine decay over the time budget
            group['lr'] = lr * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * frac)))
        loss = loss_of(net, *batch(train_files, chunk, rng, batch_size, odds), quant=quant,
                       options=options)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        net.clamp_weights_()
        step += 1
        if time.time() - last_eval >= eval_seconds or time.time() >= end:
            last_eval = time.time()
            v = evaluate(net, valid_batches, quant, options)
            log(f'  step {step}: train loss {loss.item():.4f}, valid loss {v:.4f}')
            if v < best[0]:
                best = (v, copy.deepcopy(net.state_dict()))
    if keep_last:
        log(f'  kept the last weights after {step} steps (best valid loss {best[0]:.4f})')
    else:
        net.load_state_dict(best[1])
        log(f'  best valid loss {best[0]:.4f} after {step} steps')
    return net


def initial_output_biases(net, train_files):
    """Starts each mask at its mean target."""
    with torch.no_grad():
        for head, rows in ((net.head1, slice(0, 256)), (net.head2, slice(256, 512))):
            p = np.clip(np.mean([f.target[rows].mean() for f in train_files]), 0.02, 0.98)
            head.output.bias.fill_(float(np.log(p / (1 - p))))
