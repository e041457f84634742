#!/usr/bin/env bash
# Runs a Windows program under Wine the way our targets run it: 32-bit, a
# Chinese locale (ANSI code page 936), a display (Xvfb when none is set).
# The prefix is created on first use and kept warm with a persistent
# wineserver so that each later start costs well under a second.
#
#   scripts/wine.sh prog.exe [args...]      exit code is the program's
#
# WINEPREFIX defaults to build/wineprefix beside this script's repository.
set -euo pipefail
# Wine leaves processes behind (the persistent wineserver, services.exe,
# the desktop's explorer.exe, Xvfb) and they keep every descriptor of the
# process that started them. If one of those is a caller's pipe (ninja's,
# ctest's), the caller waits for ever. So nothing above 2 is passed on, and
# the program's output goes through a file (below), never a pipe.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" != 255 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
done
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"

export WINEPREFIX="${WINEPREFIX:-$repo/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
# No Mono or Gecko installer dialogs during wineboot: neither is available.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

mkdir -p "$(dirname "$WINEPREFIX")"
lock="$WINEPREFIX.lock"

# Display: keep one Xvfb per prefix; the number is remembered beside it.
if [ -z "${DISPLAY:-}" ]; then
  dispfile="$WINEPREFIX.display"
  (
    flock 8
    if [ -f "$dispfile" ] && xdpyinfo -display "$(cat "$dispfile")" >/dev/null 2>&1; then
      exit 0
    fi
    for n in $(seq 87 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      setsid Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 < /dev/null 8>&- &
      for _ in $(seq 1 50); do
        xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        sleep 0.1
      done
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then echo ":$n" > "$dispfile"; exit 0; fi
    done
    echo "wine.sh: could not start Xvfb" >&2; exit 1
  ) 8>"$lock.x"
  export DISPLAY="$(cat "$dispfile")"
fi

(
  flock 9
  if [ ! -f "$WINEPREFIX/.larkdial-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&- || true
    # One virtual desktop: without a window manager on Xvfb, every window
    # that leaves the screen (a tray icon removed, a popup hidden) otherwise
    # waits two seconds for X to confirm it.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 9>&- || true
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x800 /f >/dev/null 2>&1 9>&- || true
    wineserver -w 9>&- || true
    touch "$WINEPREFIX/.larkdial-ready"
  fi
  # Wine's own fonts (setup.sh installs them with fonts-wine) are not found
  # where Debian puts them: without Marlett in the prefix's font folder the
  # caption buttons draw as the letters "0", "1" and "r". Copied once; a
  # prefix made before the package came gets them on its next use.
  if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # Wine creates sockets in the wineserver, so a server left running in
  # another network namespace would carry this run's loopback traffic
  # there: restart it here when it is not ours.
  srv=$(pgrep -f "wineserver.* -p" -a 2>/dev/null | awk '{print $1}' | while read -r p; do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null | sed 's/.*-//')" = "$(printf %x "$(stat -c %i "$WINEPREFIX")")" ] && echo "$p"
  done || true)
  srv=${srv%%$'\n'*}
  if [ -n "$srv" ] && [ "$(readlink "/proc/$srv/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ]; then
    wineserver -k 9>&- || true
    wineserver -w 9>&- || true
  fi
  # Persistent server: survives between test programs.
  wineserver -p >/dev/null 2>&1 9>&- || true
  # Wine's own services start with the first program; start them here, with
  # no caller's output attached.
  if ! pgrep -f 'C:\\windows\\system32\\services.exe' >/dev/null 2>&1; then
    wine cmd /c exit >/dev/null 2>&1 </dev/null 9>&- || true
  fi
) 9>"$lock"

if [ $# -eq 0 ]; then exit 0; fi
out="$(mktemp "${TMPDIR:-/tmp}/wine-out.XXXXXX")"
# A run stopped from outside (a time-out) still shows what it printed.
trap 'cat "$out"; rm -f "$out"; exit 143' TERM INT
set +e
wine "$@" >"$out" 2>&1 </dev/null &
wait $!
rc=$?
set -e
cat "$out"
rm -f "$out"
exit $rc
