#!/usr/bin/env bash
# Runs the GUI tests that need real storage of their own: a row shredded on
# copy-on-write storage against a real btrfs, and the free-space wipe on an
# ext4 drive: loop-mounted images given to the unprivileged test user. Needs
# root (to mount); exits 77 (skipped) where the machine cannot mount at all.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting an image needs root (CI runs as root)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-btrfs-XXXXXX")
chmod 0755 "$work"
mnt="$work/mnt"
free="$work/free"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    mountpoint -q "$free" && umount "$free"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 128M "$work/fs.img"
mkfs.btrfs -q -f "$work/fs.img"
mount -o loop "$work/fs.img" "$mnt" || { echo "SKIP: this machine cannot loop-mount"; exit 77; }
chown 65534:65534 "$mnt"
mkdir "$free"
truncate -s 32M "$work/free.img"
mkfs.ext4 -q -F "$work/free.img"
mount -o loop "$work/free.img" "$free"
chown 65534:65534 "$free"
VORN_COW_DIR=$mnt VORN_FREE_DIR=$free "$(dirname "$0")/../run-as-user.sh" "$1" \
    --gtest_filter='MainFrameTest.CopyOnWriteRowStaysWithItsReason:FreeSpaceDialog.*'
