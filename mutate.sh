#!/usr/bin/env bash
# Mutation run: plants one slip at a time in the sources (all those changed since the
# fork from origin/main, a tag, main or HEAD~1, or those named), builds each in a scratch
# clone and prints the mutants that the covering tests let pass. ./mutate.sh -h for the
# options; docs/development.md, "Mutation runs", for what to do with a survivor.
set -euo pipefail
# shellcheck source=scripts/deps.sh
source "$(dirname "$0")/scripts/deps.sh"
# libclang's Python binding parses the sources; clang gives its resource headers.
install_missing python3-clang clang ninja-build git
# Debian's python3, which has the binding, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$(dirname "$0")/scripts/mutate.py" "$@"
