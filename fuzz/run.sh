#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (or $QUILON_FUZZ_BUILD), then runs every target
# (or the ones named) for SECONDS each, all at once, over its corpus: the seeds made from the
# test fixtures, the kept inputs of fuzz/corpus/<target> and what earlier runs found. With
# SECONDS 0 each target only runs its corpus once. Exits non-zero when a target finds a
# crash, a hang, a leak or a broken rule; the input that found it is in
# build-fuzz/artifacts/<target>/.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILON_FUZZ_BUILD:-$root/build-fuzz}
all_targets=(sequence_file sequence_stdin matrix_section matrix_set command_line console_answers run interactive
  signal_model learned_model scan_input three_line plot_file)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

# Longest input each target makes: a sequence must be able to pass 6000 residues, a learned
# model file to hold the tiny ensemble of the tests.
max_len_of() {
  case $1 in
    sequence_*|run|interactive|scan_input|plot_file) echo 32768 ;;
    matrix_*|signal_model|three_line) echo 16384 ;;
    command_line|console_answers) echo 1024 ;;
    learned_model) echo 65536 ;;
  esac
}
dictionaries_of() {
  case $1 in
    sequence_*) echo sequence ;;
    matrix_*) echo matrix ;;
    scan_input) echo scan ;;
    plot_file) echo plot ;;
    signal_model) echo signal ;;
    learned_model) echo learned ;;
    three_line) echo topology ;;
    command_line) echo command_line ;;
    console_answers) echo console ;;
    run|interactive) echo command_line sequence matrix console ;;
  esac
}

# clang with the libFuzzer runtime; installed from the distribution when missing.
fuzzer_toolchain_works() {
  local probe
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local works=$?
  rm -rf "$probe"
  return $works
}
if ! command -v clang++ >/dev/null 2>&1 || ! fuzzer_toolchain_works; then
  echo "fuzz: installing clang and the libFuzzer runtime"
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev >/dev/null
fi

echo "== fuzz: build in $build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILON_FUZZ=ON \
  -DQUILON_BUILD_TESTS=OFF -DQUILON_BUILD_BENCH=OFF -DQUILON_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

rm -rf "$build/seeds" "$build/logs"
"$root/fuzz/seed_corpora.sh" "$build/seeds"
mkdir -p "$build/logs"
# Every input rewrites a few files: on a memory file system that costs no disk writes.
scratch=$(mktemp -d -p /dev/shm quilon-fuzz.XXXXXX 2>/dev/null || mktemp -d -p "$build" tmp.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

run_target() {
  local target=$1 dict=$build/dict/$1.dict
  local corpus=$build/corpus/$target kept=$root/fuzz/corpus/$target
  mkdir -p "$corpus" "$kept" "$build/artifacts/$target" "$build/dict"
  : > "$dict"
  for part in $(dictionaries_of "$target"); do cat "$root/fuzz/dict/$part.dict" >> "$dict"; done
  [[ $target == run || $target == interactive ]] && printf '"\\x00"\n' >> "$dict"
  local limit=(-max_total_time="$seconds")
  ((seconds > 0)) || limit=(-runs=0)
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" "${limit[@]}" -timeout=30 -rss_limit_mb=2048 -max_len="$(max_len_of "$target")" \
    -dict="$dict" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    "$corpus" "$kept" "$build/seeds/$target" >"$build/logs/$target.log" 2>&1
}

echo "== fuzz: ${targets[*]} for ${seconds}s each"
declare -A pids
for target in "${targets[@]}"; do
  run_target "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log=$build/logs/$target.log
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
  if ((status == 0)); then
    echo "fuzz_$target: ok, ${runs:-?} runs, ${cov:-no coverage line}"
  else
    failed=$((failed + 1))
    echo "fuzz_$target: FAILED (status $status), ${runs:-?} runs; end of $log:"
    tail -n 60 "$log"
    ls "$build/artifacts/$target"
  fi
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
((failed == 0))
