#!/usr/bin/env bash
# Repeats the whole built suite on two cores while a load generator keeps the other cores busy
# (on a two-core machine it shares the same two), so a test that fails one run in twenty shows
# before it lands. Usage: bash scripts/repeat-under-load.sh [N]   (default 5: each test runs up
# to N times and the run stops at its first failure). Build first (scripts/setup.sh).
set -u
cd "$(dirname "$0")/.."
N=${1:-5}
command -v stress-ng >/dev/null || { echo "stress-ng is missing: run scripts/setup.sh" >&2; exit 2; }
[ -x "${BUILD_DIR:-build}/tests/TavrinTests" ] || { echo "build the tests first: bash scripts/setup.sh" >&2; exit 2; }

cores=$(nproc)
if [ "$cores" -gt 2 ]; then
    stress-ng --cpu $((cores - 2)) --taskset "2-$((cores - 1))" --timeout 0 --quiet &
else
    stress-ng --cpu 2 --cpu-load 50 --timeout 0 --quiet &
fi
load=$!
trap 'kill $load 2>/dev/null; wait $load 2>/dev/null' EXIT

run() { JOBS=2 taskset -c 0,1 bash scripts/run-ctest.sh --repeat "until-fail:$N"; }
start=$(date +%s)
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$(declare -f run); N=$N; run"
else
    run
fi
rc=$?
echo "repeat-under-load: until-fail:$N on two cores, $(( $(date +%s) - start )) s, exit $rc"
exit $rc
