"""The run log, the JSON report and the mapfile on every way out, where they go and what a log
that cannot be written does (nothing to the run), on simulated drives: no root needed. Needs
python3-jsonschema and gddrescue; skipped otherwise."""

import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import start_operation  # noqa: E402
from records import bad_sectors, map_totals, read_log, read_report, screen_rows  # noqa: E402
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

ZEB = zeb_binary()
VERSION = subprocess.run([ZEB, "--version"], capture_output=True, text=True).stdout.split()[-1]
# 33 ms per block of 32 KiB: a run that lasts while the test acts on it.
SLOW_DRIVE = "sim:sectors=200000,rate=1"
RUN_HEADER = r"Lese Festplatte 0, 64 Sektoren ab \d{4,}"
ISO_TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d"
LOG_NAME = r"\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(-\d+)?\.log"


def start_read(z):
    """From the drive list to a Read without the content check, until its first rows show."""
    z.choose_range(wait_on_error="n")
    start_operation(z, "L", check=False)
    z.wait_for(RUN_HEADER, regex=True)


def read_to_the_end(env, **how):
    """A whole Read, without the content check, of a drive with one bad block: (status,
    counters, transcript, run logs). `how` goes to ZebTerm (binary, args, preexec, ...)."""
    with ZebTerm(drives="sim:sectors=3000,bad=2000:04", env=env, **how) as z:
        z.choose_range(wait_on_error="n")
        start_operation(z, "L", check=False)
        status, counts = z.summary()
        return status, counts, z.transcript(), z.run_logs()


def test_log_head_rows_and_its_name_around_the_screen():
    drive = "sim:sectors=5000,bad=1000:10,slow=3000:300"
    with ZebTerm(drives=drive, env={"ZEB_SHOW_NAMES": "1"}, rows=30) as z:
        z.choose_range(wait_on_error="n")
        z.send("t\r")
        z.answer("Soll Sektor 1000 überschrieben werden [N] ? ", "")
        status, counts = z.summary()
        record = z.transcript()
        [path] = z.run_logs()
        log = read_log(path)
    assert (status, counts["errors"], counts["delays"]) == (run_status(counts), 2, 1), record
    assert re.fullmatch(LOG_NAME, os.path.basename(path)), path
    # Named above the screen, after the drive lines, and on the line after the final screen.
    above = record.index("zeb: log: " + path)
    assert record[above + 1:above + 3] == ["", "***** ZEB : Festplatte Testen/Überschreiben/"
                                           "Lesen/Kopieren/Vergleichen. *****"], record[:8]
    assert record[-1] == "zeb: log: " + path, record[-4:]
    last = max(k for k, row in enumerate(record) if row.startswith("Anzahl INT 13"))
    assert screen_rows(log["rows"]) == record[above + 1:last + 1], (log["text"], record)

    head = log["head"]
    assert re.fullmatch(ISO_TIME, head["start"]), head
    assert head["host"] == socket.gethostname(), head
    assert head["version"] == "zeb " + VERSION, head
    assert head["command"] == "zeb", head
    assert head["drive 0"] == drive + ", 2560000 bytes, 512-byte sectors", head
    assert log["end"]["end"] == "summary" and log["end"]["exit status"] == "8", log["end"]
    assert re.fullmatch(ISO_TIME, log["end"]["end time"]), log["end"]


# Every way out: how to end the run, zeb's status, and how the records name the end.
WAYS_OUT = [
    ("Esc", lambda z: z.send("\x1b"), 4, "esc", None),
    ("Ctrl-C", lambda z: z.send("\x03"), 4, "ctrl-c", None),
    ("SIGTERM", lambda z: z.kill(signal.SIGTERM), 143, "signal", "SIGTERM"),
    ("SIGHUP", lambda z: z.kill(signal.SIGHUP), 129, "signal", "SIGHUP"),
    ("closed terminal", None, 129, "signal", "SIGHUP"),
    # Named as on the line below the screen, also where the C library has another name or none.
    ("SIGIO", lambda z: z.kill(signal.SIGIO), 128 + signal.SIGIO, "signal", "SIGIO"),
    ("SIGRTMIN+2", lambda z: z.kill(signal.SIGRTMIN + 2), 128 + signal.SIGRTMIN + 2, "signal",
     "SIGRTMIN+2"),
]


