#!/usr/bin/env bash
# The workflow, run locally on small inputs cut into many shards, must write exactly what
# one quilon-scan run over the same inputs writes, in every format.
#   workflow_test.sh QUILON_SCAN SOURCE_DIR
set -euo pipefail
scanner=$1
source_dir=$2
skip=77

if ! command -v snakemake >/dev/null; then
  echo "snakemake is not installed (Debian: apt-get install snakemake); the workflow test is skipped"
  exit $skip
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fixtures=$source_dir/tests/fixtures

formats=(tsv gff3 3line jsonl)
if "$scanner" --help | grep -q summary; then formats+=(summary); fi

# Names the scanner makes up for unnamed entries, repeated ids in different shards (and an
# id that GFF3 would give a repeat), an
# entry without residues, blank lines, carriage returns, lower case and a missing last line
# end; a gzip file of two members; a file opening with blank lines.
{
  cat "$fixtures/scan/proteins.fasta"
  printf '>\nMKVLAAGIVALLLAAGCSSSKEETKRAQLATLFGAIVAVFLMYL\n\n'
  printf '>   \r\nmalwmrlLPLLALLALWGPDPAAAFVNQHLCGSHLVEALYLVCGERGFFYTPKT\r\n'
  printf '>no_residues described but empty\n\n'
  head -n 3 "$fixtures/scan/proteins.fasta"
  printf '>sp|P01308|INS_HUMAN-2 an id that a repeat would be given in GFF3\nMALWMRLLPLLALLALWGPDPAAA\n'
  head -n 3 "$fixtures/scan/proteins.fasta"
  printf '>last without a line end\nMLLAVLYCLLWSFQTSAGHFPRACVSSKNLMEKECCPPWSGDRSPCGQLSGRGSCQNILLSNAPLGPQFPFTGVDDRESWPSVFYNRTCQCSGNFMGFNCGNCKFGFWGPNCTERRLLVRRNIFDLSAPEKDKFFAYLTLAKHTISSDYVIPIGTYGQMKNGSTPMFNDINIYDLFVWMHYYVSMDALLGGSEIWRDIDFAHEAPAFLPWHRLFLLRWEQEIQKLTGDENFTIPYWDWRDAEKCDICTDEYMGGQHPTNPNLLSPASFFSSWQIVCSRLEEYNSHQSLCNGTPEGPLRRNPGNHDKSRTPRLPSSADVEFCLSLTQYESGSMDKAANFSFRNTLEGFASPLTGIADASQSSMHNALHIYMNGTMSQVQGSANDPIFLLHHAFVDSIFEQWLRRHRPLQEVYPEANAPIGHNRESYMVPFIPLYRNGDFFISSKDLGYDYSYLQDSDPDSFQDYIKSYLEQASRIWSWLLGAAMVGAVLTALLAGLVSLLCRHKRKQLPEEKQPLLMEKEDYHSLYQSHL'
} >mixed.fasta
{ head -n 12 "$fixtures/signal/proteins.fasta" | gzip; tail -n +13 "$fixtures/signal/proteins.fasta" | gzip; } >signal.fasta.gz
{ printf '\n  \n\t\n'; cat "$fixtures/signal/proteins.fasta"; } >leading_blanks.fasta
: >empty.fasta
cp "$fixtures/scan/proteins.embl" not_fasta.embl

failures=0
# run_case NAME "INPUT..." SHARD_RESIDUES [SCAN ARGUMENT...]
run_case() {
  local name=$1 inputs=$2 shard_residues=$3
  shift 3
  local arguments=(--matrix "$source_dir/data/matrix.tab" "$@")
  {
    echo "inputs: [$(sed 's/ /, /g' <<<"$inputs")]"
    echo "outdir: $name"
    echo "formats: [$(IFS=,; echo "${formats[*]}")]"
    echo "shard_residues: $shard_residues"
    echo "quilon_scan: $scanner"
    printf 'scan_arguments: [%s]\n' "$(printf '"%s",' "${arguments[@]}" | sed 's/,$//')"
    echo "scan_threads: 2"
  } >"$name.yaml"
  if ! snakemake -s "$source_dir/workflow/Snakefile" --cores 4 --configfile "$name.yaml" -q >"$name.log" 2>&1; then
    echo "FAIL $name: the workflow failed"; cat "$name.log"; failures=$((failures + 1)); return
  fi
  local format
  for format in "${formats[@]}"; do
    # shellcheck disable=SC2086
    "$scanner" "${arguments[@]}" --format "$format" $inputs >"$name.expected.$format" 2>/dev/null || true
    if cmp "$name.expected.$format" "$name/predictions.$format"; then
      echo "ok   $name $format ($(wc -l <"$name/shards/manifest.txt") shards)"
    else
      echo "FAIL $name $format: the merged output differs from one scan"
      diff "$name.expected.$format" "$name/predictions.$format" | head -20 || true
      failures=$((failures + 1))
    fi
  done
}

