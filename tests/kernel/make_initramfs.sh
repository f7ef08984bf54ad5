#!/usr/bin/env bash
# Writes the rig's initramfs: a static busybox, the modules that reach the
# host's filesystem over 9p (virtio) and the first stage of the guest's
# start-up (initramfs_init.sh as /init), plus rig.env, the settings that
# stage hands on to the guest's tests, and RULE and GROUP_RULE, the udev
# rules the guest installs (carried here because the guest's /tmp is its
# own).
# Usage: make_initramfs.sh KERNEL_VERSION OUTPUT RIG_ENV RULE GROUP_RULE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$1 output=$2 rig_env=$3 rule=$4 group_rule=$5

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,modules,proc,sys,dev,newroot}
cp /bin/busybox "$stage/bin/busybox"
cp "$here/initramfs_init.sh" "$stage/init"
cp "$rig_env" "$stage/rig.env"
cp "$rule" "$stage/rig.rules"
cp "$group_rule" "$stage/rig-group.rules"
chmod 0755 "$stage/init" "$stage/bin/busybox"

# Each module with what it needs first, in load order, without repeats.
: >"$stage/modules/order"
for module in virtio_pci 9pnet_virtio 9p; do
  modprobe -S "$version" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r path; do
  name=$(basename "$path")
  cp "$path" "$stage/modules/$name"
  echo "$name" >>"$stage/modules/order"
done

(cd "$stage" && find . -print0 | cpio --null -o -H newc --quiet) >"$output"
