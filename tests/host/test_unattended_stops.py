"""A stop from outside while a key script waits (<wait S>) stops zeb at once, with a terminal
and without: no request is in progress then. A continue lets the script go on; SIGTERM still
ends zeb. No root needed."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import Job, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
KEYS = "<wait 30><Esc>"


def state(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(line.split()[1] for line in f if line.startswith("State:"))


def wait_for_state(pid, wanted, seconds=3):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if state(pid) in wanted:
            return True
        time.sleep(0.02)
    return False


def test_a_stop_during_a_scripted_wait_stops_zeb_at_once():
    env = dict(os.environ, COMSPEC="A:\\COMMAND.COM", ZEB_DRIVES="sim:sectors=1000",
               ZEB_KEYS=KEYS, ZEB_LOG="off")
    # Without a terminal. zeb gets a process group of its own, with this test as its parent in
    # the same session: the kernel drops a stop sent to an orphaned process group (one whose
    # parents are all outside its session), which the group of a CI runner can be.
    zeb = subprocess.Popen([ZEB], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, process_group=0)
    time.sleep(0.5)
    os.kill(zeb.pid, signal.SIGTSTP)
    assert wait_for_state(zeb.pid, "T"), state(zeb.pid)
    os.kill(zeb.pid, signal.SIGCONT)
    assert wait_for_state(zeb.pid, "SR"), state(zeb.pid)
    os.kill(zeb.pid, signal.SIGTERM)
    assert zeb.wait(timeout=10) == 143
    # With one, as a job of a shell: stopped, the shell has the terminal; fg brings zeb back.
    job = Job("sim:sectors=1000", env={"ZEB_KEYS": KEYS})
    with job.z as z:
        z.wait_for("erster Sektor")
        os.kill(job.pid, signal.SIGTSTP)
        z.wait_for("[stopped]", timeout=3)
        assert job.state() == "T"
        job.fg()
        z.wait_until(lambda: job.state() in "SR", "zeb continued")
        os.kill(job.pid, signal.SIGTERM)
        assert z.wait_exit() == 143


run_tests(globals())
