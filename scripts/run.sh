#!/usr/bin/env bash
# Builds the product and runs it: starts the reference cloud and the desktop
# program Pellmark.exe (login window first; sign in with enterprise 10000,
# user 1001, password 123456; the main window's "电话模拟器" simulates calls).
# Without a display it runs on the virtual one, saves a screenshot under
# out/ and ends the program after RUN_SECONDS (default 8).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
bin="$PWD/build/win/bin"
export WINEPREFIX="$PWD/build/wineprefix"
mkdir -p out
# The local reference cloud on 127.0.0.1:8081, and the installation's
# settings pointing at it (the test runs leave their own server there).
bash tools/refcloud/run.sh start --data "$PWD/out/cloud" --port 8081 >/dev/null
trap 'bash tools/refcloud/run.sh stop --data "$PWD/out/cloud" >/dev/null 2>&1 || true' EXIT
printf '[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=8081\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\n' >"$bin/Larkdial.ini"
echo "run: reference cloud on http://127.0.0.1:8081/ (enterprise 10000, user 1001, password 123456)"
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
scripts/wine.sh "$bin/Pellmark.exe" &
app=$!
if [ $headless = 1 ]; then
  sleep "${RUN_SECONDS:-8}"
  DISPLAY="$(cat "$WINEPREFIX.display")" import -window root out/run-desktop.png
  echo "run: screenshot saved to out/run-desktop.png"
  pkill -f 'Pellmark\.exe' || true
fi
wait $app || true
echo "run: done"
