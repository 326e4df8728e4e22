"""Erasure certificates of block devices: a loop device (SMART and the hidden-area check say why
they are not available), a FUSE disk whose writes fail at some sectors (not erased, the failing
sectors named, their cells in the failed colour), and a disk with a mounted file system (every
write refused: not erased, the file system untouched). Needs root, loop devices and FUSE;
skipped otherwise."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from certificates import (CLASS_COLOURS, FAILED, cell_colour, field, page_size,  # noqa: E402
                          pdf_text, sha256, wipe)
from disk_rig import (faultfs, kept_file_intact, loop_device, mounted_ext4,  # noqa: E402
                      require_faultfs, temp_dir, write_pattern_image)
from records import read_report  # noqa: E402
from zebterm import run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()
SECTORS = 4096


def test_loop_device_says_why_smart_and_hidden_areas_are_missing():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        with loop_device(image) as device:
            status, report_path, pdf, errors = wipe(device, tmp)
        assert status == 0, errors
        report = read_report(report_path)
        proof = report["proof"]["drives"][0]
        assert proof["transport"] == "loop", proof
        assert proof["hidden_area"] == {"checked": False,
                                        "why": "a loop disk has no ATA or NVMe commands"}, proof
        assert not proof["smart_before"]["available"] and proof["smart_before"]["why"], proof
        assert proof["smart_after"] is not None, proof  # read again after the run
        text = pdf_text(pdf, 1)
        assert field(text, "Transport") == "loop"
        assert field(text, "Named as") == device
        assert field(text, "Hidden area") == ("not checked: a loop disk has no ATA or NVMe "
                                              "commands"), text
        assert field(text, "SMART health").startswith("before not available: "), text
        assert field(text, "SHA-256") == sha256(report_path)
        second = pdf_text(pdf, 2)
        assert "Before: not available: " + proof["smart_before"]["why"].split()[0] in second, \
            second


def test_disk_with_failing_writes_is_not_erased():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        with faultfs(image, os.path.join(tmp, "mnt"), ["--write-fail", "1000-1001"]) as fs:
            with loop_device(fs.file) as device:
                status, report_path, pdf, errors = wipe(device, tmp)
        assert status == 8, errors  # failed or refused writes counted
        report = read_report(report_path)
        assert report["latency"]["requests"]["write"]["failed"] >= 1, report["latency"]
        assert page_size(pdf)[0] == 2
        text = pdf_text(pdf, 1)
        assert "NOT ERASED" in text, text
        assert "write request failed or were refused" in " ".join(text.split()) or \
            "write requests failed or were refused" in " ".join(text.split()), text
        failures = [e for e in report["events"] if e["kind"] == "failure"]
        firsts = ", ".join(str(e["first_sector"]) for e in failures[:10])
        assert field(text, "First failing sectors") == firsts, (firsts, text)
        assert field(text, "Result mark") == "not erased"
        # One region per sector: the failed block 960-1023 is drawn in the failed colour, the
        # sectors far from it in a latency class.
        assert cell_colour(pdf, 1000) == FAILED, hex(cell_colour(pdf, 1000))
        assert cell_colour(pdf, 960) == FAILED, hex(cell_colour(pdf, 960))
        for region in (0, 959, 1024, 4095):
            assert cell_colour(pdf, region) in CLASS_COLOURS, (region, hex(cell_colour(pdf,
                                                                                     region)))


def test_disk_with_a_mounted_file_system_is_not_erased():
    with temp_dir() as tmp:
        with mounted_ext4(tmp) as (_, device, directory):
            status, report_path, pdf, errors = wipe(device, tmp)
            assert kept_file_intact(directory)
        assert status == 8, errors  # failed or refused writes counted
        text = " ".join(pdf_text(pdf, 1).split())
        assert "NOT ERASED" in text, text
        assert "256 write requests failed or were refused" in text, text
        assert cell_colour(pdf, 0) == FAILED and cell_colour(pdf, 4095) == FAILED


run_tests(globals())
