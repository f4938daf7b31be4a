#!/usr/bin/env bash
# The Linux tests again in a build with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer: any memory error, leak or undefined behaviour in
# our code fails its test program. A second command beside scripts/test.sh (it
# doubles the build time, so the everyday test command leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh test

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
echo "== Linux build with sanitizers (build/sanitizers)"
cmake -S . -B build/sanitizers -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIVO_BUILD_BENCH=OFF \
  "${launcher[@]}" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build/sanitizers -j "$jobs"

# Leaks inside the system's own libraries (fontconfig's caches, the X and GL
# stacks Qt loads) are theirs, not ours; everything else counts.
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "== Linux tests with sanitizers"
cd build/sanitizers
ctest --output-on-failure -j "$jobs" --timeout 1800
