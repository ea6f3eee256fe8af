#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test:
#   1. the normal build: core, GUI (offscreen) and lab tests (the lab needs root);
#   2. the core and GUI tests again under AddressSanitizer and
#      UndefinedBehaviorSanitizer;
#   3. the core and lab tests under ThreadSanitizer (any report fails the test);
#   4. every fuzz target for a bounded time;
# and, after the normal build, the Debian package (scripts/package-check.sh).
# Any failure fails the whole run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${JYT_FUZZ_SECONDS:-30}

"$here/scripts/setup.sh"

echo "== build"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$jobs"
echo "== tests"
(cd "$here/build" && ctest --output-on-failure -j"$jobs")
echo "== package"
"$here/scripts/package-check.sh" "$here/build"

echo "== sanitizer build (core, GUI)"
# One build for both: the core tests link only the core library, the GUI tests
# (offscreen, and the GUI lab test with the simulator) the Qt layer on it.
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DJYT_WITH_QT=ON \
      -DJYT_SANITIZE=ON -DJYT_BENCH=OFF >/dev/null
gui_targets=()
for src in "$here"/tests/gui/*_test.cpp; do gui_targets+=("$(basename "$src" .cpp)"); done
cmake --build "$here/build-asan" -j"$jobs" --target core_tests "${gui_targets[@]}" extender-sim
echo "== sanitizer tests (core, GUI)"
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" -L core &&
 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" -L gui)

echo "== thread sanitizer build (core, lab)"
cmake -S "$here" -B "$here/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DJYT_WITH_QT=OFF \
      -DJYT_TSAN=ON -DJYT_BENCH=OFF >/dev/null
cmake --build "$here/build-tsan" -j"$jobs" --target core_tests lab_tests extender-sim jyt-arp-helper
echo "== thread sanitizer tests"
# Without address randomisation: ThreadSanitizer needs its fixed memory layout,
# which a kernel with many random mmap bits can break.
(cd "$here/build-tsan" && TSAN_OPTIONS="second_deadlock_stack=1" \
   setarch "$(uname -m)" -R ctest --output-on-failure -j"$jobs" -L core &&
 TSAN_OPTIONS="second_deadlock_stack=1" setarch "$(uname -m)" -R ctest --output-on-failure -L lab)

echo "== fuzz build"
cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=Debug -DJYT_WITH_QT=OFF -DJYT_FUZZ=ON \
      -DJYT_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$here/build-fuzz" -j"$jobs"
shopt -s nullglob
fuzzers=("$here"/build-fuzz/fuzz/*_fuzz)
# The targets run side by side, as many at a time as there are cores; each
# keeps its own corpus and log, and any fault fails the run.
run_fuzzer() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus="$here/build-fuzz/corpus/$name"
  "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" >"$corpus.log" 2>&1
}
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  corpus="$here/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Seeds are kept as hex text (fuzz/seeds/NAME/*.hex) and decoded into the corpus.
  for hex in "$here/fuzz/seeds/$name"/*.hex; do
    perl -0777 -ne 's/\s+//g; print pack("H*", $_)' <"$hex" >"$corpus/seed-$(basename "$hex" .hex)"
  done
done
failed=()
for ((i = 0; i < ${#fuzzers[@]}; i += jobs)); do
  batch=("${fuzzers[@]:i:jobs}")
  pids=()
  for f in "${batch[@]}"; do
    echo "== fuzz $(basename "$f") (${fuzz_seconds}s)"
    run_fuzzer "$f" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    name=$(basename "${batch[$k]}")
    if wait "${pids[$k]}"; then
      tail -n 2 "$here/build-fuzz/corpus/$name.log"
    else
      tail -n 60 "$here/build-fuzz/corpus/$name.log"
      echo "fuzz target $name found a fault"
      failed+=("$name")
    fi
  done
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: $(( ${#fuzzers[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
  exit 1
fi
echo "fuzz: ${#fuzzers[@]} passed, 0 failed"
echo "all tests passed"
