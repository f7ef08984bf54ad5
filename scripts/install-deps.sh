#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when
# all of them are present already. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libpoco-dev libjsoncpp-dev libhidapi-dev libudev-dev
  libmp3lame-dev libwebrtc-audio-processing-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libx11-dev libxi-dev libxtst-dev libxrandr-dev libxext-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox ffmpeg
  xvfb xauth xdotool x11-xserver-utils imagemagick
  libfftw3-dev
  # The enhancer's benchmark measures SpeexDSP's noise suppressor beside it.
  libspeexdsp-dev
  dpkg-dev lintian
  # The check of the README's and docs/'s links.
  python3
  # Speech: PocketSphinx and its US-English model; the tests' WebSocket peers
  # (Node's ws) and their spoken sentences (espeak-ng).
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  nodejs node-ws espeak-ng openssl
  # The kernel rig (tests/kernel): a virtual machine with Debian's kernel, a
  # static busybox for its first stage and udevd inside it.
  qemu-system-x86 linux-image-amd64 busybox-static udev
  # The desktop client (client/): Qt 6 Widgets and D-Bus, and the SVG
  # plugins that draw its icons; its tests' tray host (an XEmbed system
  # tray) and the check of its AppStream metadata.
  qt6-base-dev libqt6svg6 trayer appstream
  # The fuzzing harnesses (fuzz/): clang and its libFuzzer.
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
# An installation cut short (a machine stopped half-way) leaves dpkg refusing
# every other until it is finished.
if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" dpkg --configure -a
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
