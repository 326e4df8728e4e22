"""Read-ahead on an image file that shrinks under the run: served by FUSE, the image is cut to
12000 sectors while the block at 8192 stalls. The block at 11968 (half past the new end) and
every block behind it fail, at the default depth as at depth 1, and the map marks none of them
finished. Needs root and FUSE; skipped otherwise."""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, finish, header, require_faultfs, start_operation,  # noqa: E402
                      temp_dir, write_pattern_image)
from records import map_sectors  # noqa: E402
from zebterm import ZebTerm, run_tests  # noqa: E402

require_faultfs()

SECTORS = 16384
STALLED = 8192
NEW_END = 12000
NOT_FOUND = "Sektor nicht gefunden"


def cut_when_stalled(fs, image, done):
    """Cuts `image` once the stall of faultfs.py has been hit."""
    deadline = time.monotonic() + 60
    while not fs.hits() and time.monotonic() < deadline and not done.is_set():
        time.sleep(0.05)
    os.truncate(image, NEW_END * 512)


def test_blocks_past_the_new_end_fail_and_are_not_finished():
    for depth in ("", "1"):
        with temp_dir() as tmp:
            image, mapfile = os.path.join(tmp, "disk.img"), os.path.join(tmp, "run.map")
            write_pattern_image(image, SECTORS)
            with faultfs(image, os.path.join(tmp, "fs"), ["--stall", "%d:2" % STALLED]) as fs:
                env = {"ZEB_MAPFILE": mapfile}
                if depth:
                    env["ZEB_QUEUE_DEPTH"] = depth
                done = threading.Event()
                cutter = threading.Thread(target=cut_when_stalled, args=(fs, image, done))
                cutter.start()
                try:
                    with ZebTerm(drives=fs.file, env=env, timeout=120) as z:
                        z.choose_range(wait_on_error="n")
                        start_operation(z, "L", check=False)
                        status, counts = finish(z)
                        record = z.transcript()
                finally:
                    done.set()
                    cutter.join()
            failed = [header(row) for row in record if row.endswith(NOT_FOUND)]
            assert "Lese Festplatte 0, 64 Sektoren ab 11968" in failed, (depth, record)
            assert failed == ["Lese Festplatte 0, 64 Sektoren ab %d" % lba
                              for lba in range(11968, SECTORS, 64)], (depth, failed)
            assert counts["errors"] == (SECTORS - 11968) // 64, (depth, counts)
            # Failed whole and never split: non-trimmed in ddrescue's terms.
            assert map_sectors(mapfile, "*") == list(range(11968, SECTORS)), depth


run_tests(globals())
