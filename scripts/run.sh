#!/usr/bin/env bash
# Builds the product and runs it: starts the reference cloud and the desktop
# program Pellmark.exe against it (sign in with enterprise 10000, user 1001,
# password 123456; the main window's "电话模拟器" simulates calls, and the
# simulated phone box answers to qlinkctl.exe).
#
# Without a display it shows the flow by itself on a virtual one and ends:
# signs in, rings a call through the simulated box (screen pop: the business
# page), answers, hangs up, leaves a missed call, opens "话务查询", saving a
# screenshot of each step under out/ and printing the log view and the pages
# the cloud served. With a display it stays interactive until the program ends.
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
printf '[OstrevoCloud]\r\nHost=127.0.0.1\r\nPort=8081\r\n[Pellmark]\r\nCompany=10000\r\nUser=1001\r\nShowLog=1\r\n' >"$bin/Larkdial.ini"
# Recordings go below VocFile, which an installation has (the control makes
# only the day folders).
mkdir -p "$bin/VocFile"
echo "run: reference cloud on http://127.0.0.1:8081/ (enterprise 10000, user 1001, password 123456)"

if [ -n "${DISPLAY:-}" ]; then
  scripts/wine.sh "$bin/Pellmark.exe" || true
  echo "run: done"
  exit 0
fi

scripts/wine.sh "$bin/Pellmark.exe" &
app=$!
display="$(cat "$WINEPREFIX.display")"
drive() { scripts/wine.sh "$bin/deskdrive.exe" "$@"; }
box() { scripts/wine.sh "$bin/qlinkctl.exe" "$@" >/dev/null; }
shot() {
  DISPLAY="$display" import -window root "out/run-$1.png"
  echo "run: $2 -> out/run-$1.png"
}
finish() {
  drive command 40009 >/dev/null 2>&1 || true  # "退出"
  for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
  kill "$app" 2>/dev/null || true
}

drive waitlogin 30 || { shot 1-login "the login window did not come"; finish; exit 1; }
sleep 1
shot 1-login "the login window"
drive login 123456
drive waitmain 30 || { shot 2-main "the main window did not come"; finish; exit 1; }
sleep 2
shot 2-main "signed in: caption, header menus and the business page"

box "call 13800138000"
sleep 3
shot 3-ring "a call rings: the business page opens with the caller"
box offhook
sleep 3
shot 4-talk "answered: the talk clock runs"
box onhook
sleep 2
box "call 075586001234"
sleep 9
shot 5-missed "a call nobody answered: the unanswered list"
drive command 40002  # "话务查询"
sleep 3
shot 6-records "话务查询 in the embedded browser"

echo "run: the log view (last lines):"
drive log | tail -n 12 | sed 's/^/  /'
echo "run: pages the cloud served to the browser:"
curl -s http://127.0.0.1:8081/_test/received | grep -o '"target":"/Modules/[^"]*"' |
  sed -e 's/^"target":"/  GET /' -e 's/"$//' | cut -c1-170 || true
finish
wait "$app" 2>/dev/null || true
echo "run: done"
