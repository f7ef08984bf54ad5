"""The enhancer's mask network in PyTorch, layer for layer as the C++
enhancer runs it (audio/enhancer/enhancer_network.cc), for training.

One step of the network takes the normalised features of two frames (odd
frame, then even frame; 2 x 512) and gives the speech mask M1 and the noise
mask M2 over 2 x 128 bands (odd frame's first). Tensors are laid out
(B, channels, T): B sequences of T steps each. Every layer is a 1-wide
convolution over steps, the fastest form this PyTorch build offers.

With quant=False every activation is clamped to the quantiser's range but not
rounded (float training); with quant=True activations and weights are rounded
as the enhancer rounds them, with straight-through gradients.
"""
import math
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

CODE_SCALE = 15.875
ACT_LO, ACT_HI = -8.0, 7.9375
TAPS = 21
CHANNELS = 256


def round_half_away(t):
    """Rounds half away from zero without the error of floor(|t| + 0.5)."""
    code = torch.trunc(t)
    frac = t - code
    return code + (frac >= 0.5).to(t.dtype) - (frac <= -0.5).to(t.dtype)


class _RoundSte(torch.autograd.Function):
    @staticmethod
    def forward(ctx, t):
        return round_half_away(t)

    @staticmethod
    def backward(ctx, grad):
        return grad


def activation(x, quant, relu=False):
    """clamp; ReLU when asked; q when quantising."""
    x = torch.clamp(x, ACT_LO, ACT_HI)
    if relu:
        x = F.relu(x)
    if quant:
        x = _RoundSte.apply(x * CODE_SCALE) / CODE_SCALE
    return x


class Grouped(nn.Module):
    """Grouped linear layer; weight[g, o, i] is stored at
    g*(I/G)*(O/G) + o*(I/G) + i, as integer round(w * divisor)."""

    def __init__(self, inputs, outputs, groups, divisor, bias, code_limit=127):
        super().__init__()
        self.groups, self.width_in, self.width_out = groups, inputs // groups, outputs // groups
        self.divisor = divisor
        self.limit = code_limit / divisor
        std = math.sqrt(2.0 / self.width_in)
        w = torch.randn(groups, self.width_out, self.width_in) * std
        self.weight = nn.Parameter(torch.clamp(w, -self.limit, self.limit))
        self.bias = nn.Parameter(torch.zeros(outputs)) if bias else None

    def forward(self, x, quant, repeat=1, float_input=False):
        """x (B, I * repeat, T); with repeat > 1 the same layer runs on each
        of the `repeat` consecutive input slices.

        Quantised, the layer works as the enhancer does: integer activation
        codes times integer weights (sums of such products are exact in
        float), then one division by 15.875 x divisor; float_input keeps
        float inputs (the input layer)."""
        w = self.weight
        if quant:
            w = _RoundSte.apply(w * self.divisor)
            if not float_input:
                x = _RoundSte.apply(x * CODE_SCALE)
        w = w.reshape(-1, self.width_in, 1)
        if repeat > 1:
            w = w.repeat(repeat, 1, 1)
        y = F.conv1d(x, w, groups=self.groups * repeat)
        if quant:
            scale = np.float32(self.divisor) * np.float32(1.0 if float_input else CODE_SCALE)
            y = y / torch.tensor(scale, dtype=torch.float32)
        bias = self.bias
        if bias is not None:
            y = y + (bias.repeat(repeat) if repeat > 1 else bias)[:, None]
        return y

    def clamp_(self):
        with torch.no_grad():
            self.weight.clamp_(-self.limit, self.limit)

    def codes(self):
        # The same float32 product as forward(): computed in double, a
        # weight whose w * divisor lies within float32 rounding of a half
        # would export another code than the one training used.
        w = torch.clamp(self.weight.detach(), -self.limit, self.limit)
        return round_half_away(w * self.divisor).reshape(-1).double().numpy()

    def load_codes(self, codes, bias=None):
        """The inverse of codes(): weights code / divisor (and the bias)."""
        with torch.no_grad():
            w = torch.from_numpy(np.asarray(codes, np.float64) / self.divisor)
            self.weight.copy_(w.reshape(self.weight.shape).float())
            if bias is not None:
                self.bias.copy_(torch.from_numpy(np.asarray(bias, np.float32)))


