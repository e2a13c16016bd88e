#!/usr/bin/env bash
# The tray menu's "退出" during a long deletion run asks first; "停止并退出"
# lets the file being destroyed finish, leaves the files after it as they
# were, and ends the program: no file is left overwritten under its own name.
. "$(dirname "$0")/lib.sh"

huge="$WORK/huge.bin"
after="$WORK/after.txt"
head -c 64M /dev/zero | tr '\0' h >"$huge"
echo after >"$after"
# 64 MiB on a disk of 20 MiB/s: seconds of writing.
LD_PRELOAD=$VORN_SLOW_DISK VORN_SLOW_WRITE_MS=50 start_vorn "$huge" "$after"
win=$(main_window)
read -r x y < <(tray_icon_centre) || fail "the icon did not appear in the tray"
delete_confirmed "$win"
window_of "$PID" ' 彻底删除工具$' >/dev/null || fail "no progress window appeared"
tray_menu_pick "$x" "$y" "$tray_item_exit"
question=$(window_of "$PID" ' 确认退出$') || fail "退出 during a run did not ask"
wait_shown "$question" || fail "the question was listed but never shown"
xdotool windowactivate --sync "$question" key --clearmodifiers alt+s
wait_exit "$PID" 30
[ "$STATUS" = 0 ] || fail "exit status $STATUS after the menu's exit item"
[ ! -e "$huge" ] || fail "the file being destroyed was left under its own name"
[ "$(cat "$after")" = after ] || fail "a file after the stop was touched"
[ -z "$(ls "$WORK" | grep '^del\.file\.')" ] || fail "a file was left under a temporary name"
echo "PASS: exit during a run asks, finishes the current file and ends the program"
