#!/usr/bin/env bash
# Checks in a fresh Debian root (scripts/debian-root.sh) that an install through
# scripts/deps.sh, while another program holds one of apt's locks, waits, says which lock
# and who holds it, and goes on once it is free; that it gives up at its limit
# (PARAM7316_APT_LOCK_WAIT) saying so; and that a holder it cannot see (another root
# sharing the download cache, as ./windows.sh's roots do) is waited for too. Each lock is
# held as apt holds it (an fcntl lock on the whole file) by a few lines of perl, which
# every Debian has; the package installed and removed again is netbase (a few KiB).
# About a minute; needs root and Debian's mirror.
#
#   sudo scripts/apt-locks-check.sh [RELEASE]    RELEASE: 12 or 13 (default), as debian-root.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} != --in-root ]]; then
    case ${1:-13} in
    -h | --help) sed -n '11p' "$0" | sed 's/^# *//'; exit 0 ;;
    -*) sed -n '11p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
    esac
    [[ $(id -u) -eq 0 ]] || { echo "apt-locks-check: needs root (a Debian root of its own)" >&2; exit 1; }
    exec "$top/scripts/debian-root.sh" --bind "$top:/root/param7316" "${1:-13}" \
        /root/param7316/scripts/apt-locks-check.sh --in-root
fi

cd /root/param7316
package=netbase
failures=0
work=$(mktemp -d)
holder=
trap '[[ -z $holder ]] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT

# hold SECONDS LOCK: holds LOCK for SECONDS in the background, once held ($holder).
# struct flock as on 64-bit Linux: type, whence, start, length, pid.
hold() {
    rm -f "$work/held"
    perl -MFcntl -e 'my ($seconds, $file) = @ARGV;
        sysopen(my $lock, $file, O_RDWR | O_CREAT, 0640) or die "$file: $!\n";
        my $whole = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
        fcntl($lock, F_SETLK, $whole) or die "$file: $!\n";
        open(my $held, ">", "'"$work/held"'") and close($held); sleep $seconds' "$@" &
    holder=$!
    until [[ -e $work/held ]]; do
        kill -0 "$holder" 2>/dev/null || { echo "apt-locks-check: could not hold $2" >&2; exit 1; }
        sleep 0.1
    done
}

# install [COMMAND...]: the package installed through deps.sh as the scripts install,
# (through COMMAND, e.g. unshare); its output in $work/out, its status and time.
# shellcheck disable=SC2016,SC2034 # $1 is the inner shell's; expect reads status and took
install() {
    local start=$SECONDS
    status=0
    "$@" bash -c 'source scripts/deps.sh && install_missing "$1"' apt-locks-check "$package" >"$work/out" 2>&1 ||
        status=$?
    took=$((SECONDS - start))
}

# expect WHAT CONDITIONS: CONDITIONS (shell code) that fail count, shown with the
# install's output.
expect() {
    if eval "$2"; then
        echo "apt-locks-check: ok: $1"
    else
        echo "apt-locks-check: FAILED: $1; its output:" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    fi
}

said() { grep -qF -- "$1" "$work/out"; }
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }
remove() { dpkg --purge "$package" >/dev/null 2>&1 || true; }

# The lists' lock is the update's, the others the install's.
for lock in /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock; do
    remove
    hold 6 "$lock"
    install
    # shellcheck disable=SC2016 # expect evaluates them
    expect "$lock held for 6 s: waited, said so, installed" '((status == 0 && took >= 5)) && installed &&
        said "apt-locks-check: waiting for $lock, held by process $holder (perl)" &&
        said "apt-locks-check: $lock is free again: going on"'
    wait "$holder" || true
    holder=
done

remove
hold 60 /var/cache/apt/archives/lock
install env PARAM7316_APT_LOCK_WAIT=4
# shellcheck disable=SC2016
expect "the download cache's lock held beyond a limit of 4 s: gave up, saying so" \
    '((status != 0 && took < 30)) && ! installed && said "apt-locks-check: gave up after waiting" &&
    said "s for /var/cache/apt/archives/lock: it is still held by process $holder (perl)."'
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=

# apt in a PID namespace of its own does not see the holder.
hold 6 /var/cache/apt/archives/lock
install unshare --pid --fork --mount-proc
# shellcheck disable=SC2016
expect "the download cache's lock held by a process out of sight: waited, said so, installed" \
    '((status == 0 && took >= 5)) && installed &&
    said "apt-locks-check: waiting for /var/cache/apt/archives/lock, held by a process outside this system"'
wait "$holder" || true
holder=
remove

((failures == 0)) || { echo "apt-locks-check: $failures failed" >&2; exit 1; }
echo "apt-locks-check: all passed"
