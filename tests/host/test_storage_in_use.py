"""What stands on a drive, at any depth, keeps it from being written: a loop device over the
written device with a mounted file system on it, one image under two names through an overlay
with a file system mounted from a loop device on one name, and an image mounted straight from
the file (EROFS). One image under two names is one drive for the records and the drive
table too: a report, map or log path that is the run's image through an overlay, and two
entries naming it, are refused before the screen. Each Overwrite is refused block by block (03h), the drive line says why before
the screen, and the bytes under the mounted file systems are as they were. Needs root, loop
devices, overlayfs, mkfs.ext4 and mkfs.erofs; skipped otherwise, saying so."""

import contextlib
import ctypes
import fcntl
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_overwrite_refused, loop_device, mount, require_loop,  # noqa: E402
                      skip, temp_dir, write_pattern_image)
from records import read_log, read_report  # noqa: E402
from zebterm import ZebTerm, refused_at_start, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
require_loop()
WIPE_KEYS = "<Enter><Enter>n<Enter><Enter>s<Enter><Enter>n<Enter>j<Enter>"
if shutil.which("mkfs.ext4") is None:
    skip("mkfs.ext4 is not installed")


def make_ext4(path, sectors=16384):
    write_pattern_image(path, sectors)
    # Inode tables and journal made at once: no background writes of the mounted file system.
    subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                    path], check=True, capture_output=True)


