"""Four-fold cross-validation of the network designs with nested tuning of the decoder
settings, and the shipped model.

For each held-out split k the decoder settings are chosen by an inner cross-validation
over its three training splits: each of them is predicted by an inner model trained on
the other two, and the settings are chosen on those three splits' pooled predictions
(never on split k). The outer model is trained on all three training splits, predicts
split k, and split k is decoded with the settings chosen for it. An inner model is
trained on a pair of splits and predicts the two others, so six of them serve the four
folds. The shipped model is trained on
all four splits; its decoder settings are chosen on the pooled held-out predictions of
the four outer models.

Every network is trained once for each seed of --seeds; a design's prediction is the
mean probability of its seeds' networks (an ensemble when there are several), and its
model files hold all of them.

With --distil, one network of the shipped design (the first seed) is then trained again
in every fold as a student: beside the labels it learns the probabilities of the fold's
ensemble (trained on the same three splits), and it is decoded with the settings chosen
for that ensemble. Its network trained on all four splits learns the shipped ensemble's
and is shipped as OUTDIR/topology_model.txt; the ensemble then goes to
OUTDIR/topology_model_ensemble.txt.

Writes into OUTDIR/DESIGN/seed{s}/: pair{i}{j}.npz (the inner model trained on splits i
and j: its log-probabilities of the two other splits), fold{k}/outer.npz (those of split
k), fold{k}/outer_model.txt and all_splits_model.txt (the networks), and their training
logs. Into OUTDIR/DESIGN/: fold{k}/topology_model.txt (the outer networks
of fold k with its decoder settings), fold{k}/predictions.tsv and fold{k}/predicted.3line
(split k decoded), settings.log (every setting tried and chosen), quilon_eval.txt (the
four held-out splits scored by quilon-eval --predictions), and OUTDIR/topology_model.txt,
the shipped model. With several seeds, OUTDIR/DESIGN/seed{s}/ also holds the figures of
that seed's networks alone (and, for the shipped design, topology_model.txt: that seed's
network trained on all four splits), and with several designs OUTDIR/ensemble/ those of
the mean probability of all designs. The student's files lie in OUTDIR/distilled/ alike.
"""
import argparse
import functools
import itertools
import json
import multiprocessing
import os
import subprocess
import sys


HERE = os.path.dirname(os.path.abspath(__file__))


def train_job(job):
    design, train_files, predict_files, npz, model_out, seed, epochs, threads, log_path, train_options = job
    if os.path.exists(npz if npz else model_out):
        return job
    command = [sys.executable, os.path.join(HERE, "train.py"), "--design", design, "--seed", str(seed),
               "--epochs", str(epochs), "--threads", str(threads), *train_options, "--train", *train_files]
    if predict_files:
        command += ["--predict", *predict_files, "--predictions-out", npz + ".part.npz"]
    if model_out:
        command += ["--model-out", model_out + ".part"]
    with open(log_path, "w") as log:
        subprocess.run(command, check=True, stdout=log, stderr=subprocess.STDOUT)
    if model_out:
        os.replace(model_out + ".part", model_out)
    if predict_files:
        os.replace(npz + ".part.npz", npz)
    return job


# What the processes of a search share: set before they are forked, only read in them.
_searched = {}


def _figures_of(settings):
    from decode import decode_many
    from evaluate import figures

    return figures(_searched["records"], decode_many(_searched["log_probs"], settings))


