"""The topology grammar decoder (exact Viterbi), vectorised over proteins with numpy.

The twin of src/learned/topology_decoder.cpp: same grammar, same settings names, same
state order and tie-breaking, and the same double-precision arithmetic in the same order,
so both give the same paths. Classes per residue: 0 signal peptide, 1 inside loop,
2 outside loop, 3 helix inside->outside, 4 helix outside->inside.

Grammar: [signal peptide] loop (helix loop)*, the signal peptide only at the N-terminus
(signal_min_length..signal_max_length residues) with an outside loop behind it; helices of
helix_min_length..helix_max_length residues, an inside loop followed only by an
inside->outside helix and an outside loop only by an outside->inside one; a loop between
two segments has at least loop_min_length residues, the loops at the sequence ends may be
empty. Score: the sum of the path's log-probabilities less helix_penalty per helix and
signal_penalty for a signal peptide.

    from decode import decode, decode_many, DEFAULT_SETTINGS
    topologies = decode_many([log_probs_1, log_probs_2, ...], {"helix_penalty": 2.0})

Each log_probs is an (n, 5) array of natural-log probabilities; each result a Topology.
"""

from __future__ import annotations

from dataclasses import dataclass, field

import numpy as np

DEFAULT_SETTINGS = {
    "helix_min_length": 15,
    "helix_max_length": 35,
    "signal_min_length": 10,
    "signal_max_length": 60,
    "loop_min_length": 1,
    "helix_penalty": 0.0,
    "signal_penalty": 0.0,
}
LONGEST_DECODED_SEGMENT = 200
LONGEST_MINIMAL_LOOP = 50
# Either penalty's magnitude at most: far beyond, a path's sum of penalties leaves the range
# of a double (trained values lie within a few tens).
LARGEST_PENALTY = 10000.0
LEAST_LOG_PROBABILITY = -10000.0
CLASS_COUNT = 5
SIGNAL, INSIDE, OUTSIDE, HELIX_IO, HELIX_OI = range(CLASS_COUNT)


@dataclass
class Helix:
    first: int  # 1-based, inclusive
    last: int
    orientation: str  # "inside_to_outside" or "outside_to_inside"
    confidence: float  # mean over the helix of P(helix i->o) + P(helix o->i)


@dataclass
class Topology:
    signal_peptide_end: int  # last residue of the signal peptide, 0 without one
    signal_peptide_confidence: float  # mean P(signal peptide) over it, 0 without one
    helices: list[Helix]
    n_terminal_side: str  # "inside" or "outside": the side before the first helix
    classes: np.ndarray = field(repr=False)  # int8, one class per residue
    score: float = 0.0

    @property
    def globular(self) -> bool:
        return not self.helices


def settings_problem(settings: dict) -> str:
    """Empty when the settings can be decoded with, otherwise what is wrong."""
    unknown = sorted(set(settings) - set(DEFAULT_SETTINGS))
    if unknown:
        return "unknown decoder setting: " + unknown[0]
    s = {**DEFAULT_SETTINGS, **settings}
    bounds = {
        "helix_min_length": LONGEST_DECODED_SEGMENT,
        "helix_max_length": LONGEST_DECODED_SEGMENT,
        "signal_min_length": LONGEST_DECODED_SEGMENT,
        "signal_max_length": LONGEST_DECODED_SEGMENT,
        "loop_min_length": LONGEST_MINIMAL_LOOP,
    }
    for name, most in bounds.items():
        if int(s[name]) != s[name] or not 1 <= s[name] <= most:
            return f"{name} must lie between 1 and {most}, not {s[name]}"
    if s["helix_min_length"] > s["helix_max_length"]:
        return "helix_min_length is above helix_max_length"
    if s["signal_min_length"] > s["signal_max_length"]:
        return "signal_min_length is above signal_max_length"
    for name in ("helix_penalty", "signal_penalty"):
        value = float(s[name])
        if not np.isfinite(value):
            return f"{name} is not a finite number"
        if abs(value) > LARGEST_PENALTY:
            most = int(LARGEST_PENALTY)
            return f"{name} must lie between -{most} and {most}, not {value:g}"
    return ""


