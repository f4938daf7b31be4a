#!/usr/bin/env bash
# A measured run of the real program: the time from process start to the login
# dialog on screen, and the resident memory with the dialog open. Each run uses
# a fresh copy of the program in a temporary folder (so a first setup), the
# test hook to learn when the dialog shows and to close it afterwards.
# Usage: tools/measure-startup.sh [runs] (default 5); under xvfb-run when
# available, else offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program=build/linux/src/kestrivo
[ -x "$program" ] || { echo "build $program first" >&2; exit 1; }

one_run() {
  local dir; dir=$(mktemp -d)
  cp "$program" "$dir/kestrivo"
  mkdir -p "$dir/run"
  local start end pid rss
  start=$(date +%s%N)
  XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" KESTRIVO_TEST_HOOK="$dir/cancel" \
    "$dir/kestrivo" >"$dir/out" 2>/dev/null &
  pid=$!
  until grep -q "login shown" "$dir/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "program ended early" >&2; exit 1; }
    sleep 0.005
  done
  end=$(date +%s%N)
  sleep 0.3 # let the dialog settle before reading memory
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  touch "$dir/cancel"
  wait "$pid"
  echo "$(( (end - start) / 1000000 )) $(( rss / 1024 ))"
  rm -rf "$dir"
}

if [ -z "${MEASURE_INNER:-}" ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  echo "platform: xcb on Xvfb"
  MEASURE_INNER=1 exec xvfb-run -a "$0" "$runs"
fi
[ -n "${DISPLAY:-}" ] || { export QT_QPA_PLATFORM=offscreen; echo "platform: offscreen"; }
echo "run  ms-to-login  MB-resident"
for i in $(seq 1 "$runs"); do
  echo "$i    $(one_run)"
done
