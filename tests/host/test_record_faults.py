"""The records of runs over real kernel errors: each operation on loop devices over the fault file
system (faultfs.py), with the run log, the JSON report and the ddrescue mapfile checked against
the faults injected and against the record the terminal's scrollback shows. Needs root, loop
devices, FUSE, python3-fusepy, python3-jsonschema and gddrescue; skipped otherwise."""

import contextlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (SECTORS, fault_disk, finish, require_faultfs,  # noqa: E402
                      start_operation, temp_dir)
from records import (bad_sectors, events_of, failures, map_sectors, map_totals,  # noqa: E402
                     read_log, read_report, screen_rows)
from zebterm import ZebTerm, run_status, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

ECC, WRITE_FAULT = 0x10, 0xCC


@contextlib.contextmanager
def disks(tmp, *option_lists):
    """One loop device over a faultfs.py pattern image (fault_disk) for each list of fault
    options: a list of (image, device)."""
    with contextlib.ExitStack() as stack:
        devices = []
        for n, options in enumerate(option_lists):
            disk = stack.enter_context(fault_disk(tmp, "disk%d" % n, options))
            devices.append((disk.image, disk.device))
        yield devices


def block_sectors(first, count=64):
    return list(range(first, first + count))


# Per operation: the faults of each drive, the dialog, and what the records must show: "bad" the
# sectors the map marks bad (tried alone, or read with the wrong content), "untrimmed" those of
# blocks that failed whole.
CASES = [
    {"name": "Test", "faults": [["--read-fail", "1000-1001", "--stall", "3000:0.5"]],
     "letter": "T", "overwrite": [1000, 1001],
     # The failing block, then both of its sectors alone (one event: they follow each other).
     "failures": [(0, 960, 64, ECC), (0, 1000, 2, ECC)], "bad": [1000, 1001], "untrimmed": [],
     "delay_at": 3000},
    {"name": "Overwrite", "faults": [["--write-fail", "2000"]], "letter": "S",
     "dialog": {"fill": "A5"},
     "failures": [(0, 1984, 64, WRITE_FAULT)], "bad": [], "untrimmed": block_sectors(1984)},
    {"name": "Read", "faults": [["--read-fail", "500", "--read-fail", "4095"]], "letter": "L",
     "dialog": {"check": False},
     "failures": [(0, 448, 64, ECC), (0, 4032, 64, ECC)],
     "bad": [], "untrimmed": block_sectors(448) + block_sectors(4032)},
    {"name": "Copy", "faults": [["--read-fail", "100"], ["--write-fail", "3500"]], "letter": "K",
     "dialog": {"second": 1},
     "failures": [(0, 64, 64, ECC), (1, 3456, 64, WRITE_FAULT)],
     "bad": [], "untrimmed": block_sectors(64) + block_sectors(3456)},
    {"name": "Compare", "faults": [["--read-fail", "3000"], []], "letter": "V",
     "dialog": {"second": 1}, "change": (1, 10),
     # The changed sector mismatches alone; the block whose read failed is compared all the
     # same, as the screen shows it, and is named whole.
     "failures": [(0, 2944, 64, ECC)], "bad": [10], "untrimmed": block_sectors(2944),
     "mismatches": [(10, 1, False), (2944, 64, True)], "mismatching_sectors": 1},
]


def test_each_operation_leaves_its_record():
    for case in CASES:
        with temp_dir() as tmp, disks(tmp, *case["faults"]) as devices:
            if "change" in case:
                drive, lba = case["change"]
                with open(devices[drive][0], "r+b") as image:
                    image.seek(lba * 512)
                    image.write(bytes(512))
            report_path = os.path.join(tmp, "report.json")
            map_path = os.path.join(tmp, "run.map")
            env = {"ZEB_REPORT": report_path, "ZEB_MAPFILE": map_path}
            with ZebTerm(drives=[device for _, device in devices], env=env, timeout=60) as z:
                z.choose_range(drive=0 if len(devices) > 1 else None, wait_on_error="n")
                start_operation(z, case["letter"], **case.get("dialog", {}))
                for sector in case.get("overwrite", []):
                    z.answer("Soll Sektor %d überschrieben werden [N] ? " % sector, "")
                status, counts = finish(z)
                record = z.transcript()
                logs = z.run_logs()
                assert len(logs) == 1, logs
                log = read_log(logs[0])
            name = case["name"]
            assert status == run_status(counts), (name, record)

            # The log holds the rows the terminal's scrollback shows, each once, in order.
            assert screen_rows(log["rows"]) == record, (name, log["text"], record)
            assert log["end"] == {"end": "summary", "exit status": str(run_status(counts)),
                                  "end time": log["end"]["end time"]}, log["end"]
            for n, (_, device) in enumerate(devices):
                assert log["head"]["drive %d" % n].startswith(
                    "%s, %d bytes, 512-byte sectors" % (device, SECTORS * 512)), log["head"]

            report = read_report(report_path)
            assert failures(report) == case["failures"], (name, report["events"])
            assert report["counters"]["errors"] == counts["errors"], name
            assert report["ending"] == {"how": "summary", "exit_status": run_status(counts)}, name
            assert report["progress"]["last_sector_done"] == SECTORS - 1, name
            assert report["settings"]["operation"] == {
                "T": "test", "S": "overwrite", "L": "read", "K": "copy", "V": "compare"}[
                case["letter"]], name
            if "delay_at" in case:
                assert any(e["first_sector"] <= case["delay_at"] < e["first_sector"] +
                           e["sectors"] and e["hundredths"] >= 15
                           for e in events_of(report, "delay")), (name, report["events"])
            if "mismatches" in case:
                assert [(e["first_sector"], e["sectors"], e.get("read_failed", False))
                        for e in events_of(report, "mismatch")] == \
                    case["mismatches"], (name, report["events"])
                assert report["counters"]["mismatches"] == counts["mismatches"], name
            assert report["counters"]["mismatching_sectors"] == \
                case.get("mismatching_sectors", 0), name
            assert report["counters"]["failed_sectors"] == \
                len(case["bad"]) - case.get("mismatching_sectors", 0) + len(case["untrimmed"]), name

            assert bad_sectors(map_path) == case["bad"], (name, open(map_path).read())
            assert map_sectors(map_path, "*") == case["untrimmed"], (name, open(map_path).read())
            # The totals: everything tried, each kind in as many areas as its sectors form.
            totals = map_totals(map_path)
            assert re.search(r"non-tried:\s+0 B,", totals), (name, totals)
            for label, sectors in (("bad-sector", case["bad"]),
                                   ("non-trimmed", case["untrimmed"])):
                areas = sum(1 for k, s in enumerate(sectors) if k == 0 or sectors[k - 1] != s - 1)
                assert re.search(r"%s:.*,\s+in\s+%d area" % (label, areas), totals), \
                    (name, totals)


run_tests(globals())
