#!/usr/bin/env bash
# A private database server for the server-mode tests: its own root folder
# (configuration, security database, lock files) under DIR, listening on
# 127.0.0.1:PORT only, user SYSDBA with the given password.
#
#   fbserver.sh start DIR PORT PASSWORD   prepares DIR once, starts the server, waits until it listens
#   fbserver.sh kill DIR                  ends it at once (SIGKILL), as a crash would
#   fbserver.sh stop DIR                  ends it (SIGTERM, then SIGKILL)
set -euo pipefail

cmd=${1:?command}
dir=${2:?folder}
root="$dir/root"

find_home() {
  local engine
  engine=$(ls /usr/lib/*/firebird/3.0/plugins/libEngine12.so /usr/lib/firebird/3.0/plugins/libEngine12.so \
           /opt/firebird/plugins/libEngine12.so 2>/dev/null | head -n 1 || true)
  [ -n "$engine" ] || { echo "fbserver: the database engine is not installed" >&2; exit 1; }
  dirname "$(dirname "$engine")"
}

find_server() {
  local s
  for s in /usr/sbin/firebird /opt/firebird/bin/firebird; do
    [ -x "$s" ] && { echo "$s"; return; }
  done
  echo "fbserver: the server program is not installed" >&2
  exit 1
}

env_for_root() {
  export FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
}

prepare() {  # port password
  local home
  home=$(find_home)
  mkdir -p "$root" "$dir/lock" "$dir/tmp" "$dir/data"
  for f in firebird.msg intl lib plugins plugins.conf UDF; do
    [ -e "$home/$f" ] && ln -sfn "$home/$f" "$root/$f"
  done
  cat > "$root/firebird.conf" <<CONF
RemoteServicePort = $1
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
ServerMode = Super
CONF
  printf 'security.db = %s/security3.fdb\n' "$root" > "$root/databases.conf"
  env_for_root
  isql-fb -q > "$dir/prepare.log" 2>&1 <<SQL
create database '$root/security3.fdb';
create user SYSDBA password '$2' using plugin Srp;
commit;
SQL
}

case "$cmd" in
  start)
    port=${3:?port}
    password=${4:?password}
    [ -f "$root/security3.fdb" ] || prepare "$port" "$password"
    env_for_root
    server=$(find_server)
    setsid "$server" > "$dir/server.log" 2>&1 < /dev/null &
    echo $! > "$dir/server.pid"
    for _ in $(seq 1 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        exit 0
      fi
      if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
        echo "fbserver: the server ended at start:" >&2
        cat "$dir/server.log" "$root/firebird.log" >&2 2>/dev/null || true
        exit 1
      fi
      sleep 0.1
    done
    echo "fbserver: the server does not listen on port $port" >&2
    exit 1
    ;;
  kill | stop)
    [ -f "$dir/server.pid" ] || exit 0
    pid=$(cat "$dir/server.pid")
    rm -f "$dir/server.pid"
    if [ "$cmd" = stop ]; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || exit 0
        sleep 0.1
      done
    fi
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || exit 0
      sleep 0.1
    done
    ;;
  *)
    echo "fbserver: unknown command $cmd" >&2
    exit 2
    ;;
esac
