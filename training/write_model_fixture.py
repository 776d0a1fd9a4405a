"""Writes the fixture that holds the C++ forward pass equal to the trainer's: three tiny
models (one of separable blocks, one of full blocks, one conv_bigru) and the trainer's log-probabilities
for a few sequences, among them one long enough to cross the C++ windows
(forward_cases.txt); and a tiny ensemble of three members of different architectures, and
one of a convolutional and a recurrent member, with the log of its members' mean probability, computed plainly with numpy, for the same
sequences (ensemble_cases.txt).

    /usr/bin/python3 training/write_model_fixture.py tests/fixtures/learned
"""
import os
import random
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from models import ConvBiGRU, DilatedCNN, input_features, write_model_file  # noqa: E402

WINDOW = 4096  # learned_window_residues in src/learned/learned_model.h


def widened(models):
    for model in models:
        with torch.no_grad():
            for p in model.parameters():
                p.mul_(3.0)  # larger weights than at initialisation, so the outputs differ widely
        model.eval()
    return models


def tiny_models():
    torch.manual_seed(15)
    separable = DilatedCNN(channels=8, kernel=5, dilations=(1, 3, 9), stem_kernel=7, terminus_decay=20.0)
    full = DilatedCNN(channels=6, kernel=3, dilations=(1, 2), stem_kernel=5, terminus_decay=30.0, separable=False)
    widened((separable, full))
    torch.manual_seed(17)
    recurrent = widened([ConvBiGRU(channels=6, hidden=5, kernel=3, stem_kernel=5, terminus_decay=25.0)])[0]
    return {"tiny_separable_model.txt": separable, "tiny_full_model.txt": full, "tiny_recurrent_model.txt": recurrent}


def tiny_ensemble():
    """Members that differ in every part of the architecture, the last with the widest
    receptive field, so that the window borders of each member fall differently."""
    torch.manual_seed(16)
    return widened([
        DilatedCNN(channels=8, kernel=5, dilations=(1, 3, 9), stem_kernel=7, terminus_decay=20.0),
        DilatedCNN(channels=6, kernel=3, dilations=(1, 2), stem_kernel=5, terminus_decay=30.0, separable=False),
        DilatedCNN(channels=5, kernel=3, dilations=(2, 27), stem_kernel=3, terminus_decay=15.0),
    ])


def tiny_mixed_ensemble():
    """A convolutional member and a recurrent one."""
    torch.manual_seed(18)
    return widened([
        DilatedCNN(channels=5, kernel=3, dilations=(1, 4), stem_kernel=3, terminus_decay=15.0),
        ConvBiGRU(channels=4, hidden=3, kernel=5, stem_kernel=3, terminus_decay=20.0),
    ])


def trainer_log_probabilities(model, residues):
    x = torch.from_numpy(input_features(residues, model.terminus_decay))[None]
    with torch.no_grad():
        return model(x, torch.ones(1, 1, x.shape[2]), torch.tensor([x.shape[2]]))[0].transpose(0, 1).numpy()


def case_lines(file_name, residues, rows, log_p):
    return ([f"model {file_name}", f"sequence {residues}", f"rows {len(rows)}"] +
            [f"{r} " + " ".join(f"{v:.9g}" for v in log_p[r]) for r in rows])


def sequences():
    rng = random.Random(15)
    letters = "ACDEFGHIKLMNPQRSTVWY"
    long_one = "".join(rng.choice(letters) for _ in range(2 * WINDOW + 300))
    return [
        "M",
        "mk",
        "MKTLLVLAVLAAALAGPAFAQEVKLWGSSNQK",
        "mktAYIAKQRQISFVKSHFSRQxxBZUO*LLLVIGALLFVAGcc",
        "".join(rng.choice(letters + "X") for _ in range(700)),
        long_one,
    ]


def chosen_rows(n, receptive):
    """Every row of a short sequence; of a long one those around the window borders."""
    if n <= 800:
        return list(range(n))
    rows = set(range(0, 40)) | set(range(n - 40, n))
    for border in range(WINDOW, n, WINDOW):
        rows |= set(range(max(0, border - receptive - 3), min(n, border + receptive + 3)))
    return sorted(rows)


def main():
    out_dir = sys.argv[1]
    decoder = {"helix_penalty": 1.5, "helix_min_length": 14}
    lines = []
    for file_name, model in tiny_models().items():
        write_model_file(model, os.path.join(out_dir, file_name), decoder,
                         ["a tiny random model for the forward-pass test (training/write_model_fixture.py)"])
        receptive = model.receptive_half_width()
        for residues in sequences():
            lines += case_lines(file_name, residues, chosen_rows(len(residues), receptive),
                                trainer_log_probabilities(model, residues))
    with open(os.path.join(out_dir, "forward_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")

    lines = []
    for file_name, members in (("tiny_ensemble_model.txt", tiny_ensemble()),
                               ("tiny_mixed_ensemble_model.txt", tiny_mixed_ensemble())):
        write_model_file(members, os.path.join(out_dir, file_name), decoder,
                         ["a tiny random ensemble for the forward-pass test (training/write_model_fixture.py)"])
        receptive = max(m.receptive_half_width() for m in members)
        for residues in sequences():
            parts = [trainer_log_probabilities(m, residues) for m in members]
            # The definition itself, in float32, rather than the trainer's helper that follows it.
            log_p = np.log(np.mean([np.exp(p) for p in parts], axis=0))
            assert log_p.dtype == np.float32 and np.isfinite(log_p).all()
            lines += case_lines(file_name, residues, chosen_rows(len(residues), receptive), log_p)
    with open(os.path.join(out_dir, "ensemble_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
