#!/bin/busybox sh
# The guest's first stage: mounts the host's filesystem (read-only, 9p) as
# the new root, with the guest's own /proc, /sys, /dev and fresh /tmp and
# /run, puts the rig's udev rule in /run/udev/rules.d and hands over to the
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

mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /newroot \
  || fail "cannot mount the host's filesystem"
for tmp in tmp run; do mount -t tmpfs -o mode=1777 "$tmp" "/newroot/$tmp"; done
mkdir -p /newroot/run/udev/rules.d
cp /rig.rules /newroot/run/udev/rules.d/70-zelpra-pen.rules || fail "cannot install the udev rule"
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev

set -a
. /rig.env
set +a
exec switch_root /newroot "$ZELPRA_RIG_SOURCE/tests/kernel/guest_init.sh"
