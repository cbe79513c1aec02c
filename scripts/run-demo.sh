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
export LC_NUMERIC=ru_RU.UTF-8
# The log folder is the user's; the program itself never creates it.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/TARNEX/Trandor/Log"
if [ -x "$root/build/src/shell/conv-tool" ]; then
  tool="$root/build/src/shell/conv-tool"
  fresh=0
  [ -e db/conv.fdb ] || fresh=1
  "$tool" init-db
  # A new database gets the last day of simulated history, and the demo
  # reports are rendered over that day (until the workstation window exists).
  begin="$(date -d '1 day ago' '+%F %H')"
  end="$(date '+%F %H')"
  if [ "$fresh" = 1 ]; then
    "$tool" simulate --from "$begin:00:00" --to "$end:00:05"
  fi
  mkdir -p reports
  for t in consolidated hourly hourly_plain daily counters notes shift; do
    "$tool" report --template "project/rpt/$t.htm" --begin "$begin" --end "$end" --objects 1,2 \
      --operator "Иванов И.И." --duty "Текущие часы" \
      --out "reports/$t.html" --pdf "reports/$t.pdf"
  done
  exec "$tool" collect
fi
echo "run-demo: the programs are not built yet"
