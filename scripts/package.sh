#!/usr/bin/env bash
# Builds the Debian package into build-package/, lists its files and checks
# it with lintian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --package
"$root/scripts/build.sh" build-package -DCMAKE_BUILD_TYPE=Release -DZELPRA_BUILD_TESTS=OFF \
  -DZELPRA_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cd "$root/build-package"
rm -f ./*.deb
cpack -G DEB >/dev/null
deb=$(ls ./*.deb)
echo "package: build-package/${deb#./}"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
