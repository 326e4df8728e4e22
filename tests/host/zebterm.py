"""zebterm: the real zeb binary in a pseudo-terminal, its screen read through a terminal emulator.

Start zeb, type, wait for texts, read the screen, the scrollback and the exit status:

    from zebterm import ZebTerm, Keys, skip

    with ZebTerm(drives="sim:sectors=20000;/tmp/a.img") as z:
        z.wait_for("Festplatte (0-1) [0] ? ")   # text anywhere on the screen
        z.send("1\\r")                          # str (UTF-8) or bytes, as typed
        z.send(Keys.UP)                         # keys in the terminal's own encoding
        row = z.wait_for(r"erster Sektor \\(0-(\\d+)\\)", regex=True)
        ...
        status = z.wait_exit()                  # 0, 4, 128 + signal, or -signal if killed
        z.transcript()                          # scrollback + screen: the run's whole record

ZebTerm(drives=None, args=(), env=None, rows=25, cols=80, comspec=True, timeout=30,
        binary=None, machine_disks=False, screen=None, cwd=None, preexec=None)
    drives      the value of ZEB_DRIVES (a str, or a list of entries joined with ';'). Required
                unless machine_disks=True, so that no test reaches the machine's own disks.
    args        command-line arguments of zeb.
    env         further environment variables (they win over the defaults). The default
                environment is minimal: PATH, HOME, LANG=C.UTF-8, TERM=xterm, ZEB_SHOW_NAMES=0
                (no drive names above the screen, so ZEB's rows start at row 1), ZEB_DRIVES,
                XDG_STATE_HOME (a directory of this ZebTerm's own, removed by close(), so run
                logs land there and never in HOME) and, with comspec=True,
                COMSPEC=A:\\COMMAND.COM (no boot warning).
    rows, cols  the terminal size; the emulator and the pty get the same, unless
    screen      (rows, cols) gives the emulator a size of its own (a pty of size 0x0).
    timeout     seconds every wait allows unless it is given its own.
    binary      the program to start; default $ZEB_BIN.
    cwd         the directory zeb starts in (for short relative paths in ZEB_DRIVES).
    preexec     a function run in the new process before the program starts (to set limits,
                signal masks or dispositions as a parent of zeb may leave them).

Reading (all rows without trailing blanks; rows count from 1, like ZEB's own):
    lines()          the visible rows            row(n)     one visible row
    history()        rows scrolled off the top   transcript()  history() + lines(), trailing
    cursor()         (row, column), from 1                     empty rows dropped
    screen_text()    lines() joined with newlines, for messages
    cursor_below_last_line()  column 1 of the empty row below the last row written
    bells            how many BEL characters arrived

Waiting (each raises ZebTimeout, with the screen in its message, when time runs out; a wait
also fails at once when zeb has ended without showing the text):
    wait_for(text, timeout=None, regex=False)   until a visible row holds text (trailing blanks
                                                count, so a prompt's "? " matches); returns
                                                that row (or the re.Match with regex)
    wait_for_cursor_after(text, regex=False)     until the cursor stands right behind text on
                                                its row: the prompt is waiting for keys
    wait_until(condition, what, timeout=None)    until condition() is true; `what` names it
    press_until(key, condition, what, every=0.2) type key again and again until condition():
                                                for pauses that drop keys typed during a beep
    wait_exit(timeout=None)                      until zeb ends; returns its status as above
    pump(seconds)                                read output for a while, with no condition

The dialog (prompts as ZEB shows them; "" takes a prompt's default):
    answer(prompt, reply, regex=False)   wait for the cursor behind prompt, type reply + Enter
    choose_range(drive=None, first="", last="", wait_on_error="", wait_on_delay="")
                     from the drive list to the operation menu (MENU_PROMPT), which it waits for
    summary(timeout=None)  wait for the end: (status, {"errors", "delays", "mismatches"}), each
                           counter an int, or None when the summary has no such line

Records:
    state_dir        the XDG_STATE_HOME of this zeb; run_logs() the logs it has written there

Other:
    send(data)  kill(signal)  resize(rows, cols)  close()  pid  raw (all bytes zeb wrote)
    hang_up(seconds=5) close the terminal under zeb; returns its status
    tty_modes()        (iflag, oflag, cflag, lflag, cc) of the pty now, also after zeb ended
    fresh_tty_modes()  the same of a newly opened pty: the modes zeb was started with
    Keys               byte sequences of keys: UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, INS,
                       DEL, F1..F12 (xterm), CONSOLE_F1..CONSOLE_F5 (Linux console), SS3_UP
                       (application mode), ESC, ENTER, BACKSPACE (7Fh), CTRL_H, CTRL_C
    skip(reason)       print why and exit 77 (ctest: skipped)
    run_tests(globals())  run a script's test_* functions in order; exit 0, or 1 on a failure
    zeb_binary()       $ZEB_BIN, or skip when it is not built
    SOURCE             the source tree ($ZEB_SOURCE_DIR); source_version() the version in it
    tty_is_cooked(modes)  the modes are a shell's: line editing, echo, signals
    squeezed(text)     text without blanks and line breaks (messages wrap at the width)
    refused_at_start(drives, env=None, says=(), **term)  zeb refuses before its screen: status
                       1, "zeb: ...", no banner, terminal as found; returns the squeezed message
    Job(drives, env=None)  zeb as a job of jobshell.py in a ZebTerm: .z the terminal, .pid zeb;
                       state(), wait_stopped(), fg(), bg()
"""

