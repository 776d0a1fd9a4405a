"""Tests of the training inputs, targets and scoring (numpy only; the loss and the
weights file round trip also with torch where it is installed).

    /usr/bin/python3 training/test_training.py
"""
import os
import tempfile
import unittest

import numpy as np

from data import HELIX_IO, HELIX_OI, INSIDE, OUTSIDE, SIGNAL, Record, classify, read_3line, targets
from evaluate import score_record, split_shared_ends

try:
    import torch
except ImportError:
    torch = None


def allowed_classes(record):
    allowed, soft = targets(record)
    return [tuple(np.flatnonzero(row)) for row in allowed], list(soft)


class Targets(unittest.TestCase):
    def test_each_label_allows_its_classes(self):
        labels = "UU11HHHH22hhhh2HHH11SUU"
        record = Record("m", "A" * len(labels), labels, classify(labels))
        allowed, soft = allowed_classes(record)
        table = [
            (0, ()), (2, (INSIDE,)), (4, (HELIX_IO,)), (8, (OUTSIDE,)),
            (10, (HELIX_IO, HELIX_OI)),  # outside on both flanks: they disagree, either direction
            (15, (HELIX_OI,)), (18, (INSIDE,)), (20, (SIGNAL,)), (21, ()),
        ]
        for position, expected in table:
            self.assertEqual(allowed[position], expected, position)
        self.assertEqual(sum(soft), 0)

    def test_unknown_flanks_allow_both_directions(self):
        labels = "UUHHHHUU"
        allowed, _ = allowed_classes(Record("m", "A" * 8, labels, "alpha"))
        self.assertEqual(allowed[3], (HELIX_IO, HELIX_OI))

    def test_globular_loops_get_the_soft_target(self):
        for labels, kind in (("1111", "globular"), ("SS22", "signal")):
            allowed, soft = allowed_classes(Record("g", "A" * 4, labels, kind))
            self.assertEqual(soft, [0.0, 0.0, 1.0, 1.0] if kind == "signal" else [1.0] * 4)
        self.assertEqual(allowed_classes(Record("g", "AAAA", "SS22", "signal"))[0][0], (SIGNAL,))

    def test_beta_barrels_are_told_by_their_strands(self):
        self.assertEqual(classify("11BBBB22HHH"), "beta")
        self.assertEqual(classify("11bb22"), "beta")
        self.assertEqual(classify("11HH22"), "alpha")
        self.assertEqual(classify("SS22"), "signal")
        self.assertEqual(classify("1111"), "globular")

    def test_reader_refuses_records_of_unequal_length(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.3line")
            with open(path, "w") as f:
                f.write(">a\nMKV\n111\n>b\nMKV\n11\n")
            with self.assertRaises(ValueError):
                read_3line(path)


class Scoring(unittest.TestCase):
    def test_qok_topology_and_helices_on_unknown_residues(self):
        labels = "1111HHHHHHHHHH2222222UUUUUUUUUU"
        record = Record("m", "A" * len(labels), labels, "alpha")
        self.assertEqual(score_record(record, [[5, 14, True]]), (True, True, 1))
        self.assertEqual(score_record(record, [[5, 14, False]]), (True, False, 1))
        self.assertEqual(score_record(record, [[5, 14, True], [22, 30, False]]), (True, True, 2))
        self.assertEqual(score_record(record, [[5, 14, True], [15, 21, False]]), (False, False, 2))
        self.assertEqual(score_record(record, [[11, 20, True]]), (False, False, 1))

    def test_shared_ends_are_split_in_the_middle(self):
        self.assertEqual(split_shared_ends([[1, 20, True], [17, 40, False]]), [[1, 18, True], [19, 40, False]])


@unittest.skipIf(torch is None, "torch is not installed")
class Network(unittest.TestCase):
    def test_loss_accepts_every_allowed_class_and_none_on_unknown(self):
        from train import batch_loss

        log_p = torch.log(torch.tensor([[0.1, 0.2, 0.3, 0.25, 0.15]] * 3)).T[None]
        allowed = torch.tensor([[[0, 0, 0, 1, 1], [0, 0, 0, 0, 0], [1, 0, 0, 0, 0]]], dtype=torch.float32)
        soft = torch.zeros(1, 3)
        weight = torch.ones(1, 3)
        expected = (-np.log(0.4) - np.log(0.1)) / 2
        self.assertAlmostEqual(batch_loss(log_p, allowed, soft, weight).item(), expected, places=5)
        soft = torch.tensor([[0.0, 1.0, 0.0]])
        expected = (-np.log(0.4) - 0.5 * (np.log(0.2) + np.log(0.3)) - np.log(0.1)) / 3
        self.assertAlmostEqual(batch_loss(log_p, allowed, soft, weight).item(), expected, places=5)

    def test_student_learns_the_teachers_mean_probability_on_every_real_residue(self):
        from models import DilatedCNN, input_features, mean_probability
        from train import teacher_batch_loss, teacher_log_probabilities

        torch.manual_seed(3)
        teachers = [DilatedCNN(channels=4, kernel=3, dilations=(1, 2), stem_kernel=3).eval() for _ in range(2)]
        x = torch.from_numpy(input_features("MKVLAXWbz", 25.0))[None]
        mask = torch.ones(1, 1, 9)
        mask[..., 7:] = 0  # the last two columns are padding
        taught = teacher_log_probabilities(teachers, x, mask, None)
        with torch.no_grad():
            members = [t(x, mask, None)[0].T.numpy() for t in teachers]
        self.assertLess(np.abs(taught[0].T.numpy() - mean_probability(members)).max(), 1e-5)
        # The loss is least where the student's probabilities are the teachers': its
        # gradient in the logits, p - q, vanishes; padding columns count for nothing.
        logits = taught.clone().requires_grad_(True)
        weight = torch.full((1, 9), 2.0)
        teacher_batch_loss(torch.log_softmax(logits, dim=1), taught, mask, weight).backward()
        self.assertLess(logits.grad.abs().max().item(), 1e-6)
        other = torch.log_softmax(torch.randn(1, 5, 9), dim=1)
        expected = -(taught.exp() * other).sum(dim=1)[0, :7].mean().item()
        self.assertAlmostEqual(teacher_batch_loss(other, taught, mask, weight).item(), expected, places=5)

    def test_weights_file_round_trip(self):
        from models import DilatedCNN, input_features, load_model_file, write_model_file

        for separable in (True, False):
            model = DilatedCNN(channels=4, kernel=3, dilations=(1, 2), stem_kernel=3, separable=separable).eval()
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "m.txt")
                write_model_file(model, path, {"helix_penalty": 2.5}, ["test"])
                again, decoder = load_model_file(path)
            self.assertEqual(decoder, {"helix_penalty": 2.5})
            x = torch.from_numpy(input_features("MKVLAXWbz", 25.0))[None]
            mask = torch.ones(1, 1, x.shape[2])
            self.assertTrue(torch.equal(model(x, mask, None), again.eval()(x, mask, None)))

    def test_ensemble_file_round_trip(self):
        from models import ConvBiGRU, DilatedCNN, input_features, load_members, load_model_file, write_model_file

        members = [DilatedCNN(channels=4, kernel=3, dilations=(1, 2), stem_kernel=3).eval(),
                   DilatedCNN(channels=3, kernel=5, dilations=(3,), stem_kernel=1, terminus_decay=9.0,
                              separable=False).eval(),
                   ConvBiGRU(channels=4, hidden=3, kernel=3, stem_kernel=5, terminus_decay=12.0).eval()]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "m.txt")
            write_model_file(members, path, {"helix_penalty": 2.5}, ["test"])
            with open(path) as f:
                text = f.read()
            again, decoder = load_model_file(path)
            write_model_file(members[:1], path, {}, [])
            single, _ = load_members(path)
        self.assertEqual(text.split("\n")[2:4], ["members 3", "decoder helix_penalty 2.5"])
        self.assertEqual(decoder, {"helix_penalty": 2.5})
        self.assertEqual([type(m) for m in again], [type(m) for m in members])
        self.assertEqual(len(single), 1)
        mask, lengths = torch.ones(1, 1, 9), torch.tensor([9])
        for member, read in zip(members, again):
            x = torch.from_numpy(input_features("MKVLAXWbz", member.terminus_decay))[None]
            self.assertTrue(torch.equal(member(x, mask, lengths), read.eval()(x, mask, lengths)))

    def test_mean_probability_is_the_log_of_the_mean_probability(self):
        from models import mean_probability

        rng = np.random.default_rng(3)
        logits = rng.normal(scale=4.0, size=(3, 50, 5))
        parts = [p - np.log(np.exp(p).sum(axis=1, keepdims=True)) for p in logits.astype(np.float32)]
        combined = mean_probability(parts)
        self.assertEqual(combined.dtype, np.float32)
        expected = np.log(np.mean([np.exp(p) for p in parts], axis=0))
        self.assertLess(np.abs(combined - expected).max(), 1e-6)
        self.assertTrue(np.array_equal(mean_probability(parts[:1]), parts[0]))
        # exp(-2000) is zero even in float64; the mean is not.
        tiny = mean_probability([np.float32([-2000.0]), np.float32([-2010.0])])
        self.assertAlmostEqual(float(tiny[0]), -2000.0 + np.log((1 + np.exp(-10.0)) / 2), delta=1e-3)


