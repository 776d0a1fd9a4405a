#!/usr/bin/env bash
# Writes the report of every example sequence next to it, and what quilon-scan writes for
# examples/proteins.fasta in examples/scan/, with the shipped data files.
# Usage: examples/make_examples.sh [quilon binary] [quilon-scan binary] [output folder]
#   (defaults: build/quilon, build/tools/scan/quilon-scan, examples)
# Run it again whenever the program, the scanner or a file of data/ changes; it builds
# nothing. The README's excerpts of these files are checked against them by the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
quilon=${1:-build/quilon}
scanner=${2:-build/tools/scan/quilon-scan}
out=${3:-examples}
for program in "$quilon" "$scanner"; do
  if [ ! -x "$program" ]; then
    echo "make_examples.sh: no executable at '$program' (build it first or give its path)" >&2
    exit 1
  fi
done
mkdir -p "$out/scan"
for input in multi_helix.fasta single_helix.swiss signal_peptide.gb globular.gcg seven_helix.txt; do
  name=${input%.*}
  console=$("$quilon" -def -in="examples/$input" -par=data/matrix.tab -out="$out/$name.report.txt")
  if [ -n "$console" ]; then
    echo "make_examples.sh: quilon said for examples/$input: $console" >&2
    exit 1
  fi
  echo "$out/$name.report.txt"
done
# The scanner's formats: the default learned model, the matrix method, and the matrix
# method behind a signal-peptide search.
scan() {
  local file=$1
  shift
  "$scanner" -m data/matrix.tab "$@" examples/proteins.fasta >"$out/scan/$file"
  echo "$out/scan/$file"
}
for format in tsv gff3 3line jsonl summary; do
  scan "learned.$format" -f "$format"
  scan "matrix.$format" --method matrix -f "$format"
  scan "matrix_signal.$format" --method matrix --signal-peptides -f "$format"
done
