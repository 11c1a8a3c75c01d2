#!/bin/sh
# Runs one test in a world of its own: a fresh home, config, data, cache and runtime folder and temporary
# folder, removed afterwards, so nothing on this machine (a user's files, an office suite's settings,
# earlier runs' leftovers) reaches the test and nothing the test writes stays behind.
set -u
top=$(mktemp -d "${TMPDIR:-/tmp}/bl-test.XXXXXX") || exit 1
# The test's own Dovecot runs its login and auth processes as other users: they must traverse to it.
chmod 755 "$top"
mkdir -p "$top/home/.config" "$top/home/.local/share" "$top/home/.cache" "$top/run" "$top/tmp"
chmod 700 "$top/home" "$top/run"
chmod 755 "$top/tmp"
# No session bus either: an empty address reaches no bus and starts none, so the machine's own keyring
# stays out of reach. A test that wants a bus starts one of its own.
DBUS_SESSION_BUS_ADDRESS= HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share" \
  XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run" TMPDIR="$top/tmp" "$@"
rc=$?
rm -rf "$top"
exit $rc
