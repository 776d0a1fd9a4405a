#!/usr/bin/env bash
# Times quilon-scan on a proteome with one thread and with every core, by the matrix
# method and by the learned model, and, in the same
# run and on the same file, the peers that are installed: toppred (one process for the
# whole file) and EMBOSS tmap (one process per sequence, timed on a sample and
# extrapolated). Also times one run of the quilon program against one tmap run on the
# same sequence. Every time is the median of several runs; peak memory comes from
# /usr/bin/time -v.
#
# Usage: bench/scan_speed.sh [FASTA]
#   FASTA          default /work/shared/data/proteomes/human_20416.fasta
# Environment:
#   QUILON_BUILD   build directory (default: build next to this script's parent)
#   QUILON_MATRIX  matrix file (default: data/matrix.tab, else the test fixture matrix)
#   QUILON_MODEL   learned model file (default: data/topology_model.txt)
#   RUNS           runs per measurement (default 5)
#   TMAP_SAMPLE    sequences in the tmap sample (default 200)
#   ONE_RUNS       back-to-back runs timed together for the one-sequence figures (default 20)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
fasta=${1:-/work/shared/data/proteomes/human_20416.fasta}
build=${QUILON_BUILD:-$source_dir/build}
runs=${RUNS:-5}
tmap_sample=${TMAP_SAMPLE:-200}
one_runs=${ONE_RUNS:-20}
matrix=${QUILON_MATRIX:-$source_dir/data/matrix.tab}
[ -f "$matrix" ] || matrix=$source_dir/tests/fixtures/matrix/fixture.tab
model=${QUILON_MODEL:-$source_dir/data/topology_model.txt}
scan=$build/tools/scan/quilon-scan
program=$build/quilon
cores=$(nproc)

