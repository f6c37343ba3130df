#!/usr/bin/env bash
# Runs the built test suite from the build folder; exits non-zero on any failure.
# Window tests that depend on keyboard focus run one at a time after the rest: parallel test
# processes on one virtual display would take the focus from each other.
set -u
cd "$(dirname "$0")/../build"
SERIAL='^FloatingWindows\.'
rc=0
ctest --output-on-failure -j"$(nproc)" --timeout 600 -E "$SERIAL" || rc=1
ctest --output-on-failure --timeout 600 -R "$SERIAL" || rc=1
exit $rc
