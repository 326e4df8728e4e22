"""zeb starts only in a terminal of at least 80x24 and with a usable drive setting; otherwise it
says why on stderr, ends with status 1 and leaves the terminal as it was."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pexpect  # noqa: E402
from zebterm import ZebTerm, refused_at_start, run_tests, squeezed, zeb_binary  # noqa: E402

ZEB = zeb_binary()
DRIVES = "sim:sectors=20000"
BANNER = "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****"


def test_no_terminal():
    env = dict(os.environ, ZEB_DRIVES=DRIVES, COMSPEC="A:\\COMMAND.COM")
    with tempfile.TemporaryDirectory() as scratch:
        out_file = os.path.join(scratch, "out")
        cases = [
            ("standard input from /dev/null, output into a pipe", [ZEB], subprocess.DEVNULL),
            ("standard input from a pipe", ["/bin/sh", "-c", 'echo j | "$0"', ZEB], None),
            ("standard output into a file", ["/bin/sh", "-c", '"$0" > "$1"', ZEB, out_file],
             None),
        ]
        for name, command, stdin in cases:
            if stdin is None:
                # Run under a pty, so that the other one of the two is a terminal.
                child = pexpect.spawn(command[0], command[1:], env=env, dimensions=(25, 80))
                child.expect(pexpect.EOF, timeout=30)
                child.wait()
                status, stderr = child.exitstatus, child.before.decode()
            else:
                done = subprocess.run(command, stdin=stdin, capture_output=True, env=env,
                                      timeout=30)
                status, stderr = done.returncode, done.stderr.decode()
                assert done.stdout == b"", (name, done.stdout)
            assert status == 1, (name, status, stderr)
            assert "zeb works only in a terminal" in stderr, (name, stderr)
            assert "ZEB" not in stderr.replace("ZEB_DRIVES", ""), (name, stderr)
        assert os.path.getsize(out_file) == 0


def test_terminal_too_small():
    for rows, cols in ((23, 80), (24, 79), (10, 40), (23, 200)):
        text = refused_at_start(DRIVES, rows=rows, cols=cols)
        expected = "has %d columns and %d rows; zeb needs at least 80 columns and 24 rows" % (
            cols, rows)
        assert squeezed(expected) in text, (rows, cols, text)


def test_terminal_without_a_size():
    text = refused_at_start(DRIVES, rows=0, cols=0, screen=(25, 80))
    assert squeezed("the terminal does not report its size") in text, text


def test_terminal_of_80x24_or_more_starts():
    for rows, cols in ((24, 80), (25, 80), (60, 200)):
        with ZebTerm(drives=DRIVES, rows=rows, cols=cols) as z:
            z.wait_for("Abbruch mit <ESC>.")
            assert z.row(2) == BANNER
            z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
            z.send("\x1b")
            assert z.wait_exit() == 4
            assert z.transcript()[-1] == "Abbruch!"


def test_a_whole_run_in_80x24_shows_the_last_24_rows():
    # xterm and PuTTY start at 80x24: the run goes to its summary, and the terminal shows the
    # screen's last 24 rows, the summary and the cursor below it among them.
    with ZebTerm(drives=DRIVES, rows=24, cols=80) as z:
        z.choose_range(wait_on_error="n")
        z.send("t\r")
        status, counts = z.summary()
        assert (status, counts["errors"]) == (0, 0), z.screen_text()
        rows = z.lines()
        assert "Anzahl INT 13 verzögert     : 0" in rows, rows
        # The same rows as the last 24 of the simulated PC's 25 after the same run.
        sim = subprocess.run([os.environ.get("ZEB_SIM_BIN") or os.path.join(
            os.path.dirname(zeb_binary()), "zeb-sim"), "--drive", DRIVES[4:], "--env",
            "COMSPEC=A:\\COMMAND.COM", "--keys", "<Enter><Enter>n<Enter><Enter>t<Enter>"],
            capture_output=True, timeout=60)
        screen = sim.stdout.decode().split("\n")
        screen = screen[:screen.index(next(l for l in screen if l.startswith("cursor: ")))]
        assert [r.rstrip() for r in screen[-24:]] == rows, (screen[-24:], rows)


def test_unusable_drive_setting():
    text = refused_at_start("sim:sectors=100,colour=blue")  # "zeb: ..." before the screen
    assert "colour" in text, text



def test_unusable_queue_depth_or_cpu_setting():
    cases = [("ZEB_QUEUE_DEPTH", value, "ZEB_QUEUE_DEPTH must be a whole number from 1")
             for value in ("0", "65", "eight", "-2", " 8")]
    cases += [("ZEB_PIN_CPU", value, "ZEB_PIN_CPU must be 0") for value in ("2", "no")]
    for name, value, message in cases:
        text = refused_at_start(DRIVES, env={name: value})  # "zeb: ..." before the screen
        assert squeezed(message) in text, (value, text)
    accepted = (("ZEB_QUEUE_DEPTH", "1"), ("ZEB_QUEUE_DEPTH", "64"), ("ZEB_PIN_CPU", "1"),
                ("ZEB_PIN_CPU", "0"))
    for name, value in accepted:
        with ZebTerm(drives=DRIVES, env={name: value}) as z:
            z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
            z.send("\x1b")
            assert z.wait_exit() == 4, (name, value)


run_tests(globals())
