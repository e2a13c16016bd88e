#!/usr/bin/env bash
# A screen reader reads the list: on the session's accessibility bus the
# list is a table named 待删除的文件 whose cells carry each row's name, path
# and outcome, a failed row's reason also as its cells' description.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    # The accessibility bus is found through the session bus.
    exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

echo "kept" >"$WORK/linked"
ln "$WORK/linked" "$WORK/second name" # a file with two names is left alone, with a reason
start_vorn "$WORK/linked" "$WORK/gone"
win=$(main_window)
delete_confirmed "$win"

/usr/bin/python3 - "$PID" "$WORK" <<'PY' || fail "the list cannot be read through AT-SPI"
import sys, time
import pyatspi

pid, work = int(sys.argv[1]), sys.argv[2]
table = None
for _ in range(100):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            table = pyatspi.findDescendant(
                app, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == "待删除的文件")
    if table is not None and table.queryTable().getAccessibleAt(0, 2).name:
        break  # the run has ended and the row says why
    time.sleep(0.1)
assert table is not None, "no table named 待删除的文件"
cells = table.queryTable()
assert (cells.nRows, cells.nColumns) == (2, 3), (cells.nRows, cells.nColumns)
assert [cells.getColumnDescription(c) for c in range(3)] == ["文件名称", "文件位置", "进度"]
rows = [[cells.getAccessibleAt(r, c) for c in range(3)] for r in range(2)]
assert all(cell.getRole() == pyatspi.ROLE_TABLE_CELL for row in rows for cell in row)
assert [cell.name for cell in rows[0][:2]] == ["linked", work + "/linked"], [c.name for c in rows[0]]
reason = rows[0][2].name
assert reason.startswith("删除失败"), reason
assert all(cell.description == reason for cell in rows[0])
assert [cell.name for cell in rows[1]] == ["gone", "没有发现这个文件", ""], [c.name for c in rows[1]]
PY
echo "PASS: the list is a table that a screen reader reads, reasons included"
