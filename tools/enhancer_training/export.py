"""From a trained network to the enhancer's model tables, and back: an exact
re-implementation of the enhancer's quantised network on the exported
tables, to check that the C++ enhancer computes what was trained."""
import numpy as np

F32 = np.float32
CODE_SCALE = F32(15.875)
INPUT_DIVISOR = 8581.9267578125
BLOCK1 = (90.36078, 83.38245)
INNER = ((44.940636, 60.01271, 65.53900146484375), (49.87704, 60.554603576660156, 64.52126))
HEADS = ((84.80050659179688, 96.5167, 158.27263), (73.8563232421875, 64.87918, 151.72437))


def model_tables(net, base, mean, scale):
    """base's window, band map and transfer function; the net's weights;
    the training features' mean and scale."""
    tables = dict(base)
    tables.update(net.tables())
    tables['feature_mean'] = mean.astype(np.float32)
    tables['feature_scale'] = scale.astype(np.float32)
    return tables


def write_feature_stats(path, mean, scale):
    names = ['log_mic1_power', 'phase_difference', 'log_beam_power', 'log_noise_reference_power']
    with open(path, 'w') as f:
        f.write('index\tfeature\tband\tmean\tscale\n')
        for i in range(512):
            f.write(f'{i}\t{names[i // 128]}\t{i % 128}\t{mean[i]:.9g}\t{scale[i]:.9g}\n')


def normalise(tables, raw):
    return ((raw.astype(F32) - tables['feature_mean']) * tables['feature_scale']).astype(F32)


def _q(x):
    t = np.clip(x, F32(-8.0), F32(7.9375)).astype(F32) * CODE_SCALE
    code = np.trunc(t)
    frac = (t - code).astype(F32)
    return (code + (frac >= 0.5) - (frac <= -0.5)).astype(np.int64)


def _grouped(codes, weights, inputs, outputs, groups, divisor, bias=None):
    w = weights.astype(np.int64).reshape(groups, outputs // groups, inputs // groups)
    x = codes.reshape(len(codes), groups, inputs // groups)
    sums = np.einsum('sgi,goi->sgo', x, w).reshape(len(codes), outputs)
    out = sums.astype(F32) / (CODE_SCALE * F32(divisor))
    return out + bias if bias is not None else out


def _input_layer(x, weights, bias):
    """Float sums in the enhancer's order: eight lanes, then a fixed tree."""
    w = weights.astype(F32).reshape(8, 64, 64)
    out = np.zeros((len(x), 512), F32)
    for g in range(8):
        prod = (x[:, None, g * 64:(g + 1) * 64] * w[g][None]).reshape(len(x), 64, 8, 8)
        lane = np.zeros((len(x), 64, 8), F32)
        for c in range(8):
            lane = lane + prod[:, :, c, :]
        s = ((lane[..., 0] + lane[..., 4]) + (lane[..., 2] + lane[..., 6])) + \
            ((lane[..., 1] + lane[..., 5]) + (lane[..., 3] + lane[..., 7]))
        out[:, g * 64:(g + 1) * 64] = s / F32(INPUT_DIVISOR) + bias[g * 64:(g + 1) * 64]
    return out


def _memory(p, taps):
    e = np.maximum(p, F32(0))
    padded = np.concatenate([np.zeros((20, p.shape[1]), F32), e])
    taps = taps.reshape(21, 256)
    out = np.zeros_like(p)
    for j in range(21):
        out = out + taps[j] * padded[j:j + len(p)]
    return out


def _normalise_block(o, norm, block):
    v = norm[block * 1024:(block + 1) * 1024].reshape(4, 256)
    return (o - v[2]) / np.sqrt(v[3]) * v[0] + v[1]


def reference_masks(tables, features):
    """The enhancer's network on normalised features (frames, 512) of one
    file from its start: (runs, 512) — speech mask 2 x 128, noise 2 x 128."""
    steps = len(features) // 2
    t = tables
    x = np.concatenate([_input_layer(features[0:2 * steps:2], t['input_layer_weights'], t['input_layer_bias']),
                        _input_layer(features[1:2 * steps:2], t['input_layer_weights'], t['input_layer_bias'])], 1)
    codes = _q(np.maximum(np.clip(x, F32(-8), F32(7.9375)), F32(0)))
    codes = _q(_grouped(codes, t['block_1_first_layer'], 1024, 256, 8, BLOCK1[0]))
    p = _grouped(codes, t['block_1_projection'], 256, 256, 1, BLOCK1[1])
    m1 = _memory(p, t['block_1_memory_taps'])
    codes = _q(_normalise_block(m1 + p, t['block_normalisation'], 0))
    for b, div in ((2, INNER[0]), (3, INNER[1])):
        h = _grouped(codes, t[f'block_{b}_first_layer'], 256, 1024, 16, div[0], t[f'block_{b}_first_layer_bias'])
        codes = _q(np.maximum(h, F32(0)))
        codes = _q(_grouped(codes, t[f'block_{b}_second_layer'], 1024, 256, 16, div[1]))
        p = _grouped(codes, t[f'block_{b}_projection'], 256, 256, 1, div[2])
        o = _memory(p, t[f'block_{b}_memory_taps']) + p
        if b == 3:
            o = o + m1
        codes = _q(_normalise_block(o, t['block_normalisation'], b - 1))
    masks = []
    for h, div in ((1, HEADS[0]), (2, HEADS[1])):
        a = _q(np.maximum(_grouped(codes, t[f'head_{h}_first_layer'], 256, 512, 4, div[0], t[f'head_{h}_first_layer_bias']), F32(0)))
        a = _q(np.maximum(_grouped(a, t[f'head_{h}_second_layer'], 512, 512, 4, div[1], t[f'head_{h}_second_layer_bias']), F32(0)))
        logits = _grouped(a, t[f'head_{h}_output_layer'], 512, 256, 1, div[2], t[f'head_{h}_output_bias'])
        masks.append(F32(1) / (F32(1) + np.exp(-logits)))
    return np.concatenate(masks, 1)
