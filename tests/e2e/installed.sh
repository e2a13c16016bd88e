#!/usr/bin/env bash
# The installed package as a person meets it: started from the menu entry's
# command line with a file, it shows its window with the installed icon,
# shreds the file on Alt+D and ends on Alt+Q.
VORN=${VORN:-/usr/bin/vorn}
. "$(dirname "$0")/lib.sh"

entry=/usr/share/applications/vorn.desktop
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -q '^MimeType=' "$entry" && fail "the desktop entry claims MIME types"
metainfo=/usr/share/metainfo/com.example.vorn.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "no valid software-centre metadata at $metainfo"
grep -q '<launchable type="desktop-id">vorn.desktop</launchable>' "$metainfo" ||
    fail "the metadata does not name the installed desktop entry"
[ -f /usr/share/vorn/weather-storm.ico ] || fail "no installed window icon"
[ -f /usr/share/icons/hicolor/48x48/apps/vorn.png ] || fail "no icon named vorn in the hicolor theme"
[[ $(dpkg-query -W -f='${Depends}' vorn) == *libayatana-appindicator3-1* ]] ||
    fail "the package does not depend on the StatusNotifierItem library"
# Through files, not pipes: grep -q would end the pipe early and, under
# pipefail, fail the test on the writer's broken pipe.
strings -e L "$VORN" >"$WORK/strings.txt"
grep -qx /usr/share/vorn/weather-storm.ico "$WORK/strings.txt" ||
    fail "the program does not name the installed icon"

# "彻底删除" in each file manager's context menu, where each looks for
# system-wide entries, accepted by its own validator or loader.
fm_entries=(nautilus-python/extensions/vorn.py nemo/actions/vorn.nemo_action
    Thunar/sendto/vorn.desktop kio/servicemenus/vorn.desktop file-manager/actions/vorn.desktop)
for fm_entry in "${fm_entries[@]}"; do
    dpkg -S "/usr/share/$fm_entry" >/dev/null 2>&1 ||
        fail "the package does not install /usr/share/$fm_entry"
done
[[ $(dpkg-query -W -f='${Suggests}' vorn) == *python3-nautilus* ]] ||
    fail "the package does not suggest python3-nautilus"
desktop-file-validate /usr/share/Thunar/sendto/vorn.desktop || fail "Thunar's Send To entry does not validate"
mkdir -p "$WORK/outside"
/usr/bin/python3 - "$VORN" "$WORK/outside" <<'PY' || fail "a file manager would not load its entry"
import sys
import gi
gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, GLib, Nautilus  # noqa: F401 (the extension's own imports)
import importlib.util

program, outside = sys.argv[1], sys.argv[2]

# Nautilus: the extension as nautilus-python loads it, asked for the items of
# a selection as Nautilus hands it over.
spec = importlib.util.spec_from_file_location("vorn_ext", "/usr/share/nautilus-python/extensions/vorn.py")
ext = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ext)

class Selected:
    def __init__(self, uri):
        self.location = Gio.File.new_for_uri(uri)
    def get_location(self):
        return self.location

provider = ext.VornMenuProvider()
items = provider.get_file_items([Selected("file://" + outside + "/a%20b.txt"), Selected("file://" + outside)])
assert [item.props.label for item in items] == ["彻底删除"], items
assert provider.get_file_items([Selected("sftp://host/x.txt")]) == [], "a remote file got the entry"
started = []
ext.subprocess.Popen = lambda args, **kw: started.append(args)
items[0].activate()
assert started == [[program, outside + "/a b.txt", outside]], started

# Nemo, Dolphin (KIO), PCManFM-Qt and Caja (file-manager actions) read
# their entries as key files: the groups and keys each one needs, and the
# installed program with the selection as its command.
for path, group, keys, command in [
    ("/usr/share/nemo/actions/vorn.nemo_action", "Nemo Action",
     {"Name": "彻底删除", "Selection": "notnone", "Extensions": "any;"}, "Exec"),
    ("/usr/share/kio/servicemenus/vorn.desktop", "Desktop Entry",
     {"Type": "Service", "MimeType": "all/all;", "Actions": "shred;"}, None),
    ("/usr/share/kio/servicemenus/vorn.desktop", "Desktop Action shred", {"Name": "彻底删除"}, "Exec"),
    ("/usr/share/file-manager/actions/vorn.desktop", "Desktop Entry",
     {"Type": "Action", "Name": "彻底删除", "Profiles": "files;"}, None),
    ("/usr/share/file-manager/actions/vorn.desktop", "X-Action-Profile files",
     {"MimeTypes": "all/all;"}, "Exec"),
]:
    keyfile = GLib.KeyFile()
    keyfile.load_from_file(path, GLib.KeyFileFlags.NONE)
    for key, value in keys.items():
        assert keyfile.get_string(group, key) == value, (path, group, key)
    if command:
        assert keyfile.get_string(group, command) == program + " %F", (path, group)
PY
echo "secret" >"$WORK/secret file.txt"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -r -a command <<<"${exec_line/\%F/}"
"${command[@]}" "$WORK/secret file.txt" >"$WORK/out.log" 2>&1 &
PID=$!
PIDS+=("$PID")
win=$(main_window)
# The icon file's largest picture is 256 x 256: width and height lead the data.
xprop -id "$win" 32c _NET_WM_ICON >"$WORK/icon.txt"
grep -q '= 256, 256, ' "$WORK/icon.txt" ||
    fail "the window shows no icon from the installed file"

delete_confirmed "$win"
for _ in $(seq 100); do
    [ -e "$WORK/secret file.txt" ] || break
    sleep 0.1
done
[ ! -e "$WORK/secret file.txt" ] || fail "Alt+D did not shred the file"
[ -z "$(ls "$WORK" | grep '^del\.file\.')" ] || fail "a temporary name was left behind"

xdotool windowactivate --sync "$win" key --clearmodifiers alt+q
wait_exit "$PID"
[ "$STATUS" = 0 ] || fail "exit status $STATUS after Alt+Q"
echo "PASS: the installed program starts from its menu entry, shreds and quits"
