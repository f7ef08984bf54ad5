#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when
# all of them are present already. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libpoco-dev libjsoncpp-dev libhidapi-dev libudev-dev
  libmp3lame-dev libwebrtc-audio-processing-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libx11-dev libxi-dev libxtst-dev libxrandr-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox ffmpeg
  libfftw3-dev
  dpkg-dev lintian
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  nodejs node-ws espeak-ng openssl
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
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
