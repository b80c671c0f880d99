#!/bin/busybox sh
# shellcheck shell=dash
# The test machine's USB adapters other than QEMU's FTDI: a gadget on dummy_hcd, made
# through configfs, which the machine's own USB host side then finds as an adapter
# plugged in and binds to its driver (scripts/vm-image.sh puts this in the initramfs as
# /bin/gadget; it runs as root in the guest):
#
#   gadget acm                    a CDC ACM adapter (cdc_acm, /dev/ttyACM0); the
#                                 device is played on the gadget's side, /dev/ttyGS0
#   gadget chip CHIP PROGRAM TTY  a CH341, CP210x or PL2303 chip (CHIP ch341, cp210x,
#                                 pl2303) with the chip's USB ids, its control
#                                 requests answered by PROGRAM (the exported root's
#                                 vm_usbchip) on FunctionFS, its serial side the
#                                 pseudo-terminal TTY (a path in the exported root)
#   gadget pull                   the adapter pulled out (the gadget unbound)
#   gadget plug                   plugged in again
#   gadget remove                 taken away for good
# Each waits for the host side's node (or its going) and says which node it is and
# which driver has it.
set -eu
config=/sys/kernel/config/usb_gadget/adapter
ffs=/host/run/ffs

# dummy_hcd's one controller.
udc() {
    for controller in /sys/class/udc/*; do
        echo "${controller##*/}"
        return 0
    done
}

# The host side's tty for the gadget: the one node that cdc_acm or the chip's
# usb-serial driver made for it.
node() {
    for tty in /sys/class/tty/ttyACM* /sys/class/tty/ttyUSB*; do
        [ -e "$tty" ] || continue
        case $(readlink -f "$tty/device") in
        */dummy_hcd*) echo "/dev/${tty##*/}" && return 0 ;;
        esac
    done
    return 1
}

# The driver of the USB interface behind a tty node: cdc_acm, ch341, cp210x, pl2303.
driver() {
    interface=$(readlink -f "/sys/class/tty/${1#/dev/}/device")
    [ -e "$interface/bInterfaceNumber" ] || interface=${interface%/*}
    basename "$(readlink "$interface/driver")"
}

# Until the node is there with the group mdev gives it, for up to 10 s; says the node
# and its driver.
wait_node() {
    for _ in $(seq 100); do
        if tty=$(node) && [ -c "$tty" ] && [ "$(stat -c %G "$tty")" = dialout ]; then
            echo "$tty $(driver "$tty")"
            return 0
        fi
        sleep 0.1
    done
    echo "gadget: no adapter node appeared; the kernel said:" >&2
    dmesg | tail -n 20 >&2
    return 1
}

wait_gone() {
    for _ in $(seq 100); do
        node >/dev/null || return 0
        sleep 0.1
    done
    echo "gadget: the adapter node stayed" >&2
    return 1
}

# The gadget's device: ids and strings as the chip gives them.
make_device() {
    mkdir -p "$config/strings/0x409" "$config/configs/c.1/strings/0x409"
    echo "$1" >"$config/idVendor"
    echo "$2" >"$config/idProduct"
    echo "$3" >"$config/bcdDevice"
    # A string the chip does not have is left out (its index is 0).
    [ -z "$4" ] || echo "$4" >"$config/strings/0x409/manufacturer"
    [ -z "$5" ] || echo "$5" >"$config/strings/0x409/product"
    [ -z "$6" ] || echo "$6" >"$config/strings/0x409/serialnumber"
    echo 100 >"$config/configs/c.1/MaxPower"
}

case ${1:-} in
acm)
    # A CH343-like adapter, which Linux drives as CDC ACM.
    make_device 0x1a86 0x55d3 0x0445 "wch.cn" "USB Single Serial" "5A3B012345"
    mkdir "$config/functions/acm.gs0"
    ln -s "$config/functions/acm.gs0" "$config/configs/c.1/"
    udc >"$config/UDC"
    wait_node
    ;;
chip)
    chip=$2
    case $chip in
    ch341) make_device 0x1a86 0x7523 0x0264 "" "USB Serial" "" ;;
    cp210x) make_device 0x10c4 0xea60 0x0100 "Silicon Labs" "CP2102 USB to UART Bridge Controller" "0001" ;;
    # A PL2303TA: the composite gadget always says USB 2.0, where the older HX says 1.1.
    pl2303) make_device 0x067b 0x2303 0x0300 "Prolific Technology Inc." "USB-Serial Controller" "" ;;
    *) echo "gadget: no chip $chip" >&2 && exit 2 ;;
    esac
    mkdir "$config/functions/ffs.chip"
    ln -s "$config/functions/ffs.chip" "$config/configs/c.1/"
    mkdir -p "$ffs"
    mount -t functionfs chip "$ffs"
    # The program writes the descriptors, then says so; only then can the gadget bind.
    chroot /host "$3" "$chip" /run/ffs "$4" >/tmp/chip.log 2>&1 &
    echo $! >/tmp/chip.pid
    for _ in $(seq 100); do
        grep -q '^ready' /tmp/chip.log && break
        sleep 0.1
    done
    grep -q '^ready' /tmp/chip.log || { cat /tmp/chip.log >&2 && exit 1; }
    udc >"$config/UDC"
    wait_node
    ;;
pull)
    echo "" >"$config/UDC"
    wait_gone
    ;;
plug)
    udc >"$config/UDC"
    wait_node
    ;;
remove)
    [ -e "$config" ] || exit 0
    [ -z "$(cat "$config/UDC")" ] || echo "" >"$config/UDC"
    wait_gone
    if [ -e /tmp/chip.pid ]; then
        kill "$(cat /tmp/chip.pid)" 2>/dev/null || true
        rm -f /tmp/chip.pid
    fi
    rm -f "$config"/configs/c.1/acm.* "$config"/configs/c.1/ffs.*
    rmdir "$config"/configs/c.1/strings/0x409 "$config"/configs/c.1
    rmdir "$config"/functions/* 2>/dev/null || {
        # FunctionFS lets its function go once its files are closed and unmounted.
        sleep 0.2
        umount "$ffs" 2>/dev/null || true
        rmdir "$config"/functions/*
    }
    ! grep -q " $ffs " /proc/mounts || umount "$ffs"
    rmdir "$config/strings/0x409" "$config"
    ;;
*)
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
    exit 2
    ;;
esac
