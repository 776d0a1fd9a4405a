"""Reading the three-line topology files and turning each record into model inputs and
per-residue training targets.

Classes (the order the network's outputs and the weights file use):
  0 S signal peptide, 1 inside loop, 2 outside loop,
  3 helix crossing inside->outside, 4 helix crossing outside->inside.
"""
from dataclasses import dataclass

import numpy as np

ALPHABET = "ACDEFGHIKLMNPQRSTVWY"  # every other letter is read as X, the 21st input
UNKNOWN_INDEX = len(ALPHABET)
N_CLASSES = 5
SIGNAL, INSIDE, OUTSIDE, HELIX_IO, HELIX_OI = range(N_CLASSES)

_LETTER_INDEX = np.full(256, UNKNOWN_INDEX, dtype=np.int64)
for _i, _c in enumerate(ALPHABET):
    _LETTER_INDEX[ord(_c)] = _i
    _LETTER_INDEX[ord(_c.lower())] = _i


@dataclass
class Record:
    header: str
    residues: str
    labels: str
    kind: str  # "alpha", "beta", "globular", "signal" (globular with a signal peptide)


def classify(labels):
    """Beta barrels are told by their strand labels (B/b), as the evaluator does."""
    if "B" in labels or "b" in labels:
        return "beta"
    if "H" in labels or "h" in labels:
        return "alpha"
    if "S" in labels:
        return "signal"
    return "globular"


def read_3line(path):
    records = []
    with open(path) as f:
        lines = [line.rstrip("\r\n") for line in f]
    lines = [line for line in lines if line]
    if len(lines) % 3 != 0:
        raise ValueError(f"{path}: the lines do not come in threes")
    for k in range(0, len(lines), 3):
        header, residues, labels = lines[k : k + 3]
        if not header.startswith(">") or len(residues) != len(labels):
            raise ValueError(f"{path}: record at line {k + 1} is malformed")
        records.append(Record(header[1:], residues, labels, classify(labels)))
    return records


def read_files(paths, keep_beta=False):
    records = []
    for path in paths:
        records.extend(r for r in read_3line(path) if keep_beta or r.kind != "beta")
    return records


def residue_indices(residues):
    return _LETTER_INDEX[np.frombuffer(residues.encode("latin-1"), dtype=np.uint8)]


def _helix_runs(labels):
    """(first, end) of each helix segment; a change of case starts a new segment."""
    runs = []
    p = 0
    while p < len(labels):
        c = labels[p]
        if c not in "Hh":
            p += 1
            continue
        q = p
        while q < len(labels) and labels[q] == c:
            q += 1
        runs.append((p, q))
        p = q
    return runs


def helix_directions(labels, first, end):
    """The helix classes a helix segment's flanks allow."""
    before = labels[first - 1] if first > 0 else ""
    after = labels[end] if end < len(labels) else ""
    io = before == "1" or after == "2"
    oi = before == "2" or after == "1"
    if io and not oi:
        return [HELIX_IO]
    if oi and not io:
        return [HELIX_OI]
    return [HELIX_IO, HELIX_OI]


def targets(record):
    """Per residue a mask of allowed classes (n x 5, float32) and a soft-target flag.

    A residue's loss is -log(sum of the probabilities of its allowed classes); U residues
    allow nothing and are left out. Loops of globular proteins carry the soft target
    (half inside, half outside): which side they get in the labels follows from whether
    the protein has a signal peptide, which a local model cannot see.
    """
    n = len(record.labels)
    allowed = np.zeros((n, N_CLASSES), dtype=np.float32)
    soft = np.zeros(n, dtype=np.float32)
    labels = record.labels
    globular = record.kind in ("globular", "signal")
    for p, c in enumerate(labels):
        if c == "S":
            allowed[p, SIGNAL] = 1
        elif c in "12":
            if globular:
                soft[p] = 1
            allowed[p, INSIDE if c == "1" else OUTSIDE] = 1
    for first, end in _helix_runs(labels):
        for cls in helix_directions(labels, first, end):
            allowed[first:end, cls] = 1
    return allowed, soft
