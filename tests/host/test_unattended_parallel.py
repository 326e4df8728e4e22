"""Many disks at once: one unattended zeb per loop device, all four side by side, each with its
own rows, log and report; every byte of every device is checked, and no run disturbs another."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_sectors, loop_device, require_loop, stamped,  # noqa: E402
                      temp_dir, write_pattern_image)
from records import check_wipe_report, read_log, read_report, screen_rows  # noqa: E402
from zebterm import run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
RUNS = 4
SECTORS = 32768  # 16 MiB per device
# Whole drive, no waiting at failures or delays, Overwrite with fill byte 6Ch and the sector
# numbers, confirmed.
WIPE = "<Enter><Enter>n<Enter><Enter>s<Enter><Enter>j<Enter>j<Enter>"


def start(device, scratch, index):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": scratch,
        "LANG": "C.UTF-8",
        "COMSPEC": "A:\\COMMAND.COM",
        "ZEB_DRIVES": device,
        "ZEB_KEYS": WIPE,
        "ZEB_LOG": os.path.join(scratch, "run%d.log" % index),
        "ZEB_REPORT": os.path.join(scratch, "run%d.json" % index),
    }
    rows = open(os.path.join(scratch, "run%d.rows" % index), "wb")
    errors = open(os.path.join(scratch, "run%d.err" % index), "wb")
    return subprocess.Popen([ZEB], stdin=subprocess.DEVNULL, stdout=rows, stderr=errors, env=env)


def test_four_wipes_side_by_side():
    require_loop()
    with temp_dir() as scratch:
        images = [os.path.join(scratch, "disk%d.img" % i) for i in range(RUNS)]
        for image in images:
            write_pattern_image(image, SECTORS)
        with loop_device(images[0]) as d0, loop_device(images[1]) as d1, \
                loop_device(images[2]) as d2, loop_device(images[3]) as d3:
            devices = [d0, d1, d2, d3]
            runs = [start(device, scratch, i) for i, device in enumerate(devices)]
            statuses = [run.wait(timeout=300) for run in runs]
            for i, device in enumerate(devices):
                with open(os.path.join(scratch, "run%d.err" % i)) as source:
                    err = source.read()
                with open(os.path.join(scratch, "run%d.rows" % i)) as source:
                    rows = source.read().split("\n")
                assert statuses[i] == 0, (device, statuses[i], err, rows[-12:])
                assert "Anzahl fehlerhafte Zugriffe : 0" in rows, (device, rows[-12:])
                last = "Beschreibe Festplatte 0, 64 Sektoren ab %d" % (SECTORS - 64)
                assert len([row for row in rows if row.startswith(last)]) == 1, (device, rows)
                check_wipe_report(read_report(os.path.join(scratch, "run%d.json" % i)), device,
                                  SECTORS)
                # Each run's log holds its own rows, the same as its standard output.
                log = read_log(os.path.join(scratch, "run%d.log" % i))
                assert screen_rows(log["rows"]) == screen_rows(rows), (device, log["text"][-800:])
        for image in images:
            check_sectors(image, SECTORS, stamped(0x6C))


run_tests(globals())
