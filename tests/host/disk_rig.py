"""Fixtures of the end-to-end disk tests: images, loop devices, mounts and the fault file
system (faultfs.py), each undone on the way out, also when a test fails.

A test that the machine cannot run calls skip(reason): it prints why and exits with 77, which
ctest lists as skipped. Real I/O on a busy machine may take 0.15 s now and then, so the tests
count delays only where a stalled sector makes one certain.
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def loop_unavailable():
    """Why loop devices cannot be used here, or None."""
    if os.geteuid() != 0:
        return "needs root to set up loop devices"
    if not os.path.exists("/dev/loop-control"):
        return "no /dev/loop-control on this machine"
    if shutil.which("losetup") is None:
        return "losetup is not installed"
    return None


def faultfs_unavailable():
    """Why the fault file system cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root to mount the fault file system"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "no /dev/fuse on this machine"
    for module in ("fusepy", "fuse"):
        if subprocess.run(["/usr/bin/python3", "-c", "import " + module],
                          capture_output=True).returncode == 0:
            return None
    return "python3-fusepy is not installed"


def require_loop():
    reason = loop_unavailable()
    if reason:
        skip(reason)


def require_faultfs():
    require_loop()
    reason = faultfs_unavailable()
    if reason:
        skip(reason)


@contextlib.contextmanager
def temp_dir():
    path = tempfile.mkdtemp(prefix="zeb-disk-")
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def pattern_sector(lba, sector_bytes=512):
    """The content of sector `lba` of a pattern image: (lba * 7 + offset) mod 251."""
    start = lba * 7
    return bytes((start + i) % 251 for i in range(sector_bytes))


def write_pattern_image(path, sectors, sector_bytes=512):
    with open(path, "wb") as out:
        for lba in range(sectors):
            out.write(pattern_sector(lba, sector_bytes))


def read_sectors(path, first, count, sector_bytes=512):
    with open(path, "rb") as source:
        source.seek(first * sector_bytes)
        return source.read(count * sector_bytes)


def stamped_sector(lba, fill, sector_bytes=512):
    """A sector as Overwrite writes it with the sector-number stamp."""
    text = b" " + str(lba).encode() + b" "
    return bytes([fill]) * 16 + text + bytes([fill]) * (sector_bytes - 16 - len(text))


def stamped(fill, sector_bytes=512):
    """The expected content of a disk overwritten with stamps of `fill`: lba -> its sector."""
    return lambda lba: stamped_sector(lba, fill, sector_bytes)


def written_up_to(end, new, old=pattern_sector):
    """The content of a disk written from sector 0 up to `end` (exclusive) and untouched after."""
    return lambda lba: new(lba) if lba < end else old(lba)


def wrong_sectors(data, sectors, expected):
    """The sectors among the first `sectors` of `data` that differ from expected(lba)."""
    return [lba for lba in range(sectors) if data[lba * 512:(lba + 1) * 512] != expected(lba)]


def check_sectors(image, sectors, expected):
    """`image` has `sectors` sectors, each as expected(lba); names the first sectors that
    differ."""
    with open(image, "rb") as source:
        data = source.read()
    assert len(data) == sectors * 512, (image, len(data))
    wrong = wrong_sectors(data, sectors, expected)
    assert not wrong, "%s: sectors not as expected: %s%s" % (image, wrong[:8],
                                                             " ..." if wrong[8:] else "")


def within_one_minute(seconds):
    """Waits, when needed, until the current minute of the clock lasts `seconds` more. zeb
    measures a delay on the seconds and hundredths of the minute, as the DOS time of day gives
    them, so a stall across a change of minute counts as no delay; a test that needs the delay
    reported keeps its stall within one minute."""
    now = time.time()
    left = 60 - time.localtime(now).tm_sec - now % 1
    if left < seconds:
        time.sleep(left + 0.2)


@contextlib.contextmanager
def loop_device(path, read_only=False, sector_bytes=512):
    """A loop device over `path`, detached at the end."""
    command = ["losetup", "-f", "--show"]
    if read_only:
        command.append("-r")
    if sector_bytes != 512:
        command += ["-b", str(sector_bytes)]
    result = subprocess.run(command + [path], capture_output=True, text=True)
    device = result.stdout.strip()
    if result.returncode != 0 or not device.startswith("/dev/loop"):
        raise RuntimeError("losetup failed: " + result.stderr.strip())
    try:
        yield device
    finally:
        subprocess.run(["losetup", "-d", device], capture_output=True)


def mounted(directory):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == directory for line in mounts if len(line.split()) > 1)