for needed in "$fasta" "$matrix" "$model" "$scan" "$program" /usr/bin/time; do
    [ -e "$needed" ] || { echo "scan_speed: $needed not found (set QUILON_BUILD?)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command `runs` times and prints "median_seconds peak_kb"; the times come from
# plain runs, the peak memory from one more run under /usr/bin/time -v.
measure() {
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" > "$work/out.txt" 2> "$work/err.txt"
        end=$(date +%s%N)
        times+=("$(( (end - start) / 1000 ))")
    done
    /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2>&1
    local median peak
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    awk -v us="$median" -v kb="$peak" 'BEGIN {printf "%.4f %d\n", us / 1e6, kb}'
}

# Seconds per run of a short command: `one_runs` runs back to back, timed together (a
# process start is part of every run), median over `runs` such loops.
measure_each() {
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        for _ in $(seq "$one_runs"); do "$@" > /dev/null 2>&1; done
        end=$(date +%s%N)
        times+=("$(( (end - start) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk -v n="$one_runs" '{a[NR]=$1} END {printf "%.5f\n", a[int((NR+1)/2)] / 1e6 / n}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }

sequences=$(grep -c '^>' "$fasta")
residues=$(grep -v '^>' "$fasta" | tr -d '\n\r ' | wc -c)
echo "file: $fasta ($sequences sequences, $residues residues)"
echo "matrix: $matrix; model: $model; $runs runs per figure (median); $cores cores"
echo

read -r scan1 scan1_kb < <(measure "$scan" --method matrix --matrix "$matrix" --threads 1 --format tsv "$fasta")
cp "$work/out.txt" "$work/one_thread.tsv"
read -r scan_all scan_all_kb < <(measure "$scan" --method matrix --matrix "$matrix" --threads "$cores" --format tsv "$fasta")
if cmp -s "$work/one_thread.tsv" "$work/out.txt"; then identical=yes; else identical=NO; fi
speedup=$(ratio "$scan1" "$scan_all")
echo "quilon-scan, 1 thread:        ${scan1} s, peak ${scan1_kb} KB  (target: <= 0.4 s, < 50 MB)"
echo "quilon-scan, $cores threads:       ${scan_all} s, peak ${scan_all_kb} KB"
echo "  speed-up ${speedup}x on $cores cores = $(ratio "$speedup" "$cores") per core (target: >= 0.8); output identical: $identical"

read -r learned1 learned1_kb < <(measure "$scan" --model "$model" --threads 1 --format tsv "$fasta")
cp "$work/out.txt" "$work/learned_one_thread.tsv"
read -r learned_all learned_all_kb < <(measure "$scan" --model "$model" --threads "$cores" --format tsv "$fasta")
if cmp -s "$work/learned_one_thread.tsv" "$work/out.txt"; then identical=yes; else identical=NO; fi
echo "learned model, 1 thread:      ${learned1} s, peak ${learned1_kb} KB"
echo "learned model, $cores threads:     ${learned_all} s, peak ${learned_all_kb} KB; output identical: $identical"
echo "  learned / matrix, 1 thread = $(ratio "$learned1" "$scan1")x; memory per further thread about" \
     "$(awk -v a="$learned_all_kb" -v b="$learned1_kb" -v n="$cores" 'BEGIN {printf "%d", (a - b) / (n - 1)}') KB"

if command -v toppred > /dev/null; then
    (cd "$work" && mkdir -p toppred)
    read -r toppred_s toppred_kb < <(cd "$work/toppred" && measure toppred -g none -t none "$fasta")
    echo "toppred (one process):        ${toppred_s} s, peak ${toppred_kb} KB"
    echo "  toppred / quilon-scan 1 thread = $(ratio "$toppred_s" "$scan1")x  (target: >= 20)"
    echo "  learned model 1 thread / toppred = $(ratio "$learned1" "$toppred_s")x  (target: <= 10, aim 3)"
else
    echo "toppred: not installed, skipped"
fi

# One sequence for the single-run comparison: the first of the file under 6000 residues.
awk '/^>/ {if (seq != "" && length(seq) < 6000) {print head; print seq; exit} head = $0; seq = ""; next}
     {seq = seq $0}
     END {if (seq != "" && length(seq) < 6000) {print head; print seq}}' "$fasta" | head -2 > "$work/one.fasta"
cp "$matrix" "$work/m.tab"
quilon_one=$(cd "$work" && measure_each "$program" -def -in=one.fasta -par=m.tab -out=r.txt)
echo "quilon, one sequence:         ${quilon_one} s per run"

if command -v tmap > /dev/null; then
    mkdir -p "$work/tmap"
    awk -v n="$tmap_sample" -v dir="$work/tmap" '
        /^>/ {k++; if (k > n) exit; file = sprintf("%s/s%05d.fasta", dir, k)}
        {print > file}' "$fasta"
    sample=$(ls "$work/tmap" | wc -l)
    run_sample() { for f in "$work"/tmap/s*.fasta; do tmap -sequences "$f" -graph none -outfile "$f.tmap" > /dev/null 2>&1; done; }
    export -f run_sample
    export work
    read -r tmap_sample_s _ < <(measure bash -c run_sample)
    rate=$(awk -v n="$sample" -v s="$tmap_sample_s" 'BEGIN {printf "%.1f", n / s}')
    tmap_all=$(awk -v r="$rate" -v n="$sequences" 'BEGIN {printf "%.1f", n / r}')
    echo "tmap, one process per sequence: $rate sequences/s on the first $sample sequences;"
    echo "  extrapolated to all $sequences sequences: ${tmap_all} s (not measured on the whole file)"
    echo "  tmap (extrapolated) / quilon-scan 1 thread = $(ratio "$tmap_all" "$scan1")x"
    tmap_one=$(cd "$work" && measure_each tmap -sequences one.fasta -graph none -outfile one.tmap)
    echo "tmap, the same one sequence:  ${tmap_one} s per run"
    echo "  tmap / quilon for one sequence = $(ratio "$tmap_one" "$quilon_one")x  (target: >= 20)"
else
    echo "tmap: not installed, skipped"
fi
