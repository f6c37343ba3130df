#!/usr/bin/env bash
# Installs, builds and starts the stand-alone program (under a virtual display when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
APP=$(find build/Tavrin_artefacts -type f -name Tavrin -path '*Standalone*' | head -n 1)
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$APP"
fi
exec "$APP"
