#!/usr/bin/env bash
# fuzz/seed_corpora.sh OUT: writes the seed inputs of every fuzz target into OUT/<target>/,
# made from the test fixtures (tests/fixtures/*) and fuzz/seeds. The whole-run inputs are
# the arguments, the sequence file, the matrix file and, for the interactive run, the
# console input, separated by NUL bytes.
set -euo pipefail
out=${1:?usage: seed_corpora.sh OUT}
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures=$root/tests/fixtures

targets=(sequence_file sequence_stdin matrix_section matrix_set command_line console_answers run interactive
  signal_model learned_model scan_input three_line plot_file)
for target in "${targets[@]}"; do mkdir -p "$out/$target"; done

shopt -s nullglob
sequences=("$fixtures"/sequence/*)
matrices=("$root"/fuzz/seeds/*.tab "$fixtures"/matrix/*.tab)

for file in "${sequences[@]}"; do
  cp "$file" "$out/sequence_file/"
  cp "$file" "$out/sequence_stdin/"
done
for file in "${matrices[@]}"; do
  name=$(basename "$(dirname "$file")")_$(basename "$file")
  cp "$file" "$out/matrix_section/$name"
  cp "$file" "$out/matrix_set/$name"
done

command_lines=(
  ''
  '-def'
  '-def -html'
  $'-def\n-in=prot.seq\n-out=report.txt'
  $'-in=x.seq-out=y.txt-out2=aux.csv-out3=plot.csv-par=m.tab'
  $'-min=20x\n-max=41'
  $'-min=-15 -max=11 -out2='
  $'-def\n-in= x.seq\n-out=-'
)
for i in "${!command_lines[@]}"; do printf '%s' "${command_lines[$i]}" > "$out/command_line/line_$i"; done

# The first byte says which answers are integers (bit k for answer k).
answers=(
  $'\x00quilon.in\nreport.txt\n'
  $'\x06name\n  17  xyz\n\n17\nlast'
  $'\x0fx17\n'
  $'\x01-\n'
  $'\x01+5\n99999999999\n'
  $'\x03-2147483648\n2147483648\n'
  $'\x02\n123456789012345678901234567890\n'
  $'\xffab'
)
for i in "${!answers[@]}"; do printf '%s' "${answers[$i]}" > "$out/console_answers/answers_$i"; done

run_args=('' '-html' $'-out=report.txt\n-out2=aux.csv\n-out3=plot.csv' $'-min=11\n-max=40\n-out=')
console_inputs=(
  $'quilon.in\naux.csv\n17\n35\nplot.csv\nreport.txt\n'
  $'missing\nquilon.in\n\n11\n40\n\n\n'
  $'quilon.in\n\nx17\n'
)
# One NUL-separated input: ARGS SEQUENCE_FILE MATRIX_FILE [CONSOLE_INPUT].
run_input() {
  printf '%s\0' "$1"
  cat "$2"
  printf '\0'
  cat "$3"
  if (($# > 3)); then printf '\0%s' "$4"; fi
}
i=0
for sequence in "${sequences[@]}"; do
  for matrix in "${matrices[@]}"; do
    args=${run_args[$((i % ${#run_args[@]}))]}
    run_input "$args" "$sequence" "$matrix" > "$out/run/run_$i"
    answers=${console_inputs[$((i % ${#console_inputs[@]}))]}
    run_input "" "$sequence" "$matrix" "$answers" > "$out/interactive/interactive_$i"
    i=$((i + 1))
  done
done

# The tools' readers. A scan input starts with two bytes: how the rest is stored (plain,
# gzip, gzip then plain, plain then gzip) and where a mixed file changes.
for file in "$fixtures"/scan/* "$fixtures"/signal/proteins.fasta; do
  for mode in '\x00\x80' '\x01\x80' '\x02\x40' '\x03\xc0'; do
    { printf "$mode"; cat "$file"; } > "$out/scan_input/$(basename "$file")_${mode//\\x/}"
  done
done
for file in "$fixtures"/topology/*.3line "$fixtures"/signal/*.3line; do
  cp "$file" "$out/three_line/$(basename "$(dirname "$file")")_$(basename "$file")"
done
for file in "$fixtures"/golden/*.plot.csv; do cp "$file" "$out/plot_file/"; done
for file in "$root"/data/signal_peptide.tab "$fixtures"/signal/signal_peptide.tab; do
  cp "$file" "$out/signal_model/$(basename "$(dirname "$file")")_$(basename "$file")"
done
# The learned model files: the tests' tiny networks and ensemble, the ensemble's first two
# members alone, and two smaller models of one and two channels (fuzz/seeds), whose tensors
# a mutation can keep in step with their architecture.
for file in "$fixtures"/learned/tiny_*_model.txt "$root"/fuzz/seeds/learned_*.txt; do
  cp "$file" "$out/learned_model/"
done
sed -e '/^member 3$/,$d' -e 's/^members 3$/members 2/' "$fixtures"/learned/tiny_ensemble_model.txt \
  > "$out/learned_model/tiny_ensemble_first_two.txt"
