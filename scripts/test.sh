#!/usr/bin/env bash
# Installs, builds and runs the whole test suite; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build

# Window tests that depend on keyboard focus run one at a time after the rest: parallel test
# processes on one virtual display would take the focus from each other.
SERIAL='^FloatingWindows\.'
run() {
    local rc=0
    ctest --output-on-failure -j"$(nproc)" --timeout 600 -E "$SERIAL" || rc=1
    ctest --output-on-failure --timeout 600 -R "$SERIAL" || rc=1
    return $rc
}
if [ -z "${DISPLAY:-}" ]; then
    export -f run
    export SERIAL
    exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c run
fi
run
