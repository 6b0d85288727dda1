#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs.
#
#   install-deps.sh          what building and running the program needs (scripts/run.sh)
#   install-deps.sh --test   that and what the tests, benchmarks and package need
#                            (scripts/test.sh)
#
# Safe to run again: packages already present are skipped. The tests start a PostgreSQL server
# of their own in a private folder (scripts/test-server.sh), so only the server's programs are
# installed, never a system database server: Debian's server package would make a cluster and
# start it, which the install below prevents.
set -euo pipefail

# Building and running: compilers, Qt, SQLite, the PostgreSQL client library (libpq), the old
# format's reader (libmdb), a font, and the virtual X server run.sh falls back on.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  libgl-dev libxkbcommon-dev
  libsqlite3-dev libpq-dev mdbtools-dev
  fonts-dejavu-core xvfb xauth
)

# Testing: test frameworks, the server's programs, the tools the tests and the package check use.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev time sqlite3
  postgresql-15 postgresql-client-15
  mdbtools
  desktop-file-utils appstream
  dpkg-dev file lintian
)

packages=("${run_packages[@]}")
case "${1:-}" in
--test) packages+=("${test_packages[@]}") ;;
"") ;;
*)
  echo "usage: $0 [--test]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The server package's first install makes a cluster "main" and starts the system's server,
# unless the cluster settings say otherwise: a setting of our own says so while it installs.
no_cluster=/etc/postgresql-common/createcluster.d/tarnwick-no-main-cluster.conf
made_dir=""
cleanup() {
  $SUDO rm -f "$no_cluster"
  [ -n "$made_dir" ] && $SUDO rmdir "$made_dir" 2>/dev/null
  return 0
}
if printf '%s\n' "${missing[@]}" | grep -q '^postgresql-[0-9]'; then
  if [ ! -d "$(dirname "$no_cluster")" ]; then
    made_dir="$(dirname "$no_cluster")"
    $SUDO mkdir -p "$made_dir"
  fi
  trap cleanup EXIT
  echo "create_main_cluster = off" | $SUDO tee "$no_cluster" >/dev/null
fi

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
