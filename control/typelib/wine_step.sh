#!/usr/bin/env bash
# Runs a Windows program under Wine as a build step:
#
#   wine_step.sh <log file> <wine runner> <program> [args...]
#
# Wine leaves processes running after the program ends (the persistent
# wineserver, services.exe and its children, Xvfb), and they keep every
# descriptor of the process that started them. If those are the build
# tool's output pipes, ninja waits for them to close, which never happens.
# So the step closes every descriptor above 2, runs the program with its
# input from /dev/null and its output into a file, and shows the file after.
set -u
log=$1
shift
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" != 255 ]; then eval "exec $fd>&-"; fi
done
"$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
exit $rc
