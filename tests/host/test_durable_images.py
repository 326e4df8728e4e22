"""Writes to an image file that zeb shows as done survive a power loss right after zeb ends.

Power cannot be cut here, but what a power loss keeps can be seen: the image lies on an ext4 file
system of its own on a loop device, mounted with a commit interval of five minutes, so nothing
that zeb has not made durable is written behind its back meanwhile. The moment zeb has ended, the
loop device is copied with direct reads: the copy is what the disk held at that moment. The copy
is then recovered as after a crash (its journal replayed by e2fsck) and the image read out of it
(debugfs), and checked byte for byte.

Two images that lost writes before: a sparse one (the blocks a direct write allocates were only
in the journal's running transaction) and a fully allocated one on data=journal (where direct
writes are quietly buffered). Needs root, loop devices and e2fsprogs; skipped otherwise."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (loop_device, mount, require_loop, run_operation, skip,  # noqa: E402
                      stamped, temp_dir, write_pattern_image, wrong_sectors)
from zebterm import run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

zeb_binary()
require_loop()
for tool in ("mkfs.ext4", "e2fsck", "debugfs"):
    if shutil.which(tool) is None:
        skip(tool + " is not installed (e2fsprogs)")

SECTORS = 16384  # an image of 8 MiB: 256 requests of 32 KiB
FS_BYTES = 64 << 20


def snapshot(device, path):
    """What the device holds now, read past every cache above it."""
    subprocess.run(["dd", "if=" + device, "of=" + path, "bs=1M", "iflag=direct",
                    "status=none"], check=True)


def recovered_image(snapshot_path, out):
    """The image as a machine would find it after the power came back: the journal replayed,
    the file read out."""
    fsck = subprocess.run(["e2fsck", "-fy", snapshot_path], capture_output=True, text=True)
    assert fsck.returncode in (0, 1), fsck.stdout + fsck.stderr  # 1: recovered and corrected
    dump = subprocess.run(["debugfs", "-R", "dump /disk.img " + out, snapshot_path],
                          capture_output=True, text=True)
    assert dump.returncode == 0 and os.path.exists(out), dump.stderr
    with open(out, "rb") as image:
        return image.read()


def test_overwritten_image_is_durable_when_zeb_ends():
    cases = (
        ("sparse image, ordered data", "commit=300", True),
        ("allocated image, data=journal", "data=journal,commit=300", False),
    )
    for name, options, sparse in cases:
        with temp_dir() as tmp:
            backing = os.path.join(tmp, "fs.img")
            with open(backing, "wb") as out:
                out.truncate(FS_BYTES)
            subprocess.run(["mkfs.ext4", "-qF", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                            backing], check=True, capture_output=True)
            directory = os.path.join(tmp, "m")
            os.mkdir(directory)
            with loop_device(backing) as device, mount(device, directory, options):
                image = os.path.join(directory, "disk.img")
                if sparse:
                    with open(image, "wb") as out:
                        out.truncate(SECTORS * 512)
                else:
                    write_pattern_image(image, SECTORS)
                # The image as it is before the run is durable: only the run's writes are at
                # stake.
                fd = os.open(image, os.O_RDONLY)
                os.fsync(fd)
                os.close(fd)
                status, counts, record = run_operation(
                    [image], "S", first="0", last=str(SECTORS - 1), fill="A5", stamps=True)
                snapshot(device, os.path.join(tmp, "snapshot.img"))
            assert (status, counts["errors"]) == (run_status(counts), 0), (name, record[-6:])
            data = recovered_image(os.path.join(tmp, "snapshot.img"), os.path.join(tmp, "out"))
            assert len(data) == SECTORS * 512, (name, len(data))
            lost = wrong_sectors(data, SECTORS, stamped(0xA5))
            assert not lost, "%s: %d of %d sectors lost, from %d" % (name, len(lost), SECTORS,
                                                                    lost[0])


if __name__ == "__main__":
    run_tests(globals())
