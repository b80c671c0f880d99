#!/usr/bin/env bash
# Runs a command as an unprivileged user, as a user of a newly installed machine runs the
# scripts: in a clone of this repository's HEAD in the user's home, with sudo allowed
# apt-get alone, without a password (CI has no one to type it) and nothing else.
#
#   scripts/as-user.sh [--again] USER COMMAND [ARG...]
#
# As root (CI: on this machine, and inside scripts/debian-root.sh's fresh root). Makes
# USER when there is none; the clone, ~USER/param7316, is made afresh every time, but
# with --again, which runs COMMAND in the clone the last run made.
set -euo pipefail
again=false
[[ ${1:-} == --again ]] && again=true && shift
if (($# < 2)) || [[ $1 == -* ]]; then
    sed -n '6p' "$0" | sed 's/^# *//' >&2
    exit 2
fi
[[ $(id -u) -eq 0 ]] || { echo "as-user: needs root (makes a user and its sudo rule)" >&2; exit 1; }
user=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing sudo git

# As Debian's installer does: the machine's own name resolves (else sudo says it cannot).
getent hosts "$(hostname)" >/dev/null || echo "127.0.1.1 $(hostname)" >>/etc/hosts
id "$user" >/dev/null 2>&1 || useradd --create-home --user-group --shell /bin/bash "$user"
rule=/etc/sudoers.d/param7316-$user
# SETENV: the scripts hand apt-get DEBIAN_FRONTEND through sudo.
echo "$user ALL=(root) NOPASSWD:SETENV: /usr/bin/apt-get" >"$rule.part"
chmod 0440 "$rule.part"
visudo -c -q -f "$rule.part"
mv "$rule.part" "$rule"

home=$(getent passwd "$user" | cut -d: -f6)
clone=$home/param7316
if ! $again; then
    rm -rf "$clone"
    git clone -q "$top" "$clone"
    chown -R "$user:" "$clone"
fi
command=$(printf '%q ' "$@")
echo "as-user: $user runs $* in $clone"
exec runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} \
    bash -c "cd $(printf %q "$clone") && $command"
