#!/usr/bin/env bash
# Builds a Release in build-package/ and makes a Debian package of it there.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}" dpkg-dev
configure_and_build build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
(cd build-package && cpack -G DEB)
ls build-package/*.deb
