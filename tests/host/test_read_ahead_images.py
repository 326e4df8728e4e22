"""Read-ahead on an image file whose file system carries out a read inside the call that submits
it (FUSE here; network file systems do the same): a stall of a block read ahead must be reported
at that block, not at the earlier block the program was waiting for when the stalled read went
out. The image is used as a file, without a loop device. Needs root and FUSE; skipped otherwise."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, finish, header, require_faultfs, start_operation,  # noqa: E402
                      temp_dir, within_one_minute, write_pattern_image)
from zebterm import ZebTerm, run_tests  # noqa: E402
from zebterm import run_status  # noqa: E402

require_faultfs()

SECTORS = 8192
BLOCK = 64
STALLED = 4096
DELAYED = "INT 13 verzögert!"


def test_stall_of_a_block_read_ahead_is_reported_at_that_block():
    for depth in (2, 8, 64):
        with temp_dir() as tmp:
            image = os.path.join(tmp, "disk.img")
            write_pattern_image(image, SECTORS)
            with faultfs(image, os.path.join(tmp, "fs"), ["--stall", "%d:2" % STALLED]) as fs:
                with ZebTerm(drives=fs.file, env={"ZEB_QUEUE_DEPTH": str(depth)},
                             timeout=60) as z:
                    z.choose_range(wait_on_error="n")
                    within_one_minute(10)
                    start_operation(z, "L", check=False)
                    status, counts = finish(z)
                    record = z.transcript()
                assert fs.hits() == [["stall", str(STALLED), str(BLOCK)]], (depth, fs.hits())
        delayed = [header(row) for row in record if row.endswith(DELAYED)]
        assert (status, counts["errors"]) == (run_status(counts), 0), (depth, record)
        assert "Lese Festplatte 0, 64 Sektoren ab %d" % STALLED in delayed, (depth, delayed)
        # None of the blocks before it, whose calls were made while its read was out.
        earlier = ["Lese Festplatte 0, 64 Sektoren ab %d" % lba
                   for lba in range(STALLED - depth * BLOCK, STALLED, BLOCK)]
        assert not set(earlier) & set(delayed), (depth, delayed)


run_tests(globals())
