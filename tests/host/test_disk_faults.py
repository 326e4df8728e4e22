"""Faults below the block layer: a loop device over a file of the tests' own FUSE file system
(faultfs.py), which fails or stalls chosen sectors and can die mid-run. zeb meets real kernel
I/O errors and real delays and reports them with the mapped BIOS status texts. Needs root, loop
devices, FUSE and python3-fusepy; skipped otherwise."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, finish, header, loop_device, pattern_sector,  # noqa: E402
                      read_sectors, report_rows, require_faultfs, run_operation,
                      start_operation, stamped_sector, temp_dir, write_pattern_image)
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

zeb_binary()
require_faultfs()

SECTORS = 4096
UNRECOVERED = "ECC, keine Fehlerkorr."
WRITE_FAULT = "unbekann. Fehler ($CC)"
DELAYED = "INT 13 verzögert!"
ERROR_PROMPT = "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten."


class FaultyDevice:
    """A pattern image behind faultfs.py with `options`, and a loop device on its file."""

    def __init__(self, options):
        self.options = options

    def __enter__(self):
        self._dir = temp_dir()
        tmp = self._dir.__enter__()
        self.image = os.path.join(tmp, "disk.img")
        write_pattern_image(self.image, SECTORS)
        self._fs = faultfs(self.image, os.path.join(tmp, "mnt"), self.options)
        self.fs = self._fs.__enter__()
        self._loop = loop_device(self.fs.file)
        self.device = self._loop.__enter__()
        return self

    def __exit__(self, *exc):
        # The loop device goes before the file system it stands on, and that before its folder.
        try:
            self._loop.__exit__(*exc)
        finally:
            try:
                self._fs.__exit__(*exc)
            finally:
                self._dir.__exit__(*exc)
        return False


def test_unreadable_sectors():
    with FaultyDevice(["--read-fail", "1000-1001"]) as disk:
        # Test: the failing block is repeated once at the wait prompt, then waiting is switched
        # off; the retest finds both sectors, and neither is overwritten.
        with ZebTerm(drives=disk.device, timeout=60) as z:
            z.choose_range(first=0, last=2047)
            start_operation(z, "T")
            z.wait_for_cursor_after(ERROR_PROMPT)
            z.send("w")
            z.pump(0.2)
            z.wait_for_cursor_after(ERROR_PROMPT)
            z.send("n")
            for sector in (1000, 1001):
                z.answer("Soll Sektor %d überschrieben werden [N] ? " % sector, "")
            status, counts = finish(z)
            record = z.transcript()
        assert (status, counts["errors"]) == (run_status(counts), 3), record
        assert [header(row) for row in report_rows(record, UNRECOVERED)] == [
            "Teste Festplatte 0, 64 Sektoren ab 960",
            "Teste Festplatte 0, 64 Sektoren ab 960",
            "Teste Festplatte 0,  1 Sektor ab 1000",
            "Teste Festplatte 0,  1 Sektor ab 1001",
        ], record

        # Read: one block fails, the others are read.
        status, counts, record = run_operation(disk.device, "L", first=900, last=1100,
                                                  check=False)
        assert (status, counts["errors"]) == (run_status(counts), 1), record
        assert [header(row) for row in report_rows(record, UNRECOVERED)] == [
            "Lese Festplatte 0, 64 Sektoren ab 964"], record
        assert any(hit[0] == "read-fail" for hit in disk.fs.hits())


def test_failed_write():
    with FaultyDevice(["--write-fail", "500"]) as disk:
        status, counts, record = run_operation(disk.device, "S", first=0, last=1023,
                                                  fill="5A", stamps=True)
        assert (status, counts["errors"]) == (run_status(counts), 1), record
        assert [header(row) for row in report_rows(record, WRITE_FAULT)] == [
            "Beschreibe Festplatte 0, 64 Sektoren ab 448"], record
        assert read_sectors(disk.image, 500, 1) == pattern_sector(500)
        for lba in list(range(0, 448)) + list(range(512, 1024)):
            assert read_sectors(disk.image, lba, 1) == stamped_sector(lba, 0x5A), lba
        assert read_sectors(disk.image, 1024, 1) == pattern_sector(1024)


def test_stalled_sector():
    with FaultyDevice(["--stall", "700:0.5"]) as disk:
        status, counts, record = run_operation(disk.device, "L", first=0, last=1023,
                                                  check=False)
        assert status == 0 and counts["errors"] == 0, record
        assert counts["delays"] >= 1, record
        assert "Lese Festplatte 0, 64 Sektoren ab 640" in [
            header(row) for row in report_rows(record, DELAYED)], record


def test_device_that_vanishes_mid_run():
    with FaultyDevice(["--stall", "1024:3"]) as disk:
        with ZebTerm(drives=disk.device, timeout=60) as z:
            z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
            start_operation(z, "L", check=False)
            deadline = time.monotonic() + 30
            while not any(hit[0] == "stall" for hit in disk.fs.hits()):
                assert z.pump(0.05) and time.monotonic() < deadline, z.screen_text()
            disk.fs.kill()  # the disk is gone while zeb waits for block 1024
            status, counts = finish(z)
            record = z.transcript()
        blocks_after = (SECTORS - 1024) // 64
        assert (status, counts["errors"]) == (run_status(counts), blocks_after), (counts, record)
        # Each block from the lost one on fails with an unrecovered read (the loop device turns
        # the dead server's ENOTCONN into EIO), and nothing before it.
        assert [header(row) for row in report_rows(record, UNRECOVERED)] == [
            "Lese Festplatte 0, 64 Sektoren ab %d" % lba for lba in range(1024, SECTORS, 64)], \
            record


run_tests(globals())
