#!/bin/sh
# Runs one cross-built Windows test under Wine, in folders of its own (isolated.sh), inside the run's
# Wine prefix and on the run's Xvfb, both made by scripts/test --windows (BL_WINEPREFIX, BL_DISPLAY).
# The test finds the Qt, GLib and MinGW DLLs through WINEPATH (BL_WINEPATH).
#   wine_test.sh TEST.exe [ARGS...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
# A test that registers the stand-in Excel (BL_STANDIN_EXCEL=1) runs in the run's second prefix,
# which only such tests share (BL_EXCEL_WINEPREFIX).
if [ -n "${BL_STANDIN_EXCEL:-}" ]; then
  BL_WINEPREFIX=${BL_EXCEL_WINEPREFIX:-}
fi
if [ -z "${BL_WINEPREFIX:-}" ] || [ ! -d "$BL_WINEPREFIX" ]; then
  echo "wine_test.sh: no Wine prefix for this run (BL_WINEPREFIX); run the tests through scripts/test --windows" >&2
  exit 1
fi
# HOME moves into the test's own folder, so the prefix is named outright, never looked up from it.
export WINEPREFIX="$BL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEPATH="${BL_WINEPATH:-}" DISPLAY="${BL_DISPLAY:-}" WAYLAND_DISPLAY=
# Wine finds the prefix's wineserver through TMPDIR: the test keeps the run's, so every test shares
# one server. A second server would load the registry as last saved (the run's CA not yet in it) and
# at its end write back its own copy over the others' changes.
# A test's process tree is Wine's: an absolute Linux path works as a path on drive Z:.
exec "$here/isolated.sh" env TMPDIR="${TMPDIR:-/tmp}" wine "$@"
