"""Every way out puts the terminal back as zeb found it: the normal end, Ctrl-C (exit status 255
after "^C", as Ctrl-Break under DOS), SIGTERM and SIGHUP (128 + signal, once the request in
progress is done), a closed terminal, and a crash signal. A resized terminal never stops a run."""

import os
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import MENU_PROMPT, ZebTerm, run_tests, tty_is_cooked  # noqa: E402

DRIVE = "sim:sectors=20000"
# 33 ms per block of 32 KiB: a run that lasts while the test acts on it.
SLOW_DRIVE = "sim:sectors=200000,rate=1"
FRESH = ZebTerm.fresh_tty_modes()
RUN_HEADER = r"Teste Festplatte 0, 64 Sektoren ab \d{4,}"


def assert_raw(modes):
    lflag, iflag = modes[3], modes[0]
    assert not lflag & (termios.ICANON | termios.ECHO), "no raw mode while zeb runs"
    assert lflag & termios.ISIG, "Ctrl-C must still raise SIGINT"
    assert not iflag & (termios.ICRNL | termios.IXON)


def start_test_run(z):
    z.choose_range(wait_on_error="n")
    z.send("t\r")
    return z.wait_for(RUN_HEADER, regex=True)


def test_normal_end_restores_the_terminal():
    with ZebTerm(drives=DRIVE) as z:
        z.choose_range(first="0", last="999")
        assert_raw(z.tty_modes())
        z.send("t\r")
        status, counts = z.summary()
        assert (status, counts["errors"]) == (0, 0), (status, counts)
        assert z.tty_modes() == FRESH
        assert tty_is_cooked(z.tty_modes())
        assert z.cursor_below_last_line()


def test_ctrl_c():
    cases = [
        ("key at the menu", False, lambda z: z.send("\x03")),
        ("SIGINT at the menu", False, lambda z: z.kill(signal.SIGINT)),
        ("key during a run", True, lambda z: z.send("\x03")),
    ]
    for name, during_run, press in cases:
        with ZebTerm(drives=SLOW_DRIVE) as z:
            if during_run:
                start_test_run(z)
            else:
                z.choose_range()
            press(z)
            assert z.wait_exit() == 255, name
            record = z.transcript()
            assert record[-1].endswith("^C"), (name, record[-3:])
            if not during_run:
                assert record[-1] == MENU_PROMPT + "^C", (name, record[-1])
            # The cursor stands at column 1 of the row below "^C", where the shell goes on.
            assert z.cursor_below_last_line(), (name, z.cursor(), z.screen_text())
            assert z.tty_modes() == FRESH, name


def test_termination_signals():
    for sig, message in ((signal.SIGTERM, "zeb: ended by SIGTERM."),
                         (signal.SIGHUP, "zeb: the terminal hung up (SIGHUP).")):
        with ZebTerm(drives=SLOW_DRIVE) as z:
            start_test_run(z)
            z.kill(sig)
            assert z.wait_exit() == 128 + sig, sig
            record = z.transcript()
            # The final screen stays: the dialog and the run's last header line above the note.
            assert "Abbruch mit <ESC>." in record
            assert record[-1] == message, record[-3:]
            assert record[-2].startswith("Teste Festplatte 0, 64 Sektoren ab"), record[-3:]
            assert z.tty_modes() == FRESH, sig


def test_termination_at_a_prompt():
    with ZebTerm(drives=DRIVE) as z:
        z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
        z.kill(signal.SIGTERM)
        assert z.wait_exit() == 128 + signal.SIGTERM
        assert z.transcript()[-2:] == ["erster Sektor (0-19999) [0] ?", "zeb: ended by SIGTERM."]
        assert z.tty_modes() == FRESH


def test_closed_terminal_ends_zeb():
    for during_run in (False, True):
        with ZebTerm(drives=SLOW_DRIVE) as z:
            if during_run:
                start_test_run(z)
            else:
                z.wait_for_cursor_after("erster Sektor (0-199999) [0] ? ")
            assert z.hang_up() == 128 + signal.SIGHUP, during_run


def test_crash_signals_restore_the_terminal():
    for sig in (signal.SIGSEGV, signal.SIGBUS, signal.SIGABRT, signal.SIGFPE, signal.SIGILL):
        with ZebTerm(drives=DRIVE) as z:
            z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
            assert_raw(z.tty_modes())
            z.kill(sig)
            status = z.wait_exit()
            # The signal ends zeb; in a sanitizer build the sanitizer's own report ends it.
            assert status == -sig or b"Sanitizer" in z.raw, (sig, status)
            assert z.tty_modes() == FRESH, sig


def test_resized_terminal_keeps_the_run_going():
    with ZebTerm(drives="sim:sectors=12000,rate=2") as z:
        start_test_run(z)
        z.resize(20, 60)
        z.wait_for(r"Teste Festplatte 0, 64 Sekt", regex=True)
        z.pump(0.3)
        z.resize(30, 100)
        status, counts = z.summary()
        assert (status, counts["errors"]) == (0, 0), (status, counts, z.screen_text())
        assert z.tty_modes() == FRESH


run_tests(globals())
