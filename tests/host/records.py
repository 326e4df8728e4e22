"""The records a run of zeb leaves (run log, JSON report, ddrescue mapfile), read back for tests.

    log = read_log(path)          # {"head": [...], "rows": [...], "end": {...}, "text": str}
    report = read_report(path)    # the JSON, validated against platform/linux/record/report.schema.json
    check_wipe_report(report, device, sectors)   # an Overwrite with stamps of a whole device, good
    bad_sectors(map_path, 512)    # ddrescuelog -l- : the bad sectors, as a list of ints
    map_sectors(map_path, "*")    # ddrescuelog -l* : the sectors of another status
    map_totals(map_path)          # ddrescuelog -t  : its text
"""

import json
import os
import shutil
import subprocess

from zebterm import SOURCE, skip

SCHEMA_PATH = os.path.join(SOURCE, "platform", "linux", "record", "report.schema.json")

try:
    import jsonschema
except ImportError as missing:
    skip("python3-jsonschema is needed (%s)" % missing)
if shutil.which("ddrescuelog") is None:
    skip("ddrescuelog (gddrescue) is not installed")

with open(SCHEMA_PATH) as schema_file:
    SCHEMA = json.load(schema_file)
jsonschema.Draft202012Validator.check_schema(SCHEMA)


def read_log(path):
    """The log's head (the lines up to "--- screen"), its screen rows and its end lines."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert text.endswith("\n"), text[-200:]
    lines = text[:-1].split("\n")
    assert lines[0] == "zeb run log", lines[:3]
    start = lines.index("--- screen")
    end = len(lines) - 1 - lines[::-1].index("--- end")
    ending = {}
    for line in lines[end + 1:]:
        key, _, value = line.partition(":")
        ending[key.strip()] = value.strip()
    head = {}
    for line in lines[1:start]:
        key, _, value = line.partition(":")
        head[key.strip()] = value.strip()
    return {"head": head, "rows": lines[start + 1:end], "end": ending, "text": text}


def screen_rows(rows):
    """Rows without the empty ones at the end, as zebterm's transcript() has them."""
    rows = list(rows)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def read_report(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    jsonschema.Draft202012Validator(SCHEMA).validate(report)
    return report


def failures(report):
    """The failure events as (drive, first_sector, sectors, status)."""
    return [(e["drive"], e["first_sector"], e["sectors"], e["status"])
            for e in report["events"] if e["kind"] == "failure"]


def events_of(report, kind):
    return [e for e in report["events"] if e["kind"] == kind]


def map_sectors(map_path, statuses, sector_bytes=512):
    """The sectors the map gives one of `statuses` ("-", "*", "?+", ...), as ddrescuelog lists
    them."""
    done = subprocess.run(["ddrescuelog", "-b", str(sector_bytes), "-l" + statuses, map_path],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return [int(line) for line in done.stdout.split()]


def bad_sectors(map_path, sector_bytes=512):
    return map_sectors(map_path, "-", sector_bytes)


def map_totals(map_path):
    done = subprocess.run(["ddrescuelog", "-t", map_path], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def check_wipe_report(report, device, sectors):
    """The report of a whole-device Overwrite (fill byte 6Ch, stamps) that went well: its own
    drive and no other, every sector done, no failure, the summary's end."""
    assert [d["path"] for d in report["drives"]] == [device], report["drives"]
    settings = report["settings"]
    assert (settings["operation"], settings["first_sector"], settings["last_sector"],
            settings["fill_byte"], settings["stamps"]) == ("overwrite", 0, sectors - 1, 0x6C,
                                                           True), settings
    assert (report["counters"]["errors"], report["counters"]["mismatches"]) == (0, 0), \
        report["counters"]
    assert [e for e in report["events"] if e["kind"] != "delay"] == [], report["events"]
    assert report["progress"]["last_sector_done"] == sectors - 1, report["progress"]
    assert report["ending"] == {"how": "summary", "exit_status": 0}, report["ending"]
