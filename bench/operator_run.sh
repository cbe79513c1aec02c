#!/usr/bin/env bash
# The real workstation on a copy of the demo under a virtual display: time
# from the start to the painted main window, resident memory after a minute
# of running, and the CPU it used over that minute.
# Usage: bench/operator_run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/demo/project" "$root/demo/conv_settings.ini" "$work/"
cd "$work"
export HOME="$work/home" LANG=ru_RU.UTF-8 LC_NUMERIC=ru_RU.UTF-8
unset QT_QPA_PLATFORM LC_ALL XDG_DATA_HOME
mkdir -p "$HOME/.local/share/TARNEX/Trandor/Log"
"$build/src/shell/conv-tool" init-db >/dev/null 2>&1
cat > measure.sh <<MEASURE
set -euo pipefail
t0=\$(date +%s.%N)
"$build/src/shell/ui/conv-operator" > op.out 2>&1 &
pid=\$!
# The registration window comes up once the main window was painted.
xdotool search --sync --onlyvisible --name "Регистрация в АРМ" >/dev/null
t1=\$(date +%s.%N)
xdotool key Return
sleep 5
ticks0=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
sleep 60
ticks1=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
rss=\$(awk '/VmRSS/ {print \$2}' /proc/\$pid/status)
hz=\$(getconf CLK_TCK)
kill \$pid
echo "start to the painted main window: \$(echo "\$t1 - \$t0" | bc) s"
echo "resident memory after a minute: \$((rss / 1024)) MB"
echo "CPU over a minute of idle running: \$(echo "scale=2; (\$ticks1 - \$ticks0) * 100 / \$hz / 60" | bc) % of a core"
MEASURE
xvfb-run -a -s "-screen 0 1280x900x24" bash measure.sh
