#!/usr/bin/python3
"""Trains the enhancer's mask network and writes the model file.

  train_enhancer.py --data ROOT --bin BUILD/bin --work DIR --out DIR
                    [--train-minutes M] [--float-minutes F] [--qat-minutes Q]
                    [--finetune-minutes R]

ROOT holds train/ and valid/ as make_data.py writes them. Pass 1 dumps the
features through the C++ enhancer running the neutral model, trains in float,
then quantisation-aware. Pass 2 dumps them again with the pass-1 model (the
beamformer adapts with the network's own speech mask, so its beam and noise
reference change) and fine-tunes. The model with the better SI-SDR gain on
valid goes to OUT/enhancer.zemd, its feature statistics to
OUT/feature_stats.tsv.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data_io  # noqa: E402
import export  # noqa: E402
import measures  # noqa: E402
import trainer  # noqa: E402
import zemd  # noqa: E402
from enhancer_net import EnhancerNet  # noqa: E402
from project_version import project_version  # noqa: E402

START = time.time()


def log(text):
    print(f'[{(time.time() - START) / 60:5.1f} min] {text}', flush=True)


def kind_weight(text):
    kind, sep, value = text.partition('=')
    try:
        w = float(value)
    except ValueError:
        w = -1.0
    if not sep or not kind or not (0 < w <= 100):
        raise argparse.ArgumentTypeError(f'{text!r}: want KIND=W with 0 < W <= 100')
    return kind, w


def snr_weight(text):
    """LO:HI=W, input SNRs from LO to HI dB drawn W times as often."""
    span, sep, value = text.partition('=')
    lo, colon, hi = span.partition(':')
    try:
        lo, hi, w = float(lo), float(hi), float(value)
    except ValueError:
        lo, hi, w = 1.0, 0.0, -1.0
    if not sep or not colon or not (lo <= hi) or not (0 < w <= 100):
        raise argparse.ArgumentTypeError(f'{text!r}: want LO:HI=W with LO <= HI in dB and 0 < W <= 100')
    return lo, hi, w


def kind_list(text):
    kinds = frozenset(k for k in text.split(',') if k)
    if not kinds:
        raise argparse.ArgumentTypeError(f'{text!r}: want noise kinds separated by commas')
    return kinds


def _bounded(text, lo, hi, what):
    try:
        v = float(text)
    except ValueError:
        v = float('nan')
    if not (lo <= v <= hi):
        raise argparse.ArgumentTypeError(f'{text!r}: want {what} from {lo:g} to {hi:g}')
    return v


def power_value(text):
    return _bounded(text, 0.0, 2.0, 'a power')


def factor_value(text):
    return _bounded(text, 0.0, 100.0, 'a factor')


def db_value(text):
    return _bounded(text, -30.0, 60.0, 'decibels')


def hz_value(text):
    return _bounded(text, 0.0, 8000.0, 'hertz')


def _whole(text, lo, hi, unit, what):
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f'{text!r}: want a whole number of {unit}')
    return int(_bounded(text, lo, hi, what))


def thread_count(text):
    return _whole(text, 1, 64, 'threads', 'a thread count')


def batch_size(text):
    return _whole(text, 1, 256, 'chunks', 'a batch size')


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--version', action='version',
                   version='%(prog)s ' + project_version())
    p.add_argument('--data', required=True)
    p.add_argument('--bin', required=True, help='folder with enhancer_features and enhancer_model_gen')
    p.add_argument('--work', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--train-minutes', type=float, default=None, help='use at most this much training audio')
    p.add_argument('--float-minutes', type=float, default=14)
    p.add_argument('--qat-minutes', type=float, default=3)
    p.add_argument('--finetune-minutes', type=float, default=5)
    p.add_argument('--seed', type=int, default=1,
                   help="seeds the network's first weights and the draws of training chunks")
    p.add_argument('--float-lr', type=float, default=2e-3)
    p.add_argument('--batch-size', type=batch_size, default=16, metavar='N',
                   help='training chunks per step (default 16)')
    p.add_argument('--weight', action='append', default=[], metavar='KIND=W',
                   type=kind_weight,
                   help='draw training files of this noise kind W times as often (repeatable)')
    p.add_argument('--snr-weight', action='append', default=[], metavar='LO:HI=W',
                   type=snr_weight,
                   help='draw training files whose input SNR is from LO to HI dB W times as often '
                        '(repeatable; multiplies the kind\'s weight)')
    p.add_argument('--clean-frame-db', type=float, default=None, metavar='DB',
                   help='frames with speech this far above their noise keep the whole speech mask')
    p.add_argument('--init', help='start from these weights: a .pt file written by an earlier run, or a '
                   'model file (.zemd), such as data/enhancer/enhancer.zemd')
    p.add_argument('--dump-model', metavar='FILE',
                   help="dump pass 1's features through the enhancer running this model file "
                        'rather than the fixed-mask network: with the --init model, training sees '
                        "the beam and noise reference that the model's own masks steer")
    p.add_argument('--energy-power', type=power_value, default=None, metavar='P',
                   help="weigh each band's gain error by its energy to the power P, normalised "
                        'per training chunk (default: to the 0.15, normalised over the batch)')
    p.add_argument('--onset-weight', type=factor_value, default=0.0, metavar='K',
                   help='count gain errors at speech onsets up to 1 + K times')
    p.add_argument('--under-weight', type=factor_value, default=0.0, metavar='K',
                   help='count a gain below its target up to 1 + K times, by the speech share')
    p.add_argument('--under-clear-weight', type=factor_value, default=0.0, metavar='K',
                   help='count a gain below its target K times more again in bands whose speech '
                        'is at least --clear-band-db above their noise')
    p.add_argument('--clear-band-db', type=db_value, default=10.0, metavar='DB',
                   help='how far above its noise a band\'s speech must be for --under-clear-weight '
                        '(default 10)')
    p.add_argument('--clear-band-max-hz', type=hz_value, default=None, metavar='HZ',
                   help='apply --under-clear-weight only in bands centred at or below HZ '
                        '(default: all bands)')
    p.add_argument('--clear-kinds', type=kind_list, default=None, metavar='KIND,...',
                   help='apply --under-clear-weight only to training files of these noise kinds '
                        '(default: all)')
    p.add_argument('--threads', type=thread_count, default=2, metavar='N',
                   help='threads for PyTorch (default 2; 1 lets two runs share two cores)')
    p.add_argument('--keep-last', action='store_true',
                   help='keep the last weights of each stage rather than the best on valid')
    return p.parse_args()


class Tools:
    def __init__(self, bin_dir):
        self.features = os.path.join(bin_dir, 'enhancer_features')
        self.model_gen = os.path.join(bin_dir, 'enhancer_model_gen')
        self.layout = zemd.table_layout(self.model_gen)


def _folder(work, name):
    path = os.path.join(work, name)
    os.makedirs(path, exist_ok=True)
    return path


def export_model(tools, net, base, mean, scale, folder, path):
    os.makedirs(folder, exist_ok=True)
    tables = export.model_tables(net, base, mean, scale)
    zemd.build_model(tables, folder, path, tools.model_gen, tools.layout)
    return zemd.read_model(path, tools.layout)


def check_drift(tables, net, items):
    """The C++ enhancer's masks against (a) an exact re-implementation on the
    exported tables and (b) the quantised PyTorch model, on the features the
    C++ enhancer itself computed."""
    exact, torch_diff = 0.0, 0.0
    net.eval()
    for item in items:
        cpp = np.load(item['prefix'] + '.masks.npy')
        feats = export.normalise(tables, item['features'])
        ref = export.reference_masks(tables, feats)
        exact = max(exact, float(np.abs(ref - cpp).max()))
        with torch.no_grad():
            x = torch.from_numpy(trainer.to_steps(feats)[None])
            l1, l2 = net(x, quant=True)
        pt = torch.sigmoid(torch.cat([l1, l2], 1))[0].numpy().T
        torch_diff = max(torch_diff, float(np.abs(pt - cpp).max()))
    net.train()
    return exact, torch_diff


def clean_attenuation(items):
    """dB lost by clean-only rows (none when valid has no such rows)."""
    losses = []
    for item in items:
        if item['row']['noise'] != '-':
            continue
        out = np.load(item['prefix'] + '.out.npy')[:, 0].astype(np.float64)
        clean = data_io.read_stereo(item['row']['clean'])[:, 0]
        n = min(len(out) - measures.DELAY, len(clean))
        losses.append(10 * np.log10(np.sum(clean[:n] ** 2) / max(np.sum(out[measures.DELAY:measures.DELAY + n] ** 2), 1e-9)))
    return float(np.mean(losses)) if losses else None


def measure(tools, model, tables, net, valid_rows_dir, work, name):
    """Valid SI-SDR improvement of the C++ enhancer with model, and drift."""
    items = data_io.load_split(valid_rows_dir, model, os.path.join(work, name, 'valid'),
                               tools.features, tables)
    result = measures.improvements(items, measures.enhancer_outputs(items))
    exact, torch_diff = check_drift(tables, net, items[:4])
    att = clean_attenuation(items)
    log(f'{name}: valid SI-SDR improvement {measures.summary(result)}')
    log(f'{name}: mask drift C++ vs exact tables {exact:.2e}, vs quantised PyTorch {torch_diff:.2e}'
        + (f'; clean-speech attenuation {att:.2f} dB' if att is not None else ''))
    return float(np.mean([v for vs in result.values() for v in vs])), items


def start_from(net, path, tools, mean, scale):
    """Loads the starting weights: an earlier run's .pt, or a model file's
    tables (whose features must be normalised as this run's)."""
    if not path.endswith('.zemd'):
        net.load_state_dict(torch.load(path))
        return
    try:
        tables = zemd.read_model(path, tools.layout)
    except ValueError as e:
        sys.exit(f'train_enhancer.py: --init {path}: not a model file of this layout ({e})')
    net.load_tables(tables)
    changed = [k for k, v in net.tables().items() if not np.array_equal(v, tables[k])]
    if changed:  # the file's weights must be the net's exactly
        sys.exit(f'train_enhancer.py: {path}: tables {", ".join(changed)} do not load back as they are')
    drift = max(float(np.abs(tables['feature_mean'] - mean).max()),
                float(np.abs(tables['feature_scale'] / scale - 1).max()))
    log(f'starting from the tables of {path}; its feature statistics differ from '
        f"this run's by at most {drift:.2g}" + (' (it was trained on other data)' if drift > 1e-3 else ''))


def dump_pass(tools, model, args, train_rows, base, name):
    """Training and valid items, their features dumped through the enhancer
    running model."""
    def split(which, rows=None):
        return data_io.load_split(os.path.join(args.data, which), model,
                                  os.path.join(args.work, name, which), tools.features, base, rows=rows)
    return split('train', train_rows), split('valid')


def finish_model(tools, net, base, mean, scale, args, name):
    """Exports the net as WORK/name.zemd and measures it: (valid SI-SDR
    improvement, path)."""
    path = os.path.join(args.work, name + '.zemd')
    tables = export_model(tools, net, base, mean, scale, os.path.join(args.work, 'tables-' + name), path)
    torch.save(net.state_dict(), os.path.join(args.work, name + '.pt'))
    score, _ = measure(tools, path, tables, net, os.path.join(args.data, 'valid'), args.work, name)
    return score, path


def main():
    args = parse_args()
    weights = dict(args.weight)
    named = set(weights) | (args.clear_kinds or set())
    unknown = named - {r['noise_type'] for r in data_io.read_manifest(os.path.join(args.data, 'train'))}
    if unknown:
        sys.exit(f'train_enhancer.py: no training files of noise kind {", ".join(sorted(unknown))}')
    for option, path in (('--init', args.init), ('--dump-model', args.dump_model)):
        if path and not os.path.isfile(path):
            sys.exit(f'train_enhancer.py: {option} {path}: no such file')
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    tools = Tools(args.bin)
    if args.dump_model:
        try:
            zemd.read_model(args.dump_model, tools.layout)
        except ValueError as e:
            sys.exit(f'train_enhancer.py: --dump-model {args.dump_model}: not a model file of this layout ({e})')
    neutral = os.path.join(args.work, 'neutral.zemd')
    subprocess.run([tools.model_gen, '--neutral', neutral], check=True)
    base = zemd.read_model(neutral, tools.layout)
    train_rows = data_io.read_manifest(os.path.join(args.data, 'train'))
    if args.train_minutes is not None:
        train_rows = data_io.limit_rows(train_rows, args.train_minutes)
    # The beamformer starts from the speech's average transfer function
    # between the microphones (the pen's geometry), not from 1.
    h = data_io.speech_transfer_function(train_rows, base['window'].astype(np.float64))
    base['transfer_function_real'] = h.real.astype(np.float32)
    base['transfer_function_imaginary'] = h.imag.astype(np.float32)
    log(f'initial transfer function: |H| {np.abs(h[[4, 32, 128, 224]]).round(2)}, '
        f'phase {np.angle(h[[4, 32, 128, 224]]).round(2)} at 0.25, 1, 4, 7 kHz')
    # Pass 1 runs a network that holds the speech mask at 0.25 everywhere
    # and the noise mask at 0: the beamformer then keeps H (mean mask below
    # 0.3) and its canceller idle (mask at least 0.01), as the trained
    # model's targets will mostly have it.
    start = os.path.join(args.work, 'model0.zemd')
    start_tables = zemd.read_model(neutral, tools.layout)
    start_tables.update({k: base[k] for k in ('transfer_function_real', 'transfer_function_imaginary')})
    start_tables['head_1_output_bias'] = np.full(256, np.log(0.25 / 0.75), np.float32)
    zemd.build_model(start_tables, _folder(args.work, 'tables0'), start, tools.model_gen, tools.layout)

    if args.dump_model:
        start = args.dump_model
        log(f'pass 1: features through the enhancer running {start}')
    else:
        log('pass 1: features through the enhancer with a fixed-mask network and that H')
    train_items, valid_items = dump_pass(tools, start, args, train_rows, base, 'pass1')
    frames = sum(len(it['features']) for it in train_items)
    log(f'{len(train_items)} training files ({frames * 256 / 16000 / 60:.1f} min), {len(valid_items)} valid files')
    noisy_valid = measures.improvements(valid_items, measures.enhancer_outputs(valid_items))
    log(f'{"that model" if args.dump_model else "fixed-mask network"}: valid SI-SDR improvement {measures.summary(noisy_valid)}')
    mean, scale = trainer.feature_stats(train_items)
    bin_weight = data_io.band_matrix(base).sum(0) / 256
    clear_bands = (None if args.clear_band_max_hz is None
                   else data_io.band_centres_hz(base) <= args.clear_band_max_hz)
    loss = trainer.LossOptions(args.energy_power, args.onset_weight, args.under_weight,
                               args.under_clear_weight, args.clear_band_db, clear_bands,
                               args.clear_kinds)
    how = dict(weights=weights, options=loss, keep_last=args.keep_last, seed=args.seed,
               batch_size=args.batch_size, snr_weights=args.snr_weight)

    def steps_of(items):
        """The items as training steps; each item's dump is let go once its
        steps hold what training needs, so the two are never all in memory."""
        steps = []
        for it in items:
            steps.append(trainer.StepData(it, mean, scale, bin_weight, args.clean_frame_db, loss))
            for k in ('features', 'es', 'en'):
                it.pop(k, None)
        return steps
    train_files, valid_files = steps_of(train_items), steps_of(valid_items)
    del train_items  # the steps hold what training needs

    net = EnhancerNet()
    if args.init:
        start_from(net, args.init, tools, mean, scale)
    else:
        trainer.initial_output_biases(net, train_files)
    log(f'float training, {args.float_minutes} min')
    trainer.train(net, train_files, valid_files, args.float_minutes, False, args.float_lr, log, **how)
    net.freeze_norms()
    log(f'quantisation-aware training, {args.qat_minutes} min')
    trainer.train(net, train_files, valid_files, args.qat_minutes, True, 3e-4, log, **how)
    best = finish_model(tools, net, base, mean, scale, args, 'model1')
    model1 = best[1]

    if args.finetune_minutes > 0:
        log('pass 2: features through the enhancer with the pass-1 model')
        train_files = valid_files = None  # pass 1's steps are done with
        train_items, valid_items = dump_pass(tools, model1, args, train_rows, base, 'pass2')
        train_files, valid_files = steps_of(train_items), steps_of(valid_items)
        del train_items
        log(f'quantisation-aware fine-tuning, {args.finetune_minutes} min')
        trainer.train(net, train_files, valid_files, args.finetune_minutes, True, 2e-4, log, **how)
        best = max(best, finish_model(tools, net, base, mean, scale, args, 'model2'))

    shutil.copyfile(best[1], os.path.join(args.out, 'enhancer.zemd'))
    export.write_feature_stats(os.path.join(args.out, 'feature_stats.tsv'), mean, scale)
    log(f'wrote {args.out}/enhancer.zemd ({os.path.basename(best[1])}, valid SI-SDR improvement '
        f'{best[0]:+.2f} dB) and feature_stats.tsv')


if __name__ == '__main__':
    main()
