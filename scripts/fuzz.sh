#!/usr/bin/env bash
# Fuzzing with libFuzzer (clang, address and undefined sanitizers) in its own build folder.
#   scripts/fuzz.sh --list               the targets, one a line
#   scripts/fuzz.sh TARGET [--seconds N] build and fuzz one target for N seconds (default 600)
#   scripts/fuzz.sh [--seconds N]        every target in turn
# Each run starts from the target's seeds in fuzz/corpus/TARGET and keeps what it finds new in
# build/fuzz/corpus/TARGET; a crash, leak or sanitizer report is written to build/fuzz/findings/
# and makes the script exit non-zero. Copy a fixed finding into fuzz/corpus/TARGET so that the
# test suite's corpus replay keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(tiff_reader png_reader fits_reader jpeg_reader action_file cli_values command_line host_state
         parameter_files ui_settings registry_store icc_profile script_descriptor)
seconds=600
chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
    --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *)
      if ! printf '%s\n' "${targets[@]}" | grep -qx -- "$1"; then
        echo "fuzz.sh: unknown target '$1' (see --list)" >&2; exit 2
      fi
      chosen+=("$1"); shift ;;
  esac
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")

build=build/fuzz
# ccache, when installed, makes a rebuild after a small change (or in a fresh clone) quick.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DVEXOLITE_FUZZ=ON -DVEXOLITE_SANITIZE=address,undefined \
    -DVEXOLITE_BUILD_TESTS=OFF -DVEXOLITE_BUILD_BENCH=OFF >/dev/null
fi
status=0
mkdir -p "$build/findings"
for target in "${chosen[@]}"; do
  if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "fuzz_$target"; then
    echo "=== $target: cannot be built with this compiler"
    status=1
    continue
  fi
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "=== $target: ${seconds} s"
  # Leaks count as findings; 2 GB of memory and 10 s per input at most.
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0" UBSAN_OPTIONS="print_stacktrace=1" \
       "$build/bin/fuzz_$target" "$corpus" "fuzz/corpus/$target" -max_total_time="$seconds" \
       -rss_limit_mb=2048 -timeout=10 -max_len=1048576 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$target-" 2>&1 | tee "$build/$target.log" | grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' ; then
    :
  fi
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |Test unit written to' "$build/$target.log"; then
    echo "=== $target: FINDING (see $build/$target.log)"
    status=1
  fi
done
exit $status
