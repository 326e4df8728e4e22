#!/usr/bin/python3
"""A FUSE file system of the tests: it serves one image file as MOUNT/disk.img and fails or
stalls reads and writes at chosen sectors, so that a loop device on top meets real kernel I/O
errors and real delays.

    faultfs.py IMAGE MOUNT [--sector-bytes N] [--read-fail A-B] [--write-fail A-B]
                           [--stall A-B:SECONDS] [--write-stall A-B:SECONDS] [--fsync-fail]
                           [--claim-sectors N] [--lock-error NAME]
                           [--log FILE]

Ranges are inclusive, in sectors of --sector-bytes (512 unless given); each option may be
repeated. A request that touches a --read-fail range fails with EIO (a --write-fail range: a
write fails with EIO and leaves the image unchanged); one that touches a --stall range is
answered SECONDS later. Every fault that is hit is logged as one line "read-fail FIRST COUNT",
"write-fail ...", "stall ..." or "write-stall ..." (sectors of the request) to --log, so tests
can tell that the kernel's request reached the fault. Every fsync (a loop device on top sends
one when its own cache is flushed) is logged as "fsync 0 0"; with --fsync-fail it fails with EIO.
With --lock-error (an errno name: EINVAL, ENOLCK, EOPNOTSUPP) every byte-range lock request
(POSIX and OFD locks, tests and sets) is answered with that error, as by a file system that
supports none; without it the kernel keeps the locks itself. Runs in the foreground until killed or
unmounted. The file is served with direct I/O, so no page cache hides a fault.

--claim-sectors N makes a fake-capacity card: the file claims N sectors, and every byte offset
is taken modulo the image's real size, so that addresses past it wrap onto its start (faults
are matched against the claimed sectors).
"""

import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    import fusepy as fuse
except ImportError:  # the module's name outside Debian
    import fuse


def parse_range(text):
    first, _, last = text.partition("-")
    first = int(first)
    last = int(last) if last else first
    if last < first:
        raise argparse.ArgumentTypeError("range %s ends before it starts" % text)
    return first, last


def parse_stall(text):
    sectors, _, seconds = text.rpartition(":")
    if not sectors:
        raise argparse.ArgumentTypeError("stall needs A-B:SECONDS, got %s" % text)
    return parse_range(sectors) + (float(seconds),)


class FaultFs(fuse.Operations):
    NAME = "/disk.img"

    def __init__(self, image, options):
        self.image = image
        self.fd = os.open(image, os.O_RDWR)
        self.options = options
        self.log_lock = threading.Lock()
        self.use_ns = True
        if options.lock_error:
            # Given, the operation makes the kernel pass every byte-range lock request here.
            self.lock = self.refuse_lock

    def refuse_lock(self, path, fh, cmd, lock):
        raise fuse.FuseOSError(getattr(errno, self.options.lock_error))

    def touched(self, offset, size, ranges):
        if size <= 0:
            return None
        first = offset // self.options.sector_bytes
        last = (offset + size - 1) // self.options.sector_bytes
        for fault in ranges:
            if first <= fault[1] and fault[0] <= last:
                return first, last - first + 1, fault
        return None

    def log(self, kind, hit):
        if self.options.log:
            with self.log_lock, open(self.options.log, "a") as out:
                out.write("%s %d %d\n" % (kind, hit[0], hit[1]))

    def real_size(self):
        return os.fstat(self.fd).st_size

    def served_size(self):
        if self.options.claim_sectors is not None:
            return self.options.claim_sectors * self.options.sector_bytes
        return self.real_size()

    def pieces(self, offset, size):
        """(real offset, size) pieces of a request: one, or several where the claim wraps."""
        if self.options.claim_sectors is None:
            return [(offset, size)]
        real = self.real_size()
        pieces = []
        while size > 0:
            at = offset % real
            n = min(size, real - at)
            pieces.append((at, n))
            offset += n
            size -= n
        return pieces

    def getattr(self, path, fh=None):
        now = int(time.time() * 1e9)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_size=0,
                        st_atime=now, st_mtime=now, st_ctime=now)
        if path == self.NAME:
            size = self.served_size()
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=size,
                        st_atime=now, st_mtime=now, st_ctime=now)
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path != "/":
            raise fuse.FuseOSError(errno.ENOTDIR)
        return [".", "..", self.NAME[1:]]

    def open(self, path, flags):
        if path != self.NAME:
            raise fuse.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        hit = self.touched(offset, size, self.options.stall)
        if hit:
            self.log("stall", hit)
            time.sleep(hit[2][2])
        hit = self.touched(offset, size, self.options.read_fail)
        if hit:
            self.log("read-fail", hit)
            raise fuse.FuseOSError(errno.EIO)
        size = max(0, min(size, self.served_size() - offset))
        return b"".join(os.pread(self.fd, n, at) for at, n in self.pieces(offset, size))

    def write(self, path, data, offset, fh):
        hit = self.touched(offset, len(data), self.options.write_stall)
        if hit:
            self.log("write-stall", hit)
            time.sleep(hit[2][2])
        hit = self.touched(offset, len(data), self.options.write_fail)
        if hit:
            self.log("write-fail", hit)
            raise fuse.FuseOSError(errno.EIO)
        if offset + len(data) > self.served_size():
            raise fuse.FuseOSError(errno.ENOSPC)
        done = 0
        for at, n in self.pieces(offset, len(data)):
            os.pwrite(self.fd, data[done:done + n], at)
            done += n
        return done

    def truncate(self, path, length, fh=None):
        raise fuse.FuseOSError(errno.EPERM)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        self.log("fsync", (0, 0))
        if self.options.fsync_fail:
            raise fuse.FuseOSError(errno.EIO)
        os.fsync(self.fd)
        return 0

    def release(self, path, fh):
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("image")
    parser.add_argument("mount")
    parser.add_argument("--sector-bytes", type=int, default=512)
    parser.add_argument("--read-fail", type=parse_range, action="append", default=[])
    parser.add_argument("--write-fail", type=parse_range, action="append", default=[])
    parser.add_argument("--stall", type=parse_stall, action="append", default=[])
    parser.add_argument("--write-stall", type=parse_stall, action="append", default=[])
    parser.add_argument("--fsync-fail", action="store_true")
    parser.add_argument("--claim-sectors", type=int)
    parser.add_argument("--lock-error", choices=["EINVAL", "ENOLCK", "EOPNOTSUPP"])
    parser.add_argument("--log")
    options = parser.parse_args()
    fuse.FUSE(FaultFs(options.image, options), options.mount, foreground=True,
              direct_io=True, nothreads=False, fsname="zeb-faultfs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