class _Layout:
    """The states in the C++ decoder's order: free inside/outside loops, waiting loops
    (k = 1..loop_min_length-1), helices i->o and o->i and the signal peptide by length."""

    def __init__(self, s: dict):
        self.waits = int(s["loop_min_length"]) - 1
        self.hmin, self.hmax = int(s["helix_min_length"]), int(s["helix_max_length"])
        self.smin, self.smax = int(s["signal_min_length"]), int(s["signal_max_length"])
        self.in_free, self.out_free = 0, 1
        self.in_wait = 2  # first of the waiting inside loops
        self.out_wait = 2 + self.waits
        self.io = 2 + 2 * self.waits
        self.oi = self.io + self.hmax
        self.sp = self.oi + self.hmax
        self.size = self.sp + self.smax
        classes = np.empty(self.size, dtype=np.int64)
        classes[[self.in_free]] = INSIDE
        classes[[self.out_free]] = OUTSIDE
        classes[self.in_wait : self.out_wait] = INSIDE
        classes[self.out_wait : self.io] = OUTSIDE
        classes[self.io : self.oi] = HELIX_IO
        classes[self.oi : self.sp] = HELIX_OI
        classes[self.sp :] = SIGNAL
        self.classes = classes
        may_end = np.ones(self.size, dtype=bool)
        may_end[self.io : self.io + self.hmin - 1] = False
        may_end[self.oi : self.oi + self.hmin - 1] = False
        may_end[self.sp : self.sp + self.smin - 1] = False
        self.may_end = may_end


def _clamped(log_probs: np.ndarray) -> np.ndarray:
    values = np.asarray(log_probs, dtype=np.float32).astype(np.float64)
    bad = ~np.isfinite(values) | (values < LEAST_LOG_PROBABILITY)
    values[bad] = LEAST_LOG_PROBABILITY
    return values


def decode(log_probs: np.ndarray, settings: dict | None = None) -> Topology:
    return decode_many([log_probs], settings)[0]


def decode_many(log_probs_list: list, settings: dict | None = None) -> list[Topology]:
    """Decodes every protein; proteins are stepped together residue by residue."""
    settings = settings or {}
    problem = settings_problem(settings)
    if problem:
        raise ValueError(problem)
    s = {**DEFAULT_SETTINGS, **settings}
    helix_penalty, signal_penalty = float(s["helix_penalty"]), float(s["signal_penalty"])
    layout = _Layout(s)
    emissions = []
    for lp in log_probs_list:
        lp = np.asarray(lp)
        if lp.ndim != 2 or lp.shape[1] != CLASS_COUNT:
            raise ValueError(f"log-probabilities of shape {lp.shape} are not {CLASS_COUNT} per residue")
        emissions.append(_clamped(lp))
    lengths = np.array([len(e) for e in emissions], dtype=np.int64)
    results: list[Topology | None] = [None] * len(emissions)
    order = [i for i in np.argsort(-lengths, kind="stable") if lengths[i] > 0]
    for i in range(len(emissions)):
        if lengths[i] == 0:
            results[i] = _topology(np.zeros(0, dtype=np.int8), emissions[i], 0.0)
    if not order:
        return results
    sorted_lengths = lengths[order]
    flat = np.concatenate([emissions[i] for i in order])
    starts = np.concatenate([[0], np.cumsum(sorted_lengths)[:-1]])
    paths, scores = _viterbi(layout, helix_penalty, signal_penalty, flat, starts, sorted_lengths)
    for rank, i in enumerate(order):
        results[i] = _topology(paths[rank], emissions[i], scores[rank])
    return results


