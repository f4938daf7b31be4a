#!/usr/bin/env bash
# build-windows-deps.sh [PREFIX]
#
# Cross-builds what the Windows build needs beyond Debian's MinGW-w64 packages,
# from Debian's own source packages, with the posix-thread MinGW-w64 compilers:
#   * libssh2      static, WinCNG back end (no OpenSSL), zlib from libz-mingw-w64-dev
#   * libcurl      static, Schannel TLS, SFTP through the libssh2 above, static zlib
#   * libxlsxwriter static (the history's Excel export)
#   * Qt 6 base    shared: Core, Gui, Widgets, Network (QLocalServer), Test,
#                  platforms/qwindows + qoffscreen, styles/qwindowsvistastyle,
#                  imageformats gif/ico; no OpenGL, D-Bus, SQL, Xml, PrintSupport,
#                  Concurrent, tests or examples; host tools from Debian's qt6-base-dev
# There is no Qt SVG for Windows: Debian's archive here serves no qt6-svg
# source. The Windows build draws its two SVG pictures from PNGs that
# rsvg-convert renders at build time (src/ui/CMakeLists.txt).
# PREFIX defaults to ${KESTRIVO_WINDOWS_DEPS:-$HOME/.cache/kestrivo/windows-deps},
# outside the source tree, so every clone and build folder shares it.
#
# Safe to rerun: a component whose stamp (PREFIX/share/build-windows-deps/NAME.done)
# holds the current settings is skipped, so a rerun with nothing changed takes a
# second. A component is rebuilt when its settings or the ones it builds on change.
# Each step prints its wall time; the times are also appended to
# PREFIX/share/build-windows-deps/times.log.
#
# build-windows-deps.sh --check [PREFIX] builds nothing: it exits 0 when every
# component is in the prefix with the current settings, 1 otherwise.
#
# Environment: JOBS (parallel jobs, default nproc), ONLY=a,b (just these of
# libssh2,curl,xlsxwriter,qtbase), FORCE=1 (ignore the stamps),
# KESTRIVO_DEPS_WORK (sources, build trees and logs; default PREFIX.work).
#
# The Kestrivo build uses the prefix when CMake gets -DKESTRIVO_WINDOWS_DEPS=PREFIX
# (scripts/test.sh passes it).
set -euo pipefail

CHECK=0
if [ "${1:-}" = --check ]; then
  CHECK=1
  shift
fi
PREFIX=$(realpath -m "${1:-${KESTRIVO_WINDOWS_DEPS:-$HOME/.cache/kestrivo/windows-deps}}")
WORK=$(realpath -m "${KESTRIVO_DEPS_WORK:-$PREFIX.work}")
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
ONLY=${ONLY:-libssh2,curl,xlsxwriter,qtbase}
FORCE=${FORCE:-0}

SUITE=bookworm
# libssh2 from the next Debian release: bookworm's 1.10.0 with WinCNG offers
# only ssh-rsa (SHA-1) and ssh-dss host keys, which OpenSSH 8.8 and later
# (Debian 12's 9.2 among them) refuse; 1.11.1 brings rsa-sha2-256/512 and
# ECDSA to WinCNG.
LIBSSH2_SUITE=trixie
LIBSSH2_VER=1.11.1
CURL_VER=7.88.1
XLSXWRITER_VER=1.1.4
QT_VER=6.4.2
TRIPLE=x86_64-w64-mingw32
SRC=$WORK/src
LOGS=$WORK/logs
STAMPS=$PREFIX/share/build-windows-deps
TOOLCHAIN=$STAMPS/mingw-w64-x86_64-posix.cmake
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$WORK/apt"
          -o Dir::State::Lists="$WORK/apt/lists" -o Dir::Cache="$WORK/apt/cache")

log() { printf '==> [%s] %s\n' "$(date +%H:%M:%S)" "$*"; }
die() { echo "build-windows-deps: $*" >&2; exit 1; }
now() { date +%s; }
timed() { # timed LABEL LOGFILE cmd... : runs, logs to the file, prints and records the wall time
  local label=$1 logf=$2; shift 2
  local t0 secs
  t0=$(now)
  if ! "$@" >"$logf" 2>&1; then
    tail -n 40 "$logf" >&2
    die "$label failed (whole log: $logf)"
  fi
  secs=$(($(now) - t0))
  echo "    $label: $secs s  (log: $logf)"
  printf '%s\t%s\t%s s\tload %s\n' "$(date '+%F %T')" "$label" "$secs" "$(cut -d' ' -f1-3 /proc/loadavg)" >>"$STAMPS/times.log"
}

T_START=$(now)
if [ "$CHECK" = 0 ]; then
mkdir -p "$WORK" "$SRC" "$LOGS" "$STAMPS" "$WORK/build"

