#!/usr/bin/env bash
# Makes the Debian package tarnwick_<version>_<arch>.deb from a release build in build-release/
# (or $TARNWICK_BUILD_DIR), without the tests: the package lands in its package/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
export TARNWICK_BUILD_DIR="${TARNWICK_BUILD_DIR:-build-release}"
CMAKE_BUILD_TYPE=Release bash scripts/build.sh -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF "$@"
cmake --build "$TARNWICK_BUILD_DIR" --target package
ls "$TARNWICK_BUILD_DIR"/package/tarnwick_*.deb
