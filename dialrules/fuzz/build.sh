#!/usr/bin/env bash
# Builds and runs the dial rule fuzzer with clang's libFuzzer, ASan and UBSan.
#
#   dialrules/fuzz/build.sh [seconds]     default 60; 0 only builds
#
# Output and the growing corpus go to build-fuzz/ beside the source tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="$repo/build-fuzz"
secs="${1:-60}"
mkdir -p "$out/corpus"

clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" \
  "$here/dialrules_fuzz.cpp" "$repo/dialrules/core/telrule.cpp" "$repo/dialrules/core/dialrule_loader.cpp" \
  "$repo/common/core/intparse.cpp" "$repo/common/core/strformat.cpp" \
  -o "$out/dialrules_fuzz"

if [ "$secs" -gt 0 ]; then
  "$out/dialrules_fuzz" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus"
fi
