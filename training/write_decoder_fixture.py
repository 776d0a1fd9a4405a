"""Writes the decoder fixture that holds the C++ decoder equal to decode.py.

    /usr/bin/python3 training/write_decoder_fixture.py tests/fixtures/learned/decoder_paths.txt

Each case is a set of decoder settings, per-residue log-probabilities (float32, written so
that they read back to the same float) and the path decode.py finds: its classes, score
and signal-peptide end, and the helices with their confidences. The inputs are planted
topologies blurred by noise of several strengths, uniform rows (every path ties), and rows
with infinite and missing values. Fixed seed: the file is the same on every run.
"""

import sys

import numpy as np

from decode import CLASS_COUNT, decode

SEED = 15


def log_softmax(logits):
    logits = logits - logits.max(axis=1, keepdims=True)
    return (logits - np.log(np.exp(logits).sum(axis=1, keepdims=True))).astype(np.float32)


def planted(rng, n, noise):
    """Logits that favour a random legal-looking topology."""
    truth = np.full(n, 1)
    position = 0
    if rng.random() < 0.4:
        position = int(rng.integers(12, 40))
        truth[:position] = 0
    side = 2 if position else int(rng.integers(1, 3))
    while position < n:
        loop = int(rng.integers(3, 40))
        truth[position : position + loop] = side
        position += loop
        if position >= n or rng.random() < 0.2:
            truth[position:] = side
            break
        helix = int(rng.integers(12, 40))
        truth[position : position + helix] = 3 if side == 1 else 4
        position += helix
        side = 3 - side
    logits = rng.normal(scale=noise, size=(n, CLASS_COUNT))
    logits[np.arange(n), truth] += 3.0
    return log_softmax(logits)


def cases(rng):
    defaults = {}
    tight = {"helix_min_length": 4, "helix_max_length": 9, "signal_min_length": 3,
             "signal_max_length": 6, "loop_min_length": 2, "helix_penalty": 1.5, "signal_penalty": 0.5}
    waiting = {"loop_min_length": 4, "helix_penalty": 4.0, "signal_penalty": 2.0}
    long_segments = {"helix_min_length": 17, "helix_max_length": 40, "signal_min_length": 15,
                     "signal_max_length": 70, "helix_penalty": -1.0}
    for name, settings in [("defaults", defaults), ("tight", tight), ("waiting", waiting),
                           ("long_segments", long_segments)]:
        for noise in (0.5, 2.0, 4.0):
            n = int(rng.integers(40, 150))
            yield f"{name}_noise{noise}", settings, planted(rng, n, noise)
        yield f"{name}_uniform", settings, np.full((60, CLASS_COUNT), np.log(0.2), dtype=np.float32)
    odd = planted(rng, 120, 1.0)
    odd[5, 2] = -np.inf
    odd[50, :] = -np.inf
    odd[60, 3] = np.nan
    odd[70, 1] = -20000.0
    yield "not_finite", defaults, odd
    yield "one_residue", tight, planted(rng, 1, 1.0)
    yield "shorter_than_a_helix", defaults, planted(rng, 9, 0.5)


def main(path):
    rng = np.random.default_rng(SEED)
    lines = ["# Decoder fixture written by training/write_decoder_fixture.py; do not edit."]
    for name, settings, log_probs in cases(rng):
        topology = decode(log_probs, settings)
        lines.append(f"case {name}")
        lines.append("settings " + " ".join(f"{k}={v}" for k, v in settings.items()))
        lines.append(f"residues {len(log_probs)}")
        lines.extend(" ".join(f"{float(v):.9g}" for v in row) for row in log_probs)
        lines.append("classes " + "".join(str(int(c)) for c in topology.classes))
        lines.append(f"score {topology.score:.17g}")
        lines.append(f"signal_peptide_end {topology.signal_peptide_end}")
        lines.append(f"n_terminal_side {topology.n_terminal_side}")
        lines.append("helices " + " ".join(
            f"{h.first}-{h.last}:{h.orientation}:{h.confidence:.17g}" for h in topology.helices))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
