#!/bin/bash
# The guest's second stage, PID 1 on the host's read-only filesystem: the
# kernel's USB gadget stack on the dummy host controller, udevd with the
# project's rule, then the kernel tests; prints ZELPRA-RIG-RESULT and
# powers the machine off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LANG=C.UTF-8
result=2

finish() {
  echo "ZELPRA-RIG-RESULT: $result"
  echo o >/proc/sysrq-trigger
  sleep 30
}
trap finish EXIT

mkdir -p /dev/pts && mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mkdir -p /dev/shm && mount -t tmpfs -o mode=1777 shm /dev/shm
# The service and its client talk over the loopback interface.
ip link set lo up
modprobe configfs && mount -t configfs configfs /sys/kernel/config
# The host side's drivers, and the gadget side's: the dummy controller
# connects the two inside this kernel.
for module in usbhid cdc_acm dummy_hcd libcomposite usb_f_hid usb_f_acm; do
  modprobe "$module" || { echo "zelpra-rig: cannot load $module"; exit; }
done

# The first stage put the rule in /run/udev/rules.d; without it or the
# dummy controller the tests would only skip, which must not pass.
if [ ! -f /run/udev/rules.d/70-zelpra-pen.rules ] || [ ! -e /sys/class/udc/dummy_udc.0 ]; then
  echo "zelpra-rig: no udev rule or no dummy USB controller"
  exit
fi
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=30

echo "zelpra-rig: kernel $(uname -r), up $(cut -d' ' -f1 /proc/uptime) s"
cd /tmp
"$ZELPRA_RIG_BUILD/bin/kernel_guest_test" --gtest_color=no ${ZELPRA_RIG_FILTER:+--gtest_filter="$ZELPRA_RIG_FILTER"}
result=$?
