"""Tests of grammar_loss.py: the forward algorithm against a sum over every legal path on
short inputs, with and without labels.

    /usr/bin/python3 training/test_grammar_loss.py
"""
import itertools
import math
import unittest

import numpy as np

from decode import CLASS_COUNT, HELIX_IO, HELIX_OI, SIGNAL
from test_decode import legal, random_log_probs

try:
    import torch

    from grammar_loss import GrammarStates, grammar_loss, log_partition
except ImportError:
    torch = None

GRAMMAR = {"helix_min_length": 2, "helix_max_length": 3, "signal_min_length": 1, "signal_max_length": 2}


def enumerated_log_partition(lp, penalties, permitted=None):
    helix_penalty, signal_penalty = penalties
    total = []
    for path in itertools.product(range(CLASS_COUNT), repeat=len(lp)):
        if not legal(path, GRAMMAR):
            continue
        if permitted is not None and not all(permitted[t][c] for t, c in enumerate(path)):
            continue
        score = sum(float(lp[t, c]) for t, c in enumerate(path))
        helices = sum(1 for k, _ in itertools.groupby(path) if k in (HELIX_IO, HELIX_OI))
        score -= helix_penalty * helices + signal_penalty * (path[0] == SIGNAL)
        total.append(score)
    return math.log(sum(math.exp(s) for s in total)) if total else -math.inf


@unittest.skipIf(torch is None, "the grammar objective needs torch")
class GrammarLossTest(unittest.TestCase):
    def setUp(self):
        self.states = GrammarStates(2, 3, 1, 2)

    def test_partition_sums_every_legal_path(self):
        rng = np.random.default_rng(3)
        for n, penalties in ((1, (0.0, 0.0)), (4, (0.5, -0.2)), (6, (1.3, 0.7))):
            lp = random_log_probs(rng, n, 1.5).astype(np.float64)
            emissions = torch.tensor(lp).unsqueeze(0)
            got = log_partition(self.states, emissions, torch.tensor([n]), *penalties).item()
            self.assertAlmostEqual(got, enumerated_log_partition(lp, penalties), places=9)

    def test_padding_leaves_a_shorter_record_alone(self):
        rng = np.random.default_rng(4)
        long, short = random_log_probs(rng, 6, 1.0), random_log_probs(rng, 4, 1.0)
        padded = np.zeros((2, 6, CLASS_COUNT))
        padded[0], padded[1, :4] = long, short
        got = log_partition(self.states, torch.tensor(padded), torch.tensor([6, 4]), 0.3, 0.1)
        self.assertAlmostEqual(got[1].item(), enumerated_log_partition(short.astype(np.float64), (0.3, 0.1)), places=6)

    def test_loss_is_the_share_of_the_labelled_paths(self):
        rng = np.random.default_rng(5)
        lp = random_log_probs(rng, 6, 1.0).astype(np.float64)
        allowed = np.zeros((6, CLASS_COUNT))
        allowed[0, 1] = 1  # inside, then anything, then a helix
        allowed[3:5, [HELIX_IO, HELIX_OI]] = 1
        permitted = [[a[c] > 0 or not a.any() for c in range(CLASS_COUNT)] for a in allowed]
        loss, legal_path = grammar_loss(self.states, torch.tensor(lp.T).unsqueeze(0), torch.tensor(allowed).unsqueeze(0),
                                        torch.tensor([6]))
        expected = enumerated_log_partition(lp, (0.0, 0.0)) - enumerated_log_partition(lp, (0.0, 0.0), permitted)
        self.assertTrue(legal_path.item())
        self.assertAlmostEqual(loss.item(), expected, places=9)

    def test_gradient_is_the_posterior(self):
        rng = np.random.default_rng(6)
        padded = np.zeros((2, 7, CLASS_COUNT))
        padded[0], padded[1, :5] = random_log_probs(rng, 7, 1.0), random_log_probs(rng, 5, 1.0)
        emissions = torch.tensor(padded, requires_grad=True)
        lengths = torch.tensor([7, 5])
        self.assertTrue(torch.autograd.gradcheck(lambda e: log_partition(self.states, e, lengths, 0.4, -0.2),
                                                 (emissions,)))

    def test_labels_without_a_legal_path_are_flagged(self):
        lp = np.log(np.full((3, CLASS_COUNT), 0.2))
        allowed = np.zeros((3, CLASS_COUNT))
        allowed[1, 1] = 1  # inside, then a signal peptide
        allowed[2, SIGNAL] = 1
        _, legal_path = grammar_loss(self.states, torch.tensor(lp.T).unsqueeze(0), torch.tensor(allowed).unsqueeze(0),
                                     torch.tensor([3]))
        self.assertFalse(legal_path.item())


if __name__ == "__main__":
    unittest.main()
