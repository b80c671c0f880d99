#!/usr/bin/env bash
# Builds a Release in build-package/ and makes a Debian package of it there.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

# CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file on each binary.
install_missing "${BUILD_PACKAGES[@]}" dpkg-dev file
configure_and_build build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
(cd build-package && cpack -G DEB)
ls build-package/*.deb