# ---------------------------------------------------------------- prerequisites
# (scripts/install-deps.sh installs them on a test machine; this is for a lone run)
need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build perl
      python3 dpkg-dev xz-utils debian-archive-keyring qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || die "please install: ${missing[*]}"
  log "installing ${missing[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

fi # not --check

HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
host_qt_ver=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$HOST_QT_CMAKE/Qt6Core/Qt6CoreConfigVersionImpl.cmake" 2>/dev/null || true)
[ "$host_qt_ver" = "$QT_VER" ] || die "the host Qt is '$host_qt_ver'; the Windows Qt is built with Debian 12's $QT_VER tools"

# ---------------------------------------------------------------- toolchain file
# The dependencies' own toolchain file (the project's cmake/mingw-w64-posix.cmake
# links everything statically and names wine; neither suits building libraries).
[ "$CHECK" = 1 ] || cat >"$TOOLCHAIN.new" <<EOF
# 64-bit Windows through Debian's MinGW-w64, posix thread model
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER   $TRIPLE-gcc-posix)
set(CMAKE_CXX_COMPILER $TRIPLE-g++-posix)
set(CMAKE_RC_COMPILER  $TRIPLE-windres)
set(CMAKE_AR           /usr/bin/$TRIPLE-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/$TRIPLE-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLE $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# replaced only when changed, so the build trees are not reconfigured for nothing
if [ "$CHECK" = 1 ]; then :
elif cmp -s "$TOOLCHAIN.new" "$TOOLCHAIN"; then rm "$TOOLCHAIN.new"; else mv "$TOOLCHAIN.new" "$TOOLCHAIN"; fi

# ---------------------------------------------------------------- sources
# A deb-src entry of our own, with private apt lists: the machine's apt setup
# is left as it is.
apt_src_update() {
  mkdir -p "$WORK/apt/lists/partial" "$WORK/apt/cache"
  local uri
  uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -1 | awk '{print $2}' || true)
  [ -n "$uri" ] || uri=$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v security | head -1 | awk '{print $2}' || true)
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$SUITE $LIBSSH2_SUITE" >"$WORK/apt/src.sources.new"
  if cmp -s "$WORK/apt/src.sources.new" "$WORK/apt/src.sources" && ls "$WORK"/apt/lists/*Sources* >/dev/null 2>&1; then
    rm "$WORK/apt/src.sources.new"
    return 0
  fi
  mv "$WORK/apt/src.sources.new" "$WORK/apt/src.sources"
  timed "apt-get update (deb-src $SUITE $LIBSSH2_SUITE)" "$LOGS/apt-update.log" apt-get "${APT_OPTS[@]}" update
}
fetch_source() { # fetch_source PKG DIR [SUITE] : apt-get source into $SRC unless DIR is there
  local pkg=$1/${3:-$SUITE} dir=$2
  [ -d "$SRC/$dir" ] && return 0
  apt_src_update
  timed "apt-get source $pkg" "$LOGS/source-${pkg%/*}.log" bash -c "cd '$SRC' && apt-get ${APT_OPTS[*]@Q} source $pkg"
  [ -d "$SRC/$dir" ] || die "no $SRC/$dir after apt-get source $pkg (has Debian's version changed?)"
}

# Debian's qt6-base tarball drops src/3rdparty/wintab (its licence); the Windows
# platform plugin includes it for tablet input. Wine's LGPL wintab.h and pktdef.h
# (from Debian's wine source) with a small shim stand in.
provide_wintab() {
  local dst=$SRC/qt6-base-$QT_VER+dfsg/src/3rdparty/wintab
  [ -f "$dst/wintab.h" ] && [ -f "$dst/pktdef.h" ] && [ -f "$dst/wine_wintab.h" ] && return 0
  apt_src_update
  local origs=("$SRC"/wine_*.orig.tar.xz)
  if [ ! -f "${origs[0]}" ]; then
    timed "apt-get source --download-only wine/$SUITE" "$LOGS/source-wine.log" \
      bash -c "cd '$SRC' && apt-get ${APT_OPTS[*]@Q} source --download-only wine/$SUITE"
    origs=("$SRC"/wine_*.orig.tar.xz)
  fi
  local orig=${origs[0]} top
  top=$(tar tJf "$orig" | sed -n '1s,/.*,,p') # sed reads everything: no SIGPIPE under pipefail
  rm -rf "$WORK/tmp-wintab" && mkdir -p "$dst" "$WORK/tmp-wintab"
  tar xJf "$orig" -C "$WORK/tmp-wintab" "$top/include/wintab.h" "$top/include/pktdef.h"
  cp "$WORK/tmp-wintab/$top/include/wintab.h" "$dst/wine_wintab.h"
  cp "$WORK/tmp-wintab/$top/include/pktdef.h" "$dst/pktdef.h"
  rm -rf "$WORK/tmp-wintab"
  cat >"$dst/wintab.h" <<'EOF'
/* Stands in for Qt's src/3rdparty/wintab/wintab.h, which Debian strips from the
 * qt6-base source: Wine's LGPL wintab.h and pktdef.h, plus the MinGW helper
 * macros Wine's header expects. */