class CommandLine(unittest.TestCase):
    @unittest.skipIf(torch is None, "the scripts need torch")
    def test_bad_arguments_are_usage_errors_before_any_training(self):
        import subprocess
        import sys

        here = os.path.dirname(os.path.abspath(__file__))
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "empty.3line")
            open(empty, "w").close()
            out = os.path.join(folder, "out")
            cases = [
                (["cv.py", folder, out], "must hold the readable splits train_cv0.3line"),
                (["train.py", "--train", os.path.join(folder, "missing.3line")], "cannot read the three-line files"),
                (["train.py", "--train", folder], "cannot read the three-line files"),
                (["train.py", "--train", empty], "the training files hold no record to train on"),
                (["train.py", "--train", empty, "--model-out", "/proc/none/m.txt"], "is not a writable folder"),
            ]
            for arguments, message in cases:
                run = subprocess.run([sys.executable, "-B", os.path.join(here, arguments[0]), *arguments[1:]],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 2, arguments)
                self.assertIn(message, run.stderr, arguments)
                self.assertNotIn("Traceback", run.stderr, arguments)
            self.assertFalse(os.path.exists(out))


class InnerCrossValidation(unittest.TestCase):
    def test_each_training_split_comes_from_the_model_trained_without_it_and_the_test_split(self):
        from cv import inner_sources

        sizes = [5, 7, 11, 13]
        for k in range(4):
            sources = inner_sources(k, sizes)
            training = [j for j in range(4) if j != k]
            self.assertEqual(len(sources), 3)
            for a, (pair, first, end) in zip(training, sources):
                self.assertNotIn(a, pair)
                self.assertNotIn(k, pair)
                predicted = [j for j in range(4) if j not in pair]  # what that model predicts, in order
                rows = [j for j in predicted for _ in range(sizes[j])]
                self.assertEqual(rows[first:end], [a] * sizes[a])


if __name__ == "__main__":
    unittest.main()
