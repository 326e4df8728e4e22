"""Writes the system refuses: an Overwrite of a read-only loop device and of a loop device with
a mounted file system reports every write as failed (status 03h) and leaves the device's bytes
as they were; reading goes on. Needs root and loop devices; skipped otherwise."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_overwrite_refused, kept_file_intact, loop_device,  # noqa: E402
                      mounted_ext4, require_loop, run_operation, temp_dir, write_pattern_image)
from zebterm import run_status, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_loop()


def check_device_refused(device, first, last):
    check_overwrite_refused(device, device, first, last)

    # Reading the device is not refused.
    status, counts, record = run_operation(device, "L", first=first, last=last, check=False)
    assert (status, counts["errors"]) == (run_status(counts), 0), record


def test_read_only_device():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 2048)
        before = open(image, "rb").read()
        with loop_device(image, read_only=True) as device:
            check_device_refused(device, 0, 511)
        assert open(image, "rb").read() == before


def test_device_with_a_mounted_file_system():
    with temp_dir() as tmp:
        with mounted_ext4(tmp) as (image, device, directory):
            check_device_refused(device, 0, 1023)
            assert kept_file_intact(directory)
        # Unmounted, the file system is intact.
        result = subprocess.run(["e2fsck", "-n", "-f", image], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr


run_tests(globals())
