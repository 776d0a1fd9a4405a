#!/usr/bin/env python3
"""Four-fold cross-validated accuracy of Quilon's trained matrices against peers.

Quilon: quilon-eval --cv trains on three splits and scores the fourth, in turn, with the
trainer settings of the default matrix, and prints the trade-off curve.  Peers, run as
black boxes on the held-out splits' sequences only: toppred and EMBOSS tmap (skipped
when not installed) and a plain Kyte-Doolittle baseline (window 19, threshold 1.6).
Their helices are scored by quilon-eval --predictions, with the same rules.  With
MODEL_DIR (the folder training/train.sh writes fold<k>/topology_model.txt into, e.g.
OUTDIR/cnn), the learned model is scored too: each split with the model trained without
it, by quilon-eval --method learned --cv.

usage: bench/compare_accuracy.py BUILD_DIR TOPOLOGY_DIR [OUT_DIR [MODEL_DIR]]
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The trainer settings of data/matrix.tab (README); the script passes nothing else.
TRAIN_OPTIONS = []
FOLDS = [f"train_cv{k}.3line" for k in range(4)]

KYTE_DOOLITTLE = {
    "A": 1.8, "R": -4.5, "N": -3.5, "D": -3.5, "C": 2.5, "Q": -3.5, "E": -3.5, "G": -0.4,
    "H": -3.2, "I": 4.5, "L": 3.8, "K": -3.9, "M": 1.9, "F": 2.8, "P": -1.6, "S": -0.8,
    "T": -0.7, "W": -0.9, "Y": -1.3, "V": 4.2,
}


def read_records(path):
    with open(path) as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    return [(lines[k][1:], lines[k + 1].upper(), lines[k + 2]) for k in range(0, len(lines), 3)]


def kyte_doolittle(seq, window=19, threshold=1.6):
    """Helices around every run of window centres whose mean hydropathy reaches the threshold."""
    half = window // 2
    values = [KYTE_DOOLITTLE.get(c, 0.0) for c in seq]
    helices = []
    total = sum(values[:window])
    for start in range(0, len(seq) - window + 1):
        if start > 0:
            total += values[start + window - 1] - values[start - 1]
        if total / window < threshold:
            continue
        centre = start + half + 1  # 1-based
        first, last = centre - half, centre + half
        if helices and first <= helices[-1][1] + 1:
            helices[-1] = (helices[-1][0], last, "?")
        else:
            helices.append((first, last, "?"))
    return helices


def parse_toppred(text):
    """Per sequence, the TRANSMEM segments of the most probable topology and its N-terminal side."""
    result = {}
    for block in re.split(r"^Sequence : ", text, flags=re.M)[1:]:
        name = block.split()[0]
        best, best_prob = [], -1.0
        for topo in re.split(r"^TOPOLOGY\s+\d+", block, flags=re.M)[1:]:
            head = topo.split("\n", 1)[0].split()
            prob = float(head[0]) if head else 0.0
            segments = re.findall(r"^TRANSMEM\s+(\d+)\s+(\d+)", topo, flags=re.M)
            loop = re.search(r"^(CYT_LOOP|EXT_LOOP)\s+1\s", topo, flags=re.M)
            inside = loop is None or loop.group(1) == "CYT_LOOP"
            helices = []
            for k, (a, b) in enumerate(segments):
                io = (k % 2 == 0) == inside
                helices.append((int(a), int(b), "i-o" if io else "o-i"))
            if prob > best_prob:
                best, best_prob = helices, prob
        result[name] = best
    return result


def fasta_name(header):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", header)


def run_toppred(records, work):
    path = os.path.join(work, "fold.fasta")
    with open(path, "w") as f:
        for k, (header, seq, _) in enumerate(records):
            f.write(f">s{k}\n{seq}\n")
    out = subprocess.run(["toppred", "-g", "none", "-t", "none", path], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, cwd=work).stdout
    parsed = parse_toppred(out)
    return {records[k][0]: parsed.get(f"s{k}", []) for k in range(len(records))}


def tmap_one(args):
    k, seq, parent = args
    work = os.path.join(parent, f"s{k}")  # each run in a directory of its own
    os.mkdir(work)
    path = os.path.join(work, "seq.fasta")
    out = os.path.join(work, "seq.tmap")
    with open(path, "w") as f:
        f.write(f">s{k}\n{seq}\n")
    for _ in range(3):  # a run that fails (seen under heavy load) is repeated
        done = subprocess.run(["tmap", "-sequence", path, "-outfile", out, "-graph", "none", "-auto"],
                              stdin=subprocess.DEVNULL, capture_output=True, cwd=work)
        if done.returncode == 0 and os.path.exists(out):
            break
    else:
        print(f"tmap failed on sequence {k}", file=sys.stderr)
    helices = []
    in_consensus = False  # tmap also reports the consensus of its (one-sequence) alignment
    if os.path.exists(out):
        with open(out) as f:
            for line in f:
                name = re.match(r"# Sequence: (\S+)", line)
                if name:
                    in_consensus = name.group(1) == "Consensus"
                m = re.match(r"\s+(\d+)\s+(\d+)\s+\d+\s", line)
                if m and not in_consensus:
                    helices.append((int(m.group(1)), int(m.group(2)), "?"))
    return helices


def run_tmap(records, work):
    jobs = [(k, seq, work) for k, (_, seq, _) in enumerate(records)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        results = list(pool.map(tmap_one, jobs))
    return {records[k][0]: results[k] for k in range(len(records))}


def write_predictions(path, predictions):
    with open(path, "w") as f:
        for header, helices in predictions.items():
            for first, last, orientation in helices:
                f.write(f"{header}\t{first}\t{last}\t{orientation}\n")


def score(build, fold_path, predictions, work, name):
    pred_path = os.path.join(work, f"{name}.pred")
    tsv_path = os.path.join(work, f"{name}.tsv")
    write_predictions(pred_path, predictions)
    subprocess.run([os.path.join(build, "tools/eval/quilon-eval"), f"--predictions={pred_path}",
                    f"--tsv={tsv_path}", fold_path], check=True, capture_output=True)
    with open(tsv_path) as f:
        head, row = [line.rstrip("\n").split("\t") for line in f][:2]
    return dict(zip(head, row))


def per_fold_lines(name, rows):
    return [f"{name}\t{FOLDS[k]}\t" + "\t".join(r[c] for c in ("qok_rate", "topology_rate", "segment_recall",
            "segment_precision", "globular_fp_rate", "signal_fp_rate")) for k, r in enumerate(rows)]


def learned_rows(build, folds, model_dir, out_dir):
    tsv = os.path.join(out_dir, "learned_cv.tsv")
    text = subprocess.run([os.path.join(build, "tools/eval/quilon-eval"), "--method=learned", "--cv",
                           f"--model-dir={model_dir}", f"--tsv={tsv}", *folds],
                          check=True, capture_output=True, text=True).stdout
    print(text)
    with open(tsv) as f:
        head = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f]
    return [r for r in rows if r["set"] != "pooled"]


def summary_row(name, rows, oriented=True):
    def pooled(part, whole):
        w = sum(int(r[whole]) for r in rows)
        return sum(int(r[part]) for r in rows) / w if w else 0.0
    topo = f"{pooled('topology', 'membrane'):.3f}" if oriented else "n/a"
    return (f"| {name} | {pooled('qok', 'membrane'):.3f} | {topo} | {pooled('matched', 'observed'):.3f} | "
            f"{pooled('matched', 'predicted'):.3f} | {pooled('globular_with_helix', 'globular'):.3f} | "
            f"{pooled('signal_with_helix', 'signal'):.3f} |")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, data = sys.argv[1], sys.argv[2]
    out_dir = sys.argv[3] if len(sys.argv) > 3 else "."
    model_dir = sys.argv[4] if len(sys.argv) > 4 else None
    folds = [os.path.join(data, f) for f in FOLDS]
    cv_tsv = os.path.join(out_dir, "quilon_cv.tsv")
    cv = subprocess.run([os.path.join(build, "tools/eval/quilon-eval"), "--cv", "--curve", f"--tsv={cv_tsv}",
                         *TRAIN_OPTIONS, *folds], check=True, capture_output=True, text=True).stdout
    print(cv)
    with open(cv_tsv) as f:
        head = f.readline().rstrip("\n").split("\t")
        quilon = [dict(zip(head, line.rstrip("\n").split("\t"))) for line in f]
    chosen = [r for r in quilon if r["share"] == "chosen" and r["set"] != "pooled"]
    peers = {"Kyte-Doolittle (19, 1.6)": (lambda recs, work: {h: kyte_doolittle(s) for h, s, _ in recs}, False)}
    if shutil.which("toppred"):
        peers["toppred"] = (run_toppred, True)
    else:
        print("toppred not installed: skipped")
    if shutil.which("tmap"):
        peers["EMBOSS tmap"] = (run_tmap, False)
    else:
        print("EMBOSS tmap not installed: skipped")
    lines = ["| method | Qok | topology | segment recall | segment precision | globular no SP with helix | "
             "with SP with helix |", "|---|---:|---:|---:|---:|---:|---:|"]
    per_fold = []
    if model_dir:
        learned = learned_rows(build, folds, model_dir, out_dir)
        lines.append(summary_row("Quilon learned model", learned))
        per_fold += per_fold_lines("Quilon learned model", learned)
    lines.append(summary_row("Quilon matrix (trained)", chosen))
    per_fold += per_fold_lines("Quilon matrix (trained)", chosen)
    for name, (predict, oriented) in peers.items():
        rows = []
        for k, fold in enumerate(folds):
            recs = [r for r in read_records(fold) if not re.search(r"[Bb]", r[2])]
            with tempfile.TemporaryDirectory() as work:
                rows.append(score(build, fold, predict(recs, work), work, f"fold{k}"))
        lines.append(summary_row(name, rows, oriented))
        per_fold += per_fold_lines(name, rows)
    print("\n".join(lines))
    print("\nper fold: method, held-out split, Qok, topology, recall, precision, FP without SP, FP with SP")
    print("\n".join(per_fold))


if __name__ == "__main__":
    main()
