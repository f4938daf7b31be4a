#!/usr/bin/env bash
# The Debian package as a new user meets it: built with CPack, installed with
# apt, both programs run by a user who has never used Kestrivo (their data in
# ~/.local/share/Kestrivo, nothing under /usr), then removed again.
# Usage: deb_install_test.sh BUILD_DIR VERSION. Needs root (exit 77: skipped).
set -euo pipefail
build=$1 version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then echo "needs root to install a package"; exit 77; fi
if dpkg-query -W -f='${Status}' kestrivo 2>/dev/null | grep -q "install ok installed"; then
  echo "a kestrivo package is already installed here; not touching it"; exit 77
fi

work=$(mktemp -d)
user=kestrivo-paket-$$
cleanup() {
  dpkg -r kestrivo >/dev/null 2>&1 || true
  pkill -u "$user" >/dev/null 2>&1 || true
  userdel -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== cpack"
(cd "$build" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$work" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/kestrivo_"$version"_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/lib/systemd/user/kestrivo-run-due.timer' \
  || fail "the package lacks the systemd timer"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "the package does not depend on Qt"

echo "== install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install failed"
[ -x /usr/bin/kestrivo ] && [ -x /usr/bin/kestrivo-cli ] || fail "the programs are not in /usr/bin"
grep -q '^ExecStart=/usr/bin/kestrivo-cli run-due$' /usr/lib/systemd/user/kestrivo-run-due.service \
  || fail "the service does not start the installed command"

useradd -m -s /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

echo "== kestrivo-cli as a new user"
out=$(as_user kestrivo-cli --version) || fail "kestrivo-cli --version failed"
echo "$out"; echo "$out" | grep -q "$version" || fail "--version printed '$out'"
as_user kestrivo-cli scan >"$work/scan.txt" 2>&1 || fail "kestrivo-cli scan failed: $(cat "$work/scan.txt")"
cat "$work/scan.txt"
[ -s "$home/.local/share/Kestrivo/Logs/Kestrivo.log" ] || fail "the command kept no log in the user's data folder"

echo "== kestrivo (the window) as the same user, offscreen, up to its login"
hook=$work/hook
: > "$work/window.txt"; chmod 777 "$work" "$work/window.txt"
runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  KESTRIVO_TEST_HOOK="$hook" kestrivo >"$work/window.txt" 2>&1 &
pid=$!
for _ in $(seq 1 150); do grep -q "login shown" "$work/window.txt" && break; sleep 0.2; done
grep -q "login shown" "$work/window.txt" || { kill $pid 2>/dev/null; fail "the window did not reach its login: $(cat "$work/window.txt")"; }
touch "$hook"
wait $pid || true
for d in /usr/bin /usr /; do
  for f in Config Logs Backups; do [ ! -e "$d/$f" ] || fail "the programs made $d/$f"; done
done

echo "== remove"
dpkg -r kestrivo >/dev/null || fail "dpkg -r failed"
[ ! -e /usr/bin/kestrivo-cli ] || fail "the command stayed after removal"
[ -s "$home/.local/share/Kestrivo/Logs/Kestrivo.log" ] || fail "removing the package took the user's data"
echo "PASS"
