"""zeb on image files: the start-up dialog with the drive list, and complete runs of every
operation, each checked byte for byte in the images afterwards."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (pattern_sector, report_rows, run_operation, stamped_sector,  # noqa: E402
                      temp_dir, write_pattern_image)
from zebterm import ZebTerm, refused_at_start, run_tests, squeezed, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

ZEB = zeb_binary()
NO_ACCESS = "Kein Zugriff möglich. INT 13 Extensions nicht verfügbar."


def as_nobody():
    """zeb started without root's rights, where the test runs as root."""
    if os.geteuid() != 0:
        return {}
    return {"binary": "/usr/bin/setpriv",
            "args": ["--reuid=65534", "--regid=65534", "--clear-groups", ZEB]}


def test_drive_list_of_images():
    with temp_dir() as tmp:
        os.chmod(tmp, 0o755)
        a, b, closed = (os.path.join(tmp, name) for name in ("a.img", "b.img", "closed.img"))
        write_pattern_image(a, 5859)        # 0.003 GB
        write_pattern_image(b, 600, 4096)   # 600 sectors of 4096 bytes
        write_pattern_image(closed, 100)
        for path in (a, b):
            os.chmod(path, 0o644)
        os.chmod(closed, 0)
        with ZebTerm(drives=[a, b + ",ss=4096", closed], **as_nobody()) as z:
            z.wait_for("Festplatte (0-2) [0] ? ")
            text = z.transcript()
            assert "Anzahl erkannte Festplatten : 3" in text, text
            assert "Festplatte 0 : 0.003 GB" in text, text
            # The list counts in ZEB's sector size (512 without a switch), as on a PC.
            assert "Festplatte 1 : 0.000 GB" in text, text
            assert "Festplatte 2 : " + NO_ACCESS in text, text
            assert "Die INT 13 Extensions sind für ZEB zwingend notwendig, der alte C/H/S-Modus" \
                in text, text

            # The drive without access is refused, and the list comes again.
            z.answer("Festplatte (0-2) [0] ? ", "2")
            z.wait_for("Für dieses Laufwerk stellt das Bios keine INT 13 Extensions zur Verfügung.")
            z.answer("Festplatte (0-2) [0] ? ", "0")
            z.wait_for_cursor_after("erster Sektor (0-5858) [0] ? ")
            text = z.transcript()
            assert "Anzahl Sektoren : 5859" in text, text
            assert "Sektorgrösse    : 512 Bytes" in text, text
            z.send("\x1b")
            assert z.wait_exit() == 4


def test_overwrite_with_stamps_then_read_check():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "a.img")
        write_pattern_image(image, 2000)
        with open(image, "ab") as out:
            out.write(b"\xEE" * 100)  # a partial sector at the end, never part of the drive
        before = open(image, "rb").read()

        status, counts, record = run_operation(image, "S", first=1800, last=1999, fill="5A",
                                               stamps=True)
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        after = open(image, "rb").read()
        assert len(after) == len(before)
        expected = bytearray(before)
        for lba in range(1800, 2000):
            expected[lba * 512:(lba + 1) * 512] = stamped_sector(lba, 0x5A)
        assert after == bytes(expected)

        # Read with the content check finds every stamp where it belongs.
        status, counts, record = run_operation(image, "L", first=1800, last=1999, fill="5A",
                                               stamps=True)
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        assert report_rows(record, "Vergleichs-Fehler!") == [], record

        # A range that starts before the stamped sectors has a block that differs.
        status, counts, record = run_operation(image, "L", first=1736, last=1863, fill="5A",
                                               stamps=True)
        assert status == run_status(counts) == 16
        rows = report_rows(record, "Vergleichs-Fehler!")
        assert len(rows) == 1 and rows[0].startswith("Lese Festplatte 0, 64 Sektoren ab 1736"), \
            record
        assert open(image, "rb").read() == bytes(expected)  # reading changed nothing


def test_copy_then_compare():
    with temp_dir() as tmp:
        source, target = os.path.join(tmp, "source.img"), os.path.join(tmp, "target.img")
        write_pattern_image(source, 1500)
        with open(target, "wb") as out:
            out.write(bytes(1500 * 512))

        status, counts, record = run_operation([source, target], "K", drive=0, second=1)
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        assert open(target, "rb").read() == open(source, "rb").read()

        status, counts, record = run_operation([source, target], "V", drive=0, second=1)
        assert (status, counts["errors"], counts["mismatches"]) == (run_status(counts), 0, 0), record

        # One byte changed in sector 1234: one block of the Compare differs.
        with open(target, "r+b") as out:
            out.seek(1234 * 512 + 77)
            out.write(b"\x00" if pattern_sector(1234)[77] else b"\x01")
        status, counts, record = run_operation([source, target], "V", drive=0, second=1)
        assert (status, counts["errors"], counts["mismatches"]) == (run_status(counts), 0, 1), record
        rows = report_rows(record, "Vergleichs-Fehler!")
        assert len(rows) == 1 and "Sektoren ab 1216" in rows[0], record


def test_test_and_plain_read_change_nothing():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "a.img")
        write_pattern_image(image, 1000)
        before = open(image, "rb").read()
        for letter, dialog in (("T", {}), ("L", {"check": False})):
            status, counts, record = run_operation(image, letter, **dialog)
            assert (status, counts["errors"]) == (run_status(counts), 0), (letter, record)
        assert open(image, "rb").read() == before


def test_image_of_four_kib_sectors():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "big.img")
        write_pattern_image(image, 64, 4096)
        before = open(image, "rb").read()
        status, counts, record = run_operation(image + ",ss=4096", "S", first=10, last=29,
                                               fill="00", stamps=True, args=["/4K"])
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        assert "Sektorgrösse    : 4096 Bytes" in record, record
        after = open(image, "rb").read()
        for lba in range(64):
            sector = after[lba * 4096:(lba + 1) * 4096]
            if 10 <= lba <= 29:
                assert sector == stamped_sector(lba, 0x00, 4096), lba
            else:
                assert sector == before[lba * 4096:(lba + 1) * 4096], lba


def test_unusable_settings_stop_before_the_screen():
    with temp_dir() as tmp:
        image, empty = os.path.join(tmp, "a.img"), os.path.join(tmp, "empty.img")
        write_pattern_image(image, 10)
        open(empty, "wb").close()
        cases = [
            (os.path.join(tmp, "missing.img"), "no such file or device"),
            (tmp, "is a directory"),
            ("/dev/null", "is a character device"),
            (empty, "is empty (0 bytes)"),
            (image + ";" + image, "the same drive as entry 1"),
            (image + ",ss=3000", "sector size must be 512, 1024, 2048 or 4096"),
        ]
        for drives, message in cases:
            text = refused_at_start(drives)
            assert text.startswith("zeb:ZEB_DRIVESentry"), (drives, text)
            assert squeezed(message) in text, (drives, text)


run_tests(globals())
