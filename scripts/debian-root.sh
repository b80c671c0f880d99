#!/usr/bin/env bash
# Runs a command as root inside a fresh Debian root of another release, so that the
# project can be built and tested as on a newly installed machine of that release.
#
#   scripts/debian-root.sh [--clone] [--keep DIR] [--bind SRC:DEST]... RELEASE COMMAND [ARG...]
#
#   RELEASE        a Debian code name (bookworm, trixie) or number (12, 13)
#   --clone        git-clones this repository's HEAD into /root/param7316 in the root and
#                  runs COMMAND there, e.g. `scripts/debian-root.sh --clone 13 ./test.sh`
#   --keep DIR     uses DIR as the root (unpacked there if empty) and leaves it in place,
#                  to look inside afterwards or to run again without a fresh unpack
#   --bind SRC:DEST  bind-mounts the host's SRC at DEST inside the root
#
# The base system (debootstrap --variant=minbase from Debian's mirror) is cached on this
# machine as a tarball in $PARAM7316_ROOT_CACHE (default /var/cache/param7316/roots), one
# per release, and unpacked afresh for every run; it holds nothing of the project, and
# everything the project needs is installed by the project's own scripts inside. The run
# gets its own mount and PID namespaces: proc, sysfs, a new devpts instance (its own
# pseudo-terminals), /dev/shm and /run are mounted there and vanish with it, and any
# process the command leaves behind is ended when it returns or is interrupted.
set -euo pipefail

usage() {
    sed -n '4,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

clone=false
keep=
binds=()
while (($#)); do
    case $1 in
    --clone) clone=true ;;
    --keep) keep=${2:?--keep takes a directory}; shift ;;
    --bind) binds+=("${2:?--bind takes SRC:DEST}"); shift ;;
    -h | --help) usage ;;
    -*) echo "debian-root: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
    shift
done
(($# >= 2)) || usage
case $1 in
12 | bookworm) release=bookworm ;;
13 | trixie) release=trixie ;;
*) release=$1 ;;
esac
shift

[[ $(id -u) -eq 0 ]] || { echo "debian-root: needs root (debootstrap, chroot and mounts)" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/deps.sh"
install_missing debootstrap

mirror=${PARAM7316_MIRROR:-http://deb.debian.org/debian}
cache=${PARAM7316_ROOT_CACHE:-/var/cache/param7316/roots}
base=$cache/$release-minbase.tar
mkdir -p "$cache"
# Two runs at once (CI builds Qt for Windows in one beside the checks) make it once.
exec {base_lock}>"$base.lock"
flock "$base_lock"
if [[ ! -s $base ]]; then
    echo "debian-root: making a $release base system with debootstrap (cached in $base)"
    work=$(mktemp -d "$cache/.debootstrap.XXXXXX")
    trap 'rm -rf --one-file-system "$work"' EXIT
    debootstrap --variant=minbase "$release" "$work" "$mirror" >"$work.log" 2>&1 ||
        { tail -n 20 "$work.log" >&2; exit 1; }
    rm -f "$work.log"
    tar -C "$work" -cf "$base.part" .
    mv "$base.part" "$base"
    rm -rf --one-file-system "$work"
    trap - EXIT
fi
exec {base_lock}>&-

if [[ -n $keep ]]; then
    root=$(mkdir -p "$keep" && cd "$keep" && pwd)
else
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/param7316-$release.XXXXXX")
    trap 'rm -rf --one-file-system "$root"' EXIT
fi
if [[ ! -e $root/etc/debian_version ]]; then
    tar -C "$root" -xf "$base"
    chmod 755 "$root" # the tarball keeps mktemp's 0700, which would shut out apt's own user
    # A freshly installed system also takes its release's updates and security fixes.
    security=${mirror%/debian}/debian-security
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
EOF
fi
# What this machine's apt is told about its mirror (a proxy, a snapshot's validity)
# holds inside too; nothing else of the host's configuration is carried in.
for conf in /etc/apt/apt.conf.d/*; do
    [[ -f $conf ]] && grep -q -E '^[[:space:]]*Acquire::(http|https)?:?:?(Proxy|Check-Valid-Until|Check-Date)' "$conf" &&
        cp "$conf" "$root/etc/apt/apt.conf.d/"
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

workdir=/root
if $clone; then
    rm -rf "$root/root/param7316"
    git clone -q "$top" "$root/root/param7316"
    workdir=/root/param7316
fi

# The root is a mount point of its own, so that a command inside can make another root
# the same way (unshare changes the propagation of /, which must be a mount).
mounts=$(
    printf 'mount --bind %q %q\n' "$root" "$root"
    printf 'mount -t proc proc %q/proc\n' "$root"
    printf 'mount --rbind /sys %q/sys\n' "$root"
    printf 'mount -t tmpfs -o mode=755 tmpfs %q/run && mkdir -m 1777 %q/run/lock\n' "$root" "$root"
    printf 'mount -t tmpfs -o mode=1777 tmpfs %q/dev/shm\n' "$root"
    printf 'mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts %q/dev/pts\n' "$root"
    printf 'mount --bind %q/dev/pts/ptmx %q/dev/ptmx\n' "$root" "$root"
    for bind in "${binds[@]}"; do
        src=${bind%%:*}
        dest=${bind#*:}
        printf 'mkdir -p %q%q && mount --bind %q %q%q\n' "$root" "$dest" "$src" "$root" "$dest"
    done
)
command=$(printf '%q ' "$@")
env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM="${TERM:-dumb}")
[[ -n ${CI:-} ]] && env+=(CI="$CI")
# The command runs in the background (its standard input kept) so that an interrupt, a
# Ctrl-C or a CI timeout, is handled at once: unshare (which ignores SIGINT and SIGTERM
# itself) is killed, which kills the namespace's first process and with it everything
# inside, before the root is removed.
inside=
end_inside() {
    [[ -n $inside ]] || return 0
    kill -KILL "$inside" 2>/dev/null || true
    wait "$inside" 2>/dev/null || true
}
trap 'end_inside; exit 130' INT
trap 'end_inside; exit 143' TERM HUP
unshare --mount --pid --fork --kill-child --propagation private bash -euc "
$mounts
exec chroot $(printf %q "$root") /usr/bin/env -i ${env[*]@Q} /bin/bash -c $(printf %q "cd $workdir && $command")
" <&0 &
inside=$!
wait "$inside"
