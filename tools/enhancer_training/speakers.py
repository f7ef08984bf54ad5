"""Which voices go into which split. No voice is in more than one split.

A synthetic voice's identity is its espeak-ng variant (with its own pitch and
rate); a variant may speak more than one language inside its split. The
languages nl, pt, pl are only heard in eval and sv only in valid.
"""

import functools

import numpy as np

from speech import AsteriskSpeaker, EspeakSpeaker

REAL = {
    "train": (("ast-en-allison", "en"), ("ast-ru-ivrvoiceru", "ru")),
    "valid": (),
    "eval": (("ast-it-carlo", "it"),),
}

TRAIN_LANGS = ("en", "en-us", "de", "fr", "es", "it", "ru")
ESPEAK = {
    # variant names as espeak-ng's variant files call them
    "train": {
        "variants": ("m1", "m2", "m3", "m4", "m5", "m6", "f1", "f2", "f3",
                     "adam", "Alex", "Alicia", "Andy", "Annie", "aunty",
                     "benjamin", "caleb", "david", "ed", "edward", "iven",
                     "john", "Lee", "linda", "max", "Michael", "paul",
                     "quincy", "rob", "robert", "steph", "zac", "grandpa",
                     "anika", "klatt", "norbert", "travis", "victor"),
        "langs": TRAIN_LANGS,
        "langs_per_variant": 2,
    },
    "valid": {
        "variants": ("m7", "f4", "Andrea", "Denis", "steph2", "sandro"),
        "langs": ("en", "de", "fr", "es", "sv", "ru"),
        "langs_per_variant": 1,
    },
    "eval": {
        "variants": ("f5", "belinda", "boris", "Jacky", "Hugo", "grandma",
                     "shelby", "klatt3"),
        "langs": ("en", "nl", "it", "pt", "en-us", "pl", "de", "es"),
        "langs_per_variant": 1,
    },
}

# How often a training or validation file has a recorded (not synthetic)
# talker, when the split has any.
REAL_SHARE = 0.4


def _espeak_speakers(split):
    plan = ESPEAK[split]
    # Fixed, not the data seed: the speaker lists are part of the data's
    # description and stay the same whatever seed is chosen.
    rng = np.random.default_rng([18, ("train", "valid", "eval").index(split)])
    out = []
    langs = plan["langs"]
    for i, variant in enumerate(plan["variants"]):
        pitch = int(rng.integers(30, 71))
        rate = int(rng.integers(140, 201))
        for k in range(plan["langs_per_variant"]):
            lang = langs[(i + k * 3) % len(langs)]
            out.append(EspeakSpeaker(lang, variant, pitch, rate))
    return out


@functools.lru_cache(maxsize=None)
def speakers(split):
    """(real speakers, synthetic speakers) of a split; one set per process,
    so recorded prompts are decoded once."""
    real = [AsteriskSpeaker(name, lang) for name, lang in REAL[split]]
    return real, _espeak_speakers(split)


def pick(split, rng):
    """A random speaker of the split, recorded ones making REAL_SHARE."""
    real, synthetic = speakers(split)
    if real and rng.random() < REAL_SHARE:
        return real[rng.integers(len(real))]
    return synthetic[rng.integers(len(synthetic))]


def all_speakers(split):
    real, synthetic = speakers(split)
    return real + synthetic
