"""Writes the fixture that holds the C++ forward pass equal to the trainer's: two tiny
models (one of separable blocks, one of full blocks) and the trainer's log-probabilities
for a few sequences, among them one long enough to cross the C++ windows.

    /usr/bin/python3 training/write_model_fixture.py tests/fixtures/learned
"""
import os
import random
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from models import DilatedCNN, input_features, write_model_file  # noqa: E402

WINDOW = 4096  # learned_window_residues in src/learned/learned_model.h


def tiny_models():
    torch.manual_seed(15)
    separable = DilatedCNN(channels=8, kernel=5, dilations=(1, 3, 9), stem_kernel=7, terminus_decay=20.0)
    full = DilatedCNN(channels=6, kernel=3, dilations=(1, 2), stem_kernel=5, terminus_decay=30.0, separable=False)
    for model in (separable, full):
        with torch.no_grad():
            for p in model.parameters():
                p.mul_(3.0)  # larger weights than at initialisation, so the outputs differ widely
        model.eval()
    return {"tiny_separable_model.txt": separable, "tiny_full_model.txt": full}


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
    lines = []
    for file_name, model in tiny_models().items():
        write_model_file(model, os.path.join(out_dir, file_name), {"helix_penalty": 1.5, "helix_min_length": 14},
                         ["a tiny random model for the forward-pass test (training/write_model_fixture.py)"])
        receptive = model.receptive_half_width()
        for residues in sequences():
            x = torch.from_numpy(input_features(residues, model.terminus_decay))[None]
            with torch.no_grad():
                log_p = model(x, torch.ones(1, 1, x.shape[2]), None)[0].transpose(0, 1).numpy()
            rows = chosen_rows(len(residues), receptive)
            lines += [f"model {file_name}", f"sequence {residues}", f"rows {len(rows)}"]
            lines += [f"{r} " + " ".join(f"{v:.9g}" for v in log_p[r]) for r in rows]
    with open(os.path.join(out_dir, "forward_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
