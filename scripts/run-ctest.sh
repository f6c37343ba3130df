#!/usr/bin/env bash
# Runs the built test suite from the build folder; exits non-zero on any failure.
# Some tests run one at a time after the rest: window tests that depend on keyboard focus
# (parallel processes on one virtual display take it from each other), the graph tests that
# read or drive the live mouse pointer (one pointer per display), the tests that start a private
# JACK server (servers share one registry), and the tests that load the built plug-in, whose own
# copy of the program runs a message thread of its own and shows its editor on the one display,
# and the editor load tests, which time clicks on windows of their own.
# JOBS sets the parallel jobs (default: every core); further arguments go to both ctest runs.
set -u
cd "$(dirname "$0")/../${BUILD_DIR:-build}"
SERIAL='^(FloatingWindows|RealHost|RealHostDamagedSessions|RealHostInstances|EffectRowFocus|StandaloneJackTest|WaveGraph|EnvelopeGraph|SeqEditor|PresetRowHover|FilterGraphTest|AutoFilterEditor|BandStrip|BandMenu|EqGraph|EqEditor|RealHostPointer|DetailsRowPointer|ParameterButtonPointer|ParameterButtonDisplayTap|EveryBuiltInEffect/EditorLoad|ShellPanelsPointer)\.'
rc=0
ctest --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 600 -E "$SERIAL" "$@" || rc=1
ctest --output-on-failure --timeout 600 -R "$SERIAL" "$@" || rc=1
exit $rc
