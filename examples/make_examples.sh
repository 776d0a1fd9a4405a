#!/usr/bin/env bash
# Writes the report of every example sequence next to it, with the shipped default matrix.
# Usage: examples/make_examples.sh [path of the quilon binary]   (default: build/quilon)
# Run it again whenever the program or data/matrix.tab changes; it builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
quilon=${1:-build/quilon}
if [ ! -x "$quilon" ]; then
  echo "make_examples.sh: no executable quilon at '$quilon' (build it first or give its path)" >&2
  exit 1
fi
for input in multi_helix.fasta single_helix.swiss signal_peptide.gb globular.gcg seven_helix.txt; do
  name=${input%.*}
  console=$("$quilon" -def -in="examples/$input" -par=data/matrix.tab -out="examples/$name.report.txt")
  if [ -n "$console" ]; then
    echo "make_examples.sh: quilon said for examples/$input: $console" >&2
    exit 1
  fi
  echo "examples/$name.report.txt"
done
