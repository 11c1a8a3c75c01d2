#!/usr/bin/env bash
# The Windows program's end-to-end run: a private Dovecot (a Linux process, certificate signed by the
# run's test CA that the Wine prefix trusts), filled with the test's messages; the test under Wine
# fetches and exports them through the window; the workbook it handed over is read back here with
# openpyxl and set against the records the window listed.
#   windows_e2e.sh TEST.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
exe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/bl-wine-e2e.XXXXXX")
chmod 755 "$dir"
trap 'bash "$support/dovecot.sh" stop "$dir/server" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

mkdir -p "$dir/server" "$dir/out"
cp "$BL_TEST_CA_DIR/ca.pem" "$BL_TEST_CA_DIR/ca.key" "$dir/server/"
port=$(bash "$support/dovecot.sh" start "$dir/server" 0 --watch $$ | tail -n 1)
"$support/wine_test.sh" "$exe" --write-pack "$dir/pack"
/usr/bin/python3 "$support/imap_tool.py" --dir "$dir/server" append-pack INBOX "$dir/pack"

chmod 777 "$dir/out"
BRACKENLOOM_IMAP_SERVER="127.0.0.1:$port" BRACKENLOOM_CA_FILE= BL_E2E_DIR="$dir/out" \
  BL_E2E_USER=$(cat "$dir/server/user") BL_E2E_PASSWORD=$(cat "$dir/server/password") \
  BRACKENLOOM_OPEN_WITH="cmd.exe /c copy /y" "$support/wine_test.sh" "$exe"

/usr/bin/python3 - "$dir/out" "$here/../export/dump_xlsx.py" <<'EOF'
import glob, json, subprocess, sys
out, dump = sys.argv[1], sys.argv[2]
books = glob.glob(out + "/*.xlsx")
assert len(books) == 1, f"one workbook handed over, found {books}"
book = json.loads(subprocess.run(["/usr/bin/python3", dump, books[0]], check=True,
                                 capture_output=True, text=True).stdout)
listed = json.load(open(out + "/records.json", encoding="utf-8"))
cells = {(c["row"], c["col"]): c for c in book["cells"]}
expected = 0
for col, title in enumerate(listed["titles"], 1):
    assert cells[(1, col)]["text"] == title, (col, cells.get((1, col)), title)
    expected += 1
for r, rec in enumerate(listed["records"], 2):
    assert cells[(r, 1)]["type"] == "d", f"row {r}: the date is a date cell"
    expected += 1
    for col, text in enumerate(rec["fields"], 2):
        text = text.replace("=", "")
        if text:
            assert cells[(r, col)]["text"] == text, (r, col, cells.get((r, col)), text)
            expected += 1
    pieces = []
    while (r, 6 + len(pieces)) in cells:
        pieces.append(cells[(r, 6 + len(pieces))]["text"])
    assert "".join(pieces) == rec["body"], f"row {r}: the body pieces make the body"
    assert all(len(p) == 1022 for p in pieces[:-1]), f"row {r}: pieces of 1022 characters"
    expected += len(pieces)
assert len(cells) == expected, f"{len(cells)} cells, expected {expected}"
kinds = {c["type"] for (row, col), c in cells.items() if not (col == 1 and row > 1)}
assert kinds == {"s"}, f"every cell but the dates is text, found {kinds}"
print(f"workbook matches the {len(listed['records'])} listed records cell by cell")
EOF