def test_every_way_out_leaves_a_complete_log_report_and_map():
    for name, act, expected_status, how, signal_name in WAYS_OUT:
        with tempfile.TemporaryDirectory() as tmp:
            report_path = os.path.join(tmp, "report.json")
            map_path = os.path.join(tmp, "run.map")
            env = {"ZEB_REPORT": report_path, "ZEB_MAPFILE": map_path}
            with ZebTerm(drives=SLOW_DRIVE, env=env) as z:
                start_read(z)
                z.pump(0.3)
                if act is None:
                    status = z.hang_up()
                else:
                    act(z)
                    status = z.wait_exit()
                record = z.transcript()
                [path] = z.run_logs()
                log = read_log(path)
            assert status == expected_status, (name, status, record[-3:])
            ending = ("signal " + signal_name) if signal_name else how
            assert log["end"]["end"] == ending, (name, log["end"])
            assert log["end"]["exit status"] == str(expected_status), (name, log["end"])
            if act is not None:
                # The terminal took the final screen: the log has every row of it. Below it
                # the host's own lines ("zeb: ended by SIGTERM.").
                while record and record[-1].startswith("zeb: "):
                    record.pop()
                assert screen_rows(log["rows"]) == record, (name, log["text"], record)

            report = read_report(report_path)
            expected = {"how": how, "exit_status": expected_status}
            if signal_name:
                expected["signal"] = signal_name
            assert report["ending"] == expected, (name, report["ending"])
            assert report["settings"]["operation"] == "read", name
            done = report["progress"]["last_sector_done"]
            assert done is not None and 0 < done < 199999 and (done + 1) % 64 == 0, (name, done)

            # Finished up to the last block done, the rest of the range not tried, nothing bad.
            assert bad_sectors(map_path) == [], name
            totals = map_totals(map_path)
            assert re.search(r"rescued:.*in\s+1 area", totals), (name, totals)
            assert re.search(r"non-tried:.*in\s+1 area", totals), (name, totals)


def test_end_before_a_run():
    # Esc at the first prompt: no operation, so no settings, counters or map lines.
    with tempfile.TemporaryDirectory() as tmp:
        report_path = os.path.join(tmp, "report.json")
        map_path = os.path.join(tmp, "run.map")
        env = {"ZEB_REPORT": report_path, "ZEB_MAPFILE": map_path}
        with ZebTerm(drives="sim:sectors=1000", env=env) as z:
            z.wait_for("erster Sektor")
            z.send("\x1b")
            assert z.wait_exit() == 4
            log = read_log(z.run_logs()[0])
        assert log["end"]["end"] == "esc", log["end"]
        report = read_report(report_path)
        assert (report["settings"], report["counters"], report["events"]) == (None, None, [])
        assert report["progress"] == {"run_started": False, "last_sector_done": None}
        assert bad_sectors(map_path) == []


def test_crash_signal_is_noted_in_the_log():
    with ZebTerm(drives=SLOW_DRIVE) as z:
        start_read(z)
        z.kill(signal.SIGSEGV)
        assert z.wait_exit() == -signal.SIGSEGV
        record = z.transcript()
        log = read_log(z.run_logs()[0])
    assert log["end"] == {"end": "crash signal SIGSEGV"}, log["text"][-300:]
    # Every row finished before the crash is there.
    rows = screen_rows(log["rows"])
    assert rows and rows == record[:len(rows)], (rows[-3:], record)


def as_nobody():
    """zeb started without root's rights, where the test runs as root (root may write anywhere)."""
    if os.geteuid() != 0:
        return {}
    return {"binary": "/usr/bin/setpriv",
            "args": ["--reuid=65534", "--regid=65534", "--clear-groups", ZEB]}


