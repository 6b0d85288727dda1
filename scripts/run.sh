#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and starts it on the library in its default place
# (created on the first start). Arguments are passed to the program, e.g. --project App.vbp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build="${TARNWICK_BUILD_DIR:-build}"
# The web view refuses to start its sandbox as root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Tarnwick under a virtual X server." >&2
  exec xvfb-run -a "$build/app/tarnwick" "$@"
fi
exec "$build/app/tarnwick" "$@"
