#!/bin/sh
# A D-Bus session bus of a test's own, up while standard input stays open; prints its address first.
# "keyring": an unlocked keyring answers on it (its files in XDG_DATA_HOME and XDG_RUNTIME_DIR).
# "bare": no service folders, so nothing answers and nothing is started on demand.
set -eu
if [ "$1" = bare ]; then
  dir=${TMPDIR:-/tmp} conf="${TMPDIR:-/tmp}/bare-bus.$$.conf"
  echo "<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth><policy \
context='default'><allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/>\
</policy></busconfig>" >"$conf"
  exec dbus-run-session --config-file="$conf" -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS"; cat >/dev/null'
fi
# Without --unlock the daemon makes no login collection, and every write fails.
exec dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for i in $(seq 50); do dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break; sleep 0.1; done
  echo "$DBUS_SESSION_BUS_ADDRESS"; cat >/dev/null'
