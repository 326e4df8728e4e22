"""zeb started with standard input, output or error closed (as a careless caller or a service
manager may): the files zeb opens must not take their numbers, or the rows and lines meant for
the terminal go into a drive. On an image in a tmpfs, where writes are not direct and a stray
line would land in the image. No root needed."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import run_tests, skip, zeb_binary  # noqa: E402

ZEB = zeb_binary()
ZEB_SIM = os.environ.get("ZEB_SIM_BIN") or os.path.join(os.path.dirname(ZEB), "zeb-sim")
SECTORS = 256
# An unattended Overwrite of the one drive with fill 6Ch.
WIPE_KEYS = "<Enter><Enter>n<Enter><Enter>s<Enter><Enter>n<Enter>j<Enter>"
TMPFS = "/dev/shm"

if not os.path.isdir(TMPFS) or not os.access(TMPFS, os.W_OK):
    skip("no writable tmpfs at " + TMPFS)


def closing(fds):
    def close():
        for fd in fds:
            os.close(fd)
    return close


def test_closed_standard_streams_reach_no_drive():
    cases = [("standard input", [0]), ("standard output", [1]), ("standard error", [2]),
             ("output and error", [1, 2]), ("all three", [0, 1, 2])]
    with tempfile.TemporaryDirectory(dir=TMPFS) as tmp:
        image = os.path.join(tmp, "disk.img")
        log = os.path.join(tmp, "zeb.log")
        for name, fds in cases:
            with open(image, "wb") as f:
                f.write(b"\x11" * 512 * SECTORS)
            env = dict(os.environ, COMSPEC="A:\\COMMAND.COM", ZEB_DRIVES=image,
                       ZEB_KEYS=WIPE_KEYS, ZEB_LOG=log)
            result = subprocess.run([ZEB], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=closing(fds), timeout=60)
            assert result.returncode == 0, (name, result.returncode)
            with open(image, "rb") as f:
                content = f.read()
            assert content == b"\x6c" * 512 * SECTORS, (name, content[:80])
            # The rows went where they were meant to go, not into the log twice.
            with open(log) as f:
                text = f.read()
            assert text.count("Anzahl fehlerhafte Zugriffe") == 1, (name, text[-400:])
            os.unlink(log)


def test_zeb_sim_with_closed_output_keeps_its_image():
    with tempfile.TemporaryDirectory(dir=TMPFS) as tmp:
        image = os.path.join(tmp, "disk.img")
        with open(image, "wb") as f:
            f.write(b"\x11" * 512 * SECTORS)
        result = subprocess.run([ZEB_SIM, "--env", "COMSPEC=A:\\COMMAND.COM",
                                 "--drive", "image=" + image, "--keys", "<Esc>"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=closing([1]), timeout=60)
        assert result.returncode == 0, result.returncode
        with open(image, "rb") as f:
            content = f.read()
        assert content == b"\x11" * 512 * SECTORS, content[:80]


run_tests(globals())