class Memory(nn.Module):
    """Causal depthwise filter over steps: m[t, c] = sum_j taps[j, c] *
    ReLU(p)[t - 20 + j, c]; taps[20] weighs the newest entry. Steps before
    the sequence's start count as zero, as the enhancer's empty history."""

    def __init__(self):
        super().__init__()
        taps = torch.zeros(TAPS, CHANNELS)
        taps[TAPS - 1] = 0.5
        taps[:TAPS - 1] = 0.02
        self.taps = nn.Parameter(taps)

    def forward(self, p):
        e = F.pad(F.relu(p), (TAPS - 1, 0))           # B, C, TAPS - 1 + T
        w = self.taps.t().unsqueeze(1)                # C, 1, TAPS
        return F.conv1d(e, w, groups=CHANNELS)


class BlockNorm(nn.Module):
    """(o - mean) / sqrt(variance) * gain + offset. Mean and variance follow
    the batches while `tracking` (masked by valid steps) and are fixed after."""

    def __init__(self, momentum=0.05):
        super().__init__()
        self.gain = nn.Parameter(torch.ones(CHANNELS))
        self.offset = nn.Parameter(torch.zeros(CHANNELS))
        self.register_buffer('mean', torch.zeros(CHANNELS))
        self.register_buffer('variance', torch.ones(CHANNELS))
        self.register_buffer('started', torch.zeros(()))
        self.momentum = momentum
        self.tracking = True

    def forward(self, o, valid):
        if self.tracking and self.training:
            w = valid.unsqueeze(1)                    # B, 1, T
            n = w.sum().clamp(min=1.0)
            mean = (o * w).sum((0, 2)) / n
            var = (((o - mean[:, None]) ** 2) * w).sum((0, 2)) / n + 1e-3
            with torch.no_grad():
                if self.started.item() == 0:
                    self.mean.copy_(mean)
                    self.variance.copy_(var)
                    self.started.fill_(1)
                else:
                    self.mean.lerp_(mean, self.momentum)
                    self.variance.lerp_(var, self.momentum)
        else:
            mean, var = self.mean, self.variance
        col = lambda v: v[:, None]
        return (o - col(mean)) / torch.sqrt(col(var)) * col(self.gain) + col(self.offset)


class Head(nn.Module):
    def __init__(self, divisors):
        super().__init__()
        self.first = Grouped(256, 512, 4, divisors[0], True)
        self.second = Grouped(512, 512, 4, divisors[1], True)
        self.output = Grouped(512, 256, 1, divisors[2], True)

    def forward(self, x, quant):
        h = activation(self.first(x, quant), quant, relu=True)
        h = activation(self.second(h, quant), quant, relu=True)
        return self.output(h, quant)  # logits


class InnerBlock(nn.Module):
    def __init__(self, divisors):
        super().__init__()
        self.first = Grouped(256, 1024, 16, divisors[0], True)
        self.second = Grouped(1024, 256, 16, divisors[1], False)
        self.projection = Grouped(256, 256, 1, divisors[2], False)
        self.memory = Memory()
        self.norm = BlockNorm()

    def forward(self, x, quant, valid, skip=None):
        a = activation(self.first(x, quant), quant, relu=True)
        a = activation(self.second(a, quant), quant)
        p = self.projection(a, quant)
        o = self.memory(p) + p
        if skip is not None:
            o = o + skip
        return activation(self.norm(o, valid), quant)


