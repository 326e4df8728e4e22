"""Interruptions while a disk request is under way, on loop devices over the tests' FUSE file
system: SIGTERM, SIGHUP, every other signal that would end zeb, Ctrl-C and a terminal that is
closed arrive while the server holds a write (or the read of a Copy). The request ends first;
then zeb ends with 128 + signal (4 after Ctrl-C) and the terminal back in the mode it was found
in, and it starts no other request. The signals zeb ignores (SIGUSR2, SIGPIPE, SIGXFSZ)
change nothing: the run goes on to its summary; SIGUSR1 only shows the progress. Each
image is checked byte for byte: every block is old or new as a whole, the new ones exactly those
the record shows as done. Needs root, loop devices, FUSE and python3-fusepy; skipped otherwise."""

# ctest: one entry per test

import contextlib
import os
import re
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (BLOCK, DELAYED, REFUSED, SECTORS, SOURCE_FILL,  # noqa: E402
                      check_sectors, fault_disk, finish, header, loop_device, pattern_sector,
                      require_faultfs, stamped, stamped_image, start_operation, temp_dir,
                      wait_for_hit, within_one_minute, written_up_to, zeb_on)
from zebterm import ZebTerm, cases_of, run_status, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

FRESH = ZebTerm.fresh_tty_modes()
HELD = 1024  # the block whose request the server holds
MESSAGES = {signal.SIGTERM: "zeb: ended by SIGTERM.",
            signal.SIGHUP: "zeb: the terminal hung up (SIGHUP)."}


class HeldRun:
    def __init__(self, z, disk, label, new):
        self.z, self.disk, self.label, self.new = z, disk, label, new

    def still_waiting(self):
        """zeb waits for the held request: a signal does not cut it short."""
        self.z.pump(1.0)
        assert self.z.proc.isalive(), self.z.screen_text()

    def check_image(self):
        """The held block and those before it are written, none after it."""
        check_sectors(self.disk.image, SECTORS, written_up_to(HELD + BLOCK, self.new))


@contextlib.contextmanager
def held_run(tmp, letter, preexec=None):
    """zeb writing a disk (Overwrite with stamps of A5h, or Copy onto it from a stamped image),
    with the write of block HELD held by the disk's server. `preexec` as for ZebTerm."""
    with fault_disk(tmp, "target", ["--write-stall", "%d:2" % HELD]) as disk:
        if letter == "S":
            drives, label, new = [disk.device], "Beschreibe Festplatte 0", stamped(0xA5)
        else:
            drives, label, new = [stamped_image(tmp), disk.device], "Schreibe Festplatte 1", \
                stamped(SOURCE_FILL)
        with zeb_on([disk], drives, preexec=preexec) as z:
            z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
            within_one_minute(10)
            if letter == "S":
                start_operation(z, "S", fill="A5", stamps=True)
            else:
                start_operation(z, "K", second=1)
            assert wait_for_hit(z, disk, "write-stall") == HELD
            disk.hold()
            yield HeldRun(z, disk, label, new)


TERMINATING = [(sig, letter) for sig in (signal.SIGTERM, signal.SIGHUP) for letter in ("S", "K")]


# ctest parts: test_termination_signals_let_the_request_end 2
def test_termination_signals_let_the_request_end(part=None):
    for sig, letter in cases_of(TERMINATING, part):
        name = "%s during %s" % (signal.Signals(sig).name, letter)
        with temp_dir() as tmp, held_run(tmp, letter) as run:
            run.z.kill(sig)
            run.still_waiting()
            run.disk.release()
            assert run.z.wait_exit() == 128 + sig, name
            record = run.z.transcript()
            # The held request's result is on the record, right above the note.
            assert record[-1] == MESSAGES[sig], (name, record[-3:])
            assert header(record[-2]) == "%s, 64 Sektoren ab %d" % (run.label, HELD), \
                (name, record[-3:])
            assert record[-2].endswith(DELAYED), (name, record[-3:])
            assert run.z.tty_modes() == FRESH, name
            run.check_image()


def signal_name(sig):
    if signal.SIGRTMIN < sig < signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)
    return signal.Signals(sig).name


# Every other signal whose default action would end zeb, sent while a write is held, and the
# operation it meets: each acts as SIGTERM does.
ENDING = [(signal.SIGQUIT, "S"), (signal.SIGALRM, "K"), (signal.SIGXCPU, "S"),
          (signal.SIGVTALRM, "K"), (signal.SIGPROF, "S"), (signal.SIGIO, "K"),
          (signal.SIGPWR, "S"), (signal.SIGSYS, "K"), (signal.SIGTRAP, "S"),
          (signal.SIGSTKFLT, "K"), (signal.SIGRTMIN, "S"), (signal.SIGRTMIN + 7, "K"),
          (signal.SIGRTMAX, "S")]
# Those that zeb ignores: the run goes on as if nothing had come.
IGNORED = [(signal.SIGUSR2, "K"), (signal.SIGPIPE, "S"), (signal.SIGXFSZ, "K")]


def shell_defaults():
    """What a shell leaves a program it starts: python ignores SIGPIPE and SIGXFSZ itself."""
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)


