#!/bin/bash
# The stand-in "Excel.Application" server in a Wine prefix of a test's own.
#
#   excel-standin.sh register EXE OUT.json [--fail-cell E7] [--exit-after N] [--fail-member M]
#       registers EXE as "Excel.Application"; each server it starts writes OUT.json when it ends
#   excel-standin.sh unregister EXE
#   excel-standin.sh check EXE
#       checks the stand-in against a client we did not write: Wine's cscript runs cscript-check.vbs,
#       and the grid the server keeps must be the one Excel would hold (check_cscript_grid.py)
#
# WINEPREFIX names the test's prefix; "check" makes a temporary one when it is unset. The machine's own
# prefix (~/.wine) is refused.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

die() { echo "excel-standin.sh: $*" >&2; exit 2; }

# A Linux path as Wine's Z: drive shows it.
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

own_prefix() {
    [ -n "${WINEPREFIX:-}" ] || die "WINEPREFIX is not set: give the test's own prefix"
    [ "$(realpath -m "$WINEPREFIX")" != "$(realpath -m "$HOME/.wine")" ] || die "refusing the machine's own prefix"
}

register() {
    local exe=$1 out=$2
    shift 2
    own_prefix
    wine "$exe" /RegServer --out "$(winpath "$out")" "$@"
    # Wine 8's COM looks classes up in HKLM\Software\Classes only and does not see a per-user
    # registration (Windows merges both): there, register it for the prefix's machine too.
    if ! wine reg query 'HKCR\Excel.Application' >/dev/null 2>&1; then
        wine "$exe" /RegServer --machine --out "$(winpath "$out")" "$@"
    fi
}

unregister() {
    own_prefix
    wine "$1" /UnregServer
    wine "$1" /UnregServer --machine
}

check() {
    local exe=$1 work made=
    work=$(mktemp -d)
    if [ -z "${WINEPREFIX:-}" ]; then
        export WINEPREFIX=$work/prefix
        made=1
        # wineboot returns before the new prefix is settled; a COM server started earlier is not reached
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # shellcheck disable=SC2064
    trap "$( [ -n "$made" ] && echo "wineserver -k 2>/dev/null;" ) rm -rf '$work'" EXIT
    register "$exe" "$work/grid.json"
    local rc=0
    wine cscript.exe //nologo "$(winpath "$here/cscript-check.vbs")" | tr -d '\r' || rc=$?
    # The server writes its grid as it ends, just after the script's last reference goes.
    for _ in $(seq 100); do
        [ -s "$work/grid.json" ] && break
        sleep 0.1
    done
    unregister "$exe"
    [ -s "$work/grid.json" ] || die "the server wrote no grid"
    python3 "$here/check_cscript_grid.py" "$work/grid.json" || rc=1
    return $rc
}

case "${1:-}" in
register) [ $# -ge 3 ] || die "usage: register EXE OUT.json [options]"; shift; register "$@" ;;
unregister) [ $# -eq 2 ] || die "usage: unregister EXE"; unregister "$2" ;;
check) [ $# -eq 2 ] || die "usage: check EXE"; check "$2" ;;
*) die "usage: $0 register|unregister|check EXE ..." ;;
esac