@contextlib.contextmanager
def mount(device, directory, options=None, fstype=None):
    command = ["mount"] + (["-t", fstype] if fstype else [])
    if options:
        command += ["-o", options]
    subprocess.run(command + [device, directory], check=True, capture_output=True)
    try:
        yield directory
    finally:
        if subprocess.run(["umount", directory], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", directory], capture_output=True)


KEPT = "still here\n"


@contextlib.contextmanager
def mounted_ext4(tmp, sectors=16384):
    """An ext4 image of `sectors` (over the pattern, so that a write shows) on a loop device,
    mounted on tmp/mnt with a file kept.txt written through; yields (image, device, directory).
    The inode tables and the journal are made at once, so that the mounted file system stays
    still. Skips the script without mkfs.ext4."""
    if shutil.which("mkfs.ext4") is None:
        skip("mkfs.ext4 is not installed")
    image, directory = os.path.join(tmp, "fs.img"), os.path.join(tmp, "mnt")
    os.mkdir(directory)
    write_pattern_image(image, sectors)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                    image], check=True, capture_output=True)
    with loop_device(image) as device, mount(device, directory):
        with open(os.path.join(directory, "kept.txt"), "w") as kept:
            kept.write(KEPT)
        os.sync()
        yield image, device, directory


def kept_file_intact(directory):
    with open(os.path.join(directory, "kept.txt")) as kept:
        return kept.read() == KEPT


class FaultFs:
    """faultfs.py serving an image; `file` is the image inside the mount."""

    def __init__(self, process, directory, log):
        self.process = process
        self.directory = directory
        self.file = os.path.join(directory, "disk.img")
        self.log = log

    def kill(self):
        """Kills the server at once, as a disk that is pulled; the mount stays until the end."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def hits(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [line.split() for line in log if line.strip()]


@contextlib.contextmanager
def faultfs(image, directory, options=()):
    """Serves `image` with the fault options of faultfs.py, unmounted and stopped at the end."""
    os.makedirs(directory, exist_ok=True)
    log = directory.rstrip("/") + ".log"
    process = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(HERE, "faultfs.py"), image, directory, "--log", log]
        + list(options), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    served = FaultFs(process, directory, log)
    try:
        deadline = time.monotonic() + 10
        while not (mounted(directory) and os.path.exists(served.file)):
            if process.poll() is not None:
                raise RuntimeError("faultfs.py ended: " + process.stderr.read().decode())
            if time.monotonic() > deadline:
                raise RuntimeError("faultfs.py did not mount " + directory)
            time.sleep(0.05)
        yield served
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if mounted(directory):
            subprocess.run(["umount", "-l", directory], capture_output=True)


# --- Whole runs of zeb in the pseudo-terminal (tests/host/zebterm.py).

def start_operation(z, letter, fill=None, stamps=False, check=True, second=""):
    """From the operation menu, answers the dialog of `letter` (T, S, L, K or V) and confirms.
    `fill` is the fill byte as two hex digits (None takes the default), `stamps` the
    sector-number question, `check` the content check of Read, `second` the second drive."""
    from zebterm import MENU_PROMPT
    z.answer(MENU_PROMPT, letter)
    fill_prompt = "Füllbyte ($00-$FF) [$"
    if letter == "S":
        z.answer(r"Füllbyte \(\$00-\$FF\) \[\$[0-9A-F]{2}\] \? \$", fill or "", regex=True)
        z.answer("in die Sektoren schreiben [N] ? ", "j" if stamps else "n")
        z.answer("Wirklich ausführen [N] ? ", "j")
    elif letter == "L":
        z.answer("Inhalt der Sektoren auf Füllbyte testen [J] ? ", "j" if check else "n")
        if check:
            z.wait_for(fill_prompt)
            z.answer(r"Füllbyte \(\$00-\$FF\) \[\$[0-9A-F]{2}\] \? \$", fill or "", regex=True)
            z.answer("in den Sektoren vorhanden [N] ? ", "j" if stamps else "n")
    elif letter == "K":
        z.answer(r"Ziel-Festplatte \(\d+-\d+\) \[\d+\] \? ", str(second), regex=True)
        z.answer("Wirklich ausführen [N] ? ", "j")
    elif letter == "V":
        z.answer(r"Vergleichs-Festplatte \(\d+-\d+\) \[\d+\] \? ", str(second), regex=True)


WAIT_PROMPTS = ("<N>icht auf Taste warten.",)


def finish(z, timeout=120, answer="n"):
    """Lets the run go to its end. A wait prompt (after a failure, a delay or a mismatch) is
    answered with `answer`; returns (status, counters) as zebterm's summary()."""
    deadline = time.monotonic() + timeout
    while z.pump(0.05):
        row, column = z.cursor()
        before = z.row(row)[:column - 1] if column > 1 else ""
        if any(before.endswith(prompt) for prompt in WAIT_PROMPTS):
            z.send(answer)
            z.pump(0.05)
        if time.monotonic() > deadline:
            raise AssertionError("zeb did not end; screen:\n" + z.screen_text())
    return z.summary(timeout=10)


