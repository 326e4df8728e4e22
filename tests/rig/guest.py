"""The guest of the rig: Debian's kernel and an initramfs built here, with busybox, zeb, strace,
the libraries they need and the kernel's disk drivers. A job becomes a second, small cpio with
its shell script; the guest's /init loads the drivers, waits for the disks, runs the script and
writes what it left in /results as a tar onto the virtio disk of serial `results`, then powers
off. No console is needed: everything comes back on that disk."""

import glob
import os
import shutil
import subprocess

# The drivers of the rig's buses; modprobe gives them with what they need, in loading order.
MODULES = ["ahci", "sd_mod", "sg", "nvme", "virtio_pci", "virtio_scsi", "virtio_blk"]
# Programs of the guest besides busybox and zeb (strace shows the commands zeb sends).
PROGRAMS = ["strace"]
# Taken along where the machine has them: zeb reads SMART through smartctl for its report.
OPTIONAL_PROGRAMS = ["smartctl"]


def optional_programs():
    return [p for p in OPTIONAL_PROGRAMS if shutil.which(p)]

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin:/sbin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mkdir -p /results
for m in $(cat /rig/modules); do insmod "$m" 2>/dev/null; done
# Waits until every disk of the job is there and /sys/block stops changing.
want=$(cat /rig/disk_count)
n=0
while [ $n -lt 300 ]; do
  have=$(ls /sys/block | grep -v -e '^loop' -e '^ram' | wc -l)
  [ "$have" -ge "$want" ] && break
  sleep 0.1; n=$((n + 1))
done
sleep 0.5
# The device node of the disk whose serial is $1.
dev_of() {
  for d in /sys/block/*; do
    for f in "$d/serial" "$d/device/serial" "$d/device/vpd_pg80"; do
      [ -r "$f" ] || continue
      s=$(tr -d '\000-\040\177-\377' < "$f" 2>/dev/null)
      if [ "$s" = "$1" ]; then echo "/dev/${d##*/}"; return 0; fi
    done
  done
  echo /dev/missing-$1
}
results=$(dev_of results)
ls -l /sys/block > /results/sys-block.txt 2>&1
for d in /sys/block/*; do
  echo "${d##*/} $(cat $d/queue/scheduler 2>/dev/null) nomerges=$(cat $d/queue/nomerges 2>/dev/null) depth=$(cat $d/device/queue_depth 2>/dev/null)"
done > /results/queues-before.txt
. /rig/job.sh > /results/job.out 2>&1
for d in /sys/block/*; do
  echo "${d##*/} $(cat $d/queue/scheduler 2>/dev/null) nomerges=$(cat $d/queue/nomerges 2>/dev/null) depth=$(cat $d/device/queue_depth 2>/dev/null)"
done > /results/queues-after.txt
dmesg > /results/dmesg.txt
echo done > /results/finished
cd /results && tar cf "$results" . && sync
poweroff -f
"""


def kernel():
    """(vmlinuz, version) of a Debian kernel whose modules are installed, or (None, why)."""
    found = []
    for image in sorted(glob.glob("/boot/vmlinuz-*")):
        version = os.path.basename(image)[len("vmlinuz-"):]
        if os.path.isdir("/lib/modules/" + version):
            found.append((image, version))
    if not found:
        return None, "no kernel image /boot/vmlinuz-* with its modules in /lib/modules " \
                     "(Debian: linux-image-amd64)"
    image, version = found[-1]
    if not os.access(image, os.R_OK):
        return None, image + " is not readable (needs root)"
    return image, version


def module_files(version):
    result = subprocess.run(["modprobe", "-S", version, "--show-depends", "-a"] + MODULES,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("modprobe --show-depends failed: " + result.stderr.strip())
    files = []
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "insmod" and words[1] not in files:
            files.append(words[1])
    return files


def libraries(programs):
    """Every library `ldd` names for `programs`, with the loader."""
    found = []
    for program in programs:
        out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
        for line in out.splitlines():
            for word in line.split():
                if word.startswith("/") and os.path.exists(word) and word not in found:
                    found.append(word)
    return found


class Cpio:
    """An initramfs in the newc format, written directly (no cpio program needed)."""

    def __init__(self, path):
        self.out = open(path, "wb")
        self.inode = 1
        self.dirs = set()

    def _entry(self, name, mode, data=b"", target=None):
        if target is not None:
            data = target.encode()
        name_bytes = name.encode() + b"\0"
        fields = [self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0]
        self.inode += 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        self.out.write(header + name_bytes)
        self.out.write(b"\0" * ((4 - (len(header) + len(name_bytes)) % 4) % 4))
        self.out.write(data)
        self.out.write(b"\0" * ((4 - len(data) % 4) % 4))

    def directory(self, name):
        name = name.strip("/")
        parts = name.split("/")
        for i in range(1, len(parts) + 1):
            sub = "/".join(parts[:i])
            if sub and sub not in self.dirs:
                self.dirs.add(sub)
                self._entry(sub, 0o040755)

    def file(self, name, data, mode=0o100644):
        name = name.strip("/")
        if "/" in name:
            self.directory(os.path.dirname(name))
        self._entry(name, mode, data)

    def copy(self, source, name=None):
        """Copies `source` (a symbolic link is followed) to `name` (the same path unless given)."""
        with open(source, "rb") as f:
            data = f.read()
        self.file(name or source, data, 0o100755)

    def close(self):
        self._entry("TRAILER!!!", 0)
        self.out.write(b"\0" * ((512 - self.out.tell() % 512) % 512))
        self.out.close()


def build_base(path, zeb, version):
    """The initramfs every job shares: /init, busybox, zeb, strace, libraries, modules."""
    cpio = Cpio(path)
    for d in ("bin", "sbin", "usr/bin", "usr/sbin", "proc", "sys", "dev", "tmp", "rig", "lib64"):
        cpio.directory(d)
    cpio.copy(shutil.which("busybox") or "/bin/busybox", "bin/busybox")
    cpio.file("init", INIT.encode(), 0o100755)
    names = PROGRAMS + optional_programs()
    programs = [zeb] + [shutil.which(p) for p in names]
    cpio.copy(zeb, "bin/zeb")
    for p in names:
        cpio.copy(shutil.which(p), "bin/" + p)
    for lib in libraries(programs):
        cpio.copy(lib)
        real = os.path.realpath(lib)
        if real != lib:
            cpio.copy(real)
    modules = module_files(version)
    for m in modules:
        cpio.copy(m)
    cpio.file("rig/modules", "\n".join(modules).encode() + b"\n")
    cpio.close()


def build_job(path, script, disk_count):
    """The second cpio of one job: its script and how many disks the guest waits for."""
    cpio = Cpio(path)
    cpio.file("rig/job.sh", script.encode())
    cpio.file("rig/disk_count", b"%d\n" % disk_count)
    cpio.close()
