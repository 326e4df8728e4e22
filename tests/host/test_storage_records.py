"""A killed run never leaves an earlier run's clean record at its paths: at its start zeb puts
a report ("state": "in progress", no end) and a map (no data lines, current_status "?") of its
own there, each replaced atomically; the end replaces them as before. No root needed."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from records import read_report  # noqa: E402
from zebterm import run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
READ_KEYS = "<Enter><Enter>n<Enter><Enter>l<Enter>n<Enter>"


def start(drive, report, mapfile):
    env = dict(os.environ, COMSPEC="A:\\COMMAND.COM", ZEB_DRIVES=drive, ZEB_KEYS=READ_KEYS,
               ZEB_LOG="off", ZEB_REPORT=report, ZEB_MAPFILE=mapfile)
    return subprocess.Popen([ZEB], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def wait_for_output(process, text, seconds=30):
    """Reads the rows zeb prints until one holds `text`."""
    seen, deadline = b"", time.monotonic() + seconds
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        assert left > 0 and process.poll() is None, seen.decode(errors="replace")
        if select.select([process.stdout], [], [], left)[0]:
            seen += os.read(process.stdout.fileno(), 4096)
    return seen


def test_a_killed_run_leaves_its_own_record_not_an_earlier_one():
    with tempfile.TemporaryDirectory() as tmp:
        report, mapfile = os.path.join(tmp, "report.json"), os.path.join(tmp, "run.map")
        first = start("sim:sectors=2000", report, mapfile)
        first.communicate(timeout=60)
        assert first.returncode == 0
        clean = read_report(report)
        assert clean["state"] == "ended" and clean["counters"]["errors"] == 0, clean

        # A slow drive with a failure early on, killed after it was met.
        second = start("sim:sectors=400000,bad=100:10,rate=2", report, mapfile)
        try:
            wait_for_output(second, "ECC, keine Fehlerkorr.")
            os.kill(second.pid, signal.SIGKILL)
        finally:
            second.kill()
            second.communicate()
        left = read_report(report)
        assert left["state"] == "in progress", left
        assert left["end"] is None and left["ending"] is None, left
        assert left["start"] != clean["start"] or left["drives"] != clean["drives"], left
        assert left["drives"][0]["size_bytes"] == 400000 * 512, left
        with open(mapfile) as f:
            lines = f.read().splitlines()
        assert "# zeb: run in progress, not ended" in lines, lines
        data = [line for line in lines if line and not line.startswith("#")]
        assert len(data) == 1 and data[0].split()[1] == "?", lines  # the status line alone


run_tests(globals())
