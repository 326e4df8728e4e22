"""Requests kept apart on a block device: while zeb reads a disk, its queue merges nothing
(queue/nomerges = 2), and the value it had is back at every end of the run: the summary, Esc,
SIGTERM, SIGHUP. A loop device over the fault file system, whose stall holds zeb in the middle of
the run. Needs root, loop devices, FUSE and python3-fusepy; skipped otherwise."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, finish, loop_device, require_faultfs,  # noqa: E402
                      start_operation, temp_dir, write_pattern_image)
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

SECTORS = 4096
HELD = 2048


def nomerges(device):
    with open("/sys/block/%s/queue/nomerges" % os.path.basename(device)) as f:
        return f.read().strip()


def set_nomerges(device, value):
    with open("/sys/block/%s/queue/nomerges" % os.path.basename(device), "w") as f:
        f.write(value)


def stalls(fs):
    return sum(1 for hit in fs.hits() if hit[0] == "stall")


def held_read(fs, device, end):
    """A Read of the whole disk held at block HELD, ended by `end`(z); returns the exit status
    and the queue's nomerges while zeb was held."""
    stalls_before = stalls(fs)
    with ZebTerm(drives=device, timeout=60) as z:
        z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
        start_operation(z, "L", check=False)
        deadline = time.monotonic() + 30
        while stalls(fs) == stalls_before:  # the log holds the stalls of the runs before
            assert z.pump(0.05) and time.monotonic() < deadline, z.screen_text()
        during = nomerges(device)
        status = end(z)
    return status, during


def by_summary(z):
    return finish(z)[0]


def by_esc(z):
    z.send("\x1b")
    return z.wait_exit(timeout=30)


def by_signal(sig):
    def end(z):
        z.kill(sig)
        return z.wait_exit(timeout=30)
    return end


def test_queue_merges_nothing_during_the_run_and_is_put_back_at_every_end():
    cases = [("summary", by_summary, 0), ("Esc", by_esc, 4),
             ("SIGTERM", by_signal(signal.SIGTERM), 128 + signal.SIGTERM),
             ("SIGHUP", by_signal(signal.SIGHUP), 128 + signal.SIGHUP)]
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        with faultfs(image, os.path.join(tmp, "mnt"), ["--stall", "%d:1" % HELD]) as fs:
            with loop_device(fs.file) as device:
                for before in ("0", "1"):
                    set_nomerges(device, before)
                    for name, end, expected in cases:
                        status, during = held_read(fs, device, end)
                        assert status == expected, (name, status)
                        assert during == "2", (name, during)
                        assert nomerges(device) == before, (name, before, nomerges(device))


def test_a_queue_that_merges_nothing_already_is_left_so():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        with faultfs(image, os.path.join(tmp, "mnt"), ["--stall", "%d:1" % HELD]) as fs:
            with loop_device(fs.file) as device:
                set_nomerges(device, "2")
                status, during = held_read(fs, device, by_summary)
                assert (status, during, nomerges(device)) == (0, "2", "2")


run_tests(globals())
