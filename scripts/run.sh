#!/usr/bin/env bash
# Builds the product and runs it as far as it exists.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
bin=build/win/bin
scripts/wine.sh regsvr32 /s "$bin/Larkdial.ocx"
echo "run: Larkdial.ocx registered"
