#!/usr/bin/env bash
# The installer as a user meets it, in the run's Wine prefix and on its display (WINEPREFIX,
# DISPLAY): a silent install into Program Files with a Start-menu entry; the installed program
# starts and shows its window (a screenshot is kept as SHOT); the silent uninstall leaves nothing
# of what it installed.
#   installer_check.sh SETUP.exe SHOT.png
set -euo pipefail
setup=$1 shot=$2
c=$WINEPREFIX/drive_c
folder="$c/Program Files/Brackenloom"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brackenloom.lnk"
fail() { echo "installer_check: $*" >&2; exit 1; }

wine "$setup" /S
wineserver -w
[ -f "$folder/brackenloom.exe" ] || fail "no program in $folder"
[ -f "$folder/tls/qschannelbackend.dll" ] || fail "no TLS plug-in installed"
[ -f "$menu" ] || fail "no Start-menu entry"

# Started as a user starts it, from its own folder with nothing on WINEPATH.
(cd "$folder" && BRACKENLOOM_PING_HOST=127.0.0.1 BRACKENLOOM_OPEN_WITH="cmd.exe /c rem" WINEPATH= \
  wine "C:\\Program Files\\Brackenloom\\brackenloom.exe" >/dev/null 2>&1) &
shown=""
for _ in $(seq 1 60); do
  sleep 1
  shown=$(xdotool search --onlyvisible --name '^Brackenloom$' 2>/dev/null | head -n 1 || true)
  [ -n "$shown" ] && break
done
[ -n "$shown" ] || fail "the installed program showed no window within 60 s"
sleep 2 # the first paint
import -window root "$shot"
wineserver -k
wait || true

wine "$folder/Uninstall.exe" /S
# The uninstaller copies itself away and returns at once: wait for the folder to go.
for _ in $(seq 1 60); do
  [ -e "$folder" ] || break
  sleep 1
done
wineserver -w
[ ! -e "$folder" ] || fail "left behind: $(find "$folder" | head -n 5 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start-menu entry is left behind"
echo "installer: installed, started, shown and removed"
