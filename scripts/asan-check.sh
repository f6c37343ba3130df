#!/usr/bin/env bash
# Builds the test program with AddressSanitizer in build-asan and runs the given tests
# (by default the circular-buffer effects, whose index arithmetic is easiest to get wrong).
set -euo pipefail
cd "$(dirname "$0")/.."
FILTER=${1:-'Circular*:DelayProcessor*:StutterProcessor*:GlitchProcessor*'}
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=address -DTAVRIN_BUILD_BENCH=OFF
cmake --build build-asan -j"${JOBS:-$(nproc)}" --target TavrinTests
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
run=(build-asan/tests/TavrinTests --gtest_filter="$FILTER")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}"
else
    "${run[@]}"
fi
