#!/usr/bin/env bash
# The kernel rig: boots Debian's kernel (linux-image-amd64) under QEMU with
# the host's filesystem as its read-only root over 9p, so the guest runs this
# build's programs with the host's libraries, and runs kernel_guest_test in
# it against a USB gadget with the dongle's identity on the dummy host
# controller: real hidraw, cdc_acm and udev.
#
# Usage: run.sh BUILD_DIR [GTEST_FILTER]
#   ZELPRA_RIG_RULE=FILE  the udev rule the guest installs (default: the
#                         project's device/70-zelpra-pen.rules); the guest
#                         also installs the seat-less group rule,
#                         device/71-zelpra-pen-plugdev.rules, as an
#                         administrator of a machine without a seat would
# Exit status: 0 passed, 1 failed, 77 skipped (no QEMU or no kernel).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:?usage: run.sh BUILD_DIR [GTEST_FILTER]}" && pwd)
filter=${2:-}
rule=$(realpath "${ZELPRA_RIG_RULE:-$source_dir/device/70-zelpra-pen.rules}")
group_rule=$source_dir/device/71-zelpra-pen-plugdev.rules
# Under plain emulation (no KVM) on two idle cores the whole run takes
# about two and a half minutes, and took 284 s on a machine loaded by other
# builds; this bound only stops a guest that hangs, so it leaves room for a
# slow machine (CTest's own limit for the rig is above it).
time_limit=${ZELPRA_RIG_TIME_LIMIT:-480}

skip() {
  echo "kernel rig skipped: $*"
  echo "  (scripts/install-deps.sh --test installs qemu-system-x86, linux-image-amd64, busybox-static and udev)"
  exit 77
}
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed"
# The first stage runs before any library is reachable: busybox must be static.
{ [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1; } || skip "a static /bin/busybox (busybox-static) is not installed"
[ -x /lib/systemd/systemd-udevd ] || skip "systemd-udevd (udev) is not installed"
kernel=
for candidate in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  version=${candidate#/boot/vmlinuz-}
  if [ -r "$candidate" ] && [ -d "/lib/modules/$version/kernel" ]; then kernel=$candidate; break; fi
done
[ -n "$kernel" ] || skip "no readable /boot/vmlinuz-* with its modules (linux-image-amd64)"
[ -f "$rule" ] || { echo "kernel rig: no udev rule at $rule"; exit 1; }
[ -x "$build_dir/bin/kernel_guest_test" ] || { echo "kernel rig: build kernel_guest_test first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/rig.env" <<ENV
ZELPRA_RIG_SOURCE=$source_dir
ZELPRA_RIG_BUILD=$build_dir
ZELPRA_RIG_FILTER=$filter
ENV
"$source_dir/tests/kernel/make_initramfs.sh" "$version" "$work/initramfs" "$work/rig.env" "$rule" \
  "$group_rule"

# KVM boots a stock kernel only on hardware virtualisation (vmx or svm among
# the CPU's flags); some hosts offer a /dev/kvm without it (a paravirtual
# module that runs only guests built for it), where the guest never starts.
accel=(-accel tcg,thread=multi)
if [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then accel=(-accel kvm -cpu host); fi
echo "kernel rig: $kernel, ${accel[*]}"
start_ns=$(date +%s%N)
status=0
timeout --kill-after=10 "$time_limit" qemu-system-x86_64 "${accel[@]}" -m 1536 -smp 2 \
  -nodefaults -display none -no-reboot -serial stdio -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs" \
  -append "console=ttyS0 panic=-1 loglevel=4 quiet" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  </dev/null | tee "$work/console" || status=$?
tenths=$((($(date +%s%N) - start_ns) / 100000000))
printf 'kernel rig: %d.%d s of its %d s limit\n' $((tenths / 10)) $((tenths % 10)) "$time_limit"
[ "$status" -eq 124 ] && echo "kernel rig: the guest did not finish within $time_limit s"
grep -q '^ZELPRA-RIG-RESULT: 0' <(tr -d '\r' <"$work/console")
