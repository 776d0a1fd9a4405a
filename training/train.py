"""Training one network on some topology files, and predicting the per-residue
log-probabilities of others."""
import argparse
import math
import os
import random
import time

import numpy as np
import torch

from data import INSIDE, N_CLASSES, OUTSIDE, SIGNAL, read_files, targets
from grammar_loss import BLOCKED, GrammarStates, grammar_loss
from models import DESIGNS, input_features, load_members, training_window, write_model_file

MAX_THREADS = 6


def set_seed(seed):
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)


class Example:
    def __init__(self, record, terminus_decay):
        self.record = record
        self.x = input_features(record.residues, terminus_decay)
        self.allowed, self.soft = targets(record)
        self.segment_residue = np.array([c in "HhS" for c in record.labels])
        self.weight = 1.0


def crop(example, max_length, rng):
    """A random window of at most max_length residues and where it starts. Its ends are
    moved off helices and signal peptides, so that no segment is cut short."""
    n = example.x.shape[1]
    if n <= max_length:
        return example.x, example.allowed, example.soft, 0
    start = rng.randrange(n - max_length + 1)
    end = start + max_length
    cut = example.segment_residue
    while start < end and start > 0 and cut[start] and cut[start - 1]:
        start += 1
    while end > start and end < n and cut[end - 1] and cut[end]:
        end -= 1
    if end <= start:
        start, end = 0, max_length
    return example.x[:, start:end], example.allowed[start:end], example.soft[start:end], start


def make_batch(parts):
    """Pads to the longest part: inputs B x 23 x L, mask B x 1 x L, allowed B x L x 5..."""
    length = max(p[0].shape[1] for p in parts)
    b = len(parts)
    x = np.zeros((b, parts[0][0].shape[0], length), dtype=np.float32)
    allowed = np.zeros((b, length, N_CLASSES), dtype=np.float32)
    soft = np.zeros((b, length), dtype=np.float32)
    weight = np.zeros((b, length), dtype=np.float32)
    lengths = np.zeros(b, dtype=np.int64)
    for k, (xi, ai, si, wi, *_) in enumerate(parts):
        n = xi.shape[1]
        x[k, :, :n], allowed[k, :n], soft[k, :n], weight[k, :n], lengths[k] = xi, ai, si, wi, n
    mask = (np.arange(length)[None, :] < lengths[:, None]).astype(np.float32)[:, None, :]
    return (torch.from_numpy(x), torch.from_numpy(mask), torch.from_numpy(lengths), torch.from_numpy(allowed),
            torch.from_numpy(soft), torch.from_numpy(weight))


def batch_loss(log_p, allowed, soft, weight):
    """log_p: B x 5 x L. Hard residues: -log of the allowed classes' total probability;
    soft ones (globular loops): half inside, half outside; U residues allow nothing."""
    log_p = log_p.transpose(1, 2)
    hard = allowed.sum(dim=2) > 0
    hard_loss = -torch.logsumexp(log_p.masked_fill(allowed == 0, -1e4), dim=2)
    soft_loss = -0.5 * (log_p[..., INSIDE] + log_p[..., OUTSIDE])
    per_residue = torch.where(soft > 0, soft_loss, torch.where(hard, hard_loss, torch.zeros_like(hard_loss)))
    counted = ((soft > 0) | hard).float() * weight
    return (per_residue * counted).sum() / counted.sum().clamp(min=1)


# The grammar the objective sums over: wide enough that every labelled path is legal.
TRAINING_GRAMMAR = GrammarStates(helix_min=5, helix_max=45, signal_min=5, signal_max=70)


def grammar_batch_loss(log_p, allowed, soft, weight, lengths, starts):
    """The grammar objective per residue: a record's loss is summed over its residues'
    weights' mean; windows that do not start at the N-terminus may not hold a signal
    peptide; globular loops allow either side (the grammar puts the side)."""
    allowed = allowed.clone()
    allowed[..., INSIDE][soft > 0] = 1
    allowed[..., OUTSIDE][soft > 0] = 1
    log_p = log_p.clone()
    log_p[:, SIGNAL][starts > 0] = BLOCKED
    per_record, legal = grammar_loss(TRAINING_GRAMMAR, log_p, allowed, lengths)
    record_weight = weight.max(dim=1).values * legal.float()
    return (per_record * record_weight).sum() / (lengths.float() * record_weight).sum().clamp(min=1)


