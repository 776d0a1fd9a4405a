#!/usr/bin/env bash
# How quilon-scan scales with threads: the human proteome concatenated 8 times (about 91 M
# residues), plain and gzip-compressed, scanned with 1 thread and with N threads (every
# core, at most 16), for each prediction method and output format. Prints the medians,
# the ratio time(1) / time(N) against the target 0.8 N, and how long inflating the gzip
# file takes alone (one thread inflates, so that bounds the gzip figure), and the CPU
# seconds of the N-thread run against the one-thread run (what the threads cost beyond
# the work itself). The outputs of 1 and N threads are compared byte for byte. On a shared
# machine the load average (printed before and after) says how many cores were free.
#
# Usage: bench/scan_scaling.sh [FASTA]
#   FASTA          default /work/shared/data/proteomes/human_20416.fasta
# Environment:
#   QUILON_BUILD   build directory (default: build next to this script's parent)
#   QUILON_MATRIX  matrix file (default: data/matrix.tab)
#   COPIES         how many times the proteome is repeated (default 8)
#   RUNS           runs per figure, 1 and N threads alternating (default 5)
#   THREADS        N, or several (default: the cores, at most 16)
#   FORMATS        output formats (default "tsv")
#   METHODS        prediction methods, when quilon-scan has --method (default: all it lists)
#   WORK           folder for the concatenated files (default: a new one in $TMPDIR or /tmp)
#   BASELINE       another quilon-scan to time the same way in the same run (e.g. an older build)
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
    # The help names each method at the start of its description: "learned: ...", "matrix: ...".
    methods=$("$scan" --help | sed -n '/--method NAME/{N;p}' | grep -o '\b[a-z]*: ' | tr -d ': ' | tr '\n' ' ')
    [ -n "$methods" ] || methods=matrix
else
    methods=matrix
fi
method_option() { "$scan" --help | grep -q -- '--method' && echo "--method $1" || true; }

seconds() { # command... -> "wall_seconds cpu_seconds" of one run, output in $work/out
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >"$work/out" 2>"$work/err"
    awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

residues=$(grep -v '^>' "$plain" | tr -d '\n\r ' | wc -c)
echo "input: $copies x $fasta: $(grep -c '^>' "$plain") sequences, $residues residues"
echo "       $(stat -c %s "$plain") bytes plain, $(stat -c %s "$packed") bytes gzip -6"
echo "threads: 1 and $threads ($cores cores); $runs runs each, alternating; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "processes of others busy on a core: $(ps -eo pcpu=,comm= | awk '$1 > 50' | wc -l)"
inflate=$(for _ in $(seq "$runs"); do seconds gzip -dc "$packed" | cut -d' ' -f1; done | median)
echo "inflating the gzip file alone (gzip -dc): $inflate s"
echo
printf '%-9s %-8s %-6s %-6s %10s %4s %10s %7s %7s %9s  %s\n' scanner method input format "1 thread" N "N threads" ratio target "cpu N/1" output
scanners=("$scan")
[ -n "${BASELINE:-}" ] && scanners+=("$BASELINE")
for method in $methods; do
    for input in "$plain" "$packed"; do
        kind=plain
        [ "$input" = "$packed" ] && kind=gzip
        for format in $formats; do
            for scanner in "${scanners[@]}"; do
                label=this
                [ "$scanner" = "$scan" ] || label=baseline
                # shellcheck disable=SC2046
                options=($(method_option "$method"))
                for n in $threads; do
                    one=() many=() one_cpu=() many_cpu=()
                    for _ in $(seq "$runs"); do
                        read -r wall cpu < <(seconds "$scanner" "${options[@]}" --matrix "$matrix" --format "$format" --threads 1 "$input")
                        one+=("$wall") one_cpu+=("$cpu")
                        cp "$work/out" "$work/one"
                        read -r wall cpu < <(seconds "$scanner" "${options[@]}" --matrix "$matrix" --format "$format" --threads "$n" "$input")
                        many+=("$wall") many_cpu+=("$cpu")
                    done
                    same=identical
                    cmp -s "$work/one" "$work/out" || same=DIFFERENT
                    t1=$(printf '%s\n' "${one[@]}" | median)
                    tn=$(printf '%s\n' "${many[@]}" | median)
                    c1=$(printf '%s\n' "${one_cpu[@]}" | median)
                    cn=$(printf '%s\n' "${many_cpu[@]}" | median)
                    awk -v l="$label" -v m="$method" -v i="$kind" -v f="$format" -v a="$t1" -v b="$tn" -v n="$n" \
                        -v c="$c1" -v d="$cn" -v s="$same" \
                        'BEGIN {printf "%-9s %-8s %-6s %-6s %9.3fs %4d %9.3fs %7.2f %7.1f %9.2f  %s\n", l, m, i, f, a, n, b, a / b, 0.8 * n, d / c, s}'
                done
            done
        done
    done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
