"""Runs as commands: `zeb --op ...` answers each prompt of the dialog by its text when it is
asked, refuses before the dialog what would be refused, prints its plan with --plan, and ends
with the status of its outcome (the table of `zeb --help`)."""
import fcntl
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, faultfs_unavailable, finish, loop_device,  # noqa: E402
                      loop_unavailable, mount, read_sectors, stamped, start_operation, temp_dir,
                      whole_file, write_pattern_image)
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
SECTORS = 2048


def environment(comspec=True, **more):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/root"),
           "LANG": "C.UTF-8", "ZEB_SHOW_NAMES": "0", "ZEB_LOG": "off"}
    if comspec:
        env["COMSPEC"] = "A:\\COMMAND.COM"
    env.update(more)
    return env


def zeb(*args, comspec=True, timeout=120, **env):
    """zeb without a terminal: (status, stdout rows, stderr)."""
    done = subprocess.run([ZEB] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, env=environment(comspec, **env))
    return done.returncode, done.stdout.decode().split("\n"), done.stderr.decode()


def requests(rows):
    """The block lines of the run: rows that name a request."""
    return [row for row in rows if " Festplatte " in row and "Sektor" in row and "ab " in row]


def test_statuses_of_whole_runs():
    with temp_dir() as tmp:
        a, b, small = (os.path.join(tmp, name) for name in ("a.img", "b.img", "small.img"))
        write_pattern_image(a, SECTORS)
        write_pattern_image(b, SECTORS)
        write_pattern_image(small, SECTORS // 2)
        bad = "sim:sectors=3000,bad=100-101:10,bad=2000:04"
        cases = [
            # (name, arguments, status)
            ("wipe", ["--op", "overwrite", "--drive", a, "--fill", "00", "--stamps", "--yes"], 0),
            ("read check", ["--op", "read", "--drive", a, "--check", "--fill", "00", "--stamps"], 0),
            ("read check, wrong fill", ["--op", "read", "--drive", a, "--check", "--fill", "11"], 16),
            ("compare, differing", ["--op", "compare", "--drive", a, "--to", b], 16),
            ("copy", ["--op", "copy", "--drive", a, "--to", b, "--yes"], 0),
            ("compare, same", ["--op", "compare", "--drive", a, "--to", b], 0),
            ("test, bad sectors", ["--op", "test", "--drive", bad, "--repair", "no"], 8),
            ("test, repaired", ["--op", "test", "--drive", bad, "--repair", "yes", "--fill", "00",
                                "--yes"], 8),
            ("read, bad sectors", ["--op", "read", "--drive", bad], 8),
            ("range", ["--op", "test", "--drive", a, "--first", "100", "--last", "163"], 0),
            ("range to the end", ["--op", "test", "--drive", a, "--first", "2000", "--last", "end"], 0),
            ("4096-byte sectors", ["--op", "test", "--drive", a, "--sector-size", "4096"], 0),
        ]
        for name, args, expected in cases:
            status, rows, err = zeb(*args)
            assert status == expected, (name, status, err, rows[-8:])
            assert any(r.startswith("Anzahl INT 13 verzögert") for r in rows), (name, rows[-8:])
        assert whole_file(a) == whole_file(b)
        assert read_sectors(a, 5, 1) == stamped(0x00)(5)


def test_every_prompt_in_every_order():
    # The boot question (no COMSPEC) and the sector size question come or not, the repair
    # question comes once for each failing sector, in blocks far apart: each gets its answer.
    bad = "sim:sectors=20000,bad=10:04,bad=11:04,bad=9000:10,bad=19999:04"
    for comspec in (True, False):
        for size in (["--sector-size", "512"], ["--sector-size", "2048"], []):
            status, rows, err = zeb("--op", "test", "--drive", bad, "--repair", "no", *size,
                                    comspec=comspec)
            asked = [row for row in rows if row.startswith("Soll Sektor ")]
            assert status == 8, (comspec, size, status, err, rows[-8:])
            assert len(asked) == 4, (comspec, size, asked)
            assert all(row.endswith("[N] ? N") for row in asked), asked
            assert ("Soll ZEB dennoch ausgeführt werden [N] ? J" in rows) != comspec, rows[:12]
    # A Compare whose mismatch prompt comes: answered, and no waiting after it.
    with temp_dir() as tmp:
        a, b = os.path.join(tmp, "a.img"), os.path.join(tmp, "b.img")
        write_pattern_image(a, SECTORS)
        with open(b, "wb") as f:
            f.write(bytes(SECTORS * 512))
        status, rows, err = zeb("--op", "compare", "--drive", a, "--to", b)
        assert status == 16, (status, err)
        assert "Anzahl Vergleichs-Fehler    : %d" % (SECTORS // 64) in rows, rows[-4:]


def test_usage_errors_and_prompts_without_an_answer():
    with temp_dir() as tmp:
        a = os.path.join(tmp, "a.img")
        write_pattern_image(a, SECTORS)
        before = whole_file(a)
        cases = [
            # (arguments, environment, status, the start of the last line on stderr)
            (["--dry-run"], {}, 2, "zeb: unknown option --dry-run"),
            (["--op", "overwrite", "--drive", a], {}, 2, "zeb: --op overwrite writes to"),
            (["--op", "test", "--drive", a], {"ZEB_DRIVES": a}, 2, "zeb: --drive names the drives"),
            # The dialog's own switches keep their answer.
            (["--op", "test", "--drive", a, "/8K"], {}, 2, ""),
            # The help's pause: the command line has no answer for it, and ZEB_KEYS may give one.
            (["--op", "test", "--drive", a, "/?"], {}, 3, "zeb: no answer for the prompt "
                                                          "\"Bitte Taste drücken.."),
            (["--op", "test", "--drive", a, "/?"], {"ZEB_KEYS": "<Esc>"}, 4, ""),
            (["--op", "test", "--drive", a, "--last", "5000"], {}, 1, "zeb: refused"),
            # The drives' errors name the options.
            (["--op", "test", "--drive", a + ".missing"], {}, 1,
             "zeb: --drive (\"%s.missing\"): no such file or device" % a),
            (["--op", "copy", "--drive", a, "--to", a, "--yes"], {}, 1,
             "zeb: --to (\"%s\"): the same drive as --drive" % a),
            (["--op", "overwrite", "--drive", a, "--yes", "--expect-size", "1"], {}, 1,
             "zeb: refused; nothing was written."),
            (["--op", "overwrite", "--drive", a, "--yes", "--expect-serial", "WD-123"], {}, 1,
             "zeb: refused; nothing was written."),
        ]
        for args, env, expected, line in cases:
            status, rows, err = zeb(*args, **env)
            assert status == expected, (args, status, err)
            assert err.strip().splitlines()[-1].startswith(line) if line else True, (args, err)
            if expected in (2, 1):
                assert requests(rows) == [], (args, rows)
        assert whole_file(a) == before
        # The expected drive is written.
        status, _, err = zeb("--op", "overwrite", "--drive", a, "--yes", "--fill", "00",
                             "--expect-size", str(SECTORS * 512))
        assert status == 0, err
        assert whole_file(a) == bytes(SECTORS * 512)


def test_a_copy_onto_a_smaller_target_is_refused_before_the_dialog():
    with temp_dir() as tmp:
        a, small = os.path.join(tmp, "a.img"), os.path.join(tmp, "small.img")
        write_pattern_image(a, SECTORS)
        write_pattern_image(small, SECTORS // 2)
        before = whole_file(small)
        for plan in ([], ["--plan"]):
            status, rows, err = zeb("--op", "copy", "--drive", a, "--to", small, "--yes", *plan)
            assert status == 1, (plan, status, err)
            assert "is too small for the range" in err, err
            assert requests(rows) == [], rows
        assert whole_file(small) == before


def test_the_plan_names_drives_range_and_refusals_and_writes_nothing():
    with temp_dir() as tmp:
        a = os.path.join(tmp, "a.img")
        write_pattern_image(a, SECTORS)
        before = whole_file(a)
        status, rows, err = zeb("--op", "overwrite", "--drive", a, "--fill", "0", "--stamps",
                                "--first", "64", "--last", "end", "--plan")
        assert status == 0, err
        plan = json.loads("\n".join(rows))
        assert plan["operation"] == "overwrite" and plan["writes"] is True, plan
        assert plan["range"] == {"first": 64, "last": SECTORS - 1, "sectors": SECTORS - 64,
                                 "bytes": (SECTORS - 64) * 512}, plan
        assert plan["fill"] == "00" and plan["stamps"] is True, plan
        drive = plan["drives"][0]
        assert (drive["path"], drive["size_bytes"], drive["sectors"], drive["written"]) == (
            a, SECTORS * 512, SECTORS, True), drive
        assert plan["refused"] == [] and plan["would_run"] is True, plan
        assert whole_file(a) == before
        # Held by another program (as a second zeb holds what it writes): refused.
        with open(a, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            status, rows, err = zeb("--op", "overwrite", "--drive", a, "--yes", "--plan")
            assert status == 1, err
            plan = json.loads("\n".join(rows))
            assert plan["would_run"] is False and "holds a lock" in plan["refused"][0], plan
            status, rows, err = zeb("--op", "overwrite", "--drive", a, "--yes")
            assert status == 1 and "holds a lock" in err and requests(rows) == [], (status, err)
            # Reading it is not refused.
            status, rows, err = zeb("--op", "read", "--drive", a)
            assert status == 0, err
        assert whole_file(a) == before


def test_mounted_and_held_devices_are_refused():
    why = loop_unavailable()
    if why:
        print("test_mounted_and_held_devices_are_refused skipped: " + why)
        return
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True)
        with loop_device(image) as device:
            os.makedirs(os.path.join(tmp, "mnt"))
            with mount(device, os.path.join(tmp, "mnt")):
                for plan in ([], ["--plan"]):
                    status, rows, err = zeb("--op", "overwrite", "--drive", device, "--yes", *plan)
                    assert status == 1, (plan, status, err)
                    assert "mounted on " + os.path.join(tmp, "mnt") in err, err
                    assert requests(rows) == [], rows
                # The image a loop device stands on is refused too.
                status, _, err = zeb("--op", "overwrite", "--drive", image, "--yes")
                assert status == 1 and "(%s stands on this drive)" % device in err, err
                # A Test only reads: it runs.
                status, _, err = zeb("--op", "test", "--drive", device)
                assert status == 0, err
            # Held open exclusively (as a second zeb holds the device it writes), or read-only.
            fd = os.open(device, os.O_RDONLY | os.O_EXCL)
            try:
                status, rows, err = zeb("--op", "overwrite", "--drive", device, "--yes")
                assert status == 1 and "another program holds the device" in err, err
                assert requests(rows) == [], rows
            finally:
                os.close(fd)
        with loop_device(image, read_only=True) as device:
            status, rows, err = zeb("--op", "overwrite", "--drive", device, "--yes")
            assert status == 1 and "the device is read-only" in err, err
            assert requests(rows) == [], rows
        # The file system is as mkfs left it (a mount changes its superblock, zeb nothing).
        head = read_sectors(image, 0, 3)
        assert head[:1024] == bytes(1024) and head[1080:1082] == b"\x53\xef", head[:32]


def test_a_second_run_on_a_disk_another_zeb_writes_is_refused():
    why = loop_unavailable() or faultfs_unavailable()
    if why:
        print("test_a_second_run_on_a_disk_another_zeb_writes_is_refused skipped: " + why)
        return
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 4096)
        # The first run (a person's, in a terminal) fails the write of sector 1024 and waits at
        # its error prompt, with the device open for writing.
        with faultfs(image, os.path.join(tmp, "mnt"), ["--write-fail", "1024"]) as fs:
            with loop_device(fs.file) as device:
                with ZebTerm(drives=device, timeout=60) as z:
                    z.choose_range(first=0, last=4095)
                    start_operation(z, "S", fill="00")
                    z.wait_for_cursor_after("<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten.")
                    for plan in ([], ["--plan"]):
                        status, rows, err = zeb("--op", "overwrite", "--drive", device, "--yes",
                                                "--fill", "FF", *plan)
                        assert status == 1, (plan, status, err)
                        assert "another program holds the device" in err, err
                        assert requests(rows) == [], rows
                    z.send("n")
                    status, counts = finish(z)
                    assert (status, counts["errors"]) == (8, 1), (status, counts)
        # The first run's blocks, not one byte of the second's.
        data = whole_file(image)
        assert data[:1024 * 512] == bytes(1024 * 512) and b"\xff" * 512 not in data


def test_a_command_in_a_terminal_draws_the_screen():
    with temp_dir() as tmp:
        a = os.path.join(tmp, "a.img")
        write_pattern_image(a, SECTORS)
        with ZebTerm(drives=None, machine_disks=True, comspec=False,
                     args=["--op", "overwrite", "--drive", a, "--fill", "00", "--stamps",
                           "--yes"]) as z:
            status, counts = z.summary()
            record = z.transcript()
        assert (status, counts["errors"]) == (0, 0), record[-6:]
        assert "Soll ZEB dennoch ausgeführt werden [N] ? J" in record, record[:12]
        assert "Wirklich ausführen [N] ? J" in record, record
        assert read_sectors(a, 7, 1) == stamped(0x00)(7)


def test_bad_sectors_of_a_device():
    why = loop_unavailable() or faultfs_unavailable()
    if why:
        print("test_bad_sectors_of_a_device skipped: " + why)
        return
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, 4096)
        with faultfs(image, os.path.join(tmp, "mnt"), ["--read-fail", "1000-1001",
                                                        "--read-fail", "3000"]) as fs:
            with loop_device(fs.file) as device:
                status, rows, err = zeb("--op", "test", "--drive", device, "--repair", "no")
                assert status == 8, (status, err, rows[-8:])
                asked = [row for row in rows if row.startswith("Soll Sektor ")]
                assert [row.split()[2] for row in asked] == ["1000", "1001", "3000"], asked
                status, rows, err = zeb("--op", "read", "--drive", device)
                assert status == 8, (status, err)
                status, rows, err = zeb("--op", "read", "--drive", device, "--last", "999")
                assert status == 0, (status, err)


run_tests(globals())