def teacher_log_probabilities(teachers, x, mask, lengths):
    """The teachers' mean probability (log), B x 5 x L, as an ensemble combines them."""
    with torch.no_grad():
        parts = torch.stack([t(x, mask, lengths) for t in teachers])
        return torch.logsumexp(parts, dim=0) - math.log(len(teachers))


def teacher_batch_loss(log_p, teacher_log_p, mask, weight):
    """Cross-entropy of the student's classes against the teachers' probabilities, over
    every residue of the window (U residues and globular loops included)."""
    per_residue = -(teacher_log_p.exp() * log_p).sum(dim=1)
    counted = mask[:, 0] * weight
    return (per_residue * counted).sum() / counted.sum().clamp(min=1)


def batches(examples, residues_per_batch, max_length, rng):
    """Batches of records of similar length, in a shuffled order."""
    order = sorted(range(len(examples)), key=lambda k: (min(examples[k].x.shape[1], max_length), rng.random()))
    groups, group, size = [], [], 0
    for k in order:
        n = min(examples[k].x.shape[1], max_length)
        if group and (len(group) + 1) * max(n, size) > residues_per_batch:
            groups.append(group)
            group, size = [], 0
        group.append(k)
        size = max(size, n)
    if group:
        groups.append(group)
    rng.shuffle(groups)
    return groups


def train_model(design, train_records, seed, epochs=30, learning_rate=3e-3, weight_decay=1e-2,
                membrane_weight=2.0, globular_share=0.5, residues_per_batch=16384, max_length=None,
                grammar_weight=0.0, dropout=0.1, teachers=(), teacher_weight=1.0, label_weight=1.0, log=print):
    """Adam with weight decay, a one-epoch warm-up and a cosine decay; records longer than
    max_length (by default the design's training window) are trained on a random window of
    it each epoch, and each epoch takes a random globular_share of the globular proteins
    without a signal peptide (the bulk of the residues). With teachers (trained networks), the student also learns their mean
    probabilities, weighed by teacher_weight."""
    max_length = max_length or training_window(design)
    set_seed(seed)
    for teacher in teachers:
        teacher.eval()  # no dropout in what the student learns
    model = DESIGNS[design]()
    model.dropout.p = dropout
    examples = [Example(r, model.terminus_decay) for r in train_records]
    for e in examples:
        e.weight = membrane_weight if e.record.kind == "alpha" else 1.0
    rng = random.Random(seed)
    optimiser = torch.optim.AdamW(model.parameters(), lr=learning_rate, weight_decay=weight_decay)
    def epoch_examples():
        return [e for e in examples if e.record.kind != "globular" or rng.random() < globular_share]

    steps_per_epoch = len(batches(epoch_examples(), residues_per_batch, max_length, random.Random(0)))
    total_steps = epochs * steps_per_epoch
    schedule = torch.optim.lr_scheduler.LambdaLR(
        optimiser, lambda s: min(1.0, (s + 1) / steps_per_epoch) * 0.5 * (1 + math.cos(math.pi * min(s, total_steps) / total_steps)))
    for epoch in range(epochs):
        model.train()
        started, total, count = time.time(), 0.0, 0
        chosen = epoch_examples()
        for group in batches(chosen, residues_per_batch, max_length, rng):
            parts, starts = [], []
            for k in group:
                x, a, s, start = crop(chosen[k], max_length, rng)
                parts.append((x, a, s, np.full(x.shape[1], chosen[k].weight, dtype=np.float32)))
                starts.append(start)
            x, mask, lengths, allowed, soft, weight = make_batch(parts)
            log_p = model(x, mask, lengths)
            loss = label_weight * batch_loss(log_p, allowed, soft, weight)
            if teachers:
                loss = loss + teacher_weight * teacher_batch_loss(
                    log_p, teacher_log_probabilities(teachers, x, mask, lengths), mask, weight)
            if grammar_weight > 0:
                loss = loss + grammar_weight * grammar_batch_loss(log_p, allowed, soft, weight, lengths,
                                                                  torch.tensor(starts))
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            schedule.step()
            total += loss.item()
            count += 1
        log(f"epoch {epoch + 1}/{epochs} loss {total / max(count, 1):.4f} ({time.time() - started:.1f} s)")
    model.eval()
    return model


