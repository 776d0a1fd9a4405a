"""Scoring decoded topologies the way quilon-eval does (used to tune the decoder
settings on training splits), and writing them as the helix lines that
`quilon-eval --predictions` reads."""
import numpy as np

MIN_MATCH_OVERLAP = 5


def helix_segments(labels):
    segments = []
    for p, c in enumerate(labels, start=1):
        if c not in "Hh":
            continue
        if segments and segments[-1][1] == p - 1 and labels[p - 2] == c:
            segments[-1][1] = p
        else:
            segments.append([p, p])
    return segments


def split_shared_ends(helices):
    helices = [list(h) for h in helices]
    for k in range(1, len(helices)):
        if helices[k][0] <= helices[k - 1][1]:
            middle = (helices[k][0] + helices[k - 1][1]) // 2
            helices[k - 1][1], helices[k][0] = middle, middle + 1
    return helices


def _overlap(a, b):
    return max(0, min(a[1], b[1]) - max(a[0], b[0]) + 1)


def match_helices(observed, predicted):
    options = [[o for o, seg in enumerate(observed) if _overlap(seg, p) >= MIN_MATCH_OVERLAP] for p in predicted]
    owner = [-1] * len(observed)

    def augment(p, seen):
        for o in options[p]:
            if seen[o]:
                continue
            seen[o] = True
            if owner[o] < 0 or augment(owner[o], seen):
                owner[o] = p
                return True
        return False

    for p in range(len(predicted)):
        augment(p, [False] * len(observed))
    match = [-1] * len(predicted)
    for o, p in enumerate(owner):
        if p >= 0:
            match[p] = o
    return match


def n_terminal_side(labels, observed):
    first = observed[0][0] - 1
    for p in range(first - 1, -1, -1):
        if labels[p] in "12":
            return "inside" if labels[p] == "1" else "outside"
    for p in range(first, len(labels)):
        if labels[p] in "12":
            return "outside" if labels[p] == "1" else "inside"
    return "unknown"


def score_record(record, helices):
    """helices: [first, last, is_io] 1-based; returns (qok, topology_ok, predicted count)."""
    helices = split_shared_ends(helices)
    if record.kind != "alpha":
        return False, False, len(helices)
    observed = helix_segments(record.labels)
    match = match_helices(observed, helices)
    false_helices, first_matched = 0, -1
    for p, h in enumerate(helices):
        if match[p] >= 0:
            if match[p] == 0:
                first_matched = p
            continue
        unknown = record.labels[max(h[0], 1) - 1 : h[1]].count("U")
        if not (unknown >= MIN_MATCH_OVERLAP or unknown == h[1] - h[0] + 1):
            false_helices += 1
    qok = sum(m >= 0 for m in match) == len(observed) and false_helices == 0
    side = n_terminal_side(record.labels, observed)
    topology = qok and first_matched >= 0 and side == ("inside" if helices[first_matched][2] else "outside")
    return qok, topology, len(helices)


def labelled_signal_length(labels):
    n = 0
    while n < len(labels) and labels[n] == "S":
        n += 1
    return n


def topology_helices(topology):
    return [[h.first, h.last, h.orientation == "inside_to_outside"] for h in topology.helices]


def figures(records, topologies):
    """The evaluator's rates, and the signal-peptide calls."""
    count = {k: 0 for k in ("alpha", "qok", "topology", "globular", "globular_fp", "signal", "signal_fp",
                            "sp", "sp_found", "no_sp", "sp_false")}
    for record, topology in zip(records, topologies):
        qok, top, predicted = score_record(record, topology_helices(topology))
        if record.kind == "alpha":
            count["alpha"] += 1
            count["qok"] += qok
            count["topology"] += top
        elif record.kind == "globular":
            count["globular"] += 1
            count["globular_fp"] += predicted > 0
        elif record.kind == "signal":
            count["signal"] += 1
            count["signal_fp"] += predicted > 0
        called = topology.signal_peptide_end > 0
        if labelled_signal_length(record.labels) > 0:
            count["sp"] += 1
            count["sp_found"] += called
        elif record.kind == "globular" and "S" not in record.labels:
            count["no_sp"] += 1
            count["sp_false"] += called

    def rate(a, b):
        return count[a] / count[b] if count[b] else 0.0

    return {"qok": rate("qok", "alpha"), "topology": rate("topology", "alpha"),
            "fp_no_sp": rate("globular_fp", "globular"), "fp_sp": rate("signal_fp", "signal"),
            "sp_detected": rate("sp_found", "sp"), "sp_false": rate("sp_false", "no_sp"), "counts": count}


def objective(f):
    """What the decoder settings are chosen by: Qok and topology, with the false-positive
    and signal-peptide targets as soft limits (a little inside them)."""
    return (f["qok"] + f["topology"] + 0.5 * f["sp_detected"]
            - 10 * max(0.0, f["fp_no_sp"] - 0.015) - 10 * max(0.0, f["fp_sp"] - 0.04)
            - 10 * max(0.0, f["sp_false"] - 0.025) - 10 * max(0.0, 0.955 - f["sp_detected"]))


def prediction_lines(records, topologies):
    """header, first, last, orientation per helix, tab-separated."""
    lines = []
    for record, topology in zip(records, topologies):
        for h in topology.helices:
            orientation = "i-o" if h.orientation == "inside_to_outside" else "o-i"
            lines.append(f"{record.header}\t{h.first}\t{h.last}\t{orientation}")
    return lines


def three_line(records, topologies):
    letters = np.array(list("SIOMM"))
    out = []
    for record, topology in zip(records, topologies):
        kind = "SP+TM" if topology.signal_peptide_end and topology.helices else (
            "TM" if topology.helices else ("SP" if topology.signal_peptide_end else "GLOB"))
        out += [f">{record.header} | {kind}", record.residues, "".join(letters[topology.classes])]
    return out