import os
import re
import resource
import shutil
import signal
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The source tree: $ZEB_SOURCE_DIR, as ctest sets it, or the tree this file is in.
SOURCE = os.environ.get("ZEB_SOURCE_DIR") or os.path.dirname(os.path.dirname(HERE))
SKIPPED = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


try:
    import pexpect
    import pyte
except ImportError as missing:  # the test command installs them; say so plainly elsewhere
    skip("python3-pexpect and python3-pyte are needed (%s)" % missing)


class ZebTimeout(AssertionError):
    pass


MENU_PROMPT = "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ? "


class Keys:
    UP, DOWN, RIGHT, LEFT = "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"
    SS3_UP, SS3_DOWN = "\x1bOA", "\x1bOB"
    HOME, END = "\x1b[H", "\x1b[F"
    INS, DEL, PGUP, PGDN = "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~"
    F1, F2, F3, F4 = "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS"
    F5, F6, F7, F8 = "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~"
    F9, F10, F11, F12 = "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"
    CONSOLE_F1, CONSOLE_F2, CONSOLE_F3 = "\x1b[[A", "\x1b[[B", "\x1b[[C"
    CONSOLE_F4, CONSOLE_F5 = "\x1b[[D", "\x1b[[E"
    ESC, ENTER, BACKSPACE, CTRL_H, CTRL_C = "\x1b", "\r", "\x7f", "\x08", "\x03"


def zeb_binary():
    path = os.environ.get("ZEB_BIN")
    if not path:
        skip("ZEB_BIN is not set (run the host tests through ctest)")
    if not os.access(path, os.X_OK):
        skip("the zeb binary is not built: " + path)
    return path


def source_version():
    """The version the sources give zeb (ZEB_VERSION in help/version.h), e.g. "1.40"."""
    with open(os.path.join(SOURCE, "help", "version.h"), encoding="utf-8") as f:
        return re.search(r'#define ZEB_VERSION "([0-9.]+)"', f.read()).group(1)


def _no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def _modes(fd):
    attrs = termios.tcgetattr(fd)
    return (attrs[0], attrs[1], attrs[2], attrs[3], tuple(attrs[6]))


def _line_text(line, cols):
    return "".join(line[x].data for x in range(cols)).rstrip()