def test_a_log_that_cannot_be_written_leaves_the_run_unchanged():
    status, counts, plain, _ = read_to_the_end({"ZEB_LOG": "off"})
    assert (status, counts["errors"]) == (run_status(counts), 1), plain
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        not_a_dir = os.path.join(tmp, "file")
        open(not_a_dir, "w").close()
        read_only = os.path.join(tmp, "read-only")
        os.mkdir(read_only, 0o555)
        cases = [("state folder below a file", {"XDG_STATE_HOME": not_a_dir + "/state"}, {},
                  not_a_dir, "Not a directory"),
                 ("ZEB_LOG in a missing folder", {"ZEB_LOG": tmp + "/missing/zeb.log"}, {},
                  tmp + "/missing/zeb.log", "No such file or directory"),
                 ("a state folder zeb may not write", {"XDG_STATE_HOME": read_only},
                  as_nobody(), read_only + "/zeb", "Permission denied")]
        for name, env, how, where, reason in cases:
            got_status, got_counts, record, logs = read_to_the_end(env, **how)
            assert (got_status, got_counts) == (status, counts), name
            assert logs == [], name
            # One line says so above the screen (wrapped by the terminal where it is long); the
            # screen is the same as without a log.
            blank = record.index("")
            line = "".join(record[:blank])
            assert re.fullmatch(r"zeb: no run log: %s.*: %s" % (re.escape(where), reason),
                                line), (name, record[:3])
            assert record[blank:] == plain, (name, record)


def test_a_log_that_fills_up_leaves_the_run_unchanged():
    status, counts, plain, _ = read_to_the_end({"ZEB_LOG": "off"})
    # A device that takes nothing: the head fails, and a line above the screen says so.
    got = read_to_the_end({"ZEB_LOG": "/dev/full"})
    assert got[:2] == (status, counts), got
    assert got[2][0] == "zeb: no run log: /dev/full: No space left on device", got[2][:2]
    assert got[2][1:] == plain, got[2]

    # A file size limit reached in the middle of the run: the rows up to it are in the log, the
    # run goes on unchanged, and a line below the final screen says where the log stopped.
    limit = 800
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # as a shell after ulimit -f leaves it
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "run.log")
        got_status, got_counts, record, _ = read_to_the_end({"ZEB_LOG": path}, preexec=limited)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    assert (got_status, got_counts) == (status, counts), record
    assert record[:len(plain)] == plain, record
    # (the terminal may wrap the line)
    assert "".join(record[len(plain):]) == "zeb: the run log stopped: %s: File too large" % path, \
        record[len(plain):]
    assert 0 < len(text.encode()) <= limit and "--- end" not in text, text


def test_a_run_without_a_terminal_logs_the_rows_it_prints():
    # A key script and no terminal: the finished rows go to standard output, and the log and the
    # report have the same run.
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "run.log")
        report_path = os.path.join(tmp, "report.json")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "COMSPEC": "A:\\COMMAND.COM", "ZEB_SHOW_NAMES": "0",
               "ZEB_DRIVES": "sim:sectors=3000,bad=2000:04", "ZEB_LOG": log_path,
               "ZEB_REPORT": report_path,
               "ZEB_KEYS": "<Enter><Enter>n<Enter><Enter>l<Enter>n<Enter>"}
        done = subprocess.run([ZEB], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=60)
        assert done.returncode == 8, done.stderr
        log = read_log(log_path)
        printed = screen_rows(done.stdout.decode().split("\n"))
        assert screen_rows(log["rows"]) == printed, (log["text"], printed)
        assert log["end"]["end"] == "summary", log["end"]
        report = read_report(report_path)
        assert [(e["kind"], e["first_sector"], e["status"]) for e in report["events"]] == [
            ("failure", 1984, 4)], report["events"]


