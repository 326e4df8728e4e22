"""zeb on loop devices, block devices of the kernel's own: Test, Overwrite with stamps and a Read
check, Copy and Compare between two loop devices, and a device of 4096-byte sectors. Needs root
and loop devices; skipped otherwise."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (loop_device, pattern_sector, report_rows, require_loop,  # noqa: E402
                      run_operation, stamped_sector, temp_dir, write_pattern_image)
from zebterm import run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

zeb_binary()
require_loop()

SECTORS = 4096


def image_bytes(path):
    with open(path, "rb") as image:
        return image.read()


def test_test_overwrite_and_read_check():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        before = image_bytes(image)
        with loop_device(image) as device:
            status, counts, record = run_operation(device, "T")
            assert (status, counts["errors"]) == (run_status(counts), 0), record
            assert "Anzahl Sektoren : %d" % SECTORS in record, record

            status, counts, record = run_operation(device, "S", first=1000, last=2999,
                                                   fill="A5", stamps=True)
            assert (status, counts["errors"]) == (run_status(counts), 0), record

            status, counts, record = run_operation(device, "L", first=1000, last=2999,
                                                   fill="A5", stamps=True)
            assert (status, counts["errors"]) == (run_status(counts), 0), record
            assert report_rows(record, "Vergleichs-Fehler!") == [], record
        after = image_bytes(image)
        for lba in range(SECTORS):
            sector = after[lba * 512:(lba + 1) * 512]
            expected = stamped_sector(lba, 0xA5) if 1000 <= lba <= 2999 else \
                before[lba * 512:(lba + 1) * 512]
            assert sector == expected, lba


def test_copy_and_compare_between_two_devices():
    with temp_dir() as tmp:
        source, target = os.path.join(tmp, "source.img"), os.path.join(tmp, "target.img")
        write_pattern_image(source, SECTORS)
        with open(target, "wb") as out:
            out.write(b"\xFF" * (SECTORS * 512))
        with loop_device(source) as first, loop_device(target) as second:
            drives = [first, second]
            status, counts, record = run_operation(drives, "K", drive=0, second=1)
            assert (status, counts["errors"]) == (run_status(counts), 0), record
            status, counts, record = run_operation(drives, "V", drive=0, second=1)
            assert (status, counts["errors"], counts["mismatches"]) == (run_status(counts), 0, 0), record
            assert image_bytes(target) == image_bytes(source)

            # Two sectors changed behind the loop device, in two blocks.
            with open(target, "r+b") as out:
                for lba in (5, 4000):
                    out.seek(lba * 512)
                    out.write(bytes(512))
                out.flush()
                os.fsync(out.fileno())
            status, counts, record = run_operation(drives, "V", drive=0, second=1)
            assert (status, counts["mismatches"]) == (run_status(counts), 2), record
            rows = report_rows(record, "Vergleichs-Fehler!")
            assert [row.split(" ab ")[1].split()[0] for row in rows] == ["0", "3968"], record
        assert image_bytes(source)[4000 * 512:4001 * 512] == pattern_sector(4000)


def test_device_of_four_kib_sectors():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 512, 4096)
        before = image_bytes(image)
        with loop_device(image, sector_bytes=4096) as device:
            status, counts, record = run_operation(device, "S", first=100, last=163, fill="00",
                                                   stamps=True, args=["/4K"])
            assert (status, counts["errors"]) == (run_status(counts), 0), record
            assert "Anzahl Sektoren : 512" in record and "Sektorgrösse    : 4096 Bytes" in \
                record, record
            status, counts, record = run_operation(device, "L", first=100, last=163, fill="00",
                                                   stamps=True, args=["/4K"])
            assert (status, counts["errors"]) == (run_status(counts), 0), record
            assert report_rows(record, "Vergleichs-Fehler!") == [], record
        after = image_bytes(image)
        for lba in range(512):
            expected = stamped_sector(lba, 0, 4096) if 100 <= lba <= 163 else \
                before[lba * 4096:(lba + 1) * 4096]
            assert after[lba * 4096:(lba + 1) * 4096] == expected, lba


run_tests(globals())
