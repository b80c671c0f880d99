#!/bin/busybox sh
# shellcheck shell=dash
# The test machine's /init (scripts/vm-image.sh puts it in the initramfs). Loads the
# drivers, mounts the exported root read-only as /host with what a running system adds
# to it (/dev, /proc, /sys, an empty /tmp and /run), and then serves the harness on the
# first virtio console (/dev/hvc0): each line it sends, "ID COMMAND", is run by this
# shell, and what it printed comes back, then "@@vm-done ID STATUS". Commands start the
# exported root's programs as the test user with "as-user PROGRAM ARG..." (chrooted,
# that user's id, group dialout, no capabilities); "reveal FOLDER" makes a folder of
# the host reachable for that user at its own path where the guest's /tmp hides it or
# the user cannot enter it (a checkout under /tmp, in root's home); "fresh" ends and
# removes what a case left (the test user's programs and files, the serial lock files).
# The kernel's messages go to the second console (/dev/hvc1).
# Kernel command line: vm.uid=N, the test user's id (the host user's, so that the
# exported files read as they do on the host).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

while read -r module; do
    insmod "/modules/$module" || echo "vm-init: $module did not load" >/dev/kmsg
done </modules/order

uid=1000
read -r cmdline </proc/cmdline
for word in $cmdline; do
    case $word in
    vm.uid=*) uid=${word#vm.uid=} ;;
    esac
done

mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose host /host
# The host's root as it is, for reveal: what is mounted on /host below does not show here.
mkdir /lower
mount --bind /host /lower
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
# Pseudo-terminals, for a device played behind a USB gadget's chip; configfs, where the
# gadgets are made (scripts/vm-gadget.sh).
mkdir -p /host/dev/pts
mount -t devpts -o mode=620,ptmxmode=666 devpts /host/dev/pts
mount -t configfs configfs /sys/kernel/config
mount -t tmpfs -o mode=1777 tmpfs /host/tmp
# Serial lock files go to /run/lock, as on Debian.
mount -t tmpfs -o mode=755 tmpfs /host/run
mkdir -m 1777 /host/run/lock
home=/tmp/home-$uid
mkdir -p "/host$home"
chown "$uid:$uid" "/host$home"
chmod 700 "/host$home"

# No udev: busybox's mdev gives the serial nodes group dialout as udev does, and as a
# daemon on the kernel's uevents also to an adapter plugged in again.
# The guest's own tools name users and groups as the exported root does.
cp /host/etc/passwd /host/etc/group /etc/
dialout=$(sed -n 's/^dialout:[^:]*:\([0-9]*\):.*/\1/p' /host/etc/group)
printf 'tty%s[0-9]* 0:%s 660\n' USB "${dialout:-20}" S "${dialout:-20}" ACM "${dialout:-20}" >/etc/mdev.conf
mdev -s
mdev -d

cat >/bin/as-user <<EOF
#!/bin/sh
exec chroot /host /usr/bin/setpriv --reuid=$uid --regid=$uid --groups=${dialout:-20} --inh-caps=-all \
    /usr/bin/env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR=$home "\$@"
EOF
chmod 755 /bin/as-user

# The test user and their home, for the helpers below.
echo "$uid $home" >/etc/vm-user

# A folder of the host at its own path in /host, for the test user: the first folder on
# the way that user cannot enter (hidden by the guest's own /tmp, or closed to them like
# root's home, mode 700) gives way to a tmpfs, which then holds only the way to FOLDER,
# bound there from the host's root. Nothing under a folder closed to that user could
# have been reached anyway.
cat >/bin/reveal <<'EOF'
#!/bin/sh
target=$1
read -r uid _ </etc/vm-user
[ -d "/lower$target" ] || { echo "reveal: the host has no folder $target"; exit 1; }
as-user /usr/bin/test -x "$target" && exit 0
way=
rest=${target#/}
while [ -n "$rest" ]; do
    way=$way/${rest%%/*}
    case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
    as-user /usr/bin/test -x "$way" && continue
    if [ -d "/host$way" ]; then
        mount -t tmpfs -o mode=755 tmpfs "/host$way"
    else
        # Made in the guest's /tmp: fresh leaves it.
        echo "/host$way" >>/etc/vm-kept
    fi
    break
done
mkdir -p "/host$target" && mount --bind "/lower$target" "/host$target"
as-user /usr/bin/test -x "$target" || { echo "reveal: the test user (uid $uid) cannot enter $target"; exit 1; }
EOF
chmod 755 /bin/reveal

# What a case leaves behind, ended and removed: every program of the test user (so the
# kernel closes their ports), the files in /tmp (but the way reveal made there to the
# build) and the test user's home, the serial lock files, and what the harness's
# programs in the background wrote.
cat >/bin/fresh <<'EOF'
#!/bin/sh
read -r uid home </etc/vm-user
running() {
    for status in /proc/[0-9]*/status; do
        awk -v uid="$uid" '/^State:/ && $2 == "Z" {zombie = 1} /^Uid:/ && $2 == uid {found = 1}
            END {exit zombie || !found}' "$status" 2>/dev/null && basename "${status%/status}"
    done
}
for _ in $(seq 50); do
    pids=$(running)
    [ -z "$pids" ] && break
    # shellcheck disable=SC2086 # one word per process
    kill -9 $pids 2>/dev/null
    sleep 0.1
done
[ -z "$pids" ] || { echo "fresh: programs of uid $uid still run:" $pids; exit 1; }
for entry in /host/tmp/* /host/tmp/.[!.]* "/host$home"/* "/host$home"/.[!.]*; do
    [ -e "$entry" ] && [ "$entry" != "/host$home" ] && ! grep -qxF "$entry" /etc/vm-kept 2>/dev/null &&
        rm -rf "$entry"
done
rm -f /host/run/lock/* /tmp/background.out
EOF
chmod 755 /bin/fresh

# The console appears once its driver has probed the device.
for _ in $(seq 100); do
    [ -c /dev/hvc0 ] && break
    sleep 0.1
done
exec </dev/hvc0 >/dev/hvc0 2>&1
stty -echo -onlcr
echo "@@vm-ready"
while IFS= read -r line; do
    id=${line%% *}
    eval "${line#* }" >/tmp/vm-out 2>&1 </dev/null
    status=$?
    cat /tmp/vm-out
    echo "@@vm-done $id $status"
done
poweroff -f
