"""Every way out puts the terminal back as zeb found it: the normal end, Ctrl-C (exit status 4
after "^C", as Ctrl-Break under DOS), SIGTERM and SIGHUP (128 + signal, once the request in
progress is done), a closed terminal, and a crash signal. A resized terminal never stops a run.
A stop from outside (SIGTSTP, SIGTTIN, SIGTTOU) gives the terminal back and stops zeb, which
takes raw mode again and redraws its screen once it is continued in the foreground (under the
job control of jobshell.py). Signals that the parent blocked or ignored work all the same."""

import os
import signal
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from zebterm import MENU_PROMPT, Job, ZebTerm, run_tests, tty_is_cooked  # noqa: E402
from zebterm import run_status  # noqa: E402

DRIVE = "sim:sectors=20000"
# 33 ms per block of 32 KiB: a run that lasts while the test acts on it.
SLOW_DRIVE = "sim:sectors=200000,rate=1"
# A run of three seconds.
SHORT_RUN_DRIVE = "sim:sectors=12000,rate=2"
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
        assert (status, counts["errors"]) == (run_status(counts), 0), (status, counts)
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
            assert z.wait_exit() == 4, name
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
    # Also with the SIGCONT that a service manager sends right behind SIGTERM: it draws nothing
    # again on the way out.
    for follow in ((), (signal.SIGCONT,)):
        with ZebTerm(drives=DRIVE) as z:
            z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
            for sig in (signal.SIGTERM,) + follow:
                z.kill(sig)
            assert z.wait_exit() == 128 + signal.SIGTERM, follow
            record = z.transcript()
            assert record[-2:] == ["erster Sektor (0-19999) [0] ?", "zeb: ended by SIGTERM."], \
                (follow, record)
            assert record.count("Abbruch mit <ESC>.") == 1, (follow, record)
            assert z.tty_modes() == FRESH, follow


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


def test_stop_and_continue():
    # (signal, during a run): stopped at a prompt, the screen comes back as it was, row for row,
    # with the cursor behind the prompt; stopped during a run, the run goes on after fg, and the
    # time zeb stood stopped is no delay of the disk.
    # SIGSTOP cannot be handled: zeb stops in raw mode, the shell sets its own mode, and after fg
    # zeb takes raw mode again and redraws all the same.
    for sig, during_run in ((signal.SIGTSTP, True), (signal.SIGTSTP, False),
                            (signal.SIGTTIN, False), (signal.SIGTTOU, True),
                            (signal.SIGSTOP, False)):
        name = "%s %s" % (signal.Signals(sig).name, "during a run" if during_run else "at a prompt")
        job = Job(SHORT_RUN_DRIVE)
        with job.z as z:
            if during_run:
                start_test_run(z)
            else:
                z.wait_for_cursor_after("erster Sektor (0-11999) [0] ? ")
            shown = z.transcript()
            os.kill(job.pid, sig)
            job.wait_stopped()
            if sig == signal.SIGSTOP:
                shell_mode = termios.tcgetattr(z.proc.child_fd)
                shell_mode[3] |= termios.ICANON | termios.ECHO
                termios.tcsetattr(z.proc.child_fd, termios.TCSANOW, shell_mode)
            else:
                assert z.tty_modes() == FRESH, name
            time.sleep(1.0)
            job.fg()
            z.wait_until(lambda: not z.tty_modes()[3] & termios.ICANON, "raw mode again")
            if during_run:
                z.wait_for(r"Teste Festplatte 0, 64 Sektoren ab \d+", regex=True)
                z.wait_until(lambda: "Abbruch mit <ESC>." in z.transcript()[
                    z.transcript().index("[stopped]"):], "the screen drawn again")
                status, counts = z.summary(timeout=60)
                assert (status, counts["errors"], counts["delays"]) == (run_status(counts), 0, 0), \
                    (name, status, counts)
            else:
                z.wait_for_cursor_after("erster Sektor (0-11999) [0] ? ")
                record = z.transcript()
                assert record[-len(shown):] == shown, (name, record)
                # Unseen, SIGSTOP left the cursor behind the prompt, where the shell wrote.
                stopped = "[stopped]" if sig != signal.SIGSTOP else shown[-1] + " [stopped]"
                assert record[-len(shown) - 1] == stopped, (name, record)
                assert_raw(z.tty_modes())
                z.send("\x1b")
                assert z.wait_exit() == 4, name
            assert z.tty_modes() == FRESH, name


def test_continued_in_the_background_stays_stopped():
    # bg: zeb must not draw into the shell's terminal nor take its mode; it stops again, and
    # comes back with fg.
    job = Job(DRIVE)
    with job.z as z:
        z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
        os.kill(job.pid, signal.SIGTSTP)
        job.wait_stopped()
        job.bg()
        z.wait_until(lambda: z.transcript().count("[stopped]") == 2, "stopped again")
        assert job.state() == "T"
        assert z.tty_modes() == FRESH
        job.fg()
        z.wait_until(lambda: z.transcript()[-1] == "erster Sektor (0-19999) [0] ?",
                     "the prompt drawn again")
        assert_raw(z.tty_modes())
        z.send("\x1b")
        assert z.wait_exit() == 4
        assert z.tty_modes() == FRESH


def blocked_and_ignored():
    """As a parent may leave them: SIGINT and SIGTERM blocked, SIGQUIT and SIGINT ignored."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})


def test_signals_blocked_or_ignored_by_the_parent():
    cases = [
        ("Ctrl-C", lambda z: z.send("\x03"), 4),
        ("SIGTERM", lambda z: z.kill(signal.SIGTERM), 128 + signal.SIGTERM),
        ("SIGQUIT", lambda z: z.kill(signal.SIGQUIT), 128 + signal.SIGQUIT),
    ]
    for name, act, expected in cases:
        with ZebTerm(drives=SLOW_DRIVE, preexec=blocked_and_ignored) as z:
            start_test_run(z)
            act(z)
            assert z.wait_exit(timeout=10) == expected, name
            assert z.tty_modes() == FRESH, name


def test_hang_up_signal_ignored_by_the_parent():
    # nohup: the caller asked for no end by SIGHUP, and gets none; a terminal that really closes
    # still ends zeb, as there is nothing left to show the screen on.
    with ZebTerm(drives=DRIVE, preexec=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN)) as z:
        z.wait_for_cursor_after("erster Sektor (0-19999) [0] ? ")
        z.kill(signal.SIGHUP)
        z.pump(0.5)
        assert z.proc.isalive(), z.screen_text()
        z.send("\x1b")
        assert z.wait_exit() == 4
        assert z.tty_modes() == FRESH


def test_resized_terminal_keeps_the_run_going():
    with ZebTerm(drives=SHORT_RUN_DRIVE) as z:
        start_test_run(z)
        z.resize(20, 60)
        z.wait_for(r"Teste Festplatte 0, 64 Sekt", regex=True)
        z.pump(0.3)
        z.resize(30, 100)
        status, counts = z.summary()
        assert (status, counts["errors"]) == (run_status(counts), 0), (status, counts, z.screen_text())
        assert z.tty_modes() == FRESH


run_tests(globals())
