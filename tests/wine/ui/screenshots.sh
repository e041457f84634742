#!/usr/bin/env bash
# Screenshots of the sample form under each of the three main built-in
# skins, to look at by eye (fonts, Chinese text, colours).
#
#   tests/wine/ui/screenshots.sh [build dir] [output dir]
#
# Needs the Windows build (ui_gallery.exe) and ImageMagick's `import`.
# The PNGs go to <build>/ui-shots by default; they are not kept in git.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
out="${2:-$build/ui-shots}"
mkdir -p "$out"

export WINEPREFIX="$build/wineprefix"
# The prefix's own virtual display, which wine.sh starts when needed.
env -u DISPLAY "$repo/scripts/wine.sh"
display="$(cat "$WINEPREFIX.display")"

for skin in "Android OS (internal)" "iOS dark (internal)" "WEB (internal)"; do
  name="$(printf '%s' "$skin" | tr -cs 'A-Za-z0-9' '_' | sed 's/_$//')"
  env -u DISPLAY timeout 60 "$repo/scripts/wine.sh" "$build/win/bin/ui_gallery.exe" "$skin" 5000 \
    >/dev/null 2>&1 </dev/null &
  pid=$!
  sleep 3
  DISPLAY="$display" import -window root -crop 480x320+0+0 +repage "$out/$name.png"
  wait "$pid" || true
  echo "$out/$name.png"
done
