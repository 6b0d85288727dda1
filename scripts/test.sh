#!/usr/bin/env bash
# Installs what is missing (the test tools too), builds Tarnwick with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
build="${TARNWICK_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
