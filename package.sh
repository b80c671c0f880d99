#!/usr/bin/env bash
# Builds a Release in build-package/ and makes a Debian package of it there.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
case ${1:-} in
'') ;;
-h | --help) script_usage 0 ;;
*) unknown_option "$1" ;;
esac

# CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file on each binary.
install_missing "${BUILD_PACKAGES[@]}" dpkg-dev file
configure_and_build package
cpack --preset package
ls build-package/*.deb