def predict(model, records, residues_per_batch=65536):
    """Per record an n x 5 float32 array of log-probabilities (whole sequences)."""
    order = sorted(range(len(records)), key=lambda k: len(records[k].residues))
    out = [None] * len(records)
    with torch.no_grad():
        k = 0
        while k < len(order):
            group = [order[k]]
            while (k + len(group) < len(order)
                   and (len(group) + 1) * len(records[order[k + len(group)]].residues) <= residues_per_batch):
                group.append(order[k + len(group)])
            k += len(group)
            parts = []
            for j in group:
                x = input_features(records[j].residues, model.terminus_decay)
                n = x.shape[1]
                parts.append((x, np.zeros((n, N_CLASSES), np.float32), np.zeros(n, np.float32), np.zeros(n, np.float32)))
            x, mask, lengths, _, _, _ = make_batch(parts)
            log_p = model(x, mask, lengths).transpose(1, 2).numpy()
            for row, j in enumerate(group):
                out[j] = np.ascontiguousarray(log_p[row, : lengths[row]])
    return out


def save_predictions(path, records, log_probs):
    np.savez_compressed(path, headers=np.array([r.header for r in records]),
                        **{f"p{k}": lp for k, lp in enumerate(log_probs)})


def load_predictions(path):
    data = np.load(path)
    headers = list(data["headers"])
    return headers, [data[f"p{k}"] for k in range(len(headers))]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--design", default="cnn", choices=sorted(DESIGNS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--epochs", type=int, default=30)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--grammar-weight", type=float, default=0.0,
                        help="weight of the grammar objective beside the per-residue loss")
    parser.add_argument("--globular-share", type=float, default=0.5)
    parser.add_argument("--max-length", type=int,
                        help="training window in residues (default: the design's, 512 for most)")
    parser.add_argument("--dropout", type=float, default=0.1)
    parser.add_argument("--teacher", help="weights file (one network or an ensemble) whose probabilities "
                        "the network also learns")
    parser.add_argument("--teacher-weight", type=float, default=1.0)
    parser.add_argument("--label-weight", type=float, default=1.0, help="weight of the per-residue loss")
    parser.add_argument("--train", nargs="+", required=True, help="three-line files to train on")
    parser.add_argument("--predict", nargs="*", default=[], help="three-line files to predict")
    parser.add_argument("--predictions-out", help="npz of the predicted log-probabilities")
    parser.add_argument("--model-out", help="weights file (dilated_cnn designs)")
    args = parser.parse_args()
    if args.predict and not args.predictions_out:
        parser.error("--predict needs --predictions-out")
    for path in filter(None, [args.model_out, args.predictions_out]):
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(folder) or not os.access(folder, os.W_OK):
            parser.error(f"cannot write {path}: {folder} is not a writable folder")
    try:
        train_records = read_files(args.train)
        predict_records = read_files(args.predict)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        parser.error(f"cannot read the three-line files: {error}")
    if not train_records:
        parser.error("the training files hold no record to train on")
    torch.set_num_threads(min(args.threads, MAX_THREADS))
    teachers = []
    if args.teacher:
        try:
            teachers = load_members(args.teacher)[0]
        except (OSError, ValueError, KeyError, IndexError) as error:
            parser.error(f"cannot read the teacher {args.teacher}: {error}")
    model = train_model(args.design, train_records, args.seed, epochs=args.epochs,
                        teachers=teachers, teacher_weight=args.teacher_weight, label_weight=args.label_weight,
                        grammar_weight=args.grammar_weight, globular_share=args.globular_share, dropout=args.dropout,
                        max_length=args.max_length)
    if args.model_out:
        write_model_file(model, args.model_out, {}, [f"design {args.design}, seed {args.seed}"])
    if args.predict:
        save_predictions(args.predictions_out, predict_records, predict(model, predict_records))


if __name__ == "__main__":
    main()
