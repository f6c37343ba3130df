#!/usr/bin/env bash
# Builds the test program with AddressSanitizer in build-asan and runs the given tests
# (by default the circular-buffer effects, whose index arithmetic is easiest to get wrong).
# SANITIZE=address,undefined adds UndefinedBehaviorSanitizer; its findings then end the run too.
# SANITIZE=thread builds with ThreadSanitizer in build-tsan instead (it cannot be combined with
# AddressSanitizer); any race or lock-order report ends the run. scripts/tsan.supp lists the
# reports inside JUCE and the system libraries that are known and harmless, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
FILTER=${1:-'Circular*:DelayProcessor*:StutterProcessor*:GlitchProcessor*'}
SANITIZE=${SANITIZE:-address}
case "$SANITIZE" in
    *thread*) BUILD=${BUILD:-build-tsan} ;;
    *) BUILD=${BUILD:-build-asan} ;;
esac
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE="$SANITIZE" -DTAVRIN_BUILD_BENCH=OFF
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target TavrinTests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
run=("$BUILD"/tests/TavrinTests --gtest_filter="$FILTER")
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}"
else
    "${run[@]}"
fi
