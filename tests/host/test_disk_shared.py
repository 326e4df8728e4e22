"""Image files that others use too: a file system mounted through a loop device over the image,
another program holding a lock on it (flock, a POSIX record lock, an OFD lock as a virtual
machine's emulator takes it), and a second zeb writing it. Every write is refused (status 03h)
and the file keeps its bytes; while zeb writes an image, other programs find it held. Files of
the kernel's interfaces are no image files. Loop devices and mounts need root; those parts are
skipped otherwise."""

import fcntl
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_overwrite_refused, finish, loop_device, loop_unavailable,  # noqa: E402
                      mount, skip, start_operation, temp_dir, whole_file, write_pattern_image)
from zebterm import ZebTerm, refused_at_start, run_tests, squeezed, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

zeb_binary()

WAIT_PROMPT = "<N>icht auf Taste warten."


def test_image_of_a_mounted_file_system():
    reason = loop_unavailable()
    if reason:
        skip(reason)
    if shutil.which("mkfs.ext4") is None or shutil.which("e2fsck") is None:
        skip("mkfs.ext4 or e2fsck is not installed")
    with temp_dir() as tmp:
        image, directory = os.path.join(tmp, "fs.img"), os.path.join(tmp, "mnt")
        os.mkdir(directory)
        with open(image, "wb") as out:
            out.truncate(32 << 20)
        # Inode tables and journal written now, so that the mounted file system stays still.
        subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                        image], check=True, capture_output=True)
        with loop_device(image) as device, mount(device, directory):
            with open(os.path.join(directory, "kept.txt"), "w") as kept:
                kept.write("still here\n")
            os.sync()
            # The superblock and the group descriptors lie in sectors 0-127.
            check_overwrite_refused(image, image, 0, 127)
            with open(os.path.join(directory, "kept.txt")) as kept:
                assert kept.read() == "still here\n"
        result = subprocess.run(["e2fsck", "-f", "-n", image], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr


# Another program holds the image: (what it does, as Python code on the open descriptor `fd`).
LOCKS = [
    ("flock", "fcntl.flock(fd, fcntl.LOCK_SH)"),
    ("POSIX record lock", "fcntl.lockf(fd, fcntl.LOCK_EX, 1, 4096)"),
    ("OFD read lock of an emulator",
     "fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi4x', fcntl.F_RDLCK, 0, 201, 1, 0))"),
]


def hold(path, code):
    """A second process that holds `path` as `code` says until its stdin closes."""
    holder = subprocess.Popen(
        ["/usr/bin/python3", "-c",
         "import fcntl, os, struct, sys\n"
         "fd = os.open(%r, os.O_RDWR)\n%s\nprint('held', flush=True)\nsys.stdin.read()\n"
         % (path, code)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "held"
    return holder


def release(holder):
    holder.stdin.close()
    holder.wait(timeout=10)


def test_image_held_by_another_program():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 1024)
        for name, code in LOCKS:
            holder = hold(image, code)
            try:
                check_overwrite_refused(image, image, 0, 255)
                # A simulated drive over the file keeps the same rules.
                check_overwrite_refused("sim:image=%s,rate=50" % image, image, 256, 383)
            finally:
                release(holder)


def held_from_outside(path):
    """How another process finds `path`: (an OFD write lock seen, a shared flock refused)."""
    fd = os.open(path, os.O_RDWR)
    try:
        answer = fcntl.fcntl(fd, fcntl.F_OFD_GETLK,
                             struct.pack("hhqqi4x", fcntl.F_RDLCK, 0, 0, 0, 0))
        kind, _, _, _, pid = struct.unpack("hhqqi4x", answer)
        ofd = kind == fcntl.F_WRLCK and pid == -1
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            flocked = False
        except BlockingIOError:
            flocked = True
        return ofd, flocked
    finally:
        os.close(fd)


def test_image_held_while_zeb_writes_it():
    # The first run writes blocks 0 and 1, fails block 2 (a simulated write fault) and waits
    # there for a key, with the file open for writing.
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 512)
        before = whole_file(image)
        assert held_from_outside(image) == (False, False)
        with ZebTerm(drives="sim:image=%s,wbad=128-128:CC" % image, timeout=60) as z:
            z.choose_range(first=0, last=255)
            start_operation(z, "S", fill="00")
            z.wait_for_cursor_after(WAIT_PROMPT)
            assert held_from_outside(image) == (True, True)
            # A second zeb on the same file meanwhile writes nothing.
            check_overwrite_refused(image, image, 0, 255)
            z.send("n")
            status, counts = finish(z)
            assert (status, counts["errors"]) == (run_status(counts), 1), z.transcript()
        expected = bytes(2 * 32768) + before[2 * 32768:3 * 32768] + bytes(32768) + before[4 * 32768:]
        assert whole_file(image) == expected
        assert held_from_outside(image) == (False, False)


def test_kernel_files_and_devices_are_no_images():
    cases = [("sim:image=/dev/null", "is a character device"),
             ("sim:image=/proc/sys/kernel/hostname", "is a file of proc, not an image file"),
             ("/sys/kernel/uevent_seqnum", "is a file of sysfs, not an image file")]
    for drives, message in cases:
        if not os.path.exists(drives.split("=")[-1]):
            continue
        text = refused_at_start(drives)
        assert text.startswith("zeb:ZEB_DRIVESentry1"), (drives, text)
        assert squeezed(message) in text, (drives, text)


run_tests(globals())