def _viterbi(L: _Layout, helix_penalty, signal_penalty, flat, starts, lengths):
    batch, longest = len(lengths), int(lengths[0])
    # active[t]: proteins (a prefix, longest first) that have residue t
    active = np.searchsorted(-lengths, -np.arange(longest), side="left")
    row = np.full((batch, L.size), -np.inf)
    row[:, L.in_free] = 0.0
    row[:, L.out_free] = 0.0
    row[:, L.io] = 0.0 - helix_penalty
    row[:, L.oi] = 0.0 - helix_penalty
    row[:, L.sp] = 0.0 - signal_penalty
    row += flat[starts][:, L.classes]
    choices = [None]
    final_state = np.zeros(batch, dtype=np.int64)
    scores = np.zeros(batch)

    def finish(rows_from, rows_to, current):
        ended = np.where(L.may_end, current[rows_from:rows_to], -np.inf)
        final_state[rows_from:rows_to] = np.argmax(ended, axis=1)
        scores[rows_from:rows_to] = ended[np.arange(rows_to - rows_from), final_state[rows_from:rows_to]]

    for t in range(1, longest + 1):
        k = int(active[t]) if t < longest else 0
        k_prev = int(active[t - 1])
        if k < k_prev:
            finish(k, k_prev, row)
        if k == 0:
            break
        prev = row[:k]
        io_block = prev[:, L.io + L.hmin - 1 : L.io + L.hmax]
        oi_block = prev[:, L.oi + L.hmin - 1 : L.oi + L.hmax]
        sp_block = prev[:, L.sp + L.smin - 1 : L.sp + L.smax]
        io_arg, oi_arg, sp_arg = io_block.argmax(1), oi_block.argmax(1), sp_block.argmax(1)
        ar = np.arange(k)
        io_end, oi_end, sp_end = io_block[ar, io_arg], oi_block[ar, oi_arg], sp_block[ar, sp_arg]
        signal_into_outside = sp_end > io_end
        into_outside = np.where(signal_into_outside, sp_end, io_end)
        into_inside = oi_end
        if L.waits > 0:
            inside_arrival = prev[:, L.in_wait + L.waits - 1]
            outside_arrival = prev[:, L.out_wait + L.waits - 1]
        else:
            inside_arrival, outside_arrival = into_inside, into_outside
        inside_entered = inside_arrival > prev[:, L.in_free]
        outside_entered = outside_arrival > prev[:, L.out_free]
        nxt = np.empty((k, L.size))
        nxt[:, L.in_free] = np.where(inside_entered, inside_arrival, prev[:, L.in_free])
        nxt[:, L.out_free] = np.where(outside_entered, outside_arrival, prev[:, L.out_free])
        if L.waits > 0:
            nxt[:, L.in_wait] = into_inside
            nxt[:, L.out_wait] = into_outside
            nxt[:, L.in_wait + 1 : L.out_wait] = prev[:, L.in_wait : L.out_wait - 1]
            nxt[:, L.out_wait + 1 : L.io] = prev[:, L.out_wait : L.io - 1]
        nxt[:, L.io] = prev[:, L.in_free] - helix_penalty
        nxt[:, L.oi] = prev[:, L.out_free] - helix_penalty
        nxt[:, L.io + 1 : L.oi] = prev[:, L.io : L.oi - 1]
        nxt[:, L.oi + 1 : L.sp] = prev[:, L.oi : L.sp - 1]
        nxt[:, L.sp] = -np.inf
        nxt[:, L.sp + 1 :] = prev[:, L.sp : L.size - 1]
        nxt += flat[starts[:k] + t][:, L.classes]
        row = nxt
        choices.append(
            (
                io_arg + L.hmin,
                oi_arg + L.hmin,
                sp_arg + L.smin,
                signal_into_outside,
                inside_entered,
                outside_entered,
            )
        )

    flat_path = np.empty(len(flat), dtype=np.int8)
    state = final_state.copy()
    for t in range(longest - 1, -1, -1):
        k = int(active[t])
        current = state[:k]
        flat_path[starts[:k] + t] = L.classes[current]
        if t > 0:
            state[:k] = _previous_states(L, current, choices[t])
    paths = [flat_path[start : start + n] for start, n in zip(starts, lengths)]
    return paths, scores


def _previous_states(L: _Layout, state, choice):
    io_length, oi_length, sp_length, signal_into_outside, inside_entered, outside_entered = choice
    into_inside = L.oi + oi_length - 1
    into_outside = np.where(signal_into_outside, L.sp + sp_length - 1, L.io + io_length - 1)
    if L.waits > 0:
        inside_arrival = np.full_like(state, L.in_wait + L.waits - 1)
        outside_arrival = np.full_like(state, L.out_wait + L.waits - 1)
    else:
        inside_arrival, outside_arrival = into_inside, into_outside
    previous = state - 1  # one residue further into a helix, the signal peptide or a wait
    previous = np.where(state == L.in_free, np.where(inside_entered, inside_arrival, L.in_free), previous)
    previous = np.where(state == L.out_free, np.where(outside_entered, outside_arrival, L.out_free), previous)
    if L.waits > 0:
        previous = np.where(state == L.in_wait, into_inside, previous)
        previous = np.where(state == L.out_wait, into_outside, previous)
    previous = np.where(state == L.io, L.in_free, previous)
    previous = np.where(state == L.oi, L.out_free, previous)
    return previous


def _topology(classes: np.ndarray, emissions: np.ndarray, score: float) -> Topology:
    n = len(classes)
    signal_end = 0
    while signal_end < n and classes[signal_end] == SIGNAL:
        signal_end += 1
    probabilities = np.exp(emissions)
    signal_confidence = float(probabilities[:signal_end, SIGNAL].mean()) if signal_end else 0.0
    helix_probability = probabilities[:, HELIX_IO] + probabilities[:, HELIX_OI]
    helices = []
    i = 0
    while i < n:
        c = classes[i]
        if c not in (HELIX_IO, HELIX_OI):
            i += 1
            continue
        end = i
        while end < n and classes[end] == c:
            end += 1
        orientation = "inside_to_outside" if c == HELIX_IO else "outside_to_inside"
        helices.append(Helix(i + 1, end, orientation, float(helix_probability[i:end].mean())))
        i = end
    if helices:
        side = "inside" if helices[0].orientation == "inside_to_outside" else "outside"
    elif signal_end or (n and classes[0] == OUTSIDE):
        side = "outside"
    else:
        side = "inside"
    return Topology(signal_end, signal_confidence, helices, side, classes, float(score))
