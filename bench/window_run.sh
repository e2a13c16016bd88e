#!/usr/bin/env bash
# One deletion run of the folder $1 through the real window, under the
# display in DISPLAY (bench/run.sh starts one): started with the folder,
# Alt+D, and then timed from the Alt+D that answers the question before
# the first write until the last file below the folder is gone. Prints
# "window_ms=N".
VORN=${VORN:-$(cd "$(dirname "$0")/.." && pwd)/build/vorn}
. "$(dirname "$0")/../tests/e2e/lib.sh"
tree=$1
start_vorn "$tree"
win=$(main_window)
box=$(ask_delete "$win") || fail "no confirmation to answer"
start=$(date +%s%N)
xdotool key --clearmodifiers alt+d
while [ -n "$(find "$tree" -type f -print -quit)" ]; do
    sleep 0.01
done
end=$(date +%s%N)
kill "$PID"
wait "$PID" 2>/dev/null || true
echo "window_ms=$(((end - start) / 1000000))"
