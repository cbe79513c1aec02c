#!/usr/bin/env bash
# The workstation end to end, as an operator meets it: on a copy of the demo
# under a virtual display, start it, register with the keyboard, let it
# store a production period, try a second copy, render a report with
# conv-tool on the same embedded database, close it with Ctrl+Q and
# "Да". Then the log holds the start and stop lines, the settings file the
# window keys, and the database the rows stored while it ran.
# Usage: e2e_operator.sh CONV_OPERATOR CONV_TOOL DEMO_DIR. Exit 77: skipped.
set -euo pipefail
op=$1 tool=$2 demo=$3
for t in xvfb-run xdotool isql-fb; do
  command -v "$t" >/dev/null || { echo "e2e: $t is missing, skipped"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo/project" "$demo/conv_settings.ini" "$work/"
[ -f "$demo/license.txt" ] && cp "$demo/license.txt" "$work/"
cd "$work"
export HOME="$work/home"
# One workstation runs per user: a private temporary folder gives this run a
# single-instance name of its own, so a workstation the user has open (or a
# parallel run) is not the one that answers.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
unset XDG_DATA_HOME QT_QPA_PLATFORM LC_ALL
export LC_NUMERIC=ru_RU.UTF-8
logdir="$HOME/.local/share/TARNEX/Trandor/Log"
mkdir -p "$logdir"
# K-1 stores its production every minute, so a short run writes rows.
sed -i 's/<chart period="5"/<chart period="1"/' project/project.xml
"$tool" init-db >/dev/null 2>&1

cat > drive.sh <<'DRIVE'
set -euo pipefail
op=$1 tool=$2
find_window() {  # title part, seconds
  local deadline=$((SECONDS + $2)) ids
  while [ $SECONDS -lt $deadline ]; do
    ids=$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)
    [ -n "$ids" ] && { echo "$ids" | head -n 1; return 0; }
    sleep 0.3
  done
  echo "e2e: no window '$1'" >&2
  return 1
}
start=$(date +%s)
"$op" > op.out 2>&1 &
pid=$!
login=$(find_window "Регистрация в АРМ" 120)
xdotool windowfocus --sync "$login" 2>/dev/null || true
sleep 0.5
xdotool key Return
# The first whole production period: it ends at the next minute boundary
# when at least half a minute of it runs, else at the one after.
s=$(( $(date +%s) % 60 ))
if [ $s -le 25 ]; then wait_s=$((60 - s + 8)); else wait_s=$((120 - s + 8)); fi
sleep 3
# A second copy shows the first and ends at once, creating nothing.
before=$(ls "$HOME/.local/share/TARNEX/Trandor/Log" | wc -l)
timeout 20 "$op" > second.out 2>&1
after=$(ls "$HOME/.local/share/TARNEX/Trandor/Log" | wc -l)
[ "$before" = "$after" ] || { echo "e2e: the second copy created a log file" >&2; exit 1; }
# A report from the command line while the workstation holds the database.
if ! "$tool" report --template project/rpt/consolidated.htm --begin "$(date '+%F') 00" --end "$(date '+%F %H')" \
    --objects 1 --out beside.html > tool.out 2>&1 || [ ! -s beside.html ]; then
  echo "e2e: conv-tool report failed beside the workstation:" >&2
  cat tool.out >&2
  exit 1
fi
sleep "$wait_s"
main=$(find_window "АРМ оператора вер" 10)
xdotool windowfocus --sync "$main" 2>/dev/null || true
sleep 0.5
xdotool key ctrl+q
query=$(find_window "Запрос на закрытие АРМ" 20)
xdotool windowfocus --sync "$query" 2>/dev/null || true
sleep 0.5
xdotool key Return
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then echo "e2e: the workstation did not close" >&2; kill -9 "$pid"; exit 1; fi
wait "$pid"
DRIVE

if ! xvfb-run -a -s "-screen 0 1280x900x24" bash drive.sh "$op" "$tool"; then
  echo "e2e: the run failed; the program said:"; cat op.out 2>/dev/null || true
  exit 1
fi

fail() { echo "e2e: $*"; exit 1; }
log=$(cat "$logdir"/op_*.log | iconv -f cp1251 -t utf-8)
grep -q "ZOVU: Старт приложения" <<<"$log" || fail "no start line in the log"
grep -q "ZOVU: Стоп приложения" <<<"$log" || fail "no stop line in the log"
ini=$(iconv -f cp1251 -t utf-8 conv_settings.ini)
for key in Top Left Height Width MAXIMIZED; do
  grep -q "^$key=" <<<"$ini" || fail "no $key in conv_settings.ini"
done
rows=$(echo "select 'ROWS=' || count(*) from CONV_PROD where USDEV = 0;" \
  | isql-fb -q -user SYSDBA "$work/db/conv.fdb" 2>&1 | sed -n 's/.*ROWS=\([0-9]*\).*/\1/p')
[ -n "$rows" ] && [ "$rows" -ge 1 ] || fail "no production rows stored (got '${rows}')"
# The close stored the hour in progress of each of the demo's 5 terminals.
hours=$(echo "select 'ROWS=' || count(distinct USDEV) from CONV_HOURSTAT;" \
  | isql-fb -q -user SYSDBA "$work/db/conv.fdb" 2>&1 | sed -n 's/.*ROWS=\([0-9]*\).*/\1/p')
[ "${hours:-0}" -ge 5 ] || fail "the hour in progress was not stored at the close (terminals: '${hours}')"
echo "e2e: passed (production rows of K-1: $rows, terminals with hour rows: $hours)"