class ZebTerm:
    def __init__(self, drives=None, args=(), env=None, rows=25, cols=80, comspec=True,
                 timeout=30, binary=None, machine_disks=False, screen=None, cwd=None,
                 preexec=None):
        if drives is None and not machine_disks and "ZEB_DRIVES" not in (env or {}):
            raise ValueError("give the drives (ZEB_DRIVES) or machine_disks=True")
        if isinstance(drives, (list, tuple)):
            drives = ";".join(drives)
        # Writable for every user, as tests run zeb under other user ids too.
        self.state_dir = tempfile.mkdtemp(prefix="zeb-state-")
        os.chmod(self.state_dir, 0o1777)
        full_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/root"),
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "ZEB_SHOW_NAMES": "0",
            "XDG_STATE_HOME": self.state_dir,
        }
        if comspec:
            full_env["COMSPEC"] = "A:\\COMMAND.COM"
        if drives is not None:
            full_env["ZEB_DRIVES"] = drives
        full_env.update(env or {})
        self.timeout = timeout
        self.rows, self.cols = screen or (rows, cols)
        self.screen = pyte.HistoryScreen(self.cols, self.rows, history=100000, ratio=0.5)
        self.bells = 0
        self.screen.bell = self._bell  # before the stream binds the screen's handlers
        self.stream = pyte.ByteStream(self.screen)
        self.status = None
        self.raw = bytearray()
        def prepare():
            _no_core_files()
            if preexec is not None:
                preexec()
        self.proc = pexpect.spawn(binary or zeb_binary(), list(args), env=full_env,
                                  dimensions=(rows, cols), timeout=timeout,
                                  preexec_fn=prepare, cwd=cwd)
        self.pid = self.proc.pid

    def _bell(self, *unused):
        self.bells += 1

    # --- context manager
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.proc.isalive():
            self.proc.terminate(force=True)
        self.proc.delayafterclose = self.proc.ptyproc.delayafterclose = 0
        self.proc.close(force=True)
        shutil.rmtree(self.state_dir, ignore_errors=True)

    def run_logs(self):
        """The run logs zeb wrote into state_dir, oldest name first."""
        folder = os.path.join(self.state_dir, "zeb")
        if not os.path.isdir(folder):
            return []
        return [os.path.join(folder, name) for name in sorted(os.listdir(folder))]

    def hang_up(self, seconds=5):
        """Closes the terminal as a window that is shut, and returns zeb's status; zeb has
        `seconds` to end on its own."""
        # Only the terminal is closed here; zeb is waited for, polled, until the deadline, and
        # killed by the close below only if it is still running then.
        self.proc.ptyproc.fileobj.close()
        deadline = time.monotonic() + seconds
        while self.proc.isalive() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.proc.delayafterclose = self.proc.ptyproc.delayafterclose = 0
        self.proc.close(force=True)
        if self.proc.exitstatus is not None:
            return self.proc.exitstatus
        return -self.proc.signalstatus

    # --- output
    def _feed(self, data):
        self.raw += data
        self.stream.feed(data)

    def pump(self, seconds=0.05):
        """Reads output for up to `seconds`; returns False once zeb has ended."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            try:
                self._feed(self.proc.read_nonblocking(65536, timeout=max(left, 0)))
            except pexpect.TIMEOUT:
                return True
            except pexpect.EOF:
                return False
            if left <= 0:
                return True

    def lines(self):
        return [_line_text(self.screen.buffer[y], self.cols) for y in range(self.rows)]

    def row(self, n):
        return self.lines()[n - 1]

    def history(self):
        return [_line_text(line, self.cols) for line in self.screen.history.top]

    def transcript(self):
        rows = self.history() + self.lines()
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def transcript_of_zeb(self):
        """The transcript without the terminal's own echo of an Esc typed again while zeb ended
        (after it gave the terminal back): "^[" rows at the end. Tests that press Esc until zeb
        has ended may type one more than it needed."""
        rows = self.transcript()
        while rows and rows[-1].replace("^[", "") == "":
            rows.pop()
        return rows

    def cursor(self):
        return (self.screen.cursor.y + 1, self.screen.cursor.x + 1)

    def cursor_below_last_line(self):
        """The cursor stands at column 1 of an empty row right below the last row written, or
        on row 1 of an empty screen: where a shell's prompt goes once zeb has ended."""
        row, column = self.cursor()
        lines = self.lines()
        last = max([i + 1 for i, line in enumerate(lines) if line] or [0])
        return column == 1 and row == last + 1 and not lines[row - 1]

    def screen_text(self):
        return "\n".join(self.lines())

    # --- waiting
    def _wait(self, condition, what, timeout):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() >= deadline:
                raise ZebTimeout("timed out waiting for %s; screen:\n%s" % (what, self.screen_text()))
            if not self.pump(min(0.05, max(deadline - time.monotonic(), 0))):
                result = condition()
                if result:
                    return result
                raise ZebTimeout("zeb ended while waiting for %s; screen:\n%s"
                                 % (what, self.screen_text()))

    def wait_until(self, condition, what, timeout=None):
        """Until condition() gives a true value, which it returns."""
        return self._wait(condition, what, timeout)

    def press_until(self, key, condition, what, timeout=None, every=0.2):
        """Types `key` again and again, `every` seconds, until condition() is true or zeb has
        ended. For pauses that throw away keys typed while their signal sounds."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while time.monotonic() < deadline:
            self.send(key)
            try:
                return self._wait(condition, what, every)
            except ZebTimeout:
                if not self.proc.isalive():
                    return condition()
        raise ZebTimeout("timed out typing %r until %s; screen:\n%s"
                         % (key, what, self.screen_text()))

    def wait_for(self, text, timeout=None, regex=False):
        if not text:
            raise ValueError("wait for a text that is not empty")
        def found():
            # Rows as they stand, trailing blanks included: prompts end in one.
            for y in range(self.rows):
                line = "".join(self.screen.buffer[y][x].data for x in range(self.cols))
                if regex:
                    match = re.search(text, line)
                    if match:
                        return match
                elif text in line:
                    return line.rstrip()
            return None
        return self._wait(found, repr(text), timeout)

    def wait_for_cursor_after(self, text, timeout=None, regex=False):
        return self._wait(lambda: self._cursor_behind(text, regex), "the cursor behind %r" % text,
                          timeout)

    def _cursor_behind(self, text, regex=True):
        row, column = self.cursor()
        line = "".join(self.screen.buffer[row - 1][x].data for x in range(self.cols))
        before = line[:column - 1]
        if regex:
            return re.search("(?:%s)$" % text, before)
        return before.endswith(text)

    # --- the dialog
    def answer(self, prompt, reply, timeout=None, regex=False):
        """Waits until the cursor stands behind `prompt`, then types `reply` and Enter."""
        self.wait_for_cursor_after(prompt, timeout, regex)
        self.send(reply + "\r")

    def choose_range(self, drive=None, first="", last="", wait_on_error="", wait_on_delay=""):
        """Answers the dialog from the drive list up to the operation menu, which it waits for.
        Each answer is typed as given; "" takes the default. `drive` is typed only when zeb
        asks for one (two drives or more)."""
        drive_prompt = r"Festplatte \(0-\d+\) \[0\] \? "

        def asked():
            if self._cursor_behind(drive_prompt):
                return "drive"
            return "parameters" if "Parameter von Festplatte" in self.screen_text() else None
        if self.wait_until(asked, "the drive question or the drive's parameters") == "drive":
            self.send(("" if drive is None else str(drive)) + "\r")
        self.answer(r"erster Sektor \(\d+-\d+\) \[\d+\] \? ", str(first), regex=True)
        self.answer(r"letzter Sektor \(\d+-\d+\) \[\d+\] \? ", str(last), regex=True)
        self.answer("Zugriffs auf Tastendruck warten [J] ? ", wait_on_error)
        self.answer("verzögert!' auf Tastendruck warten [N] ? ", wait_on_delay)
        self.wait_for_cursor_after(MENU_PROMPT)

    def summary(self, timeout=None):
        """Waits for zeb to end and returns its status and the counters of the summary:
        (status, {"errors": n, "delays": n, "mismatches": n or None})."""
        status = self.wait_exit(timeout)
        text = "\n".join(self.transcript())
        counts = {}
        for key, label in (("errors", "Anzahl fehlerhafte Zugriffe : "),
                           ("delays", "Anzahl INT 13 verzögert     : "),
                           ("mismatches", "Anzahl Vergleichs-Fehler    : ")):
            match = re.search(re.escape(label) + r"(\d+)", text)
            counts[key] = int(match.group(1)) if match else None
        return status, counts

    def wait_exit(self, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while self.pump(min(0.1, max(deadline - time.monotonic(), 0))):
            if time.monotonic() >= deadline:
                raise ZebTimeout("zeb did not end; screen:\n" + self.screen_text())
        self.proc.wait()
        if self.proc.exitstatus is not None:
            self.status = self.proc.exitstatus
        else:
            self.status = -self.proc.signalstatus
        return self.status

    # --- input and control
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.proc.send(data)

    def kill(self, sig):
        os.kill(self.proc.pid, sig)

    def resize(self, rows, cols):
        self.proc.setwinsize(rows, cols)
        self.screen.resize(rows, cols)
        self.rows, self.cols = rows, cols

    def tty_modes(self):
        return _modes(self.proc.child_fd)

    @staticmethod
    def fresh_tty_modes():
        master, slave = os.openpty()
        try:
            return _modes(master)
        finally:
            os.close(master)
            os.close(slave)


def squeezed(text):
    """Text without its blanks and line breaks: messages wrap at the terminal's width."""
    return "".join(text.split())


