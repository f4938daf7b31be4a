#!/usr/bin/env bash
# Builds and runs every test: the Linux build natively, then the Windows
# cross build under wine. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh test

# A compiler cache where the machine has one (developers' machines); a fresh
# machine builds without.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "== Linux build"
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build/linux -j "$jobs"

# Qt, libcurl, libssh2 and libxlsxwriter for Windows are cross-built from
# Debian's sources by a command of their own, into a prefix outside the tree
# (about half an hour the first time on two cores: see README). The Windows
# build takes them when they are made, and then has the window, mail and the
# uploads; without them it is the command's build. Both are tested under wine.
deps=${KESTRIVO_WINDOWS_DEPS:-$HOME/.cache/kestrivo/windows-deps}
if bash scripts/build-windows-deps.sh --check "$deps"; then
  echo "== Windows build (MinGW-w64) with the dependencies in $deps: window, mail, uploads"
  windows=(-DKESTRIVO_WINDOWS_DEPS="$deps" -DKESTRIVO_BUILD_GUI=ON -DKESTRIVO_BUILD_MAIL=ON)
else
  echo "== Windows build (MinGW-w64), the command only: no dependencies in $deps"
  echo "   (bash scripts/build-windows-deps.sh makes them; the next run of this command then builds the window)"
  windows=(-DKESTRIVO_WINDOWS_DEPS= -DKESTRIVO_BUILD_GUI=OFF -DKESTRIVO_BUILD_MAIL=OFF)
fi
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" "${windows[@]}" >/dev/null
cmake --build build/windows -j "$jobs"
# The Windows installer, which its test installs under wine.
cmake --build build/windows --target installer

# A prefix of our own, made once per build folder; wine's start-up chatter off.
export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Preparing wine prefix"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi

status=0
echo "== Linux tests"
(cd build/linux && ctest --output-on-failure -j "$jobs") || status=1
echo "== Windows tests (wine)"
(cd build/windows && ctest --output-on-failure) || status=1
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
