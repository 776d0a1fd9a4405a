#!/usr/bin/env bash
# How quilon-scan scales with threads: the human proteome concatenated 8 times (about 91 M
# residues), plain and gzip-compressed, scanned with 1 thread and with N threads (every
# core, at most 16), for each prediction method and output format. Prints the medians,
# the ratio time(1) / time(N) against the target 0.8 N, and how long inflating the gzip
# file takes alone (one thread inflates, so that bounds the gzip figure). The outputs of
# 1 and N threads are compared byte for byte.
#
# Usage: bench/scan_scaling.sh [FASTA]
#   FASTA          default /work/shared/data/proteomes/human_20416.fasta
# Environment:
#   QUILON_BUILD   build directory (default: build next to this script's parent)
#   QUILON_MATRIX  matrix file (default: data/matrix.tab)
#   COPIES         how many times the proteome is repeated (default 8)
#   RUNS           runs per figure, 1 and N threads alternating (default 5)
#   THREADS        N (default: the cores, at most 16)
#   FORMATS        output formats (default "tsv")
#   METHODS        prediction methods, when quilon-scan has --method (default: all it lists)
#   WORK           folder for the concatenated files (default: a new one in $TMPDIR or /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
fasta=${1:-/work/shared/data/proteomes/human_20416.fasta}
build=${QUILON_BUILD:-$source_dir/build}
matrix=${QUILON_MATRIX:-$source_dir/data/matrix.tab}
copies=${COPIES:-8}
runs=${RUNS:-5}
cores=$(nproc)
threads=${THREADS:-$((cores < 16 ? cores : 16))}
formats=${FORMATS:-tsv}
scan=$build/tools/scan/quilon-scan

for needed in "$fasta" "$matrix" "$scan"; do
    [ -e "$needed" ] || { echo "scan_scaling: $needed not found (set QUILON_BUILD?)" >&2; exit 1; }
done

if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/quilon-scaling.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
plain=$work/proteome_x$copies.fasta
packed=$plain.gz
if [ ! -s "$plain" ]; then
    for _ in $(seq "$copies"); do cat "$fasta"; done >"$plain"
fi
[ -s "$packed" ] || gzip -6 -c "$plain" >"$packed"

# Methods: those quilon-scan --help lists after --method, else the matrix alone.
if [ -n "${METHODS:-}" ]; then
    methods=$METHODS
elif "$scan" --help | grep -q -- '--method'; then
    methods=$("$scan" --help | sed -n 's/.*--method[ =]*\([A-Za-z|,]*\).*/\1/p' | head -1 | tr '|,' '  ')
    [ -n "$methods" ] || methods=matrix
else
    methods=matrix
fi
method_option() { "$scan" --help | grep -q -- '--method' && echo "--method $1" || true; }

seconds() { # command... -> seconds of one run, output in $work/out
    local start end
    start=$(date +%s%N)
    "$@" >"$work/out" 2>"$work/err"
    end=$(date +%s%N)
    awk -v ns="$((end - start))" 'BEGIN {printf "%.4f\n", ns / 1e9}'
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

residues=$(grep -v '^>' "$plain" | tr -d '\n\r ' | wc -c)
echo "input: $copies x $fasta: $(grep -c '^>' "$plain") sequences, $residues residues"
echo "       $(stat -c %s "$plain") bytes plain, $(stat -c %s "$packed") bytes gzip -6"
echo "threads: 1 and $threads ($cores cores); $runs runs each, alternating; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
inflate=$(for _ in $(seq "$runs"); do seconds gzip -dc "$packed"; done | median)
echo "inflating the gzip file alone (gzip -dc): $inflate s"
echo
printf '%-8s %-6s %-6s %10s %10s %8s %8s  %s\n' method input format "1 thread" "$threads thr." ratio target output
for method in $methods; do
    # shellcheck disable=SC2046
    set -- $(method_option "$method")
    for input in "$plain" "$packed"; do
        kind=plain
        [ "$input" = "$packed" ] && kind=gzip
        for format in $formats; do
            one=() many=()
            for _ in $(seq "$runs"); do
                one+=("$(seconds "$scan" "$@" --matrix "$matrix" --format "$format" --threads 1 "$input")")
                cp "$work/out" "$work/one"
                many+=("$(seconds "$scan" "$@" --matrix "$matrix" --format "$format" --threads "$threads" "$input")")
            done
            same=identical
            cmp -s "$work/one" "$work/out" || same=DIFFERENT
            t1=$(printf '%s\n' "${one[@]}" | median)
            tn=$(printf '%s\n' "${many[@]}" | median)
            awk -v m="$method" -v i="$kind" -v f="$format" -v a="$t1" -v b="$tn" -v n="$threads" -v s="$same" \
                'BEGIN {printf "%-8s %-6s %-6s %9.3fs %9.3fs %8.2f %8.1f  %s\n", m, i, f, a, b, a / b, 0.8 * n, s}'
        done
    done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
