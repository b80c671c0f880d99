# Sourced by the scripts: installs the Debian packages that are missing, and builds.
# shellcheck shell=bash

# apt-get in the C locale: its messages about locks are read below, and a technician's
# desktop may speak Chinese.
APT=(LC_ALL=C apt-get -qq)

# Another package manager at work holds one of apt's locks: dpkg's (lock-frontend, lock),
# the package lists' (an update) or the download cache's (/var/cache/apt/archives/lock,
# held while packages are downloaded, by the system's own updates in the first minutes of
# a fresh desktop, another apt-get, another script's install; ./windows.sh's roots share
# one cache). apt waits by itself for dpkg's alone, and silently, so every apt-get here
# that fails on a lock is run again every APT_LOCK_POLL s, saying once per lock what it
# waits for, until PARAM7316_APT_LOCK_WAIT s (default 600) have gone by in the script's
# waits in all. Nothing has been changed by a run that failed to get a lock: apt takes
# them before it downloads or installs anything.
APT_LOCK_WAIT=${PARAM7316_APT_LOCK_WAIT:-600}
APT_LOCK_POLL=2
apt_lock_waited=0

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# install_missing PKG... [--if-available PKG...]
# Installs those PKG that are missing with apt-get, as root or through sudo; the ones
# after --if-available only where the distribution has them, and only when that needs
# no password: an optional package never stops a script. One line says what is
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

    local script=${0##*/} as_root=(env) all=("${missing[@]}" "${known[@]}")
    if ((EUID != 0)); then
        as_root=(sudo)
        if ((${#missing[@]} == 0)); then
            # Only optional packages: installed when sudo needs no password, else said once.
            if ! sudo_without_password; then
                optional_skipped "${optional[@]}"
                return 0
            fi
        else
            local refused
            refused=$(sudo_refused) || {
                echo "$script: installing ${all[*]} needs root, and $refused. Have an administrator" \
                    "run \"apt-get install --no-install-recommends ${all[*]}\", or run ./$script as root." >&2
                exit 1
            }
        fi
    fi

    update_lists "${as_root[@]}"
    mapfile -t optional < <(known_to_apt "${optional[@]}")
    all=("${missing[@]}" "${optional[@]}")
    ((${#all[@]})) || return 0
    echo "$script: installing ${all[*]}"
    local log
    log=$(mktemp)
    apt_get "$log" install "${as_root[@]}" DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y \
        --no-install-recommends "${all[@]}" || { rm -f "$log"; exit 1; }
    rm -f "$log"
}

# apt_get LOG WHAT COMMAND...: runs the apt-get COMMAND (through env or sudo) with its
# output in LOG, waiting as said at APT_LOCK_WAIT while a lock is held. When it fails,
# prints its output and why it failed (apt-get WHAT failed, or the lock it gave up on).
apt_get() {
    local log=$1 what=$2 status lock holder left said='' start=$SECONDS
    shift 2
    for (( ; ; )); do
        status=0
        "$@" >"$log" 2>&1 || status=$?
        # "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 812 (apt-get)"
        lock=$(sed -n 's/^E: Could not get lock \(\/[^ ]*[^ .]\).*/\1/p' "$log" | head -n 1)
        if ((status == 0)) || [[ -z $lock ]]; then break; fi
        holder=$(sed -n 's/^E: Could not get lock .* It is held by \(process .*\)$/\1/p' "$log" | head -n 1)
        # A holder in another PID namespace is process 0 to the kernel here.
        [[ $holder != "process 0" ]] || holder="a process outside this system (another root or container that shares the folder)"
        left=$((APT_LOCK_WAIT - apt_lock_waited - (SECONDS - start)))
        if ((left <= 0)); then
            cat "$log" >&2
            echo "${0##*/}: gave up after waiting $((apt_lock_waited + SECONDS - start)) s for $lock:" \
                "it is still held${holder:+ by $holder}. Let that program finish (or end it) and run" \
                "./${0##*/} again; PARAM7316_APT_LOCK_WAIT=SECONDS waits longer." >&2
            apt_lock_waited=$((apt_lock_waited + SECONDS - start))
            return "$status"
        fi
        if [[ $lock != "$said" ]]; then
            echo "${0##*/}: waiting for $lock${holder:+, held by $holder}: another program is installing" \
                "or downloading packages (waiting up to $left s more)" >&2
            said=$lock
        fi
        sleep "$APT_LOCK_POLL"
    done
    apt_lock_waited=$((apt_lock_waited + SECONDS - start))
    [[ -z $said ]] || ((status)) || echo "${0##*/}: $said is free again: going on" >&2
    ((status)) || return 0
    cat "$log" >&2
    echo "${0##*/}: apt-get $what failed (above)" >&2
    return "$status"
}

# apt-get update, as root or through the given sudo; what it says when it succeeds (a
# source that could not be reached) is shown.
update_lists() {
    local log
    log=$(mktemp)
    apt_get "$log" update "$@" "${APT[@]}" update || { rm -f "$log"; exit 1; }
    cat "$log"
    rm -f "$log"
}

# Whether sudo runs apt-get without asking for a password: root's sudo rules may allow
# apt-get alone (as CI's user has them).
sudo_without_password() {
    command -v sudo >/dev/null && sudo -n "${APT[@]}" --version >/dev/null 2>&1
}

# Gets sudo's leave to install, asking for the password where there is a terminal to ask
# on; when it is refused, prints why and fails.
sudo_refused() {
    if ! command -v sudo >/dev/null; then
        echo "sudo is not installed"
        return 1
    fi
    sudo_without_password && return 0
    # sudo reads the password from the controlling terminal; from an IDE there is none.
    if ! { : </dev/tty; } 2>/dev/null; then
        echo "sudo would ask for $(id -un)'s password but there is no terminal to ask on" \
            "(started from an IDE or a service?); run ./${0##*/} once in a terminal"
        return 1
    fi
    # sudo says on the terminal itself what went wrong (a wrong password, not in sudoers).
    sudo -v -p "[sudo] password for %u, to install Debian packages: " && return 0
    echo "sudo refused $(id -un) (above)"
    return 1
}

# Optional packages that cannot be had without a password: said once per checkout (with
# $OPTIONAL_WITHOUT, what the script does without them), and the script goes on.
optional_skipped() {
    local note
    note=build/.optional-skipped-$(id -un)
    [[ $(cat "$note" 2>/dev/null) == "$*" ]] && return 0
    local without=${OPTIONAL_WITHOUT:+; $OPTIONAL_WITHOUT}
    echo "${0##*/}: the optional $* is not installed, and installing it needs root, which" \
        "sudo does not give without a password: going on without it$without." \
        "\"sudo apt-get install $*\" adds it. (Said once.)" >&2
    { mkdir -p build && echo "$*" >"$note"; } 2>/dev/null || true
}

known_to_apt() {
    local pkg
    for pkg in "$@"; do
        apt-cache show --no-all-versions "$pkg" >/dev/null 2>&1 && echo "$pkg"
    done
}

# librsvg2-bin renders the window icon from the SVG at build time; qt6-tools-dev and
# qt6-l10n-tools (lupdate, lrelease) turn the CLI's translations into what it embeds.
# shellcheck disable=SC2034 # used by the scripts that source this file
BUILD_PACKAGES=(g++ make cmake qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    fonts-wqy-microhei librsvg2-bin)

# The desktop entry and AppStream checks run as tests when their validators are there;
# Google Benchmark lets the build include the protocol micro-benchmarks; ser2net is the
# serial server that the network tests and benchmarks run the tool against; iptables
# queues a test namespace's loopback packets, which the slow-handshake test holds back;
# Xvfb gives tst_twocopies two X displays of its own and xwininfo (x11-utils) where the
# windows stand on them (without them those cases are skipped, saying so).
# shellcheck disable=SC2034 # used by the scripts that source this file
TEST_PACKAGES=(desktop-file-utils appstream libbenchmark-dev ser2net iptables xvfb x11-utils)

# configure_and_build PRESET [CMAKE_OPTION...] [-- TARGET...]: configures with a preset of
# CMakePresets.json (and the options given, e.g. -DVAR=VALUE) and builds the targets
# named (all when none are). One line per stage; the build's output goes to build.log in
# its folder and is shown only when the build fails.
configure_and_build() {
    local preset=$1 script=${0##*/} log dir start=$SECONDS options=() targets=()
    shift
    while (($#)) && [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    (($#)) && shift && targets=("$@")
    log=$(mktemp)
    if ! cmake --preset "$preset" "${options[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "$script: configuring with the preset $preset failed (above)" >&2
        exit 1
    fi
    dir=$(sed -n 's/^-- Build files have been written to: //p' "$log")
    dir=${dir#"$PWD/"}
    mv "$log" "$dir/configure.log"
    log=$dir/build.log
    printf '%s: building %s in %s/ ... ' "$script" "${targets[*]:-everything}" "$dir"
    local target_options=()
    ((${#targets[@]})) && target_options=(--target "${targets[@]}")
    if ! cmake --build --preset "$preset" -j"$(nproc)" "${target_options[@]}" >"$log" 2>&1; then
        echo "failed"
        cat "$log" >&2
        echo "$script: the build failed (above; also in $log)" >&2
        exit 1
    fi
    echo "$((SECONDS - start)) s"
}

# script_usage STATUS: prints the script's header comment (how to call it) and exits;
# on standard error when STATUS is not 0.
script_usage() {
    local text
    text=$(sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0")
    if (($1)); then echo "$text" >&2; else echo "$text"; fi
    exit "$1"
}

# unknown_option ARG: refuses what a script does not know, with how to call it.
unknown_option() {
    echo "${0##*/}: unknown option or argument \"$1\"" >&2
    script_usage 2
}

# prune_unused CACHE PREFIX KEEP: removes the folders CACHE/PREFIX-* made another way
# (another kernel, Qt built with other options) whose lock file says they have not been
# used for a day, unless a run is making one now (it holds the lock file) or using one
# (a shared lock on the folder); KEEP is the folder this run uses.
prune_unused() {
    local cache=$1 prefix=$2 keep=$3 lock old
    find "$cache" -maxdepth 1 -name "$prefix-*.lock" ! -path "$keep.lock" -mmin +1440 -print0 |
        while IFS= read -r -d '' lock; do
            old=${lock%.lock}
            # shellcheck disable=SC2016 # $0 is the inner shell's
            if flock -n "$lock" bash -c '[[ ! -e $0 ]] || flock -n "$0" rm -rf "$0"' "$old"; then
                rm -f "$lock"
                echo "${0##*/}: removed $old, unused for a day" >&2
            fi
        done
}
