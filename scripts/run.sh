#!/usr/bin/env bash
# Builds the product and runs it as far as it exists: starts the reference
# cloud, registers the control and shows it embedded in a host window. Without a display it runs on the
# virtual one and saves a screenshot under out/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
bin="$PWD/build/win/bin"
export WINEPREFIX="$PWD/build/wineprefix"
mkdir -p out
# The local reference cloud on 127.0.0.1:8081, the control's default server.
bash tools/refcloud/run.sh start --data "$PWD/out/cloud" --port 8081 >/dev/null
trap 'bash tools/refcloud/run.sh stop --data "$PWD/out/cloud" >/dev/null 2>&1 || true' EXIT
echo "run: reference cloud on http://127.0.0.1:8081/ (enterprise 10000, user 1001, password 123456)"
seconds="${RUN_SECONDS:-8}"
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
scripts/wine.sh "$bin/LarkdialDemo.exe" "$seconds /call" &
host=$!
if [ $headless = 1 ]; then
  sleep 4
  DISPLAY="$(cat "$WINEPREFIX.display")" import -window root out/run-control.png
  echo "run: screenshot saved to out/run-control.png"
fi
wait $host
echo "run: done"
