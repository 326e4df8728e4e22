"""An image on a file system that keeps no byte-range locks (a FUSE file system whose lock
operation answers EINVAL, ENOLCK or EOPNOTSUPP): nobody can hold such a lock there, so zeb writes
with its flock alone, and says so in the drive's line and the run log, instead of failing every
write as "Sektor nicht gefunden". A flock of another program still refuses the writes. Needs
root and FUSE; skipped otherwise."""

import fcntl
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (REFUSED, check_sectors, faultfs, report_rows, require_faultfs,  # noqa: E402
                      run_operation, stamped, temp_dir, write_pattern_image, written_up_to)
from records import read_log  # noqa: E402
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

SECTORS = 2048
FLOCK_ONLY = "no byte-range locks on this file system: writes hold the flock alone"


def drive_text(drive, log):
    """The lines above the screen, joined, and the run log's head."""
    with ZebTerm(drives=drive, env={"ZEB_SHOW_NAMES": "1", "ZEB_LOG": log}, rows=40) as z:
        z.wait_for("***** ZEB")
        rows = z.transcript()
        z.send("\x1b")
        z.wait_exit()
    banner = next(i for i, row in enumerate(rows) if row.startswith("***** ZEB"))
    return "".join(rows[:banner]), read_log(log)["text"].split("--- screen")[0]


def test_writes_hold_the_flock_alone_where_no_range_locks_are_kept():
    for error in ("EINVAL", "ENOLCK", "EOPNOTSUPP"):
        with temp_dir() as tmp:
            image = os.path.join(tmp, "disk.img")
            write_pattern_image(image, SECTORS)
            with faultfs(image, os.path.join(tmp, "mnt"), ["--lock-error", error]) as fs:
                above, head = drive_text(fs.file, os.path.join(tmp, "lines.log"))
                assert FLOCK_ONLY in above, (error, above)
                assert FLOCK_ONLY in head, (error, head)
                status, counts, record = run_operation(fs.file, "S", first=0, last=1023,
                                                       fill="00", stamps=True)
                assert (status, counts["errors"]) == (0, 0), (error, record)
                check_sectors(image, SECTORS, written_up_to(1024, stamped(0)))

                # Another program's flock is still seen.
                with open(fs.file, "rb") as holder:
                    fcntl.flock(holder, fcntl.LOCK_SH)
                    status, counts, record = run_operation(fs.file, "S", first=1024, last=1087,
                                                           fill="00", stamps=True)
                assert counts["errors"] == 1 and report_rows(record, REFUSED), (error, record)
                check_sectors(image, SECTORS, written_up_to(1024, stamped(0)))


run_tests(globals())