# ctest parts: test_every_ending_signal_lets_the_request_end 3
def test_every_ending_signal_lets_the_request_end(part=None):
    for sig, letter in cases_of(ENDING, part):
        name = "%s during %s" % (signal_name(sig), letter)
        with temp_dir() as tmp, held_run(tmp, letter, preexec=shell_defaults) as run:
            run.z.kill(sig)
            run.still_waiting()
            run.disk.release()
            assert run.z.wait_exit() == 128 + sig, name
            record = run.z.transcript()
            assert record[-1] == "zeb: ended by %s." % signal_name(sig), (name, record[-3:])
            assert header(record[-2]) == "%s, 64 Sektoren ab %d" % (run.label, HELD), \
                (name, record[-3:])
            assert run.z.tty_modes() == FRESH, name
            run.check_image()


# ctest parts: test_ignored_signals_change_nothing 2
def test_ignored_signals_change_nothing(part=None):
    for sig, letter in cases_of(IGNORED, part):
        name = "%s during %s" % (signal_name(sig), letter)
        with temp_dir() as tmp, held_run(tmp, letter, preexec=shell_defaults) as run:
            run.z.kill(sig)
            run.still_waiting()
            run.disk.release()
            status, counts = finish(run.z)
            assert (status, counts["errors"]) == (run_status(counts), 0), (name, status, counts)
            assert run.z.tty_modes() == FRESH, name
            check_sectors(run.disk.image, SECTORS, run.new)


def test_sigusr1_asks_for_progress_and_changes_nothing_else():
    # With a terminal the line of progress goes to the terminal's title; the run goes on.
    for letter in ("S", "K"):
        with temp_dir() as tmp, held_run(tmp, letter, preexec=shell_defaults) as run:
            run.z.kill(signal.SIGUSR1)
            run.still_waiting()
            run.disk.release()
            status, counts = finish(run.z)
            assert (status, counts["errors"]) == (run_status(counts), 0), (letter, status, counts)
            assert re.match(r"zeb: \d+\.\d% done, ", run.z.screen.title), run.z.screen.title
            assert run.z.tty_modes() == FRESH, letter
            check_sectors(run.disk.image, SECTORS, run.new)


def test_ctrl_c_while_a_write_is_held():
    for letter in ("S", "K"):
        with temp_dir() as tmp, held_run(tmp, letter) as run:
            run.z.send("\x03")
            run.still_waiting()
            run.disk.release()
            assert run.z.wait_exit() == 4, letter
            record = run.z.transcript()
            # Ctrl-C is acted on at the first output after the request: the delay report.
            assert record[-1] == "%s, 64 Sektoren ab %d^C" % (run.label, HELD), record[-3:]
            assert run.z.cursor_below_last_line(), run.z.screen_text()
            assert run.z.tty_modes() == FRESH, letter
            run.check_image()


def test_closed_terminal_while_a_write_is_held():
    for letter in ("S", "K"):
        with temp_dir() as tmp, held_run(tmp, letter) as run:
            # The terminal goes first; the disk answers a second later.
            releaser = threading.Timer(1.0, run.disk.release)
            releaser.start()
            try:
                assert run.z.hang_up(seconds=15) == 128 + signal.SIGHUP, letter
            finally:
                releaser.join()
            run.check_image()


def test_termination_while_a_copy_reads():
    # The source's read of block HELD is held when SIGTERM comes. That read ends and is
    # reported; the write of the block, a new request, is not started. With a target that
    # refuses every write (a read-only loop device), each write that was made is on the record
    # with its refusal; a writable target has the blocks before HELD copied and no other.
    for read_only in (True, False):
        with temp_dir() as tmp, fault_disk(tmp, "source", ["--stall", "%d:2" % HELD]) as source:
            target_image = stamped_image(tmp, "target")
            with loop_device(target_image, read_only=read_only) as target:
                with zeb_on([source], [source.device, target]) as z:
                    z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
                    start_operation(z, "K", second=1)
                    assert wait_for_hit(z, source, "stall") == HELD
                    source.hold()
                    z.kill(signal.SIGTERM)
                    z.pump(1.0)
                    source.release()
                    assert z.wait_exit() == 128 + signal.SIGTERM, read_only
                    record = z.transcript()
                    assert z.tty_modes() == FRESH, read_only
            assert record[-1] == MESSAGES[signal.SIGTERM], (read_only, record[-3:])
            assert header(record[-2]) == "Lese     Festplatte 0, 64 Sektoren ab %d" % HELD, \
                (read_only, record[-3:])
            writes = [row for row in record if row.startswith("Schreibe Festplatte 1")]
            if read_only:
                assert len(writes) == HELD // BLOCK, record
                assert all(row.endswith(REFUSED) for row in writes), record
                check_sectors(target_image, SECTORS, stamped(SOURCE_FILL))
            else:
                assert not any(header(row).endswith(" ab %d" % HELD) for row in writes), record
                check_sectors(target_image, SECTORS,
                              written_up_to(HELD, pattern_sector, stamped(SOURCE_FILL)))


run_tests(globals())
