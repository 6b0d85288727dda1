#!/usr/bin/env bash
# Configures and builds Tarnwick into ./build (or $TARNWICK_BUILD_DIR): every target, or only
# those named in $TARNWICK_BUILD_TARGETS (e.g. "tarnwick"). Arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TARNWICK_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for t in ${TARNWICK_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