def fsck_clean(path):
    result = subprocess.run(["e2fsck", "-n", "-f", path], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


@contextlib.contextmanager
def overlay(tmp):
    """An overlay of tmp/lower and tmp/upper on tmp/merged; unmounted at the end."""
    for name in ("lower", "upper", "work", "merged"):
        os.mkdir(os.path.join(tmp, name))
    options = "lowerdir={0}/lower,upperdir={0}/upper,workdir={0}/work".format(tmp)
    try:
        with mount("overlay", os.path.join(tmp, "merged"), options=options, fstype="overlay"):
            yield os.path.join(tmp, "upper"), os.path.join(tmp, "merged")
    except subprocess.CalledProcessError as error:
        skip("overlayfs cannot be mounted here: " + error.stderr.decode(errors="replace"))


def squeezed(text):
    return "".join(text.split())


def check_refusal_lines(drive, expected):
    """The lines above the screen say for `drive` that its writes will be refused, with the
    `expected` lines and no others of the kind (compared without blanks: a line longer than a
    row goes on in the next)."""
    with ZebTerm(drives=drive, env={"ZEB_SHOW_NAMES": "1", "ZEB_LOG": "off"}, rows=40) as z:
        z.wait_for("***** ZEB")
        rows = z.transcript()
        z.send("\x1b")
        z.wait_exit()
    banner = next(i for i, row in enumerate(rows) if row.startswith("***** ZEB"))
    above = squeezed("".join(rows[:banner]))
    for line in expected:
        assert squeezed(line) in above, (line, rows[:banner])
    assert above.count("writeswillberefused") == len(expected), rows[:banner]


def check_refusal_recorded(drive, tmp, reason):
    """A wipe of `drive` without a terminal: each write refused, `reason` said once on standard
    error, named by the report's failure events and by the log, whose head keeps the drive's
    lines."""
    report, log = os.path.join(tmp, "report.json"), os.path.join(tmp, "run.log")
    env = dict(os.environ, COMSPEC="A:\\COMMAND.COM", ZEB_DRIVES=drive, ZEB_KEYS=WIPE_KEYS,
               ZEB_LOG=log, ZEB_REPORT=report)
    result = subprocess.run([ZEB], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 8, result.stderr  # refused writes counted
    said = [line for line in result.stderr.splitlines() if "writes refused" in line]
    assert said == ["zeb: %s: writes refused: %s" % (os.path.basename(drive), reason)], \
        result.stderr
    failures = [e for e in read_report(report)["events"] if e["kind"] == "failure"]
    assert failures and all(e["status"] == 3 and e["reason"] == reason for e in failures), \
        failures
    record = read_log(log)
    assert record["end"]["writes refused"] == "drive 0: " + reason, record["end"]
    head = record["text"].split("--- screen")[0]
    assert "\n  zeb: Festplatte 0 = %s" % drive in head, head
    assert squeezed("in use: %s; writes will be refused" % reason) in squeezed(head), head


def test_loop_device_over_the_written_device():
    with temp_dir() as tmp:
        image, directory = os.path.join(tmp, "a.img"), os.path.join(tmp, "mnt")
        os.mkdir(directory)
        make_ext4(image)
        with loop_device(image) as outer:
            with loop_device(outer) as inner:
                with mount(inner, directory):
                    with open(os.path.join(directory, "kept.txt"), "w") as kept:
                        kept.write("still here\n")
                    os.sync()
                    check_refusal_lines(outer, [
                        "in use: %s mounted on %s (%s stands on this drive); writes will be "
                        "refused" % (inner, directory, inner)])
                    check_overwrite_refused(outer, outer, 0, 1023)
                    check_refusal_recorded(outer, tmp, "%s mounted on %s (%s stands on this "
                                           "drive)" % (inner, directory, inner))
                    # No record goes into the image at the bottom.
                    refused_at_start(inner, env={"ZEB_REPORT": image},
                                     says=["a drive of this run"])
                    # The image and the loop device over its loop device are one drive.
                    for entries in (image + ";" + inner, inner + ";" + image):
                        text = refused_at_start(entries)
                        assert "thesamedriveasentry1(aloopdeviceandwhatitstandson)" in text, text
                fsck_clean(inner)


def test_a_mount_in_another_mount_namespace_through_a_loop_device():
    """The mount is not in zeb's mount table; the kernel's exclusive claim of the loop device
    over the drive still shows it."""
    if shutil.which("unshare") is None:
        skip("unshare is not installed")
    with temp_dir() as tmp:
        image, directory = os.path.join(tmp, "a.img"), os.path.join(tmp, "mnt")
        os.mkdir(directory)
        make_ext4(image)
        with loop_device(image) as outer, loop_device(outer) as inner:
            # A shell in a mount namespace of its own mounts the file system and waits.
            holder = subprocess.Popen(
                ["unshare", "-m", "--propagation", "private", "sh", "-c",
                 'mount "$0" "$1" && echo mounted && read line', inner, directory],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                assert holder.stdout.readline() == "mounted\n"
                with open("/proc/self/mountinfo") as mounts:
                    assert directory not in mounts.read()
                check_refusal_lines(outer, [
                    "in use: %s is held exclusively, mounted in another mount namespace or "
                    "claimed by another program (%s stands on this drive); writes will be refused"
                    % (inner, inner)])
                check_overwrite_refused(outer, outer, 0, 1023)
            finally:
                holder.stdin.close()
                holder.wait(timeout=30)
            fsck_clean(inner)


def test_one_image_under_two_names_through_an_overlay():
    for mounted_name, written_name in (("upper", "merged"), ("merged", "upper")):
        with temp_dir() as tmp, overlay(tmp) as (upper, merged):
            make_ext4(os.path.join(upper, "img"))
            names = {"upper": os.path.join(upper, "img"), "merged": os.path.join(merged, "img")}
            directory = os.path.join(tmp, "mnt")
            os.mkdir(directory)
            with loop_device(names[mounted_name]) as device, mount(device, directory):
                os.sync()
                check_refusal_lines(names[written_name], [
                    "backs %s; writes will be refused" % device,
                    "in use: %s mounted on %s (%s stands on this drive); writes will be refused"
                    % (device, directory, device)])
                check_overwrite_refused(names[written_name], names[written_name], 0, 1023)
            fsck_clean(names["upper"])


def test_a_lock_on_the_image_under_its_other_name():
    """A program holding the layer's file (as another run writing it would) keeps zeb from
    writing the image through the overlay, and the other way round."""
    for locked_name, written_name in (("upper", "merged"), ("merged", "upper")):
        with temp_dir() as tmp, overlay(tmp) as (upper, merged):
            names = {"upper": os.path.join(upper, "img"), "merged": os.path.join(merged, "img")}
            write_pattern_image(names["upper"], 2048)
            with open(names[locked_name], "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_SH)
                check_overwrite_refused(names[written_name], names["upper"], 0, 1023)


def test_image_mounted_straight_from_the_file():
    if shutil.which("mkfs.erofs") is None:
        skip("mkfs.erofs is not installed (erofs-utils)")
    with temp_dir() as tmp:
        content, image = os.path.join(tmp, "content"), os.path.join(tmp, "e.img")
        directory = os.path.join(tmp, "mnt")
        os.mkdir(content)
        os.mkdir(directory)
        with open(os.path.join(content, "kept.txt"), "w") as kept:
            kept.write("still here\n" * 1000)
        subprocess.run(["mkfs.erofs", "--quiet", image, content], check=True, capture_output=True)
        # Grown to whole sectors with room for a block of 64, past the file system's end.
        os.truncate(image, max(os.path.getsize(image) + 65 * 512, 128 * 512) // 512 * 512)
        # mount(8) would put a loop device under a file; the system call mounts the file itself.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.mount(image.encode(), directory.encode(), b"erofs", ctypes.c_ulong(1), None) != 0:
            skip("this kernel does not mount EROFS from a file: " +
                 os.strerror(ctypes.get_errno()))
        try:
            check_refusal_lines(image, [
                "in use: %s mounted on %s (erofs from the file); writes will be refused"
                % (image, directory)])
            check_overwrite_refused(image, image, 0, 63)
            with open(os.path.join(directory, "kept.txt")) as kept:
                assert kept.read() == "still here\n" * 1000
        finally:
            if subprocess.run(["umount", directory], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", directory], capture_output=True)


def test_records_and_entries_see_one_image_through_an_overlay():
    with temp_dir() as tmp, overlay(tmp) as (upper, merged):
        image = os.path.join(upper, "img")
        write_pattern_image(image, 2048)
        alias = os.path.join(merged, "img")
        before = open(image, "rb").read()
        for drive, other in ((image, alias), (alias, image)):
            for setting in ("ZEB_REPORT", "ZEB_MAPFILE"):
                refused_at_start(drive, env={setting: other}, says=["a drive of this run"])
            # A log that cannot be written keeps no run from going on; the line says why.
            with ZebTerm(drives=drive, env={"ZEB_LOG": other}) as z:
                z.wait_for("no run log: %s: a drive of this run" % other)
                z.send("\x1b")
                z.wait_exit()
            text = refused_at_start(drive + ";" + other)
            assert "thesamedriveasentry1" in text, text
        assert open(image, "rb").read() == before


run_tests(globals())
