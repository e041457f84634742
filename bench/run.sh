#!/usr/bin/env bash
# The benchmark suite: builds what it needs, runs the native benchmark of
# the pure modules and larkbench.exe under Wine, prints one table (figure,
# value, goal, verdict) and writes it as JSON.
#
#   bash bench/run.sh                 full run, JSON in out/bench.json
#   bash bench/run.sh --quick         a very short run that only proves each
#                                     step still works (judges nothing)
#   options: --no-build, --build-dir <dir> (default build/), --json <file>,
#            --native-only (a build without the Windows part)
#
# The desktop program signs in at a reference cloud that the bench starts on
# 127.0.0.1:18199 (LARKBENCH_CLOUD_PORT to change it).
# The Wine figures come from one process that measures the real control and
# a floor control side by side; run it on a machine left alone, the figures
# are medians of many samples but a busy machine still moves them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
quick=0 build=1 bdir="$repo/build" json="" wine=1
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    --build-dir) bdir="$2"; shift ;;
    --json) json="$2"; shift ;;
    --native-only) wine=0 ;;
    *) echo "usage: bench/run.sh [--quick] [--no-build] [--build-dir dir] [--json file] [--native-only]" >&2; exit 3 ;;
  esac
  shift
done
if [ -z "$json" ]; then
  if [ $quick = 1 ]; then json="$bdir/bench-quick.json"; else json="$repo/out/bench.json"; fi
fi

if [ $build = 1 ]; then
  bash "$repo/scripts/setup.sh" >/dev/null
  cmake -S "$repo" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$bdir" -j"$(nproc)"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/larkbench.XXXXXX")"
cloud_port="${LARKBENCH_CLOUD_PORT:-18199}" cloud=0
cleanup() {
  if [ $cloud = 1 ]; then bash "$repo/tools/refcloud/run.sh" stop --data "$work/cloud" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0

native="$bdir/bench/larkbench_native"
if [ -x "$native" ]; then
  if [ $quick = 1 ]; then
    "$native" --rows="$work/native.tsv" --benchmark_min_time=0.001 >"$work/native.log" 2>&1 || status=1
  else
    "$native" --rows="$work/native.tsv" --benchmark_min_time=1 >"$work/native.log" 2>&1 || status=1
  fi
  [ $status = 0 ] || cat "$work/native.log" >&2
else
  echo "bench: $native is missing (is Google Benchmark installed?)" >&2
  status=1
fi

winexe="$bdir/win/bin/larkbench.exe"
if [ $wine = 0 ]; then
  :
elif [ -f "$winexe" ]; then
  rows_win="Z:$(echo "$work/wine.tsv" | tr / '\\')"
  args=(--rows "$rows_win")
  [ $quick = 1 ] && args+=(--quick)
  # The desktop program signs in at a reference cloud of the bench's own.
  refcloud="$bdir/tools/refcloud/refcloud"
  if [ -x "$refcloud" ] && bash "$repo/tools/refcloud/run.sh" start --data "$work/cloud" --port "$cloud_port" \
       --bin "$refcloud" >/dev/null 2>&1; then
    cloud=1
    args+=(--cloud-port "$cloud_port")
  else
    echo "bench: no reference cloud on port $cloud_port: the desktop program's login is not measured" >&2
  fi
  "$repo/scripts/wine.sh" "$winexe" "${args[@]}" >"$work/wine.log" 2>&1 || status=1
  [ $status = 0 ] || cat "$work/wine.log" >&2
else
  echo "bench: $winexe is missing (the Windows build)" >&2
  status=1
fi

cat "$work"/native.tsv "$work"/wine.tsv 2>/dev/null >"$work/all.tsv" || true
{
  printf 'Figure\tValue\tGoal\tVerdict\n'
  awk -F'\t' '{ printf "%s\t%s %s\t%s\t%s\n", $1, $2, $3, $4, $5 }' "$work/all.tsv"
} | column -t -s $'\t'

mkdir -p "$(dirname "$json")"
awk -F'\t' -v quick=$quick '
  function esc(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return s }
  BEGIN { printf "{\n  \"quick\": %s,\n  \"figures\": [", quick ? "true" : "false" }
  { printf "%s\n    {\"figure\": \"%s\", \"value\": %s, \"unit\": \"%s\", \"goal\": \"%s\", \"verdict\": \"%s\"}",
           (NR > 1 ? "," : ""), esc($1), ($2 == "" ? "null" : $2), esc($3), esc($4), esc($5) }
  END { printf "\n  ]\n}\n" }' "$work/all.tsv" >"$json"
echo "bench: table written to $json"

# A figure that could not be measured at all is an error even in a quick run.
if grep -q $'\tERROR$' "$work/all.tsv"; then status=1; fi
[ -s "$work/all.tsv" ] || status=1
exit $status
