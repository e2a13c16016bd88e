#!/usr/bin/env bash
# "彻底删除" in the context menus of the real file managers, those of them
# installed here (CI installs none: installed.sh checks the package's entries
# with their validators and loaders). In each: a folder, a file and a name
# with a space selected with Ctrl+A, the menu opened with the Menu key, the
# entry chosen, and the three rows in the running window's list.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
: "${VORN_FM_SHARE:?VORN_FM_SHARE must name the file-manager entries of the build}"

# Each file manager, and how its entry is chosen in the open menu: through
# the accessibility tree where the toolkit offers it (GTK), else by keys.
# Nautilus gives its view the keys only after a click into it.
managers=(
    "nautilus --new-window|click pick"
    "thunar|pick"
    "nemo --no-desktop|pick"
    "caja --no-desktop|pick"
    "pcmanfm-qt|Down Down Down Down Down Down Down Return"
    "dolphin|Up Up Return"
)

# The entries as installed, starting the program under test.
mkdir -p "$WORK/share"
cp -r "$VORN_FM_SHARE"/. "$WORK/share/"
grep -rl 'vorn' "$WORK/share" | xargs sed -i "s#/[^ \"=]*/bin/vorn#$VORN#g"
export XDG_DATA_DIRS="$WORK/share:/usr/share" GIO_USE_VFS=local

mkdir -p "$WORK/files/one"
echo a >"$WORK/files/a.txt"
echo b >"$WORK/files/b c.txt"
tried=0
for manager in "${managers[@]}"; do
    command=${manager%%|*}
    how=${manager#*|}
    command -v "${command%% *}" >/dev/null || continue
    tried=$((tried + 1))
    start_vorn
    main_window >/dev/null
    $command "$WORK/files" >"$WORK/fm.log" 2>&1 &
    fm=$!
    PIDS+=("$fm")
    fm_win=$(window_of "$fm" 'files') || fail "$command showed no window"
    xdotool windowactivate --sync "$fm_win"
    sleep 2 # the folder is listed in the background
    if [[ $how == click* ]]; then
        how=${how#click }
        eval "$(xdotool getwindowgeometry --shell "$fm_win")"
        xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 30)) click 1
        sleep 0.5
    fi
    xdotool key ctrl+a
    sleep 0.3
    xdotool key Menu
    sleep 1
    if [ "$how" = pick ]; then
        /usr/bin/python3 - "$fm" <<'PY' || fail "$command: no menu item 彻底删除"
import sys, time
import pyatspi
pid = int(sys.argv[1])
for _ in range(100):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            item = pyatspi.findDescendant(
                app, lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "彻底删除")
            if item is not None:
                item.queryAction().doAction(0)
                sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
    else
        for key in $how; do
            xdotool key "$key"
            sleep 0.1
        done
    fi
    /usr/bin/python3 - "$PID" "$WORK/files" <<'PY' || fail "$command: the selection is not in the list"
import sys, time
import pyatspi
pid, files = int(sys.argv[1]), sys.argv[2]
want = sorted([files + "/one", files + "/a.txt", files + "/b c.txt"])
got = None
for _ in range(100):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            table = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_TABLE)
            if table is not None:
                cells = table.queryTable()
                got = sorted(cells.getAccessibleAt(r, 1).name for r in range(cells.nRows))
    if got == want:
        sys.exit(0)
    time.sleep(0.1)
sys.exit("rows: %s" % got)
PY
    kill "$fm" "$PID" 2>/dev/null || true
    wait "$fm" "$PID" 2>/dev/null || true
    echo "PASS: $command"
done
if [ "$tried" = 0 ]; then
    echo "SKIP: none of the file managers is installed"
    exit 77
fi
echo "PASS: 彻底删除 in $tried file managers' menus lists their selection"
