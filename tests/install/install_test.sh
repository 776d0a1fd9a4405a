#!/usr/bin/env bash
# An installation works wherever it lands: installed under a prefix given only at install
# time, then moved, every installed tool finds its data files from an unrelated folder
# with QUILONDIR unset, and quilon finds its matrix through QUILONDIR set to the installed
# folder.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1
build=$2
source_dir=$3
fixtures=$source_dir/tests/fixtures

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset QUILONDIR

"$cmake" --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
bin=$work/moved/bin
data=$work/moved/share/quilon
mkdir "$work/elsewhere" "$work/other_matrix"
cd "$work/elsewhere"

fail() {
  echo "install test: $*" >&2
  exit 1
}

# Every installed program has its manual page, and the data files are there.
for tool in "$bin"/*; do
  [ -f "$work/moved/share/man/man1/$(basename "$tool").1" ] || fail "no manual page for $(basename "$tool")"
done
for file in matrix.tab signal_peptide.tab topology_model.txt; do
  cmp -s "$data/$file" "$source_dir/data/$file" || fail "share/quilon/$file is not the shipped one"
done

# quilon-scan: the installed matrix, and the installed signal-peptide file behind a matrix
# that has none beside it.
"$bin/quilon-scan" "$fixtures/scan/proteins.fasta" >found.tsv
"$bin/quilon-scan" -m "$source_dir/data/matrix.tab" "$fixtures/scan/proteins.fasta" >named.tsv
cmp -s found.tsv named.tsv || fail "quilon-scan without --matrix does not predict with the installed matrix"
cp "$source_dir/data/matrix.tab" "$work/other_matrix/matrix.tab"
"$bin/quilon-scan" -m "$work/other_matrix/matrix.tab" --signal-peptides "$fixtures/scan/proteins.fasta" >signal.tsv
"$bin/quilon-scan" -m "$source_dir/data/matrix.tab" --signal-model "$source_dir/data/signal_peptide.tab" \
  "$fixtures/scan/proteins.fasta" >signal_named.tsv
cmp -s signal.tsv signal_named.tsv || fail "quilon-scan --signal-peptides does not use the installed signal-peptide file"

# quilon, through QUILONDIR; then quilon-plot draws its plot file with the installed matrix.
awk '/^>/ { n++ } n == 6' "$fixtures/scan/proteins.fasta" >aqp1.fasta
QUILONDIR=$data "$bin/quilon" -def -in=aqp1.fasta -out=report.txt -out3=aqp1.plot
grep -q "STRONGLY prefered model\|slightly prefered model" report.txt || fail "quilon with QUILONDIR wrote no model"
"$bin/quilon-plot" aqp1.plot -o aqp1.svg 2>plot.err
[ ! -s plot.err ] || fail "quilon-plot: $(cat plot.err)"
grep -q 'class="band"' aqp1.svg || fail "quilon-plot drew no helices with the installed matrix"

# quilon-train needs no data file; quilon-eval finds the signal-peptide file it goes with.
"$bin/quilon-train" --output=trained.tab "$fixtures/signal/proteins.3line" 2>train.err ||
  fail "quilon-train: $(cat train.err)"
"$bin/quilon-eval" --matrix="$work/other_matrix/matrix.tab" --signal-peptides "$fixtures/signal/proteins.3line" \
  >eval.txt || fail "quilon-eval --signal-peptides does not find the installed signal-peptide file"

# quilon-serve loads the installed files before it listens.
"$bin/quilon-serve" --port 0 >serve.log 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "open http://" serve.log && break
  kill -0 "$server" 2>/dev/null || fail "quilon-serve: $(cat serve.log)"
  sleep 0.1
done
grep -q "open http://" serve.log || fail "quilon-serve did not start: $(cat serve.log)"