def refused_at_start(drives, env=None, says=(), **term):
    """Starts zeb in a ZebTerm (`term`: rows, cols, screen, ...) and checks that it refuses
    before its screen: status 1, a message that starts "zeb: ", neither the banner nor a prompt
    of ZEB's screen in the terminal or in zeb's output, and the terminal's modes as zeb found
    them. `says`: texts that zeb's output holds as written, unwrapped. Returns the message as
    squeezed() text."""
    fresh = ZebTerm.fresh_tty_modes()
    with ZebTerm(drives=drives, env=env, **term) as z:
        status = z.wait_exit()
        record = z.transcript()
        raw = bytes(z.raw).decode("utf-8", "replace")
        modes = z.tty_modes()
    text = "".join(record)
    assert status == 1, (drives, env, status, record)
    assert text.startswith("zeb: "), (drives, env, record)
    assert "ZEB :" not in text, (drives, env, record)
    assert "ZEB :" not in raw and "Sektor" not in raw, (drives, env, raw)
    for said in says:
        assert said in raw, (said, raw)
    assert modes == fresh, (drives, env)
    return squeezed(text)


class Job:
    """zeb as a job of the job shell (jobshell.py beside this file), in a ZebTerm: `z` is the
    terminal (with the shell in it), `pid` zeb's own process. `env` as for ZebTerm."""

    def __init__(self, drives, env=None):
        self.z = ZebTerm(drives=drives, env=env, binary="/usr/bin/python3",
                         args=[os.path.join(HERE, "jobshell.py"), zeb_binary()])
        try:
            shell = self.z.pid
            children = "/proc/%d/task/%d/children" % (shell, shell)
            self.z.wait_until(lambda: open(children).read().split(),
                              "zeb started by the job shell")
            self.pid = int(open(children).read().split()[0])
        except BaseException:
            self.z.close()
            raise

    def state(self):
        """zeb's process state: R, S, T (stopped), ..."""
        with open("/proc/%d/stat" % self.pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]

    def wait_stopped(self):
        self.z.wait_until(lambda: self.state() == "T", "zeb stopped")
        self.z.wait_for("[stopped]")

    def fg(self):
        os.kill(self.z.pid, signal.SIGUSR1)

    def bg(self):
        os.kill(self.z.pid, signal.SIGUSR2)


