#!/usr/bin/env bash
# The Windows export through Excel's automation against the Linux export of the same folder. A private
# Dovecot (certificate signed by the run's CA, which the Wine prefix trusts) holds export_compare's
# messages; the Linux export_compare hands its workbook over (read back with openpyxl), the Windows
# one under Wine writes into the stand-in Excel registered in the run's second prefix (wine_test.sh).
# Every cell must match: the title row, the texts, the body pieces, the date cells (day number and
# number format); nothing may become a formula, number or date.
# Both run under the same LANG and TZ: British English, whose short date and long time Qt's own
# locale data (Linux) and Windows' agree on (dd/MM/yyyy HH:mm:ss), so the lists write the same dates;
# for American English Windows writes four-digit years where Qt's data has two. UTC, as Wine's C
# library reads TZ in the old Windows way, without the rules of a zone with summer time.
#   excel_vs_linux.sh WINDOWS_EXPORT_COMPARE.exe STANDIN.exe LINUX_BUILD_DIR
# The Linux export_compare is built in LINUX_BUILD_DIR (configured there first when it is not).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
windows_exe=$1 standin_exe=$2 linux_build=$3
linux_exe=$linux_build/tests/export/export_compare

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    cmake -S "$here/../.." -B "$linux_build" -G Ninja >/dev/null
fi
cmake --build "$linux_build" --target export_compare -- -j2 >/dev/null

dir=$(mktemp -d "${TMPDIR:-/tmp}/bl-excel-e2e.XXXXXX")
chmod 755 "$dir"
cleanup() {
    WINEPREFIX=$BL_EXCEL_WINEPREFIX "$here/../windows/excel_standin/excel-standin.sh" unregister "$standin_exe" \
        >/dev/null 2>&1 || true
    bash "$support/dovecot.sh" stop "$dir/server" >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/server" "$dir/out"
cp "$BL_TEST_CA_DIR/ca.pem" "$BL_TEST_CA_DIR/ca.key" "$dir/server/"
port=$(bash "$support/dovecot.sh" start "$dir/server" 0 --watch $$ | tail -n 1)
"$linux_exe" --write-pack "$dir/pack"
/usr/bin/python3 "$support/imap_tool.py" --dir "$dir/server" append-pack INBOX "$dir/pack"
export BRACKENLOOM_IMAP_SERVER="127.0.0.1:$port" BL_E2E_USER=$(cat "$dir/server/user") \
    BL_E2E_PASSWORD=$(cat "$dir/server/password")
export LANG=en_GB.UTF-8 LC_ALL=en_GB.UTF-8 TZ=UTC

# Linux: the workbook handed over is copied out.
printf '#!/bin/sh\ncp "$1" "%s/linux.xlsx"\n' "$dir/out" >"$dir/collect.sh"
chmod 755 "$dir/collect.sh" "$dir/out"
QT_QPA_PLATFORM=offscreen DISPLAY= BRACKENLOOM_CA_FILE="$dir/server/ca.pem" \
    BRACKENLOOM_OPEN_WITH="$dir/collect.sh" "$support/isolated.sh" "$linux_exe"

# Windows: into the stand-in; the prefix's trusted roots verify the server.
WINEPREFIX=$BL_EXCEL_WINEPREFIX "$here/../windows/excel_standin/excel-standin.sh" register "$standin_exe" \
    "$dir/out/excel.json"
BRACKENLOOM_CA_FILE= BRACKENLOOM_OPEN_WITH="cmd.exe /c exit 1" "$support/wine_test.sh" "$windows_exe"
for _ in $(seq 300); do
    [ -s "$dir/out/excel.json" ] && break
    sleep 0.1
done

/usr/bin/python3 - "$dir/out/linux.xlsx" "$dir/out/excel.json" "$here/dump_xlsx.py" <<'EOF'
import json, subprocess, sys
xlsx, grid_path, dump = sys.argv[1:4]
book = json.loads(subprocess.run(["/usr/bin/python3", dump, xlsx], check=True, capture_output=True,
                                 text=True).stdout)
grid = json.load(open(grid_path, encoding="ascii"))
linux = {(c["row"], c["col"]): c for c in book["cells"]}
excel = {(c["row"], c["column"]): c for c in grid["workbooks"][0]["sheets"][0]["cells"]}
problems = []
for at in sorted(set(linux) | set(excel)):
    l, e = linux.get(at), excel.get(at)
    if l is None or e is None:
        problems.append(f"{at}: only in the {'Linux' if e is None else 'Windows'} export: {l or e}")
    elif l["type"] == "s":
        if (e["type"], e["value"]) != ("text", l["text"]):
            problems.append(f"{at}: Linux text {l['text']!r}, Windows {e['type']} {e['value']!r}")
    elif l["type"] == "d":
        if e["type"] != "date" or abs(e["value"] - float(l["stored"])) > 1e-9 or e["format"] != l["format"]:
            problems.append(f"{at}: Linux date {l['stored']} {l['format']!r}, Windows {e['type']} "
                            f"{e['value']!r} {e['format']!r}")
    else:
        problems.append(f"{at}: a Linux cell of type {l['type']}")
if not (grid["visible"] and grid["userControl"]) or grid["calls"]["unknownNames"]:
    problems.append(f"visible {grid['visible']}, user control {grid['userControl']}, "
                    f"unknown members {grid['calls']['unknownNames']}")
for p in problems:
    print("FAIL", p)
rows = len({r for r, _ in linux})
dates = sum(1 for c in linux.values() if c["type"] == "d")
print(f"{len(linux)} cells in {rows} rows ({dates} date cells) compared; "
      f"Windows made {grid['calls']['invokes']} calls" + (": the same" if not problems else ""))
sys.exit(1 if problems else 0)
EOF
