"""Progress where the screen cannot be seen: without a terminal, one line on standard error every
10 seconds of a run and at once on SIGUSR1, with percent, bytes done of total, throughput,
elapsed and remaining time; the rows on standard output stay as they are."""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
# Named by the drive, so that the lines of runs side by side tell their disks apart.
LINE = re.compile(r"zeb: sim:sectors=24000,rate=1: (\d+\.\d)% done, [\d.]+ [kMG]?B of 12\.29 MB, [\d.]+ [kM]?B/s, "
                  r"elapsed (\d+):(\d\d):(\d\d), remaining (\d+:\d\d:\d\d)$")


def test_lines_every_ten_seconds_and_on_sigusr1():
    # 12.3 MB at 1 MB/s: about 12 seconds, one line at 10 s, and one for each SIGUSR1.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
           "LANG": "C.UTF-8", "ZEB_SHOW_NAMES": "0", "ZEB_LOG": "off",
           "COMSPEC": "A:\\COMMAND.COM"}
    zeb = subprocess.Popen([ZEB, "--op", "test", "--drive", "sim:sectors=24000,rate=1"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=env)
    time.sleep(2.0)
    zeb.send_signal(signal.SIGUSR1)
    time.sleep(1.0)
    zeb.send_signal(signal.SIGUSR1)
    out, err = zeb.communicate(timeout=60)
    assert zeb.returncode == 0, err
    lines = err.decode().strip().split("\n")
    assert len(lines) == 3, lines
    figures = [LINE.match(line) for line in lines]
    assert all(figures), lines
    percents = [float(m.group(1)) for m in figures]
    elapsed = [int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4)) for m in figures]
    assert percents == sorted(percents) and 0 < percents[0] < percents[-1] < 100, lines
    # The two asked for come at once, the third after ten seconds of the run.
    assert elapsed[0] in (1, 2, 3) and elapsed[1] in (2, 3, 4) and elapsed[2] == 10, lines
    rows = out.decode().split("\n")
    assert "Anzahl fehlerhafte Zugriffe : 0" in rows and not any("% done" in r for r in rows)


def test_no_line_before_the_run_or_after_it():
    # A run without a request of its range (refused at the first prompt) prints no progress.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
           "LANG": "C.UTF-8", "ZEB_SHOW_NAMES": "0", "ZEB_LOG": "off",
           "ZEB_DRIVES": "sim:sectors=1000", "ZEB_KEYS": "<Esc>"}
    done = subprocess.run([ZEB], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=60)
    assert done.returncode == 4 and "% done" not in done.stderr.decode(), done.stderr


run_tests(globals())