def tty_is_cooked(modes):
    """The pty is in ordinary line mode with echo: what a shell expects back."""
    lflag = modes[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO) and bool(
        lflag & termios.ISIG)


def run_status(counts):
    """The exit status of a run that reached its summary with these counters: bit 8 for failed
    requests (refused writes among them), bit 16 for mismatches."""
    return (8 if counts["errors"] else 0) | (16 if counts.get("mismatches") else 0)


def run_tests(namespace):
    """Runs the test_* functions of a script in their order, reports each, and exits: 0 when all
    passed, 1 otherwise. Arguments choose what runs, as ctest's entries of a script split into
    tests do (tests/host/CMakeLists.txt): NAME runs that test alone, NAME K/N the K-th of N
    parts of its cases (the test takes `part` and runs cases_of(cases, part))."""
    import traceback
    chosen = sys.argv[1:2]
    part = tuple(int(n) for n in sys.argv[2].split("/")) if len(sys.argv) > 2 else None
    failed = []
    for name, function in list(namespace.items()):
        if name.startswith("test_") and callable(function) and (not chosen or name in chosen):
            try:
                function(part=part) if part else function()
                print("ok    " + name + (" %d/%d" % part if part else ""), flush=True)
            except Exception:  # a failing case must not hide the ones after it
                traceback.print_exc()
                print("FAIL  " + name, flush=True)
                failed.append(name)
    if chosen and not any(name in namespace for name in chosen):
        print("no test " + chosen[0])
        failed.append(chosen[0])
    if failed:
        print("failed: " + ", ".join(failed))
    sys.exit(1 if failed else 0)


def cases_of(cases, part):
    """The cases of part (K, N) of a test: every N-th from the K-th; all of them for None."""
    if part is None:
        return list(cases)
    k, n = part
    return list(cases)[k - 1::n]
