"""A written block device is flushed at every end of the run, so that its own write cache gives
up what zeb has shown as done; a flush that fails is said below the screen and makes a run that
would have ended with 0 end with 1.

The device is a loop device over a file of the tests' FUSE file system (faultfs.py): the loop
device hands a flush of its cache on to the file as an fsync, which the server logs, or fails
with EIO. The write of one block is held for a moment, so that each kind of end (summary, Esc,
Ctrl-C, SIGTERM, a closed terminal) comes in the middle of the run. Needs root, loop devices,
FUSE and python3-fusepy; skipped otherwise."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (SECTORS, fault_disk, finish, flush_failed, require_faultfs,  # noqa: E402
                      start_operation, temp_dir, wait_for_hit, zeb_on)
from zebterm import run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

HELD = 1024


def end_summary(z):
    return finish(z)[0]


def end_key(key):
    def end(z):
        z.send(key)
        return z.wait_exit()
    return end


def end_signal(sig):
    def end(z):
        z.kill(sig)
        return z.wait_exit()
    return end


def end_hang_up(z):
    return z.hang_up()


def fsyncs(disk):
    return len(disk.hits("fsync"))


def run_and_end(tmp, end, fail):
    """An Overwrite of the disk ended by `end`; returns (status, record, fsyncs before the end,
    fsyncs after it, device)."""
    options = ["--write-stall", "%d:1" % HELD] + (["--fsync-fail"] if fail else [])
    with fault_disk(tmp, "disk", options) as disk, zeb_on([disk], [disk.device]) as z:
        z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
        start_operation(z, "S", fill="A5", stamps=True)
        assert wait_for_hit(z, disk, "write-stall") == HELD
        before = fsyncs(disk)
        status = end(z)
        return status, z.transcript(), before, fsyncs(disk), disk.device


def test_every_end_of_a_written_run_flushes_the_device():
    cases = (
        ("summary", end_summary, 0),
        ("Esc", end_key("\x1b"), 4),
        ("Ctrl-C", end_key("\x03"), 4),
        ("SIGTERM", end_signal(signal.SIGTERM), 128 + signal.SIGTERM),
        ("closed terminal", end_hang_up, 128 + signal.SIGHUP),
    )
    for name, end, expected in cases:
        with temp_dir() as tmp:
            status, record, before, after, device = run_and_end(tmp, end, fail=False)
        assert status == expected, (name, status, record[-4:])
        # Setting up the loop device flushed it once already; the run's end adds one flush.
        assert after - before == 1, (name, before, after)
        assert flush_failed(0, device) not in record, (name, record[-4:])


def test_failed_final_flush_is_shown_and_fails_the_run():
    cases = (
        ("summary", end_summary, 1),
        ("Esc", end_key("\x1b"), 4),
        ("Ctrl-C", end_key("\x03"), 4),
        ("SIGTERM", end_signal(signal.SIGTERM), 128 + signal.SIGTERM),
    )
    for name, end, expected in cases:
        with temp_dir() as tmp:
            status, record, before, after, device = run_and_end(tmp, end, fail=True)
        assert status == expected, (name, status, record[-4:])
        assert after - before == 1, (name, before, after)
        assert record[-1] == flush_failed(0, device), (name, record[-4:])


if __name__ == "__main__":
    run_tests(globals())
