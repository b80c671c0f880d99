#!/usr/bin/env bash
# Builds a Release in build-package/ of what the package installs (the tests run in
# build/) and makes a Debian package of it there, then judges the package as Debian
# would: lintian (no errors, no warnings), and from the package's own files each
# program's --version and manual page.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
case ${1:-} in
'') ;;
-h | --help) script_usage 0 ;;
*) unknown_option "$1" ;;
esac

# CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file on each binary; help2man
# makes the manual pages; lintian and man (man-db) check the package.
install_missing "${BUILD_PACKAGES[@]}" dpkg-dev file help2man lintian man-db

# Debian's own build flags (hardening: fortified functions, stack protector, full RELRO
# with bindnow), as a package built by Debian's tools gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The dates in the package (its changelog entry, the manual pages) are the last commit's.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
configure_and_build package "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
rm -f build-package/*.deb
cpack --preset package >/dev/null
debs=(build-package/*.deb)
deb=${debs[0]}

# Informational tags are shown (with their reasons in docs/packaging.md); an error or a
# warning fails the run.
echo "package.sh: lintian $deb"
status=0
report=$(lintian --fail-on error,warning --display-info --show-overrides "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
if ((status)); then
    echo "package.sh: lintian finds errors or warnings in $deb (above)" >&2
    exit 1
fi

failed=0
fail() {
    echo "package.sh: $*" >&2
    failed=1
}

# The programs and pages as installed: the package unpacked, run from there.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
for file in copyright changelog.gz changelog.Debian.gz; do
    [[ -f $root/usr/share/doc/param7316/$file ]] || fail "no /usr/share/doc/param7316/$file"
done
for program in param7316 param7316-cli sim7316; do
    # The upstream version the package is named with, as the program says it.
    said=$("$root/usr/bin/$program" --version) || fail "$program --version exits $?"
    [[ $said == "$program ${version%-*}" ]] || fail "$program --version says \"$said\", not \"$program ${version%-*}\""
    page=$root/usr/share/man/man1/$program.1.gz
    if [[ ! -f $page ]]; then
        fail "no manual page $program(1)"
    elif ! MANWIDTH=80 man -l -P cat "$page" 2>/dev/null | grep -q "^NAME"; then
        fail "man -l $page shows no page"
    fi
done
((failed == 0)) || exit 1
echo "package.sh: $deb: lintian clean; --version and manual pages of param7316, param7316-cli, sim7316 as packaged"
