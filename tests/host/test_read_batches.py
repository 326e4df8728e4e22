"""How many reads go out to the kernel in one submission. io_uring gathers a submission of more
than two reads in a plug, where adjacent ones merge into one request; so zeb sends two at a time,
and more only to a block device whose queue it has set to merge nothing. Seen from the outside,
in the io_uring_enter calls that strace shows. Needs root, loop devices and strace; skipped
otherwise."""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (loop_device, require_loop, skip, temp_dir,  # noqa: E402
                      write_pattern_image)
from zebterm import run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
require_loop()
if shutil.which("strace") is None:
    skip("strace is not installed")

SECTORS = 16384  # 256 blocks of 32 KiB
# io_uring_enter(fd, to_submit, min_complete, flags, ...)
ENTER = re.compile(r"io_uring_enter\(\d+, (\d+),")


def submissions(drive, tmp):
    """The to_submit of each io_uring_enter of a Read of the whole drive."""
    trace = os.path.join(tmp, "trace")
    env = dict(os.environ, ZEB_LOG="off", ZEB_QUEUE_DEPTH="16")
    done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=io_uring_enter", "-o", trace,
                           ZEB, "--op", "read", "--drive", drive],
                          stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    with open(trace) as f:
        return [int(m.group(1)) for m in ENTER.finditer(f.read())]


def test_reads_go_out_in_batches_only_where_nothing_merges():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        on_image = submissions(image, tmp)
        assert on_image and max(on_image) <= 2, on_image
        with loop_device(image) as device:
            on_device = submissions(device, tmp)
        # Batches of eight, never more: far fewer submissions than reads (the calls that only
        # wait for a read submit nothing and are left out; how many there are is the machine's).
        sending = [count for count in on_device if count > 0]
        assert max(sending) == 8, on_device
        assert sum(sending) >= 200 and len(sending) < sum(sending) / 3, on_device


run_tests(globals())
