#!/usr/bin/python3
"""Draws the SI-SDR improvement against input SNR from enhancer_eval's
--plot-data file: one line per method.

    tools/enhancer_eval/plot.py curve.tsv curve.png
"""
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

LABELS = {
    "trained": "enhancer, model under test",
    "neutral": "enhancer, neutral model",
    "speex": "SpeexDSP preprocessor",
}
# Dashed for the neutral model, so that a trained line lying on it shows.
STYLES = {"neutral": "--"}


def read_curve(path):
    """The SNR column and one column of improvements per method."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    if not rows or rows[0][0] != "snr_db" or len(rows[0]) < 2:
        sys.exit(f"{path}: not an enhancer_eval --plot-data file")
    methods = rows[0][1:]
    snrs, values = [], {m: [] for m in methods}
    for row in rows[1:]:
        if len(row) != len(rows[0]):
            sys.exit(f"{path}: a line with {len(row)} columns")
        snrs.append(float(row[0]))
        for method, cell in zip(methods, row[1:]):
            values[method].append(float(cell))
    return snrs, values


USAGE = "usage: plot.py curve.tsv out.png"


def project_version():
    """The version the top-level CMakeLists.txt states."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sys.dont_write_bytecode = True  # no caches in the tree
    sys.path.insert(0, os.path.join(root, "tools", "enhancer_training"))
    from project_version import project_version as version  # noqa: E402
    return version()


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(USAGE + "\n" + __doc__.split("\n")[0])
        return
    if len(argv) == 2 and argv[1] == "--version":
        print("plot.py " + project_version())
        return
    if len(argv) != 3:
        sys.exit(USAGE)
    snrs, values = read_curve(argv[1])
    figure, axes = plt.subplots(figsize=(5.5, 3.6))
    for method, improvements in values.items():
        points = [(s, v) for s, v in zip(snrs, improvements) if not math.isnan(v)]
        if points:
            axes.plot(*zip(*points), marker="o", linestyle=STYLES.get(method, "-"),
                      label=LABELS.get(method, method))
    axes.axhline(0, color="grey", linewidth=0.8)
    axes.set_xlabel("input SNR (dB)")
    axes.set_ylabel("SI-SDR improvement (dB)")
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(argv[2], dpi=80)


if __name__ == "__main__":
    main(sys.argv)
