#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and starts it on the library in its default place
# (created on the first start). Arguments are passed to the program, e.g. --project App.vbp.
# Only the program is built, as a release without the tests and benchmarks, into build-release/
# (or $TARNWICK_BUILD_DIR): the test build in build/ is left as it is. The web engine's log lines
# on standard error are left out unless TARNWICK_DEBUG=1 is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export TARNWICK_BUILD_DIR="${TARNWICK_BUILD_DIR:-build-release}"
CMAKE_BUILD_TYPE=Release TARNWICK_BUILD_TARGETS=tarnwick bash scripts/build.sh \
  -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF
build="$TARNWICK_BUILD_DIR"
# The web view cannot start its sandbox as root. Turned off by the engine's own flag, which,
# unlike QTWEBENGINE_DISABLE_SANDBOX, is not announced on standard error at every start.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--no-sandbox"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Tarnwick under a virtual X server." >&2
  exec xvfb-run -a "$build/app/tarnwick" "$@"
fi
exec "$build/app/tarnwick" "$@"
