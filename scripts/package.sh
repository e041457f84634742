#!/usr/bin/env bash
# Builds the installer package of the agent seat from this machine's build:
# installs what is missing, configures and builds (Release), and copies
# build/installer/Larkdial-<version>.msi into out/.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j2 --target larkdial_msi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$repo/build/CMakeCache.txt")"
mkdir -p "$repo/out"
cp "$repo/build/installer/Larkdial-$version.msi" "$repo/out/"
echo "package: out/Larkdial-$version.msi"
