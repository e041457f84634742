#!/usr/bin/env bash
# Builds and runs the fuzzer of the cloud client's readers (answers and
# backlog files) with clang's libFuzzer, ASan and UBSan.
#
#   cloud/fuzz/build.sh [seconds]     default 60; 0 only builds
#
# Output and the growing corpus go to build-fuzz/cloud beside the source tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="$repo/build-fuzz/cloud"
secs="${1:-60}"
mkdir -p "$out/corpus"

clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo" \
  "$here/cloud_fuzz.cpp" "$repo/cloud/core/answer.cpp" "$repo/cloud/core/backlog.cpp" \
  "$repo/cloud/core/journal.cpp" "$repo/cloud/core/xmlread.cpp" "$repo/common/core/intparse.cpp" "$repo/common/core/callrecord.cpp" \
  -o "$out/cloud_fuzz"

# Seeds: a login answer, and a backlog of each kind as the writer makes them.
# (Journals need no seed: selectors 5 and 6 compose whole records, with
# their checksums, from the input.)
seed() { [ -f "$out/corpus/$1" ] || printf '%b' "$2" >"$out/corpus/$1"; }
seed answer '\x00{"State":1000,"GUID":"{4F2A}","RingUrl":"http://a/b?c=1"}'
seed calllogs '\x01<CallLogs Ver="1"><Field UserID="1000001" CallerID="13800138000" CompanyName="a &amp; b" ClientName="" Corp="" Province="" City="" TalkType="1" tmStart="5/3/2024 9:10:05" tmEnd="5/3/2024 9:12:00" guidVocID="{G}" locFile="C:\\\\a.wav"/></CallLogs>\r\n'
seed vocs '\x02<VocRecords Ver="1"><Field UserID="1000001" guidVocID="{G}" locFile="C:\\\\a.wav"/></VocRecords>\r\n'

if [ "$secs" -gt 0 ]; then
  "$out/cloud_fuzz" -max_total_time="$secs" -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus"
fi
