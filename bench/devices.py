"""The benchmark's own test devices: image files on the local file system and, where the machine
offers loop devices, loop devices with direct I/O over two more such images, and two more over
sparse files (a fast device: reads of a hole cost the file system almost nothing). Everything
made here is removed again by cleanup(), also after an error or Ctrl-C.
"""

import fcntl
import os
import shutil
import subprocess
import tempfile

BLKFLSBUF = 0x1261  # linux/fs.h: write back and drop the block device's buffer cache
CHUNK = 1 << 20


class Device:
    def __init__(self, kind, path, backing=None, direct_io=None):
        self.kind = kind  # "file", "loop" or "sparse" (a loop device over a sparse file)
        self.path = path
        self.backing = backing  # the image file under a loop device
        self.direct_io = direct_io  # loop devices: the kernel reports direct I/O on


class DeviceSet:
    def __init__(self, size_bytes, directory=None, want_loop=True, log=print):
        self.size = size_bytes
        self.log = log
        self.parent = directory or "/var/tmp"
        self.dir = None
        self.files = []
        self.loops = []
        self.sparse = []
        self.loop_note = None
        self.want_loop = want_loop

    def prepare(self):
        """Makes the images and loop devices; on failure cleanup() removes what was made."""
        self.dir = tempfile.mkdtemp(prefix="zeb-bench-", dir=self.parent)
        for name in ("a.img", "b.img"):
            path = os.path.join(self.dir, name)
            self._write_image(path)
            self.files.append(Device("file", path))
        if self.want_loop:
            self._attach_loops()
        if self.want_loop and self.loops:
            for name in ("a-sparse.img", "b-sparse.img"):
                path = os.path.join(self.dir, name)
                with open(path, "wb") as f:
                    f.truncate(self.size)
                loop = self._attach(path, "sparse")
                if loop is None:
                    break
                self.sparse.append(loop)
        for device in self.all():
            self._warm_up(device.path)

    def all(self):
        return self.files + self.loops + self.sparse

    def pairs(self):
        """(kind, first, second) for each kind of device present."""
        result = [("file", self.files[0], self.files[1])]
        if len(self.loops) == 2:
            result.append(("loop", self.loops[0], self.loops[1]))
        if len(self.sparse) == 2:
            result.append(("sparse", self.sparse[0], self.sparse[1]))
        return result

    def _write_image(self, path):
        # Written in full, so that every read meets real blocks, not a hole of the file system.
        block = bytes(CHUNK)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            left = self.size
            while left > 0:
                left -= os.write(fd, block[: min(CHUNK, left)])
            os.fsync(fd)
        finally:
            os.close(fd)

    def _attach_loops(self):
        if shutil.which("losetup") is None or not os.path.exists("/dev/loop-control"):
            self.loop_note = "no loop devices on this machine (losetup or /dev/loop-control missing)"
            return
        # Images of their own: zeb refuses to write an image file while a loop device stands
        # on it, so the file kind must not lie under the loop kind.
        for name in ("a-loop.img", "b-loop.img"):
            path = os.path.join(self.dir, name)
            self._write_image(path)
            loop = self._attach(path, "loop")
            if loop is None:
                return
            self.loops.append(loop)
        if not all(loop.direct_io for loop in self.loops):
            self.loop_note = "the kernel did not switch the loop devices to direct I/O"

    def _attach(self, path, kind):
        try:
            out = subprocess.run(
                ["losetup", "--find", "--show", "--direct-io=on", path],
                check=True, capture_output=True, text=True).stdout.strip()
        except (subprocess.CalledProcessError, OSError) as error:
            message = getattr(error, "stderr", "") or str(error)
            self.loop_note = "loop devices not available: " + message.strip()
            return None
        return Device(kind, out, path, _loop_direct_io(out))

    def _warm_up(self, path):
        # One unmeasured read of every device, so that no measured run meets first-touch costs
        # below the file system.
        subprocess.run(["dd", "if=" + path, "of=/dev/null", "bs=1M", "iflag=direct",
                        "status=none"], check=True)

    def drop_caches(self):
        """Empties the page cache of every device and image, so that each run starts cold."""
        for device in self.all():
            _drop(device.path, device.kind != "file")

    def cleanup(self):
        for loop in self.loops + self.sparse:
            subprocess.run(["losetup", "--detach", loop.path], capture_output=True)
        self.loops = []
        self.sparse = []
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


def _loop_direct_io(path):
    name = os.path.basename(path)
    try:
        with open("/sys/block/%s/loop/dio" % name) as f:
            return f.read().strip() == "1"
    except OSError:
        return False


def _drop(path, block_device):
    fd = os.open(path, os.O_RDONLY)
    try:
        if block_device:
            try:
                fcntl.ioctl(fd, BLKFLSBUF, 0)
            except OSError:
                pass
        else:
            os.fdatasync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def parse_size(text):
    """'1G', '256M', '512K' or a plain byte count; binary units."""
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
    text = text.strip().upper().removesuffix("IB").removesuffix("B")
    factor = 1
    if text and text[-1] in units:
        factor = units[text[-1]]
        text = text[:-1]
    if not text.isdigit():
        raise ValueError("not a size: use a number with K, M or G, e.g. 256M")
    return int(text) * factor
