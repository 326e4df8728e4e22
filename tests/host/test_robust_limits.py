"""zeb under the limits of its machine, as a shell's ulimit or a small file system sets them: a
file size limit (`ulimit -f`) that an image reaches, a file system that fills under a sparse
image (tmpfs and ext4, made by the test; needs root), an image deleted under a run, and memory
that runs out (`ulimit -v`). Every failed write is reported with the status that says what
happened, the images are checked byte for byte, and running out of memory ends zeb with one
line, status 1 and the terminal as it was found."""

import contextlib
import os
import re
import resource
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_sectors, finish, loop_device, mount, report_rows,  # noqa: E402
                      run_operation, stamped, start_operation, temp_dir, write_pattern_image,
                      written_up_to, wrong_sectors)
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402

zeb_binary()

SECTORS = 4096
BLOCK = 64
REFUSED = "unbekann. Fehler ($03)"
GONE = "Controller-Fehler"
FRESH = ZebTerm.fresh_tty_modes()


def as_a_shell_starts_it(*limits):
    """The preexec of a program started from a shell after `ulimit`: python's own ignored
    SIGPIPE and SIGXFSZ back to their defaults, then the limits (resource, bytes)."""
    def prepare():
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(sig, signal.SIG_DFL)
        for which, value in limits:
            resource.setrlimit(which, (value, value))
    return prepare


def overwrite(drives, preexec=None):
    return run_operation(drives, "S", first=0, last=SECTORS - 1, preexec=preexec, fill="A5",
                         stamps=True)


def test_file_size_limit():
    # ulimit -f 1000: 1000 KiB, sectors 0 to 1999. The block at 1984 would cross the limit: it
    # is refused whole, as is every block after it, and zeb goes on to the summary.
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        status, counts, record = overwrite(
            [image], as_a_shell_starts_it((resource.RLIMIT_FSIZE, 1000 * 1024)))
        assert status == 8, record[-5:]
        refused = report_rows(record, REFUSED)
        first_refused = (1984 // BLOCK) * BLOCK
        assert len(refused) == (SECTORS - first_refused) // BLOCK, record
        assert " ab %d " % first_refused in refused[0], refused[0]
        assert counts["errors"] == len(refused), counts
        check_sectors(image, SECTORS, written_up_to(first_refused, stamped(0xA5)))


def test_deleted_image():
    # Deleted while zeb waits at the menu: no write reaches a file, each is reported as the
    # drive gone, and the run ends with its summary.
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        with ZebTerm(drives=[image]) as z:
            z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
            os.unlink(image)
            start_operation(z, "S", fill="A5")
            status, counts = finish(z)
            record = z.transcript()
        assert status == 8, record[-5:]
        assert len(report_rows(record, GONE)) == SECTORS // BLOCK, record
        assert counts["errors"] == SECTORS // BLOCK, counts
        assert not os.listdir(tmp)


@contextlib.contextmanager
def small_file_system(tmp, kind):
    """A mounted file system (tmpfs or ext4) of about a quarter of the image's size; yields its
    directory."""
    directory = os.path.join(tmp, kind)
    os.mkdir(directory)
    if kind == "tmpfs":
        with mount("tmpfs", directory, "size=512k", "tmpfs"):
            yield directory
        return
    fs_image = os.path.join(tmp, "fs.img")
    subprocess.run(["truncate", "-s", "1M", fs_image], check=True)
    subprocess.run(["mkfs.ext4", "-qF", fs_image], check=True, capture_output=True)
    with loop_device(fs_image) as device, mount(device, directory):
        yield directory


def test_full_file_systems():
    if os.geteuid() != 0:
        print("test_full_file_systems skipped: needs root to mount tmpfs and ext4")
        return
    for kind in ("tmpfs", "ext4"):
        with temp_dir() as tmp, small_file_system(tmp, kind) as directory:
            image = os.path.join(directory, "disk.img")
            with open(image, "wb") as sparse:
                sparse.truncate(SECTORS * 512)
            status, counts, record = overwrite([image])
            with open(image, "rb") as written:
                data = written.read()
        assert status == 8, (kind, record[-5:])
        refused = report_rows(record, REFUSED)
        assert refused, (kind, "the file system never filled", record[-5:])
        assert counts["errors"] == len(refused), (kind, counts)
        first = int(re.search(r" ab (\d+)", refused[0]).group(1))
        # Every block before the first refusal is written, every one from it on refused.
        assert len(refused) == (SECTORS - first) // BLOCK, (kind, record)
        wrong = wrong_sectors(data, first, stamped(0xA5))
        assert not wrong, (kind, wrong[:8])


def test_out_of_memory():
    # Address-space limits from where zeb can just be loaded up to where a run of an Overwrite
    # on a simulated drive (which keeps what is written in memory) runs out on the way: every
    # one ends with a summary, or with "zeb: out of memory.", status 1 and the terminal back.
    seen = set()
    for kib in list(range(5600, 9000, 400)) + [16000, 24000]:
        with ZebTerm(drives="sim:sectors=200000",
                     preexec=as_a_shell_starts_it((resource.RLIMIT_AS, kib * 1024))) as z:
            z.pump(0.5)
            if b"error while loading shared libraries" in z.raw:
                continue  # below what the loader needs: zeb never started
            try:
                z.choose_range(wait_on_error="n")
                start_operation(z, "S", fill="A5", stamps=True)
            except AssertionError:
                pass  # it ran out before the dialog got there
            status = z.wait_exit(timeout=60)
            text = z.raw.decode("utf-8", "replace")
            assert status in (0, 1), (kib, status, text[-300:])
            if status == 1:
                assert text.rstrip().endswith("zeb: out of memory."), (kib, text[-300:])
                seen.add("during the run" if "Beschreibe Festplatte 0" in text else "before")
                # The run log, opened before the screen, says how the run ended.
                logs = z.run_logs()
                if logs and "Beschreibe Festplatte 0" in text:
                    with open(logs[0]) as f:
                        assert "\nend:     out-of-memory\nexit status: 1\n" in f.read(), kib
            else:
                assert "Anzahl fehlerhafte Zugriffe : 0" in text, (kib, text[-300:])
            assert z.tty_modes() == FRESH, kib
    assert "during the run" in seen, seen


run_tests(globals())
