#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts the tool.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

install_missing "${BUILD_PACKAGES[@]}"
configure_and_build build
exec build/app/param7316
