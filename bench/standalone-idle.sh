#!/usr/bin/env bash
# The idle cost of the real stand-alone program (window open on a restored session of eight
# loaded pads) beside a plain JUCE window of as many components, each a separate process with
# a temporary home, read from /proc over 10 s. Usage: bench/standalone-idle.sh [build folder]
# [core to pin to]; builds nothing. Starts a virtual display when there is none.
set -euo pipefail
build="${1:-build}"
core="${2:-6}"
bench="$build/bench/TavrinBench"
[ -x "$bench" ] || { echo "no $bench: build TavrinBench and Tavrin_Standalone first" >&2; exit 1; }
run=(taskset -c "$core" "$bench" --benchmark_filter='BM_Idle_Standalone' --benchmark_repetitions="${REPEAT:-1}")
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}"
fi
exec "${run[@]}"
