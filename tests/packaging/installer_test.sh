#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine: a silent install into
# %LOCALAPPDATA%\Programs\Kestrivo, the installed command run from there, then
# a silent uninstall that takes the program and leaves the user's Config and
# Backups where they are.
# Usage: installer_test.sh SETUP.exe STAGED_FOLDER VERSION
set -euo pipefail
setup=$1 stage=$2 version=$3
wine=/usr/lib/wine/wine64
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$setup" ] || fail "no installer at $setup (build the 'installer' target first)"

local_appdata=$($wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
dir="$($wine winepath -u "$local_appdata\\Programs\\Kestrivo" | tr -d '\r')"
dir=${dir%/}
start_menu="$($wine winepath -u "$($wine cmd /c 'echo %APPDATA%' | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\Kestrivo" | tr -d '\r')"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrivo'
rm -rf "$dir" "$start_menu"
$wine reg delete "$uninstall_key" /f >/dev/null 2>&1 || true

tasks_dir="$($wine winepath -u 'C:\windows\system32\tasks\Kestrivo' | tr -d '\r')"
$wine schtasks /Delete /F /TN 'Kestrivo\run-due' >/dev/null 2>&1 || true

echo "== silent install, with the Task Scheduler entry"
$wine "$setup" /S /SCHEDULE
/usr/lib/wine/wineserver -w
[ -f "$dir/kestrivo-cli.exe" ] || fail "kestrivo-cli.exe was not installed in $dir"
# Every staged file is in place, byte for byte.
(cd "$stage" && find . -type f) | while read -r f; do
  cmp -s "$stage/$f" "$dir/$f" || fail "installed $f differs from the staged one (or is missing)"
done
[ -d "$dir/Config" ] || fail "the installer made no Config folder"
[ -f "$start_menu/Kestrivo'yu Kaldır.lnk" ] || fail "no uninstall entry in the Start menu"
if [ -f "$stage/kestrivo.exe" ]; then
  [ -f "$start_menu/Kestrivo.lnk" ] || fail "no Start-menu entry for the window"
fi
$wine reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -q "$version" \
  || fail "the uninstall entry does not name version $version"

# The scheduled entry starts the windowless command in the installed folder
# (wine keeps the registration but not its trigger or command, so the
# definition handed to schtasks is read here).
[ -f "$tasks_dir/run-due" ] || fail "no Task Scheduler entry was registered"
python3 - "$dir/kestrivo-run-due.xml" "$local_appdata\\Programs\\Kestrivo\\kestrivo-cliw.exe" <<'PY' \
  || fail "the Task Scheduler definition is not the expected one"
import sys, xml.etree.ElementTree as ET
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
task = ET.fromstring(open(sys.argv[1], encoding="utf-16").read().encode("utf-16"))
assert task.find("t:Actions/t:Exec/t:Command", ns).text == sys.argv[2], task.find("t:Actions/t:Exec/t:Command", ns).text
assert task.find("t:Actions/t:Exec/t:Arguments", ns).text == "run-due"
assert task.find("t:Triggers/t:TimeTrigger/t:Repetition/t:Interval", ns).text == "PT1M"
assert task.find("t:Settings/t:MultipleInstancesPolicy", ns).text == "IgnoreNew"
PY
[ -f "$dir/kestrivo-cliw.exe" ] || fail "the windowless command was not installed"

echo "== the installed command"
out=$(cd "$dir" && $wine ./kestrivo-cli.exe --version | tr -d '\r')
echo "$out"
echo "$out" | grep -q "$version" || fail "kestrivo-cli --version printed '$out'"
# The installed copy keeps its data beside itself: a task made through it lands in its own Config.
(cd "$dir" && $wine ./kestrivo-cli.exe tasks >/dev/null) || fail "kestrivo-cli tasks failed in the installed folder"
if [ -f "$stage/kestrivo.exe" ]; then
  echo "== the installed window: first setup typed, then the main window"
  # As a user meets it, on a virtual display of its own with the Windows
  # platform plugin: only what is in the installed folder (Qt finds its
  # plugins through the installed qt.conf).
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x900x24 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$displayfile")"
  # Wine's desktop process takes its display when it starts: let the one of
  # the commands above (started without a display) end first.
  /usr/lib/wine/wineserver -w
  (cd "$dir" && env -u QT_QPA_PLATFORM $wine ./kestrivo.exe >/dev/null 2>&1) &
  window() { # window TITLE [SECONDS]: the id of a shown window with this title, or fail
    for _ in $(seq 1 $((${2:-60} * 5))); do
      id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
      [ -n "$id" ] && { echo "$id"; return 0; }
      sleep 0.2
    done
    return 1
  }
  login=$(window "İlk Kurulum") || { /usr/lib/wine/wineserver -k; fail "the installed window showed no first setup: $(cat "$dir/Logs/Kestrivo.log")"; }
  eval "$(xdotool getwindowgeometry --shell "$login")"
  xdotool mousemove $((X + 240)) $((Y + 118)) click 1 # the user name field
  sleep 0.5
  xdotool type --delay 40 yonetici; xdotool key Tab
  xdotool type --delay 40 Kasa.2026; xdotool key Tab
  xdotool type --delay 40 Kasa.2026; xdotool key Tab
  xdotool type --delay 40 "kasadaki defter"; xdotool key Return
  saved=$(window "Başarılı" 30) || { /usr/lib/wine/wineserver -k; fail "the first setup was not saved"; }
  xdotool key Return
  window "Kestrivo - Profesyonel" 60 >/dev/null || { /usr/lib/wine/wineserver -k; fail "no main window after the first setup: $(cat "$dir/Logs/Kestrivo.log")"; }
  [ -s "$dir/Config/auth.json" ] || fail "the account was not kept in the installed folder's Config"
  ! grep -q "Kasa.2026" "$dir/Config/auth.json" || fail "the password is in auth.json as typed"
  /usr/lib/wine/wineserver -k
  kill $xvfb 2>/dev/null || true
  unset DISPLAY
  rm -f "$displayfile"
fi
mkdir -p "$dir/Backups/Muhasebe"
echo "yedek" > "$dir/Backups/Muhasebe/muhasebe_20261218.sql.gz"
echo '{"kullanıcı":"ayar"}' > "$dir/Config/el-yazisi.json"

echo "== silent uninstall"
$wine "$dir/Kaldir.exe" /S
/usr/lib/wine/wineserver -w
# The uninstaller copies itself away and returns at once; wait for it to finish.
for _ in $(seq 1 50); do [ -f "$dir/kestrivo-cli.exe" ] || break; sleep 0.2; done
(cd "$stage" && find . -type f) | while read -r f; do
  [ ! -e "$dir/$f" ] || fail "uninstall left $f"
done
[ ! -e "$dir/Kaldir.exe" ] && [ ! -e "$dir/kestrivo-run-due.xml" ] || fail "uninstall left Kaldir.exe or the task definition"
[ ! -e "$start_menu" ] || fail "uninstall left the Start-menu folder"
[ ! -e "$tasks_dir/run-due" ] || fail "uninstall left the Task Scheduler entry"
! $wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "uninstall left its registry entry"
[ "$(cat "$dir/Backups/Muhasebe/muhasebe_20261218.sql.gz")" = "yedek" ] || fail "uninstall touched Backups"
[ -f "$dir/Config/el-yazisi.json" ] || fail "uninstall touched Config"
rm -rf "$dir"
echo "PASS"
