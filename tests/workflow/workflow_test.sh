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
      echo "ok   $name $format ($(ls "$name/shards" | wc -l) shards)"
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

# Input the workflow cannot split is refused with a message naming it.
printf 'inputs: [not_fasta.embl]\noutdir: refused\nquilon_scan: %s\n' "$scanner" >refused.yaml
if snakemake -s "$source_dir/workflow/Snakefile" --cores 1 --configfile refused.yaml -q >refused.log 2>&1; then
  echo "FAIL refused: an EMBL file was split"; failures=$((failures + 1))
elif ! grep -q "not_fasta.embl: not a FASTA file" refused.log; then
  echo "FAIL refused: no message naming the file"; cat refused.log; failures=$((failures + 1))
else
  echo "ok   refused: not_fasta.embl is not FASTA"
fi

exit $((failures > 0))
