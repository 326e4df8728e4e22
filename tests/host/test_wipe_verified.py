"""A verified wipe as one run: `zeb --op wipe` (and the dialog's Overwrite with ZEB_VERIFY=1)
writes every sector with its stamp, then reads the same range back and checks it, and leaves one
record (log, report with both passes, map) and one exit status."""
# ctest: one entry per test
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, faultfs_unavailable, kept_file_intact, loop_device,  # noqa: E402
                      loop_unavailable, mounted_ext4, pattern_sector, read_sectors, stamped,
                      temp_dir, whole_file, write_pattern_image)
from records import map_sectors, read_log, read_report  # noqa: E402
from zebterm import run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
SECTORS = 2048
FILL = 0x6C
# The dialog's Overwrite of the whole drive, fill 6Ch, stamps, confirmed (COMSPEC is set).
DIALOG_WIPE = "<Enter><Enter>n<Enter><Enter>s<Enter>6C<Enter>j<Enter>j<Enter>"


def run(args, tmp, keys=None, **env):
    """zeb without a terminal, with a log, report and map in `tmp`: (status, stdout, stderr)."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                   "HOME": tmp, "COMSPEC": "A:\\COMMAND.COM", "ZEB_SHOW_NAMES": "0",
                   "ZEB_LOG": os.path.join(tmp, "run.log"),
                   "ZEB_REPORT": os.path.join(tmp, "run.json"),
                   "ZEB_MAPFILE": os.path.join(tmp, "run.map"),
                   "XDG_CONFIG_HOME": os.path.join(tmp, "config")}
    if keys is not None:
        environment["ZEB_KEYS"] = keys
    environment.update(env)
    done = subprocess.run([ZEB] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300, env=environment)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def check_two_passes(report, first, last, fill=FILL):
    """The report of a verified wipe whose both passes reached their summary."""
    assert report["schema_version"] == 4, report["schema_version"]
    passes = report["passes"]
    assert [p["pass"] for p in passes] == [1, 2], passes
    ops = [(p["settings"]["operation"], p["settings"]["content_check"], p["settings"]["stamps"],
            p["settings"]["fill_byte"], p["settings"]["first_sector"], p["settings"]["last_sector"])
           for p in passes]
    assert ops == [("overwrite", False, True, fill, first, last),
                   ("read", True, True, fill, first, last)], ops
    for p in passes:
        assert p["progress"] == {"last_sector_done": last, "summary": True}, p
    assert report["settings"] == passes[0]["settings"], report["settings"]


def certificate_wanted():
    return shutil.which("pdftotext") is not None and os.access(
        os.path.join(os.environ.get("ZEB_BUILD_DIR", ""), "zeb-certificate"), os.X_OK)


def test_wipe_of_healthy_drives():
    # An image file, a range of it, and a loop device where the machine has them.
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        cases = [("image", None, None), ("range", 100, 163)]
        if loop_unavailable() is None:
            cases.append(("loop device", None, None))
        else:
            print("loop device case skipped: " + loop_unavailable())
        for name, first, last in cases:
            write_pattern_image(image, SECTORS)
            pdf = os.path.join(tmp, name + ".pdf")
            env = {"ZEB_CERTIFICATE": pdf} if certificate_wanted() else {}
            rng = [] if first is None else ["--first", str(first), "--last", str(last)]
            if name == "loop device":
                with loop_device(image) as device:
                    status, out, err = run(["--op", "wipe", "--drive", device, "--yes", "--fill",
                                            "6C"] + rng, tmp, **env)
            else:
                status, out, err = run(["--op", "wipe", "--drive", image, "--yes", "--fill", "6C"]
                                       + rng, tmp, **env)
            assert status == 0, (name, status, err, out[-400:])
            lo, hi = (0, SECTORS - 1) if first is None else (first, last)
            data = whole_file(image)
            for lba in range(SECTORS):
                want = stamped(FILL)(lba) if lo <= lba <= hi else pattern_sector(lba)
                assert data[lba * 512:(lba + 1) * 512] == want, (name, lba)
            report = read_report(os.path.join(tmp, "run.json"))
            check_two_passes(report, lo, hi)
            assert report["content"]["verdict"] == "own-stamps", report["content"]
            assert report["content"]["checked_sectors"] == hi - lo + 1, report["content"]
            assert report["ending"] == {"how": "summary", "exit_status": 0}, report["ending"]
            assert map_sectors(os.path.join(tmp, "run.map"), "-*/") == [], name
            log = read_log(os.path.join(tmp, "run.log"))
            text = log["text"]
            assert "--- pass 2: read back and check" in text, text[-800:]
            assert text.count("Anzahl INT 13 verzögert") == 2, name
            assert log["end"]["exit status"] == "0", log["end"]
            if env:
                done = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                      text=True)
                # A range leaves the rest of the disk as it was: said as a warning.
                mark = "erased and verified" if first is None else "erased with warnings"
                assert "Result mark" in done.stdout and mark in done.stdout, done.stdout[:2000]
            os.remove(os.path.join(tmp, "run.log"))


def test_wipe_of_a_failing_disk():
    why = faultfs_unavailable()
    if why:
        print("test_wipe_of_a_failing_disk skipped: " + why)
        return
    cases = [
        # (name, faultfs options, status, bad sectors in the map)
        # The program compares a block whose read failed too (against an earlier buffer), so a
        # sector that cannot be read back is a failure and a mismatch: 8 and 16.
        ("read fails", ["--read-fail", "1500-1501"], 8 | 16, [1500, 1501]),
        ("write fails", ["--write-fail", "300"], 8 | 16, [300]),
        ("fake capacity", ["--claim-sectors", str(SECTORS), "--sector-bytes", "512"], None, None),
    ]
    for name, options, expected, bad in cases:
        with temp_dir() as tmp:
            image = os.path.join(tmp, "backing.img")
            if name == "fake capacity":
                write_pattern_image(image, SECTORS // 2)
            else:
                write_pattern_image(image, SECTORS)
            with faultfs(image, os.path.join(tmp, "fs"), options) as fs:
                status, out, err = run(["--op", "wipe", "--drive", fs.file, "--yes",
                                        "--fill", "6C"], tmp)
            report = read_report(os.path.join(tmp, "run.json"))
            passes = report["passes"]
            # The verify ran whatever the Overwrite met: it shows what the disk holds.
            assert [p["settings"]["operation"] for p in passes] == ["overwrite", "read"], passes
            assert all(p["progress"]["summary"] for p in passes), passes
            if name == "fake capacity":
                assert status == 16, (status, err)
                assert report["content"]["verdict"] == "aliased", report["content"]
                continue
            assert status == expected, (name, status, err)
            failures = [(e["pass"], e["request"], e["first_sector"]) for e in report["events"]
                        if e["kind"] == "failure"]
            if name == "read fails":
                assert failures and all(f[0] == 2 and f[1] == "read" for f in failures), failures
                mismatches = [e for e in report["events"] if e["kind"] == "mismatch"]
                assert mismatches and all(e["pass"] == 2 and e.get("read_failed")
                                          for e in mismatches), mismatches
            else:
                assert failures and all(f[0] == 1 and f[1] == "write" for f in failures), failures
                mismatches = [e for e in report["events"] if e["kind"] == "mismatch"]
                assert mismatches and all(e["pass"] == 2 for e in mismatches), mismatches
            # Failed in either pass: failed in the one map (alone or as part of a block).
            marked = map_sectors(os.path.join(tmp, "run.map"), "-*")
            for lba in bad:
                assert lba in marked, (name, lba, marked[:10])
            assert report["ending"]["exit_status"] == status, report["ending"]


def test_a_mounted_disk_is_refused_before_the_dialog():
    why = loop_unavailable()
    if why:
        print("test_a_mounted_disk_is_refused_before_the_dialog skipped: " + why)
        return
    with temp_dir() as tmp:
        with mounted_ext4(tmp) as (image, device, directory):
            before = read_sectors(image, 0, 3)
            status, out, err = run(["--op", "wipe", "--drive", device, "--yes"], tmp)
            assert status == 1, (status, err)
            assert "mounted on" in err and "nothing was written" in err, err
            assert "Festplatte" not in out, out[-400:]
            assert read_sectors(image, 0, 3) == before and kept_file_intact(directory)
        assert not os.path.exists(os.path.join(tmp, "run.json"))


def test_verify_from_the_dialog():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        # ZEB_VERIFY=1: the dialog's Overwrite is read back in the same run.
        write_pattern_image(image, SECTORS)
        status, out, err = run([], tmp, keys=DIALOG_WIPE, ZEB_DRIVES=image, ZEB_VERIFY="1")
        assert status == 0, (status, err, out[-400:])
        report = read_report(os.path.join(tmp, "run.json"))
        check_two_passes(report, 0, SECTORS - 1)
        assert read_sectors(image, 7, 1) == stamped(FILL)(7)
        # Without it, one pass as before.
        write_pattern_image(image, SECTORS)
        status, out, err = run([], tmp, keys=DIALOG_WIPE, ZEB_DRIVES=image)
        assert status == 0, (status, err)
        report = read_report(os.path.join(tmp, "run.json"))
        assert "passes" not in report and report["settings"]["operation"] == "overwrite"
        # Esc at the confirmation ends the whole run: no verify, status 4.
        write_pattern_image(image, SECTORS)
        esc = DIALOG_WIPE[:-len("j<Enter>")] + "<Esc>"
        status, out, err = run([], tmp, keys=esc, ZEB_DRIVES=image, ZEB_VERIFY="1")
        assert status == 4, (status, err, out[-400:])
        report = read_report(os.path.join(tmp, "run.json"))
        assert "passes" not in report and report["ending"]["how"] == "esc", report["ending"]
        assert whole_file(image)[:512] == pattern_sector(0)
        # A Read of the dialog is no wipe: nothing follows it.
        read_keys = "<Enter><Enter>n<Enter><Enter>l<Enter>n<Enter>n<Enter>"
        status, out, err = run([], tmp, keys=read_keys, ZEB_DRIVES=image, ZEB_VERIFY="1")
        assert status == 0, (status, err, out[-400:])
        assert "passes" not in read_report(os.path.join(tmp, "run.json"))
        # A bad value is a setting error.
        status, out, err = run([], tmp, keys=DIALOG_WIPE, ZEB_DRIVES=image, ZEB_VERIFY="yes")
        assert status == 1 and "ZEB_VERIFY must be 0 or 1" in err, (status, err)


def test_esc_in_the_overwrite_ends_the_whole_run():
    # Esc while the Overwrite writes (a slow simulated drive): status 4, nothing read back.
    with temp_dir() as tmp:
        status, out, err = run(["--op", "wipe", "--drive", "sim:sectors=20000,slow=0-19999:50",
                                "--yes"], tmp, keys="<wait 0.5><Esc>")
        assert status == 4, (status, err, out[-400:])
        assert "Beschreibe Festplatte 0" in out and "Lese Festplatte" not in out, out[-400:]
        report = read_report(os.path.join(tmp, "run.json"))
        assert "passes" not in report and report["ending"] == {"how": "esc", "exit_status": 4}
        assert report["progress"]["last_sector_done"] < 19999, report["progress"]
        log = read_log(os.path.join(tmp, "run.log"))
        assert "--- pass 2" not in log["text"] and log["end"]["exit status"] == "4", log["end"]


def test_wipe_command_line_errors():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        cases = [
            (["--op", "wipe", "--drive", image], "--op wipe writes to %s: add --yes" % image),
            (["--op", "wipe", "--drive", image, "--yes", "--check"], "--check belongs to"),
            (["--op", "wipe", "--drive", image, "--to", image, "--yes"], "--to belongs to"),
        ]
        for args, message in cases:
            status, out, err = run(args, tmp)
            assert status == 2 and message in err, (args, status, err)
        assert whole_file(image)[:512] == pattern_sector(0)


run_tests(globals())
