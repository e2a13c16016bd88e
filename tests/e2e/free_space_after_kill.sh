#!/usr/bin/env bash
# A free-space wipe killed (kill -9) on a drive where its fill files have
# names (NTFS through ntfs-3g) leaves its fill folder: the next start of the
# program removes it before anything else, found by its record in the
# runtime folder, and the drive's free space is back. Needs root (to mount).
. "$(dirname "$0")/lib.sh"
: "${VORN_BENCH:?VORN_BENCH must name shred_bench}"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting an image needs root (CI runs as root)"; exit 77; }
command -v ntfs-3g >/dev/null || { echo "SKIP: no ntfs-3g"; exit 77; }
mnt="$WORK/mnt"
unmount() {
    mountpoint -q "$mnt" && { umount "$mnt" || umount -l "$mnt"; }
    cleanup
}
trap unmount EXIT
mkdir "$mnt"
truncate -s 64M "$WORK/ntfs.img"
mkfs.ntfs -q -F -Q "$WORK/ntfs.img" >/dev/null
ntfs-3g "$WORK/ntfs.img" "$mnt" || { echo "SKIP: this machine cannot mount FUSE"; exit 77; }
echo kept >"$mnt/kept.txt"
free_bytes() { echo $(($(stat -f -c '%f * %S' "$mnt"))); }
before=$(free_bytes)

# Slowed, so that it is surely killed midway.
LD_PRELOAD=$VORN_SLOW_DISK VORN_SLOW_WRITE_MS=50 "$VORN_BENCH" --free-space "$mnt" >/dev/null 2>&1 &
wipe=$!
PIDS+=("$wipe")
filled() { [ "$(free_bytes)" -lt $((before - (8 << 20))) ]; }
eventually filled || fail "the wipe did not fill the drive"
kill -9 "$wipe"
wait "$wipe" 2>/dev/null || true
[ -d "$mnt/vorn-free-space-fill" ] || fail "expected the killed wipe's fill folder"
ls "$XDG_RUNTIME_DIR"/vorn-free-space-fill.* >/dev/null 2>&1 || fail "expected the wipe's record"
filled || fail "expected the killed wipe's fill to hold the space"

started=$(date +%s%N)
start_vorn
released() { [ "$(free_bytes)" -ge $((before - (1 << 20))) ] && [ ! -e "$mnt/vorn-free-space-fill" ]; }
eventually released || fail "the start did not remove the fill folder"
echo "free space back $((($(date +%s%N) - started) / 1000000)) ms after the start"
main_window >/dev/null
! ls "$XDG_RUNTIME_DIR"/vorn-free-space-fill.* >/dev/null 2>&1 || fail "the record stayed"
[ "$(cat "$mnt/kept.txt")" = kept ] || fail "kept.txt changed"
[ "$(ls "$mnt")" = kept.txt ] || fail "the drive holds more than before: $(ls "$mnt")"
echo "PASS: the next start removes a killed wipe's fill folder"
