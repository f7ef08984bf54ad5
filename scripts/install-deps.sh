#!/usr/bin/env bash
# Installs the Debian packages the project needs, and nothing when all of
# them are present already. Works as root or through sudo.
#
#   install-deps.sh --run       what building and running the programs need
#                               (scripts/run.sh)
#   install-deps.sh --package   that, and what building the Debian package
#                               and checking it need (scripts/package.sh)
#   install-deps.sh [--test]    everything: the test suite, the benchmarks,
#                               the kernel rig and fuzzing as well
#                               (scripts/test.sh, CI)
set -euo pipefail

# Building every program the package ships, and running them.
run_packages=(
  build-essential cmake ninja-build pkg-config ccache
  libpoco-dev libjsoncpp-dev libhidapi-dev libudev-dev
  libmp3lame-dev libwebrtc-audio-processing-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libx11-dev libxi-dev libxtst-dev libxrandr-dev libxext-dev libxrender-dev libasound2-dev
  libfftw3-dev
  # The enhancer's evaluation tool, built with the programs, scores it
  # beside SpeexDSP's noise suppressor.
  libspeexdsp-dev
  # Speech: PocketSphinx and its US-English model.
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # The desktop client (client/): Qt 6 Widgets and D-Bus, and the SVG
  # plugins that draw its icons.
  qt6-base-dev libqt6svg6
)
package_packages=(dpkg-dev lintian)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # The tests' independent ADPCM and MP3 codecs (the demo's recording
  # lengths come from ffprobe too).
  sox ffmpeg
  xvfb xauth xdotool x11-xserver-utils imagemagick
  # The tests' WebSocket peers (Node's ws), their spoken sentences
  # (espeak-ng) and certificates (openssl).
  nodejs node-ws espeak-ng openssl
  # The check of the README's and docs/'s links.
  python3
  # The kernel rig (tests/kernel): a virtual machine with Debian's kernel, a
  # static busybox for its first stage and udevd inside it.
  qemu-system-x86 linux-image-amd64 busybox-static udev
  # The desktop client's tests: their tray host (an XEmbed system tray) and
  # the check of its AppStream metadata.
  trayer appstream
  # The fuzzing harnesses (fuzz/): clang and its libFuzzer.
  clang-14 libclang-rt-14-dev
)

case "${1:---test}" in
  --run) packages=("${run_packages[@]}") ;;
  --package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  --test) packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--run | --package | --test]" >&2; exit 2 ;;
esac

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
