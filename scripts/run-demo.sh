#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the demo
# installation in demo/ (its embedded database is created when missing).
#
# --modbus: the demo of real terminals instead. conv-tool terminal-sim
# serves the terminals of demo/modbus/project.xml (make A over TCP on
# 127.0.0.1:15020, make B over a serial line: a pseudo-terminal pair made by
# socat), and the system polls them through the protocol; it works in
# build/demo-modbus/ with a database of its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
modbus=0
case "${1:-}" in
  "") ;;
  --modbus) modbus=1 ;;
  *) echo "usage: bash scripts/run-demo.sh [--modbus]" >&2; exit 2 ;;
esac
cd "$root"
bash scripts/install-deps.sh
# The plain build that scripts/test.sh uses too, configured the same way.
# shellcheck source=scripts/configure.sh
. scripts/configure.sh
configure build
cmake --build build -j "$(nproc)"

tool="$root/build/src/shell/conv-tool"
operator="$root/build/src/shell/ui/conv-operator"
cd "$root/demo"
if [ "$modbus" = 1 ]; then
  work="$root/build/demo-modbus"
  mkdir -p "$work"
  rm -rf "$work/project"
  cp -r "$root/demo/project" "$work/project"
  cp "$root/demo/modbus/project.xml" "$work/project/project.xml"
  # The TCP channel names no host or port: the settings give them.
  { cat "$root/demo/conv_settings.ini"; printf '\r\n[MODBUSTCP]\r\nipaddress=127.0.0.1\r\nipport=15020\r\ntimeout=500\r\n'; } \
    > "$work/conv_settings.ini"
  cd "$work"
  rm -f line-ws line-sim
  socat pty,raw,echo=0,link=line-ws pty,raw,echo=0,link=line-sim &
  socat_pid=$!
  for _ in $(seq 50); do [ -e line-ws ] && [ -e line-sim ] && break; sleep 0.1; done
  LC_NUMERIC=ru_RU.UTF-8 "$tool" terminal-sim --project project/project.xml --listen 127.0.0.1:15020 \
    --serial line-sim --state terminal-sim.state &
  sim_pid=$!
  trap 'kill "$sim_pid" "$socat_pid" 2>/dev/null || true' EXIT
  sleep 1
fi
# The demo installation is written for Russian regional settings: its
# decimal numbers use the comma (project.xml: nom="1,6").
unset LC_ALL
export LANG=ru_RU.UTF-8 LC_NUMERIC=ru_RU.UTF-8
# The log folder is the user's; the program itself never creates it.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/TARNEX/Trandor/Log"
fresh=0
[ -e db/conv.fdb ] || fresh=1
"$tool" init-db
# A new database gets the last day of simulated history, so that the shift
# table, the reports and the charts have something to show.
begin="$(date -d '1 day ago' '+%F %H')"
end="$(date '+%F %H')"
# (The terminals of the Modbus demo count from their start: no history.)
if [ "$fresh" = 1 ] && [ "$modbus" = 0 ]; then
  "$tool" simulate --from "$begin:00:00" --to "$end:00:05"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: starting the workstation (close it with Ctrl+Q)"
  if [ "$modbus" = 1 ]; then
    "$operator"
    exit
  fi
  exec "$operator"
fi

# No display: the demo reports over the last day are rendered to files and
# the collection runs headless until interrupted.
echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless"
mkdir -p reports
for t in consolidated hourly hourly_plain daily counters notes shift; do
  "$tool" report --template "project/rpt/$t.htm" --begin "$begin" --end "$end" --objects 1,2 \
    --operator "Иванов И.И." --duty "Текущие часы" \
    --out "reports/$t.html" --pdf "reports/$t.pdf"
done
if [ "$modbus" = 1 ]; then
  "$tool" collect
  exit
fi
exec "$tool" collect
