#!/usr/bin/env bash
# Installs the Debian packages a build needs. Usage: install-deps.sh run|test
# Skips apt entirely when everything is already there.
set -euo pipefail

common=(cmake ninja-build g++ pkg-config zlib1g-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev ca-certificates)
run=(libxlsxwriter-dev qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev fonts-dejavu-core)
test=(libxlsxwriter-dev python3-openpyxl poppler-utils libgtest-dev libgmock-dev googletest libbenchmark-dev python3 python3-aiosmtpd openssl age
      mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 qt6-base-dev qt6-svg-dev qt6-translations-l10n libgl-dev
      fonts-dejavu-core xvfb xauth xdotool librsvg2-bin postgresql mariadb-server redis-server firebird3.0-server-core firebird3.0-utils
      radosgw ceph-mon ceph-osd ceph-common awscli openssh-server openssh-client nsis
      # scripts/build-windows-deps.sh: Debian's sources (apt-get source) and the host Qt tools
      dpkg-dev xz-utils perl debian-archive-keyring qt6-base-dev-tools)

case "${1:-test}" in
  run) wanted=("${common[@]}" "${run[@]}") ;;
  test) wanted=("${common[@]}" "${test[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
