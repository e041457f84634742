#!/usr/bin/env bash
# Builds everything and runs every test: native GoogleTest suites, the
# sanitizer build of the pure modules, and the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

# Pure modules again with address and undefined-behaviour sanitizers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLARKDIAL_SANITIZE=ON -DLARKDIAL_WITH_WINDOWS=OFF >/dev/null
cmake --build build-asan -j"$jobs"

status=0
(cd build-asan && ctest --output-on-failure -j"$jobs") || status=1
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1
exit $status