class EnhancerNet(nn.Module):
    INPUT_DIVISOR = 8581.9267578125

    def __init__(self):
        super().__init__()
        self.input = Grouped(512, 512, 8, self.INPUT_DIVISOR, True, code_limit=32767)
        self.block1_first = Grouped(1024, 256, 8, 90.36078, False)
        self.block1_projection = Grouped(256, 256, 1, 83.38245, False)
        self.block1_memory = Memory()
        self.block1_norm = BlockNorm()
        self.block2 = InnerBlock((44.940636, 60.01271, 65.53900146484375))
        self.block3 = InnerBlock((49.87704, 60.554603576660156, 64.52126))
        self.head1 = Head((84.80050659179688, 96.5167, 158.27263))
        self.head2 = Head((73.8563232421875, 64.87918, 151.72437))

    def forward(self, features, quant=False, valid=None):
        """features (B, 1024, T) normalised; returns the logits of M1 and
        M2, (B, 256, T) each. valid (B, T) marks the steps that count."""
        b, _, t = features.shape
        if valid is None:
            valid = torch.ones(b, t)
        x = activation(self.input(features, quant, repeat=2, float_input=True), quant, relu=True)
        a = activation(self.block1_first(x, quant), quant)
        p1 = self.block1_projection(a, quant)
        m1 = self.block1_memory(p1)
        x = activation(self.block1_norm(m1 + p1, valid), quant)
        x = self.block2(x, quant, valid)
        x = self.block3(x, quant, valid, skip=m1)
        return self.head1(x, quant), self.head2(x, quant)

    def grouped_layers(self):
        return [m for m in self.modules() if isinstance(m, Grouped)]

    def norms(self):
        return [self.block1_norm, self.block2.norm, self.block3.norm]

    def clamp_weights_(self):
        for layer in self.grouped_layers():
            layer.clamp_()

    def freeze_norms(self):
        for n in self.norms():
            n.tracking = False

    def tables(self):
        """The network's model tables, keyed as the table files are named."""
        f32 = lambda t: t.detach().numpy().astype(np.float32).reshape(-1)
        t = {
            'input_layer_weights': self.input.codes().astype(np.int16),
            'input_layer_bias': f32(self.input.bias),
            'block_1_first_layer': self.block1_first.codes().astype(np.int8),
            'block_1_projection': self.block1_projection.codes().astype(np.int8),
            'block_1_memory_taps': f32(self.block1_memory.taps),
        }
        for n, blk in self._inner_blocks():
            t[f'block_{n}_memory_taps'] = f32(blk.memory.taps)
            t[f'block_{n}_first_layer'] = blk.first.codes().astype(np.int8)
            t[f'block_{n}_first_layer_bias'] = f32(blk.first.bias)
            t[f'block_{n}_second_layer'] = blk.second.codes().astype(np.int8)
            t[f'block_{n}_projection'] = blk.projection.codes().astype(np.int8)
        t['block_normalisation'] = np.concatenate([
            np.concatenate([f32(n.gain), f32(n.offset), f32(n.mean), f32(n.variance)])
            for n in self.norms()])
        for n, head in self._heads():
            t[f'head_{n}_first_layer'] = head.first.codes().astype(np.int8)
            t[f'head_{n}_first_layer_bias'] = f32(head.first.bias)
            t[f'head_{n}_second_layer'] = head.second.codes().astype(np.int8)
            t[f'head_{n}_second_layer_bias'] = f32(head.second.bias)
            t[f'head_{n}_output_layer'] = head.output.codes().astype(np.int8)
            t[f'head_{n}_output_bias'] = f32(head.output.bias)
        return t

    def _inner_blocks(self):
        return ((2, self.block2), (3, self.block3))

    def _heads(self):
        return ((1, self.head1), (2, self.head2))

    def load_tables(self, t):
        """The inverse of tables(): a model file's network tables as the
        starting weights (the weights as the file rounds them, the
        normalisation statistics as it holds them; float training goes on
        tracking those from there, as after a .pt file)."""
        taps = lambda v: torch.from_numpy(np.asarray(v, np.float32).reshape(TAPS, CHANNELS))
        self.input.load_codes(t['input_layer_weights'], t['input_layer_bias'])
        self.block1_first.load_codes(t['block_1_first_layer'])
        self.block1_projection.load_codes(t['block_1_projection'])
        with torch.no_grad():
            self.block1_memory.taps.copy_(taps(t['block_1_memory_taps']))
            for n, blk in self._inner_blocks():
                blk.memory.taps.copy_(taps(t[f'block_{n}_memory_taps']))
        for n, blk in self._inner_blocks():
            blk.first.load_codes(t[f'block_{n}_first_layer'], t[f'block_{n}_first_layer_bias'])
            blk.second.load_codes(t[f'block_{n}_second_layer'])
            blk.projection.load_codes(t[f'block_{n}_projection'])
        norm = np.asarray(t['block_normalisation'], np.float32).reshape(3, 4, CHANNELS)
        with torch.no_grad():
            for n, values in zip(self.norms(), norm):
                for name, v in zip(('gain', 'offset', 'mean', 'variance'), values):
                    getattr(n, name).copy_(torch.from_numpy(v))
                n.started.fill_(1)
        for n, head in self._heads():
            head.first.load_codes(t[f'head_{n}_first_layer'], t[f'head_{n}_first_layer_bias'])
            head.second.load_codes(t[f'head_{n}_second_layer'], t[f'head_{n}_second_layer_bias'])
            head.output.load_codes(t[f'head_{n}_output_layer'], t[f'head_{n}_output_bias'])
