#!/usr/bin/env bash
# Runs ft_installer.exe in a Wine prefix made fresh for this run (nothing
# installed or registered before), after making the later package that the
# test upgrades to: this build's files with the next release number.
#
#   run_ft_installer.sh BUILD_DIR VERSION
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="$1"
version="$2"

IFS=. read -r major minor release _ <<< "$version"
next="$major.$minor.$((release + 1)).0"
rm -rf "$build/installer/test"
"$repo/installer/build_msi.sh" --bin "$build/win/bin" --ca "$build/win/bin/LarkdialSetup.dll" \
  --version "$next" --out "$build/installer/test/Larkdial-$next.msi" --stamp

prefix="$build/wineprefix-installer"
if [ -d "$prefix" ]; then
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
fi
rm -rf "$prefix"
WINEPREFIX="$prefix" "$repo/scripts/wine.sh" "$build/win/bin/ft_installer.exe" --gtest_color=no
