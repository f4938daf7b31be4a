#!/usr/bin/env bash
# Builds the program and starts it. The program is a desktop window: without a
# graphical desktop it says so and how to get one, instead of starting.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/install-deps.sh run
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVO_BUILD_GUI=ON "${launcher[@]}" >/dev/null
targets=(kestrivo)
if ninja -C build/linux -t targets all 2>/dev/null | grep -q '^kestrivo-cli:'; then
  targets+=(kestrivo-cli)
fi
cmake --build build/linux --target "${targets[@]}" -j "$jobs"

program=build/linux/src/kestrivo
cli=build/linux/src/cli/kestrivo-cli
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
Kestrivo is a desktop program and needs a graphical desktop (X11 or Wayland);
none is available here (DISPLAY and WAYLAND_DISPLAY are not set).

The program is built: $program
Start it from a desktop session, or
  - over SSH with X forwarding:  ssh -X <this machine>, then  $program
  - on a virtual screen:         xvfb-run -a $program   (Debian package xvfb)
MSG
  if [ -x "$cli" ]; then
    echo
    echo "Meanwhile, the headless command's view of this machine (kestrivo-cli scan):"
    "$cli" scan || true
  fi
  exit 2
fi
exec "$program" "$@"
