"""What durable writes to an image file cost, and which way of making them durable is cheaper.

ZEB writes an image file with direct I/O, and each write's status must mean that its data and
the file system's record of where it lies are durable. There are two ways: opening the file with
O_DSYNC (each write returns once it is durable), or an fdatasync after each write. This module
makes the same 32 KiB direct writes over an image in three ways, the two durable ones and plain
direct writes as the base, alternating round by round, on a fully written image (as bench/run's
devices are) and on a sparse one (as `truncate` makes, where each write also allocates).
"""

import mmap
import os
import statistics
import tempfile
import time

BLOCK = 32768
CHUNK = 1 << 20
MODES = (
    ("direct", "O_DIRECT, no sync (not durable: the base)"),
    ("dsync", "O_DIRECT | O_DSYNC (what ZEB does)"),
    ("fdatasync", "O_DIRECT, fdatasync after each write"),
)


def _make_image(path, size_bytes, sparse):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        if sparse:
            os.ftruncate(fd, size_bytes)
        else:
            block = bytes(CHUNK)
            left = size_bytes
            while left > 0:
                left -= os.write(fd, block[: min(CHUNK, left)])
        os.fsync(fd)
    finally:
        os.close(fd)


def _write_all(path, size_bytes, mode, buffer):
    flags = os.O_WRONLY | os.O_DIRECT | (os.O_DSYNC if mode == "dsync" else 0)
    fd = os.open(path, flags)
    try:
        start = time.monotonic()
        for offset in range(0, size_bytes, BLOCK):
            if os.pwritev(fd, [buffer], offset) != BLOCK:
                raise OSError("short write at %d" % offset)
            if mode == "fdatasync":
                os.fdatasync(fd)
        return time.monotonic() - start
    finally:
        os.close(fd)


def measure(directory, size_bytes, rounds, log):
    """{(layout, mode): [seconds per round]} for layout "full" and "sparse"."""
    buffer = mmap.mmap(-1, BLOCK)  # page-aligned, as direct I/O wants it
    buffer.write(b"\x6c" * BLOCK)
    times = {}
    work = tempfile.mkdtemp(prefix="zeb-bench-sync-", dir=directory)
    path = os.path.join(work, "sync.img")
    try:
        for layout in ("full", "sparse"):
            for number in range(1, rounds + 1):
                log("  durable writes, %s image, round %d" % (layout, number))
                # The order turns round by round, so no mode always follows the same one.
                order = MODES[number % len(MODES):] + MODES[:number % len(MODES)]
                for mode, _ in order:
                    _make_image(path, size_bytes, layout == "sparse")
                    times.setdefault((layout, mode), []).append(
                        _write_all(path, size_bytes, mode, buffer))
    finally:
        if os.path.exists(path):
            os.unlink(path)
        os.rmdir(work)
    return times


def print_table(times, size_bytes, rounds, size_text):
    print()
    print("Durable writes to an image file: the same 32 KiB direct writes over %s, median of %d"
          % (size_text, rounds))
    print("rounds; ratio against plain direct writes on the same image.")
    header = "%-7s %-44s %9s %7s %9s" % ("image", "writes", "seconds", "ratio", "MiB/s")
    print(header)
    print("-" * len(header))
    for layout in ("full", "sparse"):
        base = statistics.median(times[(layout, "direct")])
        for mode, text in MODES:
            seconds = statistics.median(times[(layout, mode)])
            print("%-7s %-44s %9.3f %7.3f %9.1f" % (layout, text, seconds, seconds / base,
                                                    size_bytes / (1 << 20) / seconds))
    print("-" * len(header))
    for layout in ("full", "sparse"):
        dsync = statistics.median(times[(layout, "dsync")])
        fdatasync = statistics.median(times[(layout, "fdatasync")])
        print("%s image: O_DSYNC takes %.3f times the time of fdatasync after each write"
              % (layout, dsync / fdatasync))