def test_lines_without_a_terminal_name_the_disk():
    # Parallel runs write to files side by side: the record's lines on standard error name the
    # run's disk, the verdict of a Read with check of stamps as well as a report that failed.
    with tempfile.TemporaryDirectory() as tmp:
        report_path = os.path.join(tmp, "missing", "report.json")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "COMSPEC": "A:\\COMMAND.COM", "ZEB_SHOW_NAMES": "0", "ZEB_LOG": "off",
               "ZEB_DRIVES": "sim:sectors=300", "ZEB_REPORT": report_path,
               # Read with check of stamps of fill byte 6C, no waiting at mismatches.
               "ZEB_KEYS": "<Enter><Enter>n<Enter><Enter>l<Enter>j<Enter>6C<Enter>j<Enter>n"}
        done = subprocess.run([ZEB], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=60)
        # The mismatches decide the status; a record that failed makes only a 0 into 1.
        assert done.returncode == 16, done.stderr
        err = done.stderr
        assert err.decode().splitlines() == [
            "zeb: sim:sectors=300: the report cannot be written: %s: No such file or directory"
            % report_path,
            "zeb: sim:sectors=300: content: 300 of 300 sectors read hold no stamp at all (not "
            "written, or lost)"], err


def test_where_the_log_goes():
    def esc_at_first_prompt(env):
        with ZebTerm(drives="sim:sectors=1000", env=env) as z:
            z.wait_for("erster Sektor")
            z.send("\x1b")
            assert z.wait_exit() == 4
            return z.run_logs(), z.state_dir, os.listdir(z.state_dir)

    with tempfile.TemporaryDirectory() as tmp:
        # The default: a new file per run in $XDG_STATE_HOME/zeb.
        logs, state, _ = esc_at_first_prompt({})
        assert len(logs) == 1 and os.path.dirname(logs[0]) == os.path.join(state, "zeb"), logs
        # Without a usable XDG_STATE_HOME (unset, empty or relative): ~/.local/state/zeb.
        for n, xdg in enumerate(["", "relative/state"]):
            home = os.path.join(tmp, "home%d" % n)
            os.mkdir(home)
            logs, _, _ = esc_at_first_prompt({"XDG_STATE_HOME": xdg, "HOME": home})
            assert logs == [], logs
            folder = os.path.join(home, ".local", "state", "zeb")
            names = os.listdir(folder)
            assert len(names) == 1 and re.fullmatch(LOG_NAME, names[0]), names
            assert os.stat(folder).st_mode & 0o777 == 0o700
        # ZEB_LOG=PATH appends run after run; ZEB_LOG=off writes none.
        path = os.path.join(tmp, "all.log")
        for _ in range(2):
            assert esc_at_first_prompt({"ZEB_LOG": path})[0] == []
        with open(path) as f:
            assert f.read().count("zeb run log\n") == 2
        logs, _, listing = esc_at_first_prompt({"ZEB_LOG": "off"})
        assert logs == [] and listing == [], listing


# An unattended Overwrite of the one drive with fill 6Ch.
WIPE_KEYS = "<Enter><Enter>n<Enter><Enter>s<Enter><Enter>n<Enter>j<Enter>"


