"""Tests of decode.py: the best of every legal path on short inputs, legal paths on long
ones, the same paths one protein at a time and in a batch.

    /usr/bin/python3 training/test_decode.py
"""

import itertools
import unittest

import numpy as np

from decode import CLASS_COUNT, HELIX_IO, HELIX_OI, SIGNAL, decode, decode_many, settings_problem

SMALL_SETTINGS = [
    {"helix_min_length": 2, "helix_max_length": 3, "signal_min_length": 2, "signal_max_length": 3},
    {"helix_min_length": 2, "helix_max_length": 4, "signal_min_length": 1, "signal_max_length": 2,
     "loop_min_length": 2, "helix_penalty": 0.7, "signal_penalty": -0.3},
    {"helix_min_length": 1, "helix_max_length": 2, "signal_min_length": 3, "signal_max_length": 4,
     "loop_min_length": 3, "helix_penalty": -0.5, "signal_penalty": 1.0},
]


def random_log_probs(rng, n, sharpness):
    logits = rng.normal(scale=sharpness, size=(n, CLASS_COUNT))
    return (logits - np.log(np.exp(logits).sum(1, keepdims=True))).astype(np.float32)


def runs(path):
    return [(k, len(list(g))) for k, g in itertools.groupby(int(c) for c in path)]


def legal(path, s):
    """A plain reading of the grammar over the runs of a path."""
    full = {"helix_min_length": 15, "helix_max_length": 35, "signal_min_length": 10,
            "signal_max_length": 60, "loop_min_length": 1, **s}
    r = runs(path)
    for i, (kind, length) in enumerate(r):
        before = r[i - 1][0] if i > 0 else None
        after = r[i + 1][0] if i + 1 < len(r) else None
        if kind == SIGNAL:
            if i or not full["signal_min_length"] <= length <= full["signal_max_length"]:
                return False
            if after not in (None, 2):
                return False
        elif kind in (HELIX_IO, HELIX_OI):
            if not full["helix_min_length"] <= length <= full["helix_max_length"]:
                return False
            side_from, side_to = (1, 2) if kind == HELIX_IO else (2, 1)
            if before not in (None, side_from) or after not in (None, side_to):
                return False
        else:
            if before in (1, 2):
                return False
            if before is not None and after is not None and length < full["loop_min_length"]:
                return False
    return True


def score(path, lp, s):
    total = float(np.sum(lp[np.arange(len(path)), path].astype(np.float64)))
    for kind, _ in runs(path):
        total -= s.get("helix_penalty", 0.0) if kind in (HELIX_IO, HELIX_OI) else 0.0
        total -= s.get("signal_penalty", 0.0) if kind == SIGNAL else 0.0
    return total


class DecodeTest(unittest.TestCase):
    def test_best_of_every_legal_path(self):
        rng = np.random.default_rng(1501)
        for s in SMALL_SETTINGS:
            for n in range(1, 7):
                for trial in range(4):
                    lp = random_log_probs(rng, n, 3.0 if trial % 2 else 0.7)
                    best, best_path = -np.inf, None
                    for path in itertools.product(range(CLASS_COUNT), repeat=n):
                        path = np.array(path)
                        if legal(path, s) and score(path, lp, s) > best:
                            best, best_path = score(path, lp, s), path
                    topology = decode(lp, s)
                    self.assertEqual(list(topology.classes), list(best_path), (s, n, trial))
                    self.assertAlmostEqual(topology.score, best, places=9)

    def test_long_paths_are_legal_and_batches_equal_single_proteins(self):
        rng = np.random.default_rng(1502)
        for s in [{}, {"loop_min_length": 4, "helix_penalty": 2.0}, SMALL_SETTINGS[1]]:
            inputs = [random_log_probs(rng, int(n), 0.5 + i % 5) for i, n in enumerate(rng.integers(1, 400, 30))]
            inputs.append(np.zeros((0, CLASS_COUNT), dtype=np.float32))
            batch = decode_many(inputs, s)
            for lp, topology in zip(inputs, batch):
                self.assertTrue(legal(topology.classes, s))
                single = decode(lp, s)
                self.assertEqual(list(single.classes), list(topology.classes))
                self.assertEqual(single.score, topology.score)

    def test_settings_problems(self):
        self.assertEqual(settings_problem({}), "")
        self.assertEqual(settings_problem({"helix_min_length": 0}),
                         "helix_min_length must lie between 1 and 200, not 0")
        self.assertEqual(settings_problem({"helix_min_length": 36}), "helix_min_length is above helix_max_length")
        self.assertEqual(settings_problem({"helix_length": 3}), "unknown decoder setting: helix_length")
        # The same bound and message as the C++ decoder's.
        self.assertEqual(settings_problem({"helix_penalty": -1.7e308}),
                         "helix_penalty must lie between -10000 and 10000, not -1.7e+308")
        self.assertEqual(settings_problem({"signal_penalty": 10000.5}),
                         "signal_penalty must lie between -10000 and 10000, not 10000.5")
        self.assertEqual(settings_problem({"helix_penalty": 10000.0, "signal_penalty": -10000.0}), "")
        self.assertEqual(settings_problem({"helix_penalty": float("nan")}), "helix_penalty is not a finite number")
        with self.assertRaises(ValueError):
            decode(np.zeros((3, 4), dtype=np.float32))


if __name__ == "__main__":
    unittest.main()
