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
# The log folder is the user's; the program itself never creates it.
mkdir -p "${XDG_DATA_HOME:-$HOME/.local/share}/TARNEX/Trandor/Log"
if [ -x "$root/build/src/shell/conv-tool" ]; then
  "$root/build/src/shell/conv-tool" init-db
  exec "$root/build/src/shell/conv-tool" collect
fi
echo "run-demo: the programs are not built yet"
