"""The record with the tools around it: GNU ddrescue going on from zeb's map of a Copy, a Read and
an interrupted Test on loop devices over the fault file system (faultfs.py) with bad sectors, and
recovering every sector but the bad ones; and a fake-capacity card (faultfs.py --claim-sectors)
that the Read with check of stamps names with one verdict and its real size. Needs root, loop
devices, FUSE, python3-fusepy, python3-jsonschema and gddrescue; skipped otherwise."""

import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (SECTORS, fault_disk, faultfs, finish, loop_device,  # noqa: E402
                      pattern_sector, read_sectors, require_faultfs, start_operation, temp_dir)
from records import bad_sectors, events_of, map_sectors, read_log, read_report  # noqa: E402
from zebterm import ZebTerm, run_status, run_tests, zeb_binary  # noqa: E402

zeb_binary()
require_faultfs()

# Nine bad sectors in two blocks of 64, with 119 good sectors around them.
BAD = [100, 101, 102, 120, 3000, 3001, 3002, 3003, 3006]
FAULTS = [option for sector in BAD for option in ("--read-fail", str(sector))]


def ddrescue(source, target, map_path):
    """ddrescue without -r, as an administrator goes on from zeb's map: direct access, so that
    one bad sector costs one sector and not a page."""
    done = subprocess.run(["ddrescue", "-d", "-f", "-b", "512", source, target, map_path],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def run_zeb(devices, letter, env, dialog=None, at_prompt=None):
    """One run on `devices` to its end; `at_prompt` (prompt, key) is answered once. Returns the
    transcript, the exit status and the summary's counters."""
    with ZebTerm(drives=devices, env=env, timeout=120) as z:
        z.choose_range(drive=0 if len(devices) > 1 else None, wait_on_error="n")
        start_operation(z, letter, **(dialog or {}))
        if at_prompt:
            z.wait_for_cursor_after(at_prompt[0])
            z.send(at_prompt[1])
        status, counts = finish(z)
        return z.transcript(), status, counts


def outcome(counts):
    """The status zeb ends with for these summary counters: Esc before the summary gives 4."""
    return 4 if counts["errors"] is None else run_status(counts)


def check_recovered(target_image, good, source_of=pattern_sector):
    """Every sector in `good` of the target holds the source's content."""
    data = read_sectors(target_image, 0, SECTORS)
    wrong = [s for s in good if data[s * 512:(s + 1) * 512] != source_of(s)]
    assert not wrong, "sectors not recovered: %s" % wrong[:20]


def test_ddrescue_goes_on_from_each_map():
    # What zeb's map leaves for ddrescue, and which sectors of the target ddrescue fills: a Copy
    # copied the good blocks itself; a Read and an interrupted Test copied nothing, so ddrescue
    # fills what zeb left open (the blocks that failed whole, and after the Test's stop the rest).
    cases = [
        {"name": "copy", "letter": "K", "dialog": {"second": 1},
         "bad": [], "untrimmed": list(range(64, 128)) + list(range(2944, 3008))},
        {"name": "read", "letter": "L", "dialog": {"check": False},
         "bad": [], "untrimmed": list(range(64, 128)) + list(range(2944, 3008))},
        # Esc at the first question to overwrite: 64-99 were tried alone and good, 100 bad,
        # 101-127 not yet tried alone.
        {"name": "interrupted test", "letter": "T",
         "at_prompt": ("Soll Sektor 100 überschrieben werden [N] ? ", "\x1b"),
         "bad": [100], "untrimmed": list(range(101, 128)), "good_to": 100},
    ]
    for case in cases:
        name = case["name"]
        with temp_dir() as tmp, contextlib.ExitStack() as stack:
            source = stack.enter_context(fault_disk(tmp, "source", FAULTS))
            target_image = os.path.join(tmp, "target.img")
            with open(target_image, "wb") as out:
                out.truncate(SECTORS * 512)
            target = stack.enter_context(loop_device(target_image))
            map_path = os.path.join(tmp, "zeb.map")
            report_path = os.path.join(tmp, "report.json")
            env = {"ZEB_MAPFILE": map_path, "ZEB_REPORT": report_path}
            devices = [source.device, target] if case["letter"] == "K" else [source.device]
            transcript, status, counts = run_zeb(devices, case["letter"], env,
                                                 case.get("dialog"), case.get("at_prompt"))
            assert status == outcome(counts), (name, transcript)
            zeb_map = open(map_path).read()
            assert bad_sectors(map_path) == case["bad"], (name, zeb_map)
            assert map_sectors(map_path, "*") == case["untrimmed"], (name, zeb_map)
            if "good_to" in case:
                assert map_sectors(map_path, "+") == list(range(case["good_to"])), \
                    (name, zeb_map)
            report = read_report(report_path)
            failed = len(case["bad"]) + len(case["untrimmed"])
            assert report["counters"]["failed_sectors"] == failed, (name, report["counters"])

            # The target ddrescue writes: the Copy's own target, else a fresh image.
            out = target if case["letter"] == "K" else os.path.join(tmp, "rescued.img")
            ddrescue(source.device, out, map_path)
            rescued = open(map_path).read()
            # Exactly the bad sectors are left, each tried alone; nothing else open.
            assert bad_sectors(map_path) == BAD, (name, rescued)
            assert map_sectors(map_path, "?*/") == [], (name, rescued)
            if case["letter"] == "K":
                check_recovered(target_image, [s for s in range(SECTORS) if s not in BAD])
            elif name == "read":
                check_recovered(out, [s for s in case["untrimmed"] if s not in BAD])
            else:
                # From the interrupted block on: what zeb had not reached, all but the bad.
                check_recovered(out, [s for s in range(101, SECTORS) if s not in BAD])


REAL, CLAIMED = 2048, 8192  # a card of 1 MiB that claims 4 MiB
FILL = 0x6C


@contextlib.contextmanager
def card(tmp, claimed=None):
    """A loop device over a faultfs.py image of REAL sectors, claiming `claimed` where given."""
    image = os.path.join(tmp, "card.img")
    with open(image, "wb") as out:
        out.truncate(REAL * 512)
    options = ["--claim-sectors", str(claimed)] if claimed else []
    with faultfs(image, os.path.join(tmp, "card"), options) as fs, loop_device(fs.file) as device:
        yield device


def test_a_fake_card_is_named_with_one_verdict():
    cases = [
        {"name": "a card of its size", "claimed": None, "write": True, "verdict": "own-stamps",
         "mismatches": [], "usable": None,
         "says": "every sector read holds its own stamp (2048 sectors)"},
        {"name": "a card that wraps at a quarter", "claimed": CLAIMED, "write": True,
         "verdict": "aliased",
         # Every address reaches sector s mod REAL, which keeps the stamp written last there.
         "mismatches": [(0, REAL, 3 * REAL), (REAL, REAL, 3 * REAL),
                        (2 * REAL, REAL, 3 * REAL)],
         "usable": REAL,
         "says": "addresses wrap: sector 0 holds the stamp of sector 6144; 6144 of 8192 sectors "
                 "read hold another sector's stamp; usable size the stamps prove: 2048 sectors, "
                 "1048576 bytes"},
        {"name": "a card never written", "claimed": None, "write": False, "verdict": "no-stamps",
         "mismatches": [(0, REAL, None)], "usable": None,
         "says": "2048 of 2048 sectors read hold no stamp at all (not written, or lost)"},
    ]
    for case in cases:
        name = case["name"]
        sectors = case["claimed"] or REAL
        with temp_dir() as tmp, card(tmp, case["claimed"]) as device:
            if case["write"]:
                _, status, _ = run_zeb([device], "S", {"ZEB_LOG": "off"},
                                    {"fill": "%02X" % FILL, "stamps": True})
                assert status == 0, name
            report_path = os.path.join(tmp, "report.json")
            map_path = os.path.join(tmp, "card.map")
            log_path = os.path.join(tmp, "run.log")  # card.log is the server's
            env = {"ZEB_REPORT": report_path, "ZEB_MAPFILE": map_path, "ZEB_LOG": log_path}
            transcript, status, counts = run_zeb([device], "L", env,
                                                 {"fill": "%02X" % FILL, "stamps": True})
            assert status == outcome(counts), (name, transcript)

            report = read_report(report_path)
            content = report["content"]
            assert content["verdict"] == case["verdict"], (name, content)
            assert content["checked_sectors"] == sectors, (name, content)
            assert content["usable_sectors"] == case["usable"], (name, content)
            if case["usable"] is not None:
                assert content["usable_bytes"] == case["usable"] * 512, (name, content)
                assert content["example"] == {"sector": 0, "holds_sector": 3 * REAL}, content
            mismatches = [(e["first_sector"], e["sectors"], e.get("holds_sector"))
                          for e in events_of(report, "mismatch")]
            assert mismatches == case["mismatches"], (name, mismatches)
            mismatching = sum(n for _, n, _ in case["mismatches"])
            assert report["counters"]["mismatching_sectors"] == mismatching, name
            # The summary still counts the blocks.
            assert report["counters"]["mismatches"] == mismatching // 64, name

            # One line below the screen (the terminal wraps it at 80 columns), named by the
            # disk, and the same at the log's end.
            kernel = os.path.basename(device)
            below = transcript[transcript.index("Anzahl Vergleichs-Fehler    : %d"
                                                % (mismatching // 64)) + 1:]
            assert "".join(below) == "zeb: %s: content: %s" % (kernel, case["says"]), \
                (name, below)
            assert read_log(log_path)["end"]["content"] == case["says"], name
            # The map marks the mismatching sectors bad, as ddrescuelog lists them.
            assert bad_sectors(map_path) == [s for first, n, _ in case["mismatches"]
                                             for s in range(first, first + n)], name
            assert report["drives"][0]["kernel_name"] == kernel, report["drives"]


def test_the_report_counts_sectors_and_times_the_run_apart():
    with temp_dir() as tmp, fault_disk(tmp, "disk", FAULTS) as disk:
        report_path = os.path.join(tmp, "report.json")
        with ZebTerm(drives=[disk.device], env={"ZEB_REPORT": report_path}, timeout=120) as z:
            z.choose_range(wait_on_error="n")
            z.pump(1.5)  # the dialog takes its time, the run does not
            start_operation(z, "L", check=False)
            status, counts = finish(z)
        assert status == run_status(counts), (status, counts)
        report = read_report(report_path)
        counters = report["counters"]
        assert (counters["errors"], counters["failed_sectors"], counters["refused_writes"]) == \
            (counts["errors"], 128, 0), counters
        run = report["run"]
        assert 0 <= run["duration_seconds"] < report["duration_seconds"] - 1.0, \
            (run, report["duration_seconds"])
        assert report["start"] <= run["start"] <= run["end"] <= report["end"], (report, run)
        drive = report["drives"][0]
        assert (drive["path"], drive["kernel_name"]) == \
            (disk.device, os.path.basename(disk.device)), drive
        assert report["schema_version"] == 4


run_tests(globals())
