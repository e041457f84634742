#!/usr/bin/env bash
# Screenshots of the control's windows, to look at by eye: the alert window
# during a call (ringing with the caller's data, then answered with the
# timer running), part-way through its slide-away, and the line settings
# dialog without and with the dial rule test bench.
#
#   tests/wine/ctlwindows/screenshots.sh [build dir] [output dir]
#
# Needs the Windows build (ctlwindows_gallery.exe) and ImageMagick's
# `import`. The PNGs (the whole virtual screen) go to <build>/ctlwindows-shots
# by default; they are not kept in git.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="${2:-$build/ctlwindows-shots}"
mkdir -p "$out"

export WINEPREFIX="$build/wineprefix"
env -u DISPLAY "$repo/scripts/wine.sh"
display="$(cat "$WINEPREFIX.display")"

# mode, seconds to wait before the shot, file name
shot() {
  env -u DISPLAY timeout 60 "$repo/scripts/wine.sh" "$build/win/bin/ctlwindows_gallery.exe" "$1" 7000 \
    >/dev/null 2>&1 </dev/null &
  local pid=$!
  sleep "$2"
  DISPLAY="$display" import -window root "$out/$3.png"
  wait "$pid" || true
  echo "$out/$3.png"
}

shot call 3 alert_call
shot answered 4 alert_answered
shot slide 2.5 alert_sliding
shot settings 3 settings
shot debug 3 settings_debug
