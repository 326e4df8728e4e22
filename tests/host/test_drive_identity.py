"""The lines above the screen say what each drive is (size, sectors, model, serial, transport,
content) and what keeps it from being written; the drives a run used are named again below
the final screen. Tests of loop devices, mounts and swap need root and are skipped otherwise,
saying so; the others run everywhere."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs_unavailable, faultfs, loop_device, loop_unavailable,  # noqa: E402
                      mount, start_operation, finish)
from zebterm import ZebTerm, refused_at_start, run_tests, source_version, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

ZEB = zeb_binary()


def say_skipped(reason):
    print("skipped: " + reason, flush=True)


def quiet(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def have(*tools):
    return all(shutil.which(tool) for tool in tools)


@contextlib.contextmanager
def short_dir():
    """A fresh directory with a short path (/tmp/zXXXXXXXX), so that the expected lines below
    hold the paths in them without a continuation line."""
    path = tempfile.mkdtemp(prefix="z", dir="/tmp")
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


# Drive lines on, no run log (its name would stand among them).
NAMES = {"ZEB_SHOW_NAMES": "1", "ZEB_LOG": "off"}


def drive_lines(drives, args=(), rows=40, env=None, binary=None, prefix=(), cwd=None):
    """The rows above the screen: everything zeb printed before its banner."""
    environment = dict(NAMES)
    environment.update(env or {})
    with ZebTerm(drives=drives, args=list(prefix) + list(args), env=environment, rows=rows,
                 binary=binary, cwd=cwd) as z:
        z.wait_for("***** ZEB")
        rows_seen = z.transcript()
        z.send("\x1b")
        z.wait_exit()
    banner = next(i for i, row in enumerate(rows_seen) if row.startswith("***** ZEB"))
    return [row for row in rows_seen[:banner] if row]


def rotational(device):
    name = os.path.basename(device)
    with open("/sys/block/%s/queue/rotational" % name) as attribute:
        return "rotational" if attribute.read().strip() == "1" else "not rotational"


@contextlib.contextmanager
def gpt_image(directory, sector_bytes=512):
    """A 64 MiB image with a GPT: ext4 "data" at 1 MiB (16 MiB), swap "sw" behind it (8 MiB).
    The file systems are made in files of their own and copied in."""
    image = os.path.join(directory, "gpt.img")
    with open(image, "wb") as out:
        out.truncate(64 << 20)
    layout = "label: gpt\nstart=1MiB, size=16MiB, type=linux\nsize=8MiB, type=swap\n"
    if sector_bytes == 512:
        quiet(["sfdisk", "-q", image], input=layout, check=True)
    else:
        with loop_device(image, sector_bytes=sector_bytes) as device:
            quiet(["sfdisk", "-q", device], input=layout, check=True)
    fs, sw = os.path.join(directory, "fs"), os.path.join(directory, "sw")
    for path, size in ((fs, 16), (sw, 8)):
        with open(path, "wb") as out:
            out.truncate(size << 20)
    quiet(["mkfs.ext4", "-qF", "-L", "data", fs], check=True)
    quiet(["mkswap", "-q", "-L", "sw", sw], check=True)
    for path, at in ((fs, 1), (sw, 17)):
        quiet(["dd", "if=" + path, "of=" + image, "bs=1M", "seek=%d" % at, "conv=notrunc",
               "status=none"], check=True)
    yield image


@contextlib.contextmanager
def partitioned_loop(image):
    """A loop device over `image` with its partitions as devices (p1, p2), or None for the
    partitions where this kernel makes none."""
    result = quiet(["losetup", "-f", "--show", "-P", image])
    device = result.stdout.strip()
    if result.returncode != 0 or not device.startswith("/dev/loop"):
        raise RuntimeError("losetup failed: " + result.stderr)
    try:
        if not os.path.exists(device + "p1"):
            quiet(["partx", "-a", device])
        deadline = time.monotonic() + 5
        while not os.path.exists(device + "p2") and time.monotonic() < deadline:
            time.sleep(0.05)
        yield device, os.path.exists(device + "p2")
    finally:
        quiet(["partx", "-d", device])
        quiet(["losetup", "-d", device])


def needs_loop():
    reason = loop_unavailable() or (None if have("sfdisk", "mkfs.ext4", "mkswap") else
                                    "sfdisk, mkfs.ext4 and mkswap are needed")
    if reason:
        say_skipped(reason)
    return reason is None


def test_gpt_device_with_ext4_and_swap_mounted_and_active():
    if not needs_loop():
        return
    with short_dir() as tmp, gpt_image(tmp) as image, \
            partitioned_loop(image) as (device, partitions):
        name = os.path.basename(device)
        head = ["zeb: Festplatte 0 = %s: 67108864 bytes (64M), 512-byte sectors" % device,
                "     loop, backing file %s, %s" % (image, rotational(device))]
        if not partitions:
            say_skipped("this kernel makes no partition devices of loop devices: the content "
                        "is read, mounts and swap of partitions are not tried")
            assert drive_lines(device) == head + [
                '     gpt: part 1 ext4 "data", part 2 swap "sw"'], drive_lines(device)
            return
        content = '     gpt: %sp1 ext4 "data", %sp2 swap "sw"' % (name, name)
        assert drive_lines(device) == head + [content]

        mount_point = os.path.join(tmp, "m p")
        os.mkdir(mount_point)
        with mount(device + "p1", mount_point):
            assert drive_lines(device) == head + [
                content,
                "     in use: %sp1 mounted on %s; writes will be refused" % (device, mount_point)]
        if quiet(["swapon", device + "p2"]).returncode != 0:
            say_skipped("swapon refused the swap partition")
            return
        try:
            assert drive_lines(device) == head + [
                content, "     in use: %sp2 used as swap; writes will be refused" % device]
        finally:
            quiet(["swapoff", device + "p2"])


def test_mounted_loop_device():
    if not needs_loop():
        return
    with short_dir() as tmp:
        image = os.path.join(tmp, "fs.img")
        with open(image, "wb") as out:
            out.truncate(32 << 20)
        quiet(["mkfs.ext4", "-qF", "-L", "whole", image], check=True)
        mount_point = os.path.join(tmp, "m")
        os.mkdir(mount_point)
        with loop_device(image) as device, mount(device, mount_point):
            assert drive_lines(device) == [
                "zeb: Festplatte 0 = %s: 33554432 bytes (32M), 512-byte sectors" % device,
                "     loop, backing file %s, %s" % (image, rotational(device)),
                '     ext4 "whole"',
                "     in use: %s mounted on %s; writes will be refused" % (device, mount_point)]


def test_loop_device_and_its_backing_file():
    if not needs_loop():
        return
    with short_dir() as tmp, gpt_image(tmp) as image, \
            loop_device(image) as device:
        assert drive_lines("gpt.img", cwd=tmp) == [
            "zeb: Festplatte 0 = gpt.img: 67108864 bytes (64M), 512-byte sectors",
            "     image file",
            '     gpt: part 1 ext4 "data", part 2 swap "sw"',
            "     backs %s; writes will be refused" % device]


def test_device_without_access_for_a_user():
    if not needs_loop():
        return
    if not have("setpriv"):
        say_skipped("setpriv is needed to run zeb as another user")
        return
    with short_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        with open(image, "wb") as out:
            out.truncate(8 << 20)
        with loop_device(image) as device:
            os.chmod(device, 0o600)
            lines = drive_lines(
                device, binary=shutil.which("setpriv"),
                prefix=["--reuid=65534", "--regid=65534", "--clear-groups", "--", ZEB])
            assert lines == [
                "zeb: Festplatte 0 = %s: Permission denied, run zeb as root" % device,
                "     8388608 bytes (8M), 512-byte sectors",
                "     loop, backing file %s, %s" % (image, rotational(device))], lines


def test_4096_byte_sectors_with_and_without_4k():
    if not needs_loop():
        return
    with short_dir() as tmp, gpt_image(tmp, 4096) as image, \
            loop_device(image, sector_bytes=4096) as device:
        head = ["zeb: Festplatte 0 = %s: 67108864 bytes (64M), 4096-byte sectors" % device,
                "     loop, backing file %s, %s" % (image, rotational(device)),
                '     gpt: part 1 ext4 "data", part 2 swap "sw"']
        assert drive_lines(device) == head + [
            "     4096-byte sectors: start zeb with /4K, or every request fails"]
        assert drive_lines(device, args=["/4K"]) == head
        # The image itself, standing for the same drive.
        assert drive_lines("gpt.img,ss=4096", args=["/4k"], cwd=tmp) == [
            "zeb: Festplatte 0 = gpt.img: 67108864 bytes (64M), 4096-byte sectors",
            "     image file",
            '     gpt: part 1 ext4 "data", part 2 swap "sw"',
            "     backs %s; writes will be refused" % device]


def test_image_file_and_simulated_drive():
    with short_dir() as tmp:
        image = os.path.join(tmp, "fs.img")
        with open(image, "wb") as out:
            out.truncate(8 << 20)
        if have("mkfs.ext4"):
            quiet(["mkfs.ext4", "-qF", "-L", "Ablage", image], check=True)
            content = '     ext4 "Ablage"'
        else:
            content = "     no partition table or file system found"
        assert drive_lines("fs.img;sim:sectors=1000008,ss=512", cwd=tmp) == [
            "zeb: Festplatte 0 = fs.img: 8388608 bytes (8M), 512-byte sectors",
            "     image file",
            content,
            "zeb: Festplatte 1 = sim:sectors=1000008,ss=512: 512004096 bytes (488.3M),",
            "     512-byte sectors",
            "     simulated"]


def test_names_with_control_characters_are_escaped():
    with short_dir() as tmp:
        raw_name = os.path.join(os.fsencode(tmp), b"a\x1b[2J\rb\xff.img")
        image = os.fsdecode(raw_name)
        with open(raw_name, "wb") as out:
            out.truncate(51200)
        with ZebTerm(drives=os.path.basename(image), env=NAMES, rows=30,
                     cwd=tmp) as z:
            z.wait_for("***** ZEB")
            first = z.transcript()[0]
            z.send("\x1b")
            z.wait_exit()
            raw = bytes(z.raw)
        shown = "a\\x1b[2J\\x0db\\xff.img"
        assert first == "zeb: Festplatte 0 = %s: 51200 bytes (50K), 512-byte sectors" % shown, \
            first
        assert b"a\x1b[2J" not in raw and b"\rb" not in raw

        # A setting that cannot be used quotes the entry escaped as well.
        missing = os.path.join(tmp, "gone\x1b]0;x\x07.img")
        result = subprocess.run([ZEB], env={"ZEB_DRIVES": missing, "TERM": "xterm"},
                                stdin=subprocess.DEVNULL, capture_output=True)
        assert b"\x1b" not in result.stderr, result.stderr


def test_help_and_version_touch_no_disk():
    # No terminal, and drives that do not exist: neither matters for these two.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZEB_DRIVES": "/nonexistent/disk"}
    version = subprocess.run([ZEB, "--version"], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=10)
    assert (version.returncode, version.stdout, version.stderr) == (
        0, "zeb %s\n" % source_version(), ""), version
    usage = subprocess.run([ZEB, "--help"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=10)
    assert usage.returncode == 0 and usage.stderr == "", usage
    assert usage.stdout.startswith("Usage: zeb"), usage.stdout
    for text in ("ZEB_DRIVES", "ZEB_SHOW_NAMES", "zeb /?", "Exit status", "Enter", "80"):
        assert text in usage.stdout, text
    assert all(len(line) <= 80 for line in usage.stdout.splitlines())
    # The German help names the same version.
    with ZebTerm(drives="sim:sectors=100", args=["/?"], timeout=30) as z:
        z.press_until("\r", lambda: "(c) die ZEB-Entwickler" in z.screen_text(), "the help's end")
        assert "ZEB %s (c) die ZEB-Entwickler" % source_version() in z.screen_text()


def test_drives_of_a_run_are_named_below_the_final_screen():
    with short_dir() as tmp:
        image = os.path.join(tmp, "target.img")
        with open(image, "wb") as out:
            out.truncate(1000 * 512)
        with ZebTerm(drives="sim:sectors=1000;target.img", env=NAMES,
                     rows=40, cwd=tmp) as z:
            z.choose_range(drive=0, wait_on_error="n")
            start_operation(z, "K", second=1)
            status, counts = finish(z)
            record = z.transcript()
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        summary = max(i for i, row in enumerate(record) if row.startswith("Anzahl fehlerhafte"))
        assert [row for row in record[summary + 1:] if row.startswith(("zeb:", "     "))] == [
            "zeb: Festplatte 0 = sim:sectors=1000: 512000 bytes (500K), 512-byte sectors",
            "     simulated",
            "zeb: Festplatte 1 = target.img: 512000 bytes (500K), 512-byte sectors",
            "     image file"], record[summary:]

    # No transfer, no lines: an Esc at the drive prompt names nothing below the screen.
    with ZebTerm(drives="sim:sectors=1000;sim:sectors=2000", env=NAMES,
                 rows=40) as z:
        z.wait_for("Festplatte (0-1) [0] ? ")
        z.send("\x1b")
        z.wait_exit()
        record = z.transcript()
    last_banner = max(i for i, row in enumerate(record) if row.startswith("***** ZEB"))
    assert not any(row.startswith("zeb:") for row in record[last_banner:]), record


def test_drives_of_no_whole_sector_stop_zeb():
    with short_dir() as tmp:
        empty = os.path.join(tmp, "empty.img")
        open(empty, "wb").close()
        cases = [(empty, "is empty (0 bytes)"),
                 ("sim:sectors=0", "has no sectors (sectors=0)")]
        small = None
        if loop_unavailable() is None:
            small = os.path.join(tmp, "small.img")
            with open(small, "wb") as out:
                out.truncate(2048)
        stack = contextlib.ExitStack()
        with stack:
            if small:
                device = stack.enter_context(loop_device(small))
                cases.append((device + ",ss=4096",
                              "is smaller than one sector (2048 bytes, sector size 4096)"))
            else:
                say_skipped("a loop device smaller than its ss= needs root")
            for entry, why in cases:
                text = refused_at_start(
                    entry, env=NAMES, says=['zeb: ZEB_DRIVES entry 1 ("%s"): %s' % (entry, why)])
                assert "Sektor" not in text, text


def test_disk_that_does_not_answer_holds_the_lines_5_seconds_at_most():
    reason = faultfs_unavailable() or loop_unavailable()
    if reason:
        say_skipped(reason)
        return
    with short_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        with open(image, "wb") as out:
            out.truncate(4 << 20)
        with faultfs(image, os.path.join(tmp, "mnt"), ["--stall", "0-8191:12"]) as served, \
                loop_device(served.file) as device:
            lines = drive_lines(device)
        # Had zeb waited for the disk, the reads would have ended after the stall with content.
        assert lines[-1] == "     content not read: the drive did not answer within 5 s", lines


run_tests(globals())
