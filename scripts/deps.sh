# Sourced by the scripts: installs the Debian packages that are missing, and builds.
# shellcheck shell=bash

# Another install holding dpkg's lock is waited for rather than failed on.
APT=(apt-get -o DPkg::Lock::Timeout=600 -qq)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# install_missing PKG... [--if-available PKG...]
# Installs those PKG that are missing with apt-get, as root or through sudo; the ones
# after --if-available only where the distribution has them. One line says what is
# installed; apt's progress goes to a log that is shown only when apt fails.
install_missing() {
    local missing=() optional=() pkg if_available=0
    for pkg in "$@"; do
        if [[ $pkg == --if-available ]]; then
            if_available=1
        elif installed "$pkg"; then
            continue
        elif ((if_available)); then
            optional+=("$pkg")
        else
            missing+=("$pkg")
        fi
    done
    # Without package lists yet (a fresh container) they are looked up again after the update.
    local known
    mapfile -t known < <(known_to_apt "${optional[@]}")
    if ((${#missing[@]} == 0)); then
        optional=("${known[@]}")
        ((${#optional[@]})) || return 0
    fi

    local script=${0##*/} as_root=() all=("${missing[@]}" "${known[@]}")
    if ((EUID != 0)); then
        local refused="sudo is not installed"
        if command -v sudo >/dev/null; then
            refused="sudo refused $(id -un)"
            sudo -n true 2>/dev/null || sudo -v -p "[sudo] password for %u, to install Debian packages: " &&
                refused=
        fi
        if [[ -n $refused ]]; then
            echo "$script: installing packages needs root and $refused; have an administrator" \
                "run \"apt-get install --no-install-recommends ${all[*]}\", or run ./$script as root." >&2
            exit 1
        fi
        as_root=(sudo)
    fi

    "${as_root[@]}" "${APT[@]}" update
    mapfile -t optional < <(known_to_apt "${optional[@]}")
    all=("${missing[@]}" "${optional[@]}")
    echo "$script: installing ${all[*]}"
    local log
    log=$(mktemp)
    if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y \
        --no-install-recommends "${all[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "$script: apt-get install failed (above)" >&2
        exit 1
    fi
    rm -f "$log"
}

known_to_apt() {
    local pkg
    for pkg in "$@"; do
        apt-cache show --no-all-versions "$pkg" >/dev/null 2>&1 && echo "$pkg"
    done
}

# librsvg2-bin renders the window icon from the SVG at build time; qt6-tools-dev and
# qt6-l10n-tools (lupdate, lrelease) turn the CLI's translations into what it embeds.
BUILD_PACKAGES=(g++ make cmake qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    fonts-wqy-microhei librsvg2-bin)

# configure_and_build DIR [CMAKE_OPTION...] [-- TARGET...]: all targets when none are named.
configure_and_build() {
    local dir=$1 options=() targets=()
    shift
    while (($#)) && [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    (($#)) && shift && targets=(--target "$@")
    cmake -S . -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}
