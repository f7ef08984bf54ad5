#!/bin/busybox sh
# The guest's first stage: mounts the host's filesystem (read-only, 9p) as
# the new root, with the guest's own /proc, /sys, /dev and fresh /tmp and
# /run, puts the rig's udev rules in /run/udev/rules.d and hands over to the
# host's guest_init.sh.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail() {
  echo "zelpra-rig: $*"
  echo "ZELPRA-RIG-RESULT: 2"
  echo o >/proc/sysrq-trigger
  sleep 10
}

while read -r module; do
  insmod "/modules/$module" || fail "cannot load $module"
done </modules/order

set -a
. /rig.env
set +a

mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /newroot \
  || fail "cannot mount the host's filesystem"
# A source or build folder under the host's /tmp or /run (a CI clone, say)
# would vanish under the guest's own: each is held aside at /kept/N and put
# back on top.
hidden_folders() {
  for folder in "$ZELPRA_RIG_SOURCE" "$ZELPRA_RIG_BUILD"; do
    case "$folder" in /tmp/* | /run/*) echo "$folder" ;; esac
  done
}
hidden_folders | cat -n | while read -r n folder; do
  mkdir -p "/kept/$n" && mount --bind "/newroot$folder" "/kept/$n" || fail "cannot keep $folder"
done
for tmp in tmp run; do mount -t tmpfs -o mode=1777 "$tmp" "/newroot/$tmp"; done
hidden_folders | cat -n | while read -r n folder; do
  mkdir -p "/newroot$folder" && mount --move "/kept/$n" "/newroot$folder" || fail "cannot put back $folder"
done
mkdir -p /newroot/run/udev/rules.d
cp /rig.rules /newroot/run/udev/rules.d/70-zelpra-pen.rules || fail "cannot install the udev rule"
cp /rig-group.rules /newroot/run/udev/rules.d/71-zelpra-pen-plugdev.rules ||
  fail "cannot install the group rule"
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
exec switch_root /newroot "$ZELPRA_RIG_SOURCE/tests/kernel/guest_init.sh"