def decoder_grid_search(records, log_probs, log, workers=1):
    """Coordinate search over the decoder settings, each step keeping the best objective;
    the values of a step are decoded in `workers` processes at once."""
    from evaluate import objective

    steps = [
        ("helix_penalty", [0.0, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 24.0]),
        ("signal_penalty", [-4.0, -2.0, 0.0, 2.0, 4.0]),
        ("helix_min_length", [11, 13, 15, 17]),
        ("helix_max_length", [30, 35, 40]),
        ("signal_min_length", [6, 8, 10]),
        ("helix_penalty", [0.0, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 24.0]),
    ]
    best = {"helix_min_length": 15, "helix_max_length": 35, "signal_min_length": 10, "signal_max_length": 60,
            "loop_min_length": 1, "helix_penalty": 2.0, "signal_penalty": 0.0}
    cache = {}
    _searched.update(records=records, log_probs=log_probs)
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        for name, values in steps:
            trials = [{**best, name: v} for v in values]
            keys = [tuple(sorted(t.items())) for t in trials]
            fresh = [(key, t) for key, t in zip(keys, trials) if key not in cache]
            for (key, _), f in zip(fresh, pool.map(_figures_of, [t for _, t in fresh])):
                cache[key] = f
            scored = [(objective(cache[key]), v) for key, v in zip(keys, values)]
            top = max(scored, key=lambda s: s[0])
            best[name] = top[1]
            log(f"  {name} = {top[1]}: " + ", ".join(f"{v}:{o:.3f}" for o, v in scored))
    _searched.clear()
    return best, cache[tuple(sorted(best.items()))]


def cached_search(path, records, log_probs, log, workers=1):
    """decoder_grid_search, its result kept in path so that a later run takes it again."""
    if os.path.exists(path):
        with open(path) as f:
            kept = json.load(f)
        log(f"  taken from {path}: {kept['settings']}")
        return kept["settings"], kept["figures"]
    settings, figures = decoder_grid_search(records, log_probs(), log, workers)
    with open(path, "w") as f:
        json.dump({"settings": settings, "figures": figures}, f, indent=1)
    return settings, figures


def inner_sources(k, split_sizes):
    """Where the inner predictions of fold k's training splits lie, in split order: for
    each training split a, the pair of splits its inner model was trained on (neither a
    nor k) and the rows of split a among that model's predictions, which hold the two
    splits outside the pair in ascending order."""
    sources = []
    for a in (j for j in range(len(split_sizes)) if j != k):
        pair = tuple(j for j in range(len(split_sizes)) if j not in (a, k))
        first = sum(split_sizes[j] for j in range(a) if j not in pair)
        sources.append((pair, first, first + split_sizes[a]))
    return sources


def run_quilon_eval(quilon_eval, predictions, *topology_files):
    result = subprocess.run([quilon_eval, f"--predictions={predictions}", *topology_files], check=True,
                            capture_output=True, text=True)
    return result.stdout