def run_operation(drives, letter, first="", last="", drive=None, wait_on_error="n",
                  wait_on_delay="", args=(), timeout=120, preexec=None, **dialog):
    """One whole run of zeb: the range, the operation and its dialog, and the run to its end.
    Returns (status, counters, transcript). `preexec` as for ZebTerm."""
    from zebterm import ZebTerm
    with ZebTerm(drives=drives, args=args, timeout=timeout, preexec=preexec) as z:
        if "/4K" in args or "/2K" in args or "/1K" in args:
            z.answer("mit dieser Sektorgrösse ausgeführt werden [N] ? ", "j")
        z.choose_range(drive=drive, first=first, last=last, wait_on_error=wait_on_error,
                       wait_on_delay=wait_on_delay)
        start_operation(z, letter, **dialog)
        status, counts = finish(z, timeout)
        return status, counts, z.transcript()


def report_rows(transcript, text):
    """The rows of a run's record that carry `text` from column 58."""
    return [row for row in transcript if row[57:].startswith(text)]


def header(row):
    """What a row of a run's record says before column 58: the request it is about."""
    return row[:57].rstrip()


REFUSED = "unbekann. Fehler ($03)"


def whole_file(path):
    with open(path, "rb") as source:
        return source.read()


def check_overwrite_refused(drives, path, first, last):
    """An Overwrite of first..last on `drives` refuses every block (03h) and leaves `path` (the
    image or device behind them) as it was."""
    before = whole_file(path)
    status, counts, record = run_operation(drives, "S", first=first, last=last, fill="00",
                                           stamps=True)
    blocks = (last - first + 64) // 64
    assert status == 8, record
    assert counts["errors"] == blocks, (counts, record)
    rows = report_rows(record, REFUSED)
    assert len(rows) == blocks and rows[0].startswith(
        "Beschreibe Festplatte 0, 64 Sektoren ab %d" % first), record
    os.sync()
    assert whole_file(path) == before


# --- Fault disks: a pattern image served by faultfs.py under a loop device, with zeb on them
# (test_robust_faults.py, test_robust_signals.py, test_durable_flush.py, test_record_faults.py).

SECTORS = 4096  # sectors of a fault disk
BLOCK = 64  # sectors of 512 bytes in one request of 32 KiB
DELAYED = "INT 13 verzögert!"
SOURCE_FILL = 0x5A  # the source of a Copy holds stamped sectors of this fill byte


class Disk:
    """A pattern image served by faultfs.py (`fs`), with a loop device (`device`) on top."""

    def __init__(self, image, fs, device):
        self.image, self.fs, self.device = image, fs, device

    def hold(self):
        """Stops the file system's server: every request to the disk waits until release()."""
        os.kill(self.fs.process.pid, signal.SIGSTOP)

    def release(self):
        if self.fs.process.poll() is None:
            os.kill(self.fs.process.pid, signal.SIGCONT)

    def hits(self, kind):
        return [(int(first), int(count)) for name, first, count in self.fs.hits() if name == kind]


@contextlib.contextmanager
def fault_disk(tmp, name, options=()):
    """A Disk over a fresh pattern image of SECTORS sectors, with faultfs.py `options`. Undone in
    order on the way out: server released, device writable again, loop detached, file system
    unmounted."""
    image = os.path.join(tmp, name + ".img")
    write_pattern_image(image, SECTORS)
    with faultfs(image, os.path.join(tmp, name), options) as fs:
        disk = None
        try:
            with loop_device(fs.file) as device:
                disk = Disk(image, fs, device)
                try:
                    yield disk
                finally:
                    disk.release()
                    # A read-only flag outlives the detach and would meet the next user of the
                    # loop device.
                    subprocess.run(["blockdev", "--setrw", device], capture_output=True)
        finally:
            if disk is not None:
                disk.release()


@contextlib.contextmanager
def zeb_on(disks, drives, preexec=None):
    """zeb in a terminal (ZebTerm) on `drives`; the servers of `disks` are released before zeb
    is closed, so that a failing test leaves no zeb waiting on a held request."""
    from zebterm import ZebTerm
    with ZebTerm(drives=drives, timeout=60, preexec=preexec) as z:
        try:
            yield z
        finally:
            for disk in disks:
                disk.release()


def stamped_image(tmp, name="source"):
    """An image file of sectors stamped with SOURCE_FILL: the source of a Copy."""
    path = os.path.join(tmp, name + ".img")
    with open(path, "wb") as out:
        for lba in range(SECTORS):
            out.write(stamped_sector(lba, SOURCE_FILL))
    return path


def wait_for_hit(z, disk, kind, timeout=30):
    """Reads zeb's output until the file system has logged a fault of `kind`; returns the first
    sector of the request that met it."""
    deadline = time.monotonic() + timeout
    while not disk.hits(kind):
        assert z.pump(0.05), "zeb ended before the fault was met:\n" + z.screen_text()
        assert time.monotonic() < deadline, "no %s within %ss:\n%s" % (kind, timeout,
                                                                       z.screen_text())
    return disk.hits(kind)[0][0]


def flush_failed(drive, device):
    return "zeb: Festplatte %d = %s: the final flush failed: Input/output error" % (drive, device)