run_case many_shards "mixed.fasta signal.fasta.gz leading_blanks.fasta" 400
run_case entry_per_shard "mixed.fasta signal.fasta.gz" 1
run_case one_shard "mixed.fasta leading_blanks.fasta" 100000000
run_case signal_peptides "signal.fasta.gz mixed.fasta" 300 --signal-peptides
run_case no_entries "empty.fasta" 400
# A shards folder already there (foreign files, a shard of another input) is not the
# split's output: the split runs and only the shards it wrote are merged.
mkdir -p stale_shards/shards
echo "notes of my own" >stale_shards/shards/notes.txt
cp mixed.fasta stale_shards/shards/shard_000099.fasta
run_case stale_shards "signal.fasta.gz" 300

# Input the workflow cannot split is refused with a message naming it.
printf 'inputs: [not_fasta.embl]\noutdir: refused\nquilon_scan: %s\n' "$scanner" >refused.yaml
if snakemake -s "$source_dir/workflow/Snakefile" --cores 1 --configfile refused.yaml -q >refused.log 2>&1; then
  echo "FAIL refused: an EMBL file was split"; failures=$((failures + 1))
elif ! grep -q "not_fasta.embl: not a FASTA file" refused.log; then
  echo "FAIL refused: no message naming the file"; cat refused.log; failures=$((failures + 1))
else
  echo "ok   refused: not_fasta.embl is not FASTA"
fi

# Configurations refused before anything runs, each with a message saying why; an input that
# lies where the workflow writes is left as it was.
#   NAME|CONFIG (one YAML line)|PART OF THE MESSAGE
mkdir -p mine/shards mine/parts/tsv
for kept in mine/shards/mine.fasta mine/parts/tsv/shard_000000.tsv mine/predictions.tsv p.3line; do
  cp mixed.fasta "$kept"
done
ln -s mine/predictions.tsv link.fasta
refusals=(
  "in_shards|{inputs: [mine/shards/mine.fasta], outdir: mine}|lies in"
  "in_parts|{inputs: [mixed.fasta, mine/parts/tsv/shard_000000.tsv], outdir: mine}|lies in"
  "merged_output|{inputs: [mine/predictions.tsv], outdir: mine}|is one of the workflow's outputs"
  "merged_output_linked|{inputs: [link.fasta], outdir: mine}|is one of the workflow's outputs"
  "merged_output_here|{inputs: [./p.3line], outdir: ., name: p, formats: [3line]}|is one of the workflow's outputs"
  "no_threads|{inputs: [mixed.fasta], scan_threads: 0}|scan_threads: needs a whole number of at least 1"
  "no_memory|{inputs: [mixed.fasta], scan_mem_mb: 0}|scan_mem_mb: needs a whole number of at least 1"
  "inputs_string|{inputs: mixed.fasta}|inputs: give a list"
  "formats_string|{inputs: [mixed.fasta], formats: tsv}|formats: give a list"
  "arguments_string|{inputs: [mixed.fasta], scan_arguments: --signal-peptides}|scan_arguments: give a list"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r name settings message <<<"$refusal"
  echo "$settings" >"$name.yaml"
  if snakemake -s "$source_dir/workflow/Snakefile" --cores 1 --configfile "$name.yaml" --config "quilon_scan=$scanner" \
    -q >"$name.log" 2>&1; then
    echo "FAIL $name: the workflow ran"; failures=$((failures + 1))
  elif ! grep -qF -- "$message" "$name.log"; then
    echo "FAIL $name: no message \"$message\""; cat "$name.log"; failures=$((failures + 1))
  else
    echo "ok   $name refused"
  fi
done
for kept in mine/shards/mine.fasta mine/parts/tsv/shard_000000.tsv mine/predictions.tsv p.3line; do
  if ! cmp -s mixed.fasta "$kept"; then
    echo "FAIL $kept: an input was changed"; failures=$((failures + 1))
  fi
done
if [ -e mine/shards/manifest.txt ] || [ -e results ]; then
  echo "FAIL refusals: a refused workflow ran"; failures=$((failures + 1))
fi

exit $((failures > 0))
