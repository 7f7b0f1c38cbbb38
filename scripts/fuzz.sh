#!/usr/bin/env bash
# Builds the libFuzzer targets of the host's input decoders into build-fuzz/ (clang, ASan and
# UBSan) and runs each for a bounded time from its committed seeds. A crash, a sanitizer report
# or an exception that escapes fails the run; the input that did it is kept in
# build-fuzz/artifacts/. FUZZ_SECONDS sets the time per target (30).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake -S host/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for target in json_record window_layout installer_script operation_registry invoice_payload \
    image_headers ofd_package; do
  # New inputs go to a working corpus in the build folder; the committed seeds are only read.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  echo "== fuzz $target (${seconds} s)"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$corpus" "host/fuzz/corpus/$target" > "$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    echo "fuzz $target: FAILED (log: $build/$target.log)"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done ' "$build/$target.log" || true
  fi
done
exit $status
