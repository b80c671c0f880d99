#!/usr/bin/env bash
# Makes the test machine's kernel and initramfs, once, and prints the folder that holds
# them (vmlinuz, initrd.img):
#
#   scripts/vm-image.sh
#
# The kernel is Debian's own (the package linux-image-amd64 depends on, fetched with
# apt-get download and unpacked with dpkg -x: nothing is installed); the initramfs is
# busybox-static, the kernel modules of the adapters, the 9p share and the control
# console in the order modprobe gives them, scripts/vm-init.sh as its /init and
# scripts/vm-gadget.sh as its gadget command. Both are cached in $PARAM7316_CACHE
# (default /var/cache/param7316, or ~/.cache/param7316 for a user who cannot write
# there) under vm-<kernel version>-<hash of how they are made>; a machine made another
# way is removed once it has not been used for a day.
# No root is needed. Needs busybox-static, cpio, kmod, and xz-utils and zstd for a
# kernel whose modules are compressed (./test.sh --vm installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/deps.sh
source "$here/deps.sh"
(($# == 0)) || { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2; }

# The drivers the machine's devices need, beyond what Debian's kernel has built in (the
# 8250 UART driver, devtmpfs): QEMU's usb-serial is an FTDI adapter on an xHCI
# controller; the host's root comes over 9p on virtio; the harness talks to the guest
# on a virtio console. The other adapter families are USB gadgets on dummy_hcd, made
# through configfs (libcomposite): a CDC ACM function, or FunctionFS with a program
# playing a CH341, CP210x or PL2303 chip, each bound by its own driver.
MODULES=(xhci_pci ftdi_sio 9p 9pnet_virtio virtio_pci virtio_console
    dummy_hcd libcomposite usb_f_acm usb_f_fs cdc_acm ch341 cp210x pl2303)

# depmod and modprobe live in sbin, which is not on an ordinary user's PATH.
PATH=$PATH:/usr/sbin:/sbin

cache=${PARAM7316_CACHE:-/var/cache/param7316}
if ! { mkdir -p "$cache" && [[ -w $cache ]]; } 2>/dev/null; then
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/param7316
    mkdir -p "$cache"
fi

# The package the metapackage names is the kernel of this release now.
kernel=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
[[ -n $kernel ]] || { echo "vm-image: apt knows no linux-image-amd64 (apt-get update?)" >&2; exit 1; }
version=${kernel#linux-image-}
key=$(cat "$0" "$here/vm-init.sh" "$here/vm-gadget.sh" /bin/busybox | sha256sum | cut -c1-12)
image=$cache/vm-$version-$key

# Made under its lock file, which then says when it was last used.
exec 9>"$image.lock"
flock 9
touch "$image.lock"
if [[ ! -e $image/.complete ]]; then
    echo "vm-image: making the test machine's kernel $version and initramfs in $image" >&2
    rm -rf "$image"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download -q "$kernel" >/dev/null 2>&1) ||
        (cd "$work" && apt-get download "$kernel") >&2
    dpkg -x "$work"/"$kernel"_*.deb "$work/kernel"
    # Debian 13's package has its modules under usr/lib (merged /usr), where depmod and
    # modprobe do not look in a tree of their own.
    [[ -e $work/kernel/lib ]] || ln -s usr/lib "$work/kernel/lib"
    # The package's maintainer script would make modules.dep; here it is made on the tree.
    depmod -b "$work/kernel" "$version"

    initramfs=$work/initramfs
    mkdir -p "$initramfs"/{bin,dev,proc,sys,host,modules,etc,tmp}
    cp /bin/busybox "$initramfs/bin/busybox"
    install -m 755 "$here/vm-init.sh" "$initramfs/init"
    install -m 755 "$here/vm-gadget.sh" "$initramfs/bin/gadget"
    # Each module once, in the order of its dependencies.
    modprobe -d "$work/kernel" -S "$version" -a --show-depends "${MODULES[@]}" |
        awk '$1 == "insmod" && !seen[$2]++ {print $2}' |
        while IFS= read -r module; do
            # Busybox's insmod takes a module as it is: a compressed one is unpacked.
            name=${module##*/}
            case $name in
            *.xz) name=${name%.xz} && xz -dc "$module" >"$initramfs/modules/$name" ;;
            *.zst) name=${name%.zst} && zstd -qdc "$module" >"$initramfs/modules/$name" ;;
            *) cp "$module" "$initramfs/modules/" ;;
            esac
            echo "$name" >>"$initramfs/modules/order"
        done
    mkdir -p "$image"
    cp "$work/kernel/boot/vmlinuz-$version" "$image/vmlinuz"
    (cd "$initramfs" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1) >"$image/initrd.img"
    touch "$image/.complete"
    prune_unused "$cache" vm "$image"
fi
echo "$image"
