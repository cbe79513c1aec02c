#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the demo
# installation in demo/ (its embedded database is created when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

cd "$root/demo"
# The demo installation is written for Russian regional settings: its
# decimal numbers use the comma (project.xml: nom="1,6").
unset LC_ALL
export LANG=ru_RU.UTF-8 LC_NUMERIC=ru_RU.UTF-8
# The log folder is the user's; the program itself never creates it.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/TARNEX/Trandor/Log"
tool="$root/build/src/shell/conv-tool"
operator="$root/build/src/shell/ui/conv-operator"
fresh=0
[ -e db/conv.fdb ] || fresh=1
"$tool" init-db
# A new database gets the last day of simulated history, so that the shift
# table, the reports and the charts have something to show.
begin="$(date -d '1 day ago' '+%F %H')"
end="$(date '+%F %H')"
if [ "$fresh" = 1 ]; then
  "$tool" simulate --from "$begin:00:00" --to "$end:00:05"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: starting the workstation (close it with Ctrl+Q)"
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
exec "$tool" collect