#ifndef KESTRIVO_WINTAB_SHIM_H
#define KESTRIVO_WINTAB_SHIM_H
#include <windows.h>
#include <_mingw_dxhelper.h> /* WINELIB_NAME_AW, DECL_WINELIB_TYPE_AW */
#include "wine_wintab.h"
#ifndef API
#define API WINAPI /* Wacom's header names the calling convention API */
#endif
#endif
EOF
}

# stamp_ok NAME KEY FILE : the component is in the prefix with these settings
stamp_ok() { [ "$FORCE" != 1 ] && [ -f "$STAMPS/$1.done" ] && [ "$(cat "$STAMPS/$1.done")" = "$2" ] && [ -e "$3" ]; }
stamp_of() { cat "$STAMPS/$1.done" 2>/dev/null || echo none; }
wanted() { [[ ",$ONLY," == *",$1,"* ]]; }

# cmake_component NAME SOURCEDIR OPTIONS... : configure, build, install with times
cmake_component() {
  local name=$1 src=$2; shift 2
  local b=$WORK/build/$name
  # a tree configured for another version's sources starts over
  if [ -f "$b/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$b/CMakeCache.txt"; then
    rm -rf "$b"
  fi
  timed "$name configure" "$LOGS/$name-configure.log" cmake -S "$src" -B "$b" -G Ninja "$@"
  local steps
  steps=$(ninja -C "$b" -n 2>/dev/null | tail -1 | sed -n 's,^\[[0-9]*/\([0-9]*\)\].*,\1,p')
  echo "    $name: ${steps:-?} build steps with -j$JOBS (progress: tail -f $LOGS/$name-build.log)"
  timed "$name build" "$LOGS/$name-build.log" ninja -C "$b" -j"$JOBS"
  timed "$name install" "$LOGS/$name-install.log" ninja -C "$b" install
}

COMMON=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX")
ZLIB_STATIC=("-DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include" "-DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a")

# ---------------------------------------------------------------- libssh2
LIBSSH2_OPTS=("${COMMON[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF
              -DCRYPTO_BACKEND=WinCNG -DENABLE_ZLIB_COMPRESSION=ON "${ZLIB_STATIC[@]}")
LIBSSH2_KEY="libssh2-$LIBSSH2_VER ${LIBSSH2_OPTS[*]}"
build_libssh2() {
  if stamp_ok libssh2 "$LIBSSH2_KEY" "$PREFIX/lib/libssh2.a"; then log "libssh2 $LIBSSH2_VER: up to date"; return 0; fi
  fetch_source libssh2 "libssh2-$LIBSSH2_VER" "$LIBSSH2_SUITE"
  log "libssh2 $LIBSSH2_VER (WinCNG) -> $PREFIX"
  cmake_component libssh2 "$SRC/libssh2-$LIBSSH2_VER" "${LIBSSH2_OPTS[@]}"
  echo "$LIBSSH2_KEY" >"$STAMPS/libssh2.done"
}

# ---------------------------------------------------------------- libcurl
curl_opts() {
  CURL_OPTS=("${COMMON[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_CURL_EXE=ON -DENABLE_MANUAL=OFF
             -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON
             -DCURL_USE_LIBSSH2=ON -DCURL_USE_LIBSSH=OFF
             # zlib after the static libssh2 that uses it (else deflate is unresolved)
             "-DLIBSSH2_INCLUDE_DIR=$PREFIX/include" "-DLIBSSH2_LIBRARY=$PREFIX/lib/libssh2.a;/usr/$TRIPLE/lib/libz.a"
             -DCURL_ZLIB=ON "${ZLIB_STATIC[@]}" -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON)
  CURL_KEY="curl-$CURL_VER ${CURL_OPTS[*]} | $(stamp_of libssh2)"
}
build_curl() {
  curl_opts
  if stamp_ok curl "$CURL_KEY" "$PREFIX/lib/libcurl.a"; then log "curl $CURL_VER: up to date"; return 0; fi
  [ -f "$PREFIX/lib/libssh2.a" ] || die "curl needs libssh2 in $PREFIX first"
  fetch_source curl "curl-$CURL_VER"
  log "curl $CURL_VER (Schannel, libssh2) -> $PREFIX"
  cmake_component curl "$SRC/curl-$CURL_VER" "${CURL_OPTS[@]}"
  echo "$CURL_KEY" >"$STAMPS/curl.done"
}

# ---------------------------------------------------------------- libxlsxwriter
XLSX_OPTS=("${COMMON[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
           -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF -DUSE_NO_MD5=OFF "${ZLIB_STATIC[@]}")
XLSX_KEY="libxlsxwriter-$XLSXWRITER_VER ${XLSX_OPTS[*]} wide-file-names"
# libxlsxwriter opens its files with the wide Windows calls only under MSVC;
# under MinGW it undefines _WIN32 and hands the UTF-8 name to fopen, which reads
# it in the ANSI code page, so "C:\Users\Ayşe\geçmiş.xlsx" cannot be written.
# Its own Windows code (_wfopen, minizip's iowin32 with wide names) is used here too.
patch_xlsxwriter() {
  local dir=$SRC/libxlsxwriter-$XLSXWRITER_VER
  sed -i '/^#ifdef __MINGW32__$/{N;N;s/^#ifdef __MINGW32__\n#undef _WIN32\n#endif$/\/* MinGW too: wide file names (Kestrivo) *\//}' \
    "$dir/src/packager.c" "$dir/src/utility.c"
  perl -0pi -e 's/if\(MSVC\)\n(\s+list\(APPEND LXW_SOURCES third_party\/minizip\/iowin32\.c\))/if(WIN32)\n$1/' "$dir/CMakeLists.txt"
  ! grep -q '^#undef _WIN32' "$dir/src/packager.c" "$dir/src/utility.c" || die "libxlsxwriter: the MinGW file-name patch did not apply"
  grep -q 'if(WIN32)' "$dir/CMakeLists.txt" || die "libxlsxwriter: the iowin32 patch did not apply"
}
build_xlsxwriter() {
  if stamp_ok xlsxwriter "$XLSX_KEY" "$PREFIX/lib/libxlsxwriter.a"; then log "libxlsxwriter $XLSXWRITER_VER: up to date"; return 0; fi
  fetch_source libxlsxwriter "libxlsxwriter-$XLSXWRITER_VER"
  patch_xlsxwriter
  log "libxlsxwriter $XLSXWRITER_VER -> $PREFIX"
  cmake_component xlsxwriter "$SRC/libxlsxwriter-$XLSXWRITER_VER" "${XLSX_OPTS[@]}"
  echo "$XLSX_KEY" >"$STAMPS/xlsxwriter.done"
}

# ---------------------------------------------------------------- Qt base
QTBASE_OPTS=("${COMMON[@]}" -DBUILD_SHARED_LIBS=ON
  # Debian keeps the host Qt's CMake files (Qt6HostInfo) in the multiarch folder
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE"
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
  # INPUT_opengl=no is what './configure -no-opengl' sets; FEATURE_opengl=OFF alone
  # leaves the Windows-only dynamicgl on and the platform plugin fails to compile.
  -DINPUT_opengl=no -DFEATURE_opengl=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_openssl=OFF -DFEATURE_system_zlib=OFF -DFEATURE_freetype=OFF -DFEATURE_jpeg=OFF
  # Direct2D stays on: 6.4.2's QtGui builds its DirectWrite font database only with it.
)
QTBASE_KEY="qtbase-$QT_VER ${QTBASE_OPTS[*]}"
build_qtbase() {
  if stamp_ok qtbase "$QTBASE_KEY" "$PREFIX/bin/Qt6Widgets.dll"; then log "Qt base $QT_VER: up to date"; return 0; fi
  fetch_source qt6-base "qt6-base-$QT_VER+dfsg"
  provide_wintab
  log "Qt base $QT_VER -> $PREFIX"
  cmake_component qtbase "$SRC/qt6-base-$QT_VER+dfsg" "${QTBASE_OPTS[@]}"
  # the MinGW runtime DLLs every C++ program of this toolchain and Qt6*.dll need
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp -u "$(realpath "$("$TRIPLE-gcc-posix" -print-file-name="$dll")")" "$PREFIX/bin/"
  done
  echo "$QTBASE_KEY" >"$STAMPS/qtbase.done"
}

if [ "$CHECK" = 1 ]; then
  curl_opts
  stamp_ok libssh2 "$LIBSSH2_KEY" "$PREFIX/lib/libssh2.a" && stamp_ok curl "$CURL_KEY" "$PREFIX/lib/libcurl.a" \
    && stamp_ok xlsxwriter "$XLSX_KEY" "$PREFIX/lib/libxlsxwriter.a" && stamp_ok qtbase "$QTBASE_KEY" "$PREFIX/bin/Qt6Widgets.dll"
  exit
fi
for c in libssh2 curl xlsxwriter qtbase; do
  if wanted "$c"; then "build_$c"; fi
done
log "done in $(($(now) - T_START)) s: $PREFIX ($(du -sh "$PREFIX" | cut -f1))"
