"""zeb typed by a key script (ZEB_KEYS): first the script, then the terminal; without a terminal
no screen, and a script that is used up ends zeb with status 3 at the prompt it cannot answer.
A script never reaches the machine's own disks: it needs ZEB_DRIVES."""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import check_sectors, stamped, write_pattern_image  # noqa: E402
from zebterm import MENU_PROMPT, ZebTerm, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
DRIVE = "sim:sectors=20000"
# A drive whose Test takes about four seconds.
SLOW_DRIVE = "sim:sectors=40000,rate=5"
# From the drive's parameters to the operation menu: whole drive, no waiting at failures or
# delays.
TO_MENU = "<Enter><Enter>n<Enter><Enter>"
# An Overwrite of the whole drive with fill byte 6Ch and the sector numbers, as the README shows.
WIPE = TO_MENU + "s<Enter><Enter>j<Enter>j<Enter>"
NO_MORE_KEYS = ("zeb: the key script (ZEB_KEYS) has no more keys, and there is no terminal to "
                "type the next one.")


def environment(keys, drives=DRIVE, **more):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/root"),
        "LANG": "C.UTF-8",
        "COMSPEC": "A:\\COMMAND.COM",
        "ZEB_SHOW_NAMES": "0",
        "ZEB_LOG": "off",
    }
    if keys is not None:
        env["ZEB_KEYS"] = keys
    if drives is not None:
        env["ZEB_DRIVES"] = drives
    env.update(more)
    return env


def unattended(keys, drives=DRIVE, timeout=60, **more):
    """zeb with no terminal at all, as from cron or `ssh host zeb`: (status, stdout, stderr,
    seconds)."""
    start = time.monotonic()
    done = subprocess.run([ZEB], stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                          env=environment(keys, drives, **more))
    return (done.returncode, done.stdout.decode(), done.stderr.decode(),
            time.monotonic() - start)


def sim_record(drive, keys):
    """The rows zeb-sim shows for the same drive and keys, without the lines after them."""
    sim = os.environ.get("ZEB_SIM_BIN") or os.path.join(os.path.dirname(ZEB), "zeb-sim")
    done = subprocess.run([sim, "--drive", drive, "--env", "COMSPEC=A:\\COMMAND.COM",
                           "--keys", keys], capture_output=True, timeout=60)
    lines = done.stdout.decode().split("\n")
    return without_trailing_blanks(lines[:lines.index(next(l for l in lines
                                                               if l.startswith("cursor: ")))])


def without_trailing_blanks(rows):
    rows = list(rows)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def test_without_a_screen_the_rows_are_the_record():
    # Each finished row once, as zeb-sim shows the same run: the run's own end, and a script
    # that stops at the error prompt, whose row is the last one.
    drive = "sectors=20000,bad=5000-5000:10"
    cases = [
        ("to the summary", TO_MENU + "t<Enter><Enter>", 8),
        ("up to the error prompt", "<Enter><Enter><Enter><Enter>t<Enter>", 3),
    ]
    for name, keys, expected in cases:
        status, out, err, _ = unattended(keys, drives="sim:" + drive)
        assert status == expected, (name, status, err)
        rows = out.split("\n")
        assert rows[-1] == "", (name, out)  # every row ends with its line feed
        assert without_trailing_blanks(rows) == sim_record(drive, keys), (name, out)
        if expected == 3:
            assert rows[-2] == "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten.", out
            assert err.strip() == NO_MORE_KEYS, err


def test_an_unattended_wipe_of_an_image():
    sectors = 3000
    with tempfile.TemporaryDirectory(prefix="zeb-unattended-") as scratch:
        image = os.path.join(scratch, "disk.img")
        write_pattern_image(image, sectors)
        status, out, err, _ = unattended(WIPE, drives=image)
        assert (status, err) == (0, ""), (status, out, err)
        assert "Anzahl fehlerhafte Zugriffe : 0" in out.split("\n"), out
        check_sectors(image, sectors, stamped(0x6C))


def test_the_terminal_types_after_the_script():
    # The terminal's "t" is typed long before the script ends; it must not answer any of the
    # script's prompts, but the menu after them.
    with ZebTerm(env=environment("<Enter><wait 1>" + TO_MENU[len("<Enter>"):])) as z:
        z.wait_for("letzter Sektor")
        start = time.monotonic()
        z.send("t\r")
        z.wait_for("letzter Sektor (0-19999) [19999] ? 19999")
        waited = time.monotonic() - start
        status, counters = z.summary()
        text = "\n".join(z.transcript())
        assert status == 0, text
        assert "letzter Sektor (0-19999) [19999] ? 19999" in text, text
        assert MENU_PROMPT + "T" in text, text
        assert counters["errors"] == 0, text
        # <wait 1> held the answer to the last sector back for a second of real time.
        assert waited >= 0.9, waited


