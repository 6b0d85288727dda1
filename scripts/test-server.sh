#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a new cluster in a private temporary folder,
# listening on a unix socket in that folder only (no TCP port), stopped and removed at the end.
#
#   test-server.sh start STATEFILE   starts one and writes its settings to STATEFILE
#   test-server.sh stop STATEFILE    stops it and removes its folder and STATEFILE
#   test-server.sh restart STATEFILE stops and starts it again (for the tests of a restart)
#
# STATEFILE holds shell assignments: TW_PG_DIR (the folder), PGHOST (the socket folder) and
# TW_PG_URI (a URI of the maintenance database). The server's superuser is the user who runs
# the tests, with trust over the socket; a second role, "tw_password_test" with the password
# "right-password", must give a password (for the tests of a refused password).
#
# The server refuses to run as root: as root it runs as the unprivileged user "nobody". A
# watchdog stops it when the process that started it (ctest) is gone, so nothing is left
# running even when a test run is cut short.
set -euo pipefail

cmd="${1:-}"
state="${2:-}"
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATEFILE" >&2
  exit 2
fi

find_bin() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  done
  command -v pg_ctl >/dev/null 2>&1 && dirname "$(command -v pg_ctl)" && return 0
  echo "PostgreSQL server programs not found: run scripts/install-deps.sh --test" >&2
  return 1
}

as_owner() { # runs a command as the server's owner
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  local dir="$1" bin="$2"
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$cmd" in
start)
  bin="$(find_bin)"
  if [ -f "$state" ]; then # a server of an earlier run that was cut short
    # shellcheck disable=SC1090
    . "$state"
    stop_server "$TW_PG_DIR" "$bin"
    rm -f "$state"
  fi
  dir="$(mktemp -d -t tw-pg.XXXXXX)"
  if [ ${#dir} -gt 80 ]; then # a socket path is limited to 107 bytes: the system's own folder
    rmdir "$dir"
    dir="$(TMPDIR='' mktemp -d -t tw-pg.XXXXXX)"
  fi
  chmod 755 "$dir"
  mkdir "$dir/data" "$dir/sock"
  superuser="$(id -un)"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$dir/data" "$dir/sock"
    touch "$dir/server.log" && chown nobody:nogroup "$dir/server.log"
  fi
  trap 'stop_server "$dir" "$bin"' ERR
  as_owner "$bin/initdb" -D "$dir/data" -U "$superuser" -A trust -E UTF8 --locale=C.UTF-8 \
    -N >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  # The password role is matched first; everyone else is trusted over the private socket.
  {
    echo "local all tw_password_test scram-sha-256"
    echo "local all all trust"
  } >"$dir/data/pg_hba.conf"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/sock' -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  psql -X -q -v ON_ERROR_STOP=1 -h "$dir/sock" -d postgres \
    -c "CREATE ROLE tw_password_test LOGIN PASSWORD 'right-password'" >/dev/null
  {
    echo "TW_PG_DIR='$dir'"
    echo "PGHOST='$dir/sock'"
    echo "TW_PG_URI='postgresql:///postgres?host=$dir/sock'"
  } >"$state"
  # The watchdog: the server goes when the run that started it goes.
  watch_pid="$PPID"
  setsid bash -c '
    while kill -0 "$1" 2>/dev/null && [ -d "$2/data" ]; do sleep 2; done
    if [ -d "$2/data" ]; then
      exec "$3" stop "$4"
    fi' watchdog "$watch_pid" "$dir" "$(realpath "$0")" "$state" \
    </dev/null >/dev/null 2>&1 &
  trap - ERR
  echo "test server started"
  ;;
restart)
  # shellcheck disable=SC1090
  . "$state"
  as_owner "$(find_bin)/pg_ctl" -D "$TW_PG_DIR/data" -l "$TW_PG_DIR/server.log" -m fast -w \
    -t 120 restart >/dev/null
  echo "test server restarted"
  ;;
stop)
  if [ ! -f "$state" ]; then
    exit 0
  fi
  # shellcheck disable=SC1090
  . "$state"
  stop_server "$TW_PG_DIR" "$(find_bin)"
  rm -f "$state"
  echo "test server stopped"
  ;;
*)
  echo "usage: $0 start|stop|restart STATEFILE" >&2
  exit 2
  ;;
esac