def check_arguments(parser, args, splits, designs, known_designs):
    """Refuses, before anything is trained, what would fail only later; gives the seeds."""
    for split in splits:
        if not os.path.isfile(split) or not os.access(split, os.R_OK):
            parser.error(f"{args.data} must hold the readable splits train_cv0.3line .. train_cv3.3line "
                         f"({split} is missing)")
    unknown = sorted(designs - set(known_designs))
    if unknown:
        parser.error(f"unknown design {unknown[0]} (one of {', '.join(sorted(known_designs))})")
    if args.workers < 1 or args.threads < 1:
        parser.error("--workers and --threads must be at least 1")
    try:
        seeds = [int(x) for x in args.seeds.split(",")]
    except ValueError:
        parser.error(f"--seeds takes whole numbers separated by commas, not {args.seeds}")
    if not (os.path.isfile(args.quilon_eval) and os.access(args.quilon_eval, os.X_OK)):
        parser.error(f"--quilon-eval {args.quilon_eval} is not an executable file (build the project first)")
    try:
        os.makedirs(args.outdir, exist_ok=True)
    except OSError as error:
        parser.error(f"cannot make the output folder {args.outdir}: {error}")
    if not os.access(args.outdir, os.W_OK):
        parser.error(f"cannot write into the output folder {args.outdir}")
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("data", help="folder of train_cv0.3line .. train_cv3.3line")
    parser.add_argument("outdir")
    parser.add_argument("--designs", default="cnn", help="comma-separated designs to cross-validate")
    parser.add_argument("--ship", default="cnn", help="the design trained on all four splits and shipped, or "
                        "'ensemble': every design's networks together (with several designs)")
    parser.add_argument("--outer-only", default="",
                        help="comma-separated designs trained without inner models; they are decoded with the "
                             "settings chosen for the first design of --designs")
    parser.add_argument("--epochs", type=int, default=20)
    parser.add_argument("--seeds", default="1", help="comma-separated seeds; each network is trained with each")
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--threads", type=int, default=2, help="per worker (workers x threads at most 6)")
    parser.add_argument("--quilon-eval", default="build/tools/eval/quilon-eval")
    parser.add_argument("--grammar-weight", type=float, default=0.0, help="passed to train.py")
    parser.add_argument("--globular-share", type=float, default=0.5, help="passed to train.py")
    parser.add_argument("--dropout", type=float, default=0.1, help="passed to train.py")
    parser.add_argument("--student", help="the design of the --distil network (default: the shipped design, or "
                        "with --ship ensemble the first of --designs)")
    parser.add_argument("--distil", action="store_true",
                        help="also train one network of the shipped design (the first seed) to the shipped "
                             "ensemble's probabilities, in every fold and on all splits, and ship it")
    args = parser.parse_args()
    sys.path.insert(0, HERE)
    from data import read_files
    from decode import decode_many
    from evaluate import figures, prediction_lines, three_line
    from models import DESIGNS, load_members, mean_probability, training_window, write_model_file
    from train import load_predictions

    splits = [os.path.join(args.data, f"train_cv{k}.3line") for k in range(4)]
    designs = args.designs.split(",")
    outer_only = set(filter(None, args.outer_only.split(",")))
    if designs[0] in outer_only:
        parser.error("the first design needs its inner models")
    train_options = ["--grammar-weight", str(args.grammar_weight), "--globular-share", str(args.globular_share),
                     "--dropout", str(args.dropout)]
    seeds = check_arguments(parser, args, splits, set(designs) | outer_only, DESIGNS)
    ship_ensemble = args.ship == "ensemble"
    if ship_ensemble and (len(designs) < 2 or outer_only):
        parser.error("--ship ensemble needs several designs, each with its inner models")
    student_design = args.student or (designs[0] if ship_ensemble else args.ship)
    if student_design not in DESIGNS:
        parser.error(f"unknown design {student_design} for --student")
    if not ship_ensemble and args.ship not in designs:
        parser.error(f"--ship {args.ship} is not one of --designs")
    shipped_designs = designs if ship_ensemble else [args.ship]

    def member_folder(design, seed):
        return os.path.join(args.outdir, design, f"seed{seed}")

    def outer_job(design, folder, k, seed, options):
        """The training of fold k's outer network into folder/fold{k}."""
        fold = os.path.join(folder, f"fold{k}")
        os.makedirs(fold, exist_ok=True)
        return (design, [splits[j] for j in range(4) if j != k], [splits[k]], os.path.join(fold, "outer.npz"),
                os.path.join(fold, "outer_model.txt"), seed,
                args.epochs, args.threads, os.path.join(fold, "outer.log"), options)

    def all_splits_job(design, folder, seed, options):
        """The training of the network on all four splits into folder."""
        os.makedirs(folder, exist_ok=True)
        return (design, splits, [], None, os.path.join(folder, "all_splits_model.txt"), seed, args.epochs,
                args.threads, os.path.join(folder, "all_splits.log"), options)

    jobs = []
    for design in designs:
        for seed in seeds:
            jobs += [outer_job(design, member_folder(design, seed), k, seed, train_options) for k in range(4)]
            if design in outer_only:
                continue
            for pair in itertools.combinations(range(4), 2):
                name = os.path.join(member_folder(design, seed), "pair{}{}".format(*pair))
                jobs.append((design, [splits[j] for j in pair], [splits[j] for j in range(4) if j not in pair],
                             name + ".npz", None, seed, args.epochs, args.threads, name + ".log", train_options))
    jobs = [all_splits_job(d, member_folder(d, seed), seed, train_options) for d in shipped_designs
            for seed in seeds] + jobs
    # The trainings on the longest windows take several times the others: they start first,
    # so that none of them is left to run alone at the end.
    jobs.sort(key=lambda job: -training_window(job[0]))

    def train_all(jobs):
        with multiprocessing.Pool(args.workers) as pool:
            for job in pool.imap_unordered(train_job, jobs):
                print(f"trained {job[0]} -> {job[3] or job[4]}", flush=True)

    train_all(jobs)

    # Every unit reads the same splits and prediction files again; each is read once.
    records_of = functools.lru_cache(maxsize=None)(lambda *paths: read_files(list(paths)))
    predictions_of = functools.lru_cache(maxsize=None)(lambda path: load_predictions(path)[1])
    split_sizes = [len(records_of(split)) for split in splits]

    def member_predictions(design, seed, k, which):
        """One network's log-probabilities: of split k by the outer model of fold k, or of
        the training splits of fold k, each by the inner model trained on the two others."""
        folder = member_folder(design, seed)
        if which == "outer":
            return predictions_of(os.path.join(folder, f"fold{k}", "outer.npz"))
        predicted = []
        for pair, first, end in inner_sources(k, split_sizes):
            predicted += predictions_of(os.path.join(folder, "pair{}{}.npz".format(*pair)))[first:end]
        return predicted

    def fold_predictions(members, k, which):
        """The log of the members' mean probability (inner or outer predictions of fold k)."""
        parts = [member_predictions(d, seed, k, which) for d, seed in members]
        return [mean_probability([p[r] for p in parts]) for r in range(len(parts[0]))]

    def networks(members, path_of):
        """The members' networks read back from their files, or None if one has none."""
        paths = [path_of(member_folder(d, seed)) for d, seed in members]
        if not all(os.path.exists(p) for p in paths):
            return None
        return [member for p in paths for member in load_members(p)[0]]

    # Each unit is cross-validated alike: a name, its folder, its members (design, seed),
    # and the design whose settings it borrows (None: its own inner predictions).
    units = [(d, os.path.join(args.outdir, d), [(d, seed) for seed in seeds], designs[0] if d in outer_only else None)
             for d in designs]
    if len(seeds) > 1:
        units += [(f"{d} seed {seed}", member_folder(d, seed), [(d, seed)],
                   f"{designs[0]} seed {seed}" if d in outer_only else None)
                  for d in designs for seed in seeds]
    if len(designs) > 1:
        units.append(("ensemble", os.path.join(args.outdir, "ensemble"), [(d, seed) for d in designs for seed in seeds],
                      designs[0] if outer_only else None))
    summary = {}
    chosen = {}  # unit -> the decoder settings chosen for each fold
    ensemble_file = os.path.join(args.outdir, "topology_model_ensemble.txt")
    student = "distilled"  # the student's unit, member design folder and name
    if args.distil:
        shipped = {args.ship: (ensemble_file, []), student: (os.path.join(args.outdir, "topology_model.txt"),
                                                             ["trained to the probabilities of the ensemble in "
                                                              "topology_model_ensemble.txt beside the labels"])}
    else:
        shipped = {args.ship: (os.path.join(args.outdir, "topology_model.txt"), [])}
    if len(seeds) > 1 and not ship_ensemble:  # each seed's network alone
        shipped.update({f"{args.ship} seed {seed}": (os.path.join(member_folder(args.ship, seed), "topology_model.txt"), [])
                        for seed in seeds})

    def network_names(name, members):
        """What a shipped file holds, for its comment."""
        if name == student:
            return f"design {student_design}, seed {members[0][1]}"
        return "networks " + ", ".join(f"{d} seed {seed}" for d, seed in members)

    def cross_validate(name, folder, members, borrowed):
        os.makedirs(folder, exist_ok=True)
        log_lines = []
        log = lambda text: (print(text, flush=True), log_lines.append(text))
        pooled_records, pooled_probs, pooled_lines, pooled_topologies, per_fold = [], [], [], [], {}
        for k in range(4):
            fold = os.path.join(folder, f"fold{k}")
            os.makedirs(fold, exist_ok=True)
            training = [splits[j] for j in range(4) if j != k]
            if borrowed:
                settings, inner_figures = chosen[borrowed][k], {}
                log(f"{name} fold {k}: the decoder settings chosen for {borrowed}: {settings}")
            else:
                log(f"{name} fold {k}: decoder settings chosen on "
                    f"{', '.join(os.path.basename(t) for t in training)}, each predicted by an inner model trained "
                    f"on the two others")
                settings, inner_figures = cached_search(os.path.join(fold, "decoder_settings.json"),
                                                        records_of(*training),
                                                        lambda: fold_predictions(members, k, "inner"), log,
                                                        args.workers)
            chosen.setdefault(name, {})[k] = settings
            test_records = records_of(splits[k])
            test_probs = fold_predictions(members, k, "outer")
            topologies = decode_many(test_probs, settings)
            lines = prediction_lines(test_records, topologies)
            with open(os.path.join(fold, "predictions.tsv"), "w") as f:
                f.write("".join(line + "\n" for line in lines))
            with open(os.path.join(fold, "predicted.3line"), "w") as f:
                f.write("\n".join(three_line(test_records, topologies)) + "\n")
            outer_networks = networks(members, lambda m: os.path.join(m, f"fold{k}", "outer_model.txt"))
            if outer_networks:
                write_model_file(outer_networks, os.path.join(fold, "topology_model.txt"), settings,
                                 [f"{name}, seeds {', '.join(str(seed) for _, seed in members)}, trained on "
                                  f"{', '.join(os.path.basename(t) for t in training)}",
                                  "decoder settings chosen by inner cross-validation over those splits"])
            held_out = figures(test_records, topologies)
            per_fold[k] = {"settings": settings, "inner": {x: v for x, v in inner_figures.items() if x != "counts"},
                           "held_out": held_out, "quilon_eval": run_quilon_eval(
                               args.quilon_eval, os.path.join(fold, "predictions.tsv"), splits[k])}
            log(f"{name} fold {k} held out: " + ", ".join(f"{x} {v:.3f}" for x, v in held_out.items() if x != "counts"))
            pooled_records += test_records
            pooled_probs += test_probs
            pooled_lines += lines
            pooled_topologies += topologies
        with open(os.path.join(folder, "predictions.tsv"), "w") as f:
            f.write("".join(line + "\n" for line in pooled_lines))
        pooled = figures(pooled_records, pooled_topologies)
        summary[name] = {"folds": per_fold, "pooled": pooled, "quilon_eval_pooled": run_quilon_eval(
            args.quilon_eval, os.path.join(folder, "predictions.tsv"), *splits)}
        with open(os.path.join(folder, "quilon_eval.txt"), "w") as f:
            f.write(summary[name]["quilon_eval_pooled"])
        log(f"{name} pooled: " + ", ".join(f"{x} {v:.3f}" for x, v in pooled.items() if x != "counts"))
        if name in shipped:
            path, description = shipped[name]
            log(f"{name}: decoder settings of the shipped model chosen on the pooled held-out predictions")
            settings, _ = cached_search(os.path.join(folder, "shipped_settings.json"), pooled_records,
                                        lambda: pooled_probs, log, args.workers)
            write_model_file(networks(members, lambda m: os.path.join(m, "all_splits_model.txt")), path, settings,
                             [f"{network_names(name, members)}, trained on the four splits train_cv0..3, "
                              f"{args.epochs} epochs", *description,
                              "decoder settings chosen on the pooled held-out predictions of the four fold models"])
            summary[name]["shipped_settings"] = settings
        with open(os.path.join(folder, "settings.log"), "w") as f:
            f.write("\n".join(log_lines) + "\n")

    for unit in units:
        cross_validate(*unit)
    if args.distil:
        # The student of fold k learns the ensemble of fold k (trained without split k);
        # it borrows that ensemble's decoder settings, chosen on the inner predictions.
        seed = seeds[0]
        folder = member_folder(student, seed)
        train_all([all_splits_job(student_design, folder, seed, train_options + ["--teacher", ensemble_file])] +
                  [outer_job(student_design, folder, k, seed,
                             train_options + ["--teacher", os.path.join(args.outdir, args.ship, f"fold{k}",
                                                                        "topology_model.txt")])
                   for k in range(4)])
        cross_validate(student, os.path.join(args.outdir, student), [(student, seed)], args.ship)
    with open(os.path.join(args.outdir, "cv_summary.json"), "w") as f:
        json.dump(summary, f, indent=1, default=str)


if __name__ == "__main__":
    main()