def test_a_used_up_script_ends_with_status_3():
    cases = [
        ("at the first prompt", ""),
        ("at the operation menu", TO_MENU),
        ("at the fill byte", TO_MENU + "s<Enter>"),
        ("at the confirmation of an overwrite", TO_MENU + "s<Enter><Enter>n<Enter>"),
    ]
    for name, keys in cases:
        status, out, err, _ = unattended(keys or "<Left>")
        assert status == 3, (name, status, out, err)
        assert err.strip().splitlines()[-1] == NO_MORE_KEYS, (name, err)
        assert "zeb works only in a terminal" not in err, (name, err)


def test_a_finished_script_ends_as_the_program_does():
    status, out, err, _ = unattended(TO_MENU + "t<Enter>")
    assert status == 0, (status, out, err)
    assert err == "", err
    # Esc at the first prompt: ended before the summary, status 4.
    status, out, err, _ = unattended("<Esc>")
    assert (status, err) == (4, ""), (status, err)


def test_a_script_needs_zeb_drives():
    cases = [
        ("without a terminal", None),
        ("in a terminal", "pty"),
    ]
    for name, terminal in cases:
        env = environment(TO_MENU + "s<Enter>n<Enter>j<Enter>", drives=None)
        if terminal is None:
            done = subprocess.run([ZEB], stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=30, env=env)
            status, out, err = done.returncode, done.stdout.decode(), done.stderr.decode()
        else:
            with ZebTerm(env=env, machine_disks=True) as z:
                status = z.wait_exit()
                out, err = "", "\n".join(z.transcript())
        assert status == 1, (name, status, err)
        assert "a key script (ZEB_KEYS) needs the drives it may use named in ZEB_DRIVES" in \
            " ".join(err.split()), (name, err)
        # Refused before any drive was opened: no drive named, no screen.
        assert "Festplatte" not in out + err and "ZEB :" not in out + err, (name, out, err)


def test_bad_scripts_stop_before_the_screen():
    cases = [
        ("<Enter><Nope>", "zeb: ZEB_KEYS: bad key '<Nope>'"),
        ("<Enter", "zeb: ZEB_KEYS: unclosed '<' in keys '<Enter'"),
        ("j<wait 2>", "zeb: ZEB_KEYS: '<wait 2>' is not followed by a key"),
        ("\u20ac", "zeb: ZEB_KEYS: no key for '\u20ac' in keys"),
    ]
    for keys, line in cases:
        status, out, err, _ = unattended(keys)
        assert (status, out, err.strip()) == (1, "", line), (keys, status, out, err)


def test_timed_keys_arrive_during_a_run():
    # Esc a second into a Test of four seconds: the run is aborted then, the program ends.
    status, out, err, seconds = unattended(TO_MENU + "t<Enter><wait 1><Esc>", drives=SLOW_DRIVE)
    assert (status, err) == (4, ""), (status, out, err)
    assert seconds >= 0.9, seconds
    rows = without_trailing_blanks(out.split("\n"))
    assert rows[-1] == "Abbruch!" and "Anzahl fehlerhafte Zugriffe : 0" not in rows, out


def test_without_a_terminal_hang_ups_do_not_end_a_run():
    # As a dropped ssh connection: SIGHUP, and nobody reads the output any more.
    env = environment(TO_MENU + "t<Enter>", drives=SLOW_DRIVE)
    child = subprocess.Popen([ZEB], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
    time.sleep(0.5)
    child.stdout.close()
    child.send_signal(signal.SIGHUP)
    status = child.wait(timeout=60)
    err = child.stderr.read().decode()
    assert (status, err) == (0, ""), (status, err)
    # SIGTERM still ends it, after the request in progress.
    child = subprocess.Popen([ZEB], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env)
    time.sleep(0.5)
    child.send_signal(signal.SIGTERM)
    status = child.wait(timeout=30)
    err = child.stderr.read().decode()
    assert status == 143 and "zeb: ended by SIGTERM." in err, (status, err)


def _take_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def test_nohup_keeps_a_run_going_when_its_terminal_hangs_up():
    if shutil.which("nohup") is None:
        print("nohup is not installed: the nohup case is left out")
        return
    with tempfile.TemporaryDirectory(prefix="zeb-unattended-") as scratch:
        master, slave = os.openpty()
        # nohup in a terminal of its own: it points zeb's input away from the terminal and its
        # output into nohup.out, so zeb draws no screen.
        child = subprocess.Popen(["nohup", ZEB], stdin=slave, stdout=slave, stderr=slave,
                                 cwd=scratch, start_new_session=True, preexec_fn=_take_terminal,
                                 env=environment(TO_MENU + "t<Enter>", drives=SLOW_DRIVE))
        os.close(slave)
        time.sleep(0.5)
        os.close(master)  # the window is closed: the terminal hangs up
        status = child.wait(timeout=60)
        with open(os.path.join(scratch, "nohup.out")) as source:
            rows = source.read().split("\n")
        assert status == 0, (status, rows[-10:])
        assert "Anzahl fehlerhafte Zugriffe : 0" in rows, rows[-10:]


run_tests(globals())
