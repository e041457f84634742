#!/usr/bin/env bash
# Registers the control with regsvr32 and runs late_binding.vbs in Wine's
# cscript; compares what the script printed with what it must print.
set -euo pipefail
repo="$1"; bin="$2"
here="$(cd "$(dirname "$0")" && pwd)"
wine="$repo/scripts/wine.sh"
ocx="Z:$(echo "$bin/Larkdial.ocx" | tr / '\\\\')"
"$wine" regsvr32 /s "$ocx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/late_binding.vbs" "$work/t.vbs"
cd "$work"
out="$("$wine" cscript //nologo t.vbs 2>&1 | tr -d '\r')"
expected='created
Visible=0
Caption=Seat 1
AutoScroll=-1
SetRingAlert failed=-1
unknown name failed=-1
done'
if [ "$out" != "$expected" ]; then
  echo "unexpected script output:"; echo "$out"
  echo "expected:"; echo "$expected"
  exit 1
fi
echo "late binding: ok"