def unattended(drives, env, timeout=60):
    full = dict(os.environ, COMSPEC="A:\\COMMAND.COM", ZEB_DRIVES=drives, ZEB_KEYS=WIPE_KEYS,
                ZEB_SHOW_NAMES="0", ZEB_LOG="off")
    full.update(env)
    return subprocess.run([ZEB], env=full, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", timeout=timeout)


def test_no_record_is_written_into_a_drive_or_a_device():
    from disk_rig import loop_device, loop_unavailable  # noqa: E402
    sectors = 256
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "disk.img")
        other = os.path.join(tmp, "other.img")
        fifo = os.path.join(tmp, "fifo")
        os.mkfifo(fifo)

        def fresh(path):
            with open(path, "wb") as f:
                f.write(b"\x11" * 512 * sectors)

        def check(name, result, status, line, wiped):
            assert result.returncode == status, (name, result.returncode, result.stderr)
            assert re.search(line, result.stderr), (name, result.stderr)
            with open(image, "rb") as f:
                content = f.read()
            # Every sector is the fill (or untouched where zeb did not start), and no byte
            # of a record went into the image or after its end.
            assert content == (b"\x6c" if wiped else b"\x11") * 512 * sectors, name

        # The log refused, the run goes on; a report or map refused, zeb does not start.
        cases = [("log into the image", {"ZEB_LOG": image}, 0,
                  r"zeb: no run log: .*disk\.img: a drive of this run", True),
                 ("log into a FIFO without a reader", {"ZEB_LOG": fifo}, 0,
                  r"zeb: no run log: .*fifo: not a regular file", True),
                 ("report over the image", {"ZEB_REPORT": image}, 1,
                  r"zeb: ZEB_REPORT=.*disk\.img: a drive of this run", False),
                 ("map over the image", {"ZEB_MAPFILE": image}, 1,
                  r"zeb: ZEB_MAPFILE=.*disk\.img: a drive of this run", False),
                 ("report into a folder", {"ZEB_REPORT": tmp}, 1,
                  r"zeb: ZEB_REPORT=.*: not a regular file", False),
                 # The rename would put a file in place of the device node.
                 ("report over /dev/null", {"ZEB_REPORT": "/dev/null"}, 1,
                  r"zeb: ZEB_REPORT=/dev/null: not a regular file", False),
                 # Each record its own file: the rename of one would replace the other.
                 ("report over the log", {"ZEB_REPORT": other, "ZEB_LOG": other}, 1,
                  r"zeb: ZEB_REPORT and ZEB_LOG name the same file", False),
                 ("map over the report", {"ZEB_REPORT": other, "ZEB_MAPFILE": other}, 1,
                  r"zeb: ZEB_REPORT and ZEB_MAPFILE name the same file", False),
                 # A log may go to the kernel's sinks: nothing is lost there that was asked for.
                 ("log into /dev/null", {"ZEB_LOG": "/dev/null"}, 0, r"(?s)^(?!.*no run log)", True)]
        for name, env, status, line, wiped in cases:
            fresh(image)
            check(name, unattended(image, env), status, line, wiped)
        # A simulated drive over the image is the image too.
        fresh(image)
        check("report over the image of a simulated drive",
              unattended("sim:image=" + image, {"ZEB_REPORT": image}), 1,
              r"zeb: ZEB_REPORT=.*disk\.img: a drive of this run", False)

        reason = loop_unavailable()
        if reason:
            print("SKIPPED the loop device cases: " + reason)
            return
        fresh(other)
        with loop_device(other) as device:
            # The log named a disk that is not a drive of the run: it stays as it was.
            fresh(image)
            check("log into a device", unattended(image, {"ZEB_LOG": device}), 0,
                  r"zeb: no run log: /dev/loop\d+: not a regular file", True)
            with open(other, "rb") as f:
                assert f.read() == b"\x11" * 512 * sectors
            # The drive is the loop device; the log names the file behind it.
            fresh(image)
            with loop_device(image) as drive:
                result = unattended(drive, {"ZEB_LOG": image})
            check("log into the file behind the drive", result, 0,
                  r"zeb: no run log: .*disk\.img: a drive of this run", True)


def test_lines_of_the_records_show_their_paths_escaped():
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "x\x1b[31mred.log")
        report = os.path.join(tmp, "missing", "\x1b[2Jr.json")
        result = unattended("sim:sectors=1000", {"ZEB_LOG": log, "ZEB_REPORT": report,
                                                 "ZEB_SHOW_NAMES": "1"})
        assert result.returncode == 1, result.stderr
        lines = result.stderr.splitlines()
        shown = log.replace("\x1b", "\\x1b")
        assert lines.count("zeb: log: " + shown) == 2, lines
        assert ("zeb: sim:sectors=1000: the report cannot be written: %s: No such file or "
                "directory" % report.replace("\x1b", "\\x1b")) in lines, lines
        assert "\x1b" not in result.stderr, lines
        # The log itself is where it was asked for, under its real name.
        assert read_log(log)["end"]["exit status"] == "1"


run_tests(globals())
