"""The real zeb binary in a pseudo-terminal, driven through its dialog like a user would.

    session = ZebSession(binary, drives=["/dev/loop3"])
    session.answer("erster Sektor", "")            # wait for a prompt, type the reply and Enter
    ...
    start = session.send_timed("t\\r")               # the key that starts the run
    end = session.wait_for("Anzahl fehlerhafte Zugriffe")
    outcome = session.finish()                      # exit status, CPU seconds, counters

The screen is read from zeb's terminal output with the control sequences taken out, which is
enough to find prompts and the summary: every row zeb draws reaches the terminal in one piece.
Only the standard library is used, so the benchmark runs with any python3.
"""

import codecs
import fcntl
import os
import re
import select
import signal
import struct
import termios
import time

# Control sequences of zeb's renderer: CSI with parameters, and the cursor show/hide forms.
_CSI = re.compile(r"\x1b\[[0-9;?]*[@-~]")

# A wait prompt or an abort means the run did not go as a benchmark run must: fail at once.
_TROUBLE = re.compile(r"fortsetzen, |Abbruch!|Falsche Eingabe!")


class ZebError(RuntimeError):
    pass


class Outcome:
    def __init__(self, status, cpu_seconds, counters, screen):
        self.status = status  # exit code, or -signal
        self.cpu_seconds = cpu_seconds  # user + system of the zeb process
        self.counters = counters  # {"errors", "delays", "mismatches"}: int or None
        self.screen = screen  # the text zeb wrote, control sequences removed


class ZebSession:
    def __init__(self, binary, drives, args=(), rows=25, cols=80, timeout=600, env=None):
        self.timeout = timeout
        self.text = ""
        self._pending = ""
        self._pos = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self._closed = False
        extra_env = env
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/root"),
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "COMSPEC": "A:\\COMMAND.COM",  # booted from A: as far as zeb knows: no boot warning
            "ZEB_DRIVES": ";".join(drives),
            "ZEB_LOG": "off",  # the benchmark's runs leave no run logs behind
        }
        env.update(extra_env or {})
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        pid = os.fork()
        if pid == 0:  # the child: a session of its own with the pty as controlling terminal
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                os.execve(binary, [binary] + list(args), env)
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.fd = master
        self._status = None
        self._rusage = None

    # --- reading

    def _read(self, timeout):
        """Reads what zeb wrote within `timeout` seconds; returns the arrival time or None."""
        if self._closed:
            return None
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        arrived = time.monotonic()
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:  # EIO: zeb has ended and the pty is closed
            data = b""
        if not data:
            self._closed = True
            return arrived
        self._pending += self._decoder.decode(data)
        # A control sequence cut off at the end of this read waits for the rest.
        cut = self._pending.rfind("\x1b")
        keep = ""
        if cut >= 0 and not _CSI.match(self._pending, cut):
            if len(self._pending) - cut < 16:
                keep = self._pending[cut:]
                self._pending = self._pending[:cut]
        self.text += _CSI.sub("", self._pending)
        self._pending = keep
        return arrived

    def wait_for(self, pattern, timeout=None, trouble=True):
        """Waits until `pattern` (a regex) appears after the last match; returns the arrival
        time of the output that completed it."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + (timeout or self.timeout)
        arrived = time.monotonic()
        while True:
            match = regex.search(self.text, self._pos)
            if match:
                self._pos = match.end()
                return arrived
            if trouble:
                bad = _TROUBLE.search(self.text, self._pos)
                if bad:
                    raise ZebError("zeb stopped: %r\n%s" % (bad.group(0), self.tail()))
            if self._closed:
                raise ZebError("zeb ended before %r appeared\n%s" % (pattern, self.tail()))
            left = deadline - time.monotonic()
            if left <= 0:
                raise ZebError("timed out waiting for %r\n%s" % (pattern, self.tail()))
            got = self._read(min(left, 1.0))
            if got is not None:
                arrived = got

    def tail(self, lines=12):
        rows = [row for row in re.split(r"[\r\n]+", self.text) if row.strip()]
        return "\n".join(rows[-lines:])

    # --- typing

    def send(self, text):
        os.write(self.fd, text.encode("utf-8"))

    def send_timed(self, text):
        """Types `text` and returns the moment it was handed to the terminal."""
        moment = time.monotonic()
        self.send(text)
        return moment

    def answer(self, prompt, reply):
        """Waits for a prompt (a regex) and types the reply and Enter."""
        self.wait_for(prompt)
        self.send(reply + "\r")

    # --- the end

    def finish(self, timeout=None):
        """Reads until zeb ends; returns its Outcome."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while not self._closed and time.monotonic() < deadline:
            self._read(0.5)
        if not self._closed:
            self.kill()
            raise ZebError("zeb did not end\n" + self.tail())
        _, status, usage = os.wait4(self.pid, 0)
        self._status = status
        os.close(self.fd)
        counters = {
            "errors": _counter(self.text, r"Anzahl fehlerhafte Zugriffe : (\d+)"),
            "delays": _counter(self.text, r"Anzahl INT 13 verz\S*\s+: (\d+)"),
            "mismatches": _counter(self.text, r"Anzahl Vergleichs-Fehler\s+: (\d+)"),
        }
        code = os.waitstatus_to_exitcode(status)
        return Outcome(code, usage.ru_utime + usage.ru_stime, counters, self.text)

    def kill(self):
        if self._status is not None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            _, self._status, _ = os.wait4(self.pid, 0)
        except ChildProcessError:
            self._status = -1
        try:
            os.close(self.fd)
        except OSError:
            pass


def _counter(text, pattern):
    found = re.findall(pattern, text)
    return int(found[-1]) if found else None
