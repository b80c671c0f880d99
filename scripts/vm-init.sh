#!/bin/busybox sh
# shellcheck shell=dash
# The test machine's /init (scripts/vm-image.sh puts it in the initramfs). Loads the
# drivers, mounts the exported root read-only as /host with what a running system adds
# to it (/dev, /proc, /sys, an empty /tmp and /run), and then serves the harness on the
# first virtio console (/dev/hvc0): each line it sends, "ID COMMAND", is run by this
# shell, and what it printed comes back, then "@@vm-done ID STATUS". Commands start the
# exported root's programs as the test user with "as-user PROGRAM ARG..." (chrooted,
# that user's id, group dialout, no capabilities). The kernel's messages go to the
# second console (/dev/hvc1).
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
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t devtmpfs devtmpfs /host/dev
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
printf 'ttyUSB[0-9]* 0:%s 660\nttyS[0-9]* 0:%s 660\n' "${dialout:-20}" "${dialout:-20}" >/etc/mdev.conf
mdev -s
mdev -d

cat >/bin/as-user <<EOF
#!/bin/sh
exec chroot /host /usr/bin/setpriv --reuid=$uid --regid=$uid --groups=${dialout:-20} --inh-caps=-all \
    /usr/bin/env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR=$home "\$@"
EOF
chmod 755 /bin/as-user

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
