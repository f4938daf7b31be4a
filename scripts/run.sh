#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/install-deps.sh run
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIVO_BUILD_GUI=ON >/dev/null
cmake --build build/linux -j "$jobs"
if [ -x build/linux/src/ui/kestrivo ]; then
  exec build/linux/src/ui/kestrivo "$@"
fi
echo "Build finished. The user interface is not written yet, so there is no program window to start;"
echo "the core libraries and tests are in build/linux."
