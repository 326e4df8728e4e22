"""Disks that fail under a run, below the kernel's block layer: a loop device over a file of the
tests' FUSE file system (faultfs.py), whose server is killed (the disk vanishes), paused or told
to stall (the disk hangs for seconds), or told to refuse writes from a sector on; and a loop
device switched to read-only in the middle of a run. zeb must report every failed request with
its status, count it, go on to the summary, never hang, and write nothing after a write was
refused. Every disk is checked byte for byte afterwards. Needs root, loop devices, FUSE and
python3-fusepy; skipped otherwise."""

# ctest: one entry per test

import ctypes
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (BLOCK, DELAYED, REFUSED, SECTORS, SOURCE_FILL,  # noqa: E402
                      check_sectors, fault_disk, finish, flush_failed, header, pattern_sector,
                      report_rows, require_faultfs, stamped, stamped_image, start_operation,
                      temp_dir, wait_for_hit, within_one_minute, write_pattern_image,
                      written_up_to, zeb_on)
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

zeb_binary()
require_faultfs()

UNRECOVERED = "ECC, keine Fehlerkorr."
WRITE_FAULT = "unbekann. Fehler ($CC)"
WAIT_AFTER_DELAY = "<Ret> fortsetzen, <N>icht auf Taste warten."


def failed_headers(record, text):
    return [header(row) for row in report_rows(record, text)]


def block_headers(label, drive, first, end=SECTORS):
    return ["%s Festplatte %d, 64 Sektoren ab %d" % (label, drive, lba)
            for lba in range(first, end, BLOCK)]


# --- A disk that vanishes in the middle of a run


def test_written_disk_vanishes_mid_run():
    # Overwrite, and Copy onto the disk: the write in progress when the server dies fails, and
    # so does every write after it; reading the source goes on. Nothing reaches the image from
    # the lost block on.
    for letter in ("S", "K"):
        with temp_dir() as tmp, fault_disk(tmp, "target", ["--write-stall", "2048:3"]) as disk:
            if letter == "S":
                drives, target, label, new = [disk.device], 0, "Beschreibe", stamped(0xA5)
            else:
                drives, target, label, new = [stamped_image(tmp), disk.device], 1, "Schreibe", \
                    stamped(SOURCE_FILL)
            with ZebTerm(drives=drives, timeout=60) as z:
                z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
                if letter == "S":
                    start_operation(z, "S", fill="A5", stamps=True)
                else:
                    start_operation(z, "K", second=1)
                assert wait_for_hit(z, disk, "write-stall") == 2048
                disk.fs.kill()
                status, counts = finish(z)
                record = z.transcript()
            # The final flush of the vanished disk fails too: said below the screen, status 1.
            assert (status, counts["errors"]) == (8, (SECTORS - 2048) // BLOCK), (letter, record)
            assert failed_headers(record, WRITE_FAULT) == block_headers(label, target, 2048), \
                (letter, record)
            assert failed_headers(record, UNRECOVERED) == [], (letter, record)
            assert record[-4:] == ["Anzahl fehlerhafte Zugriffe : 32", "",
                                   "Anzahl INT 13 verzögert     : %d" % counts["delays"],
                                   flush_failed(target, disk.device)], record
            check_sectors(disk.image, SECTORS, written_up_to(2048, new))


def test_source_of_a_copy_vanishes():
    # Every read from the lost block on fails; none of those blocks is written, so the target
    # keeps its own content there instead of receiving a stale buffer.
    with temp_dir() as tmp, fault_disk(tmp, "source", ["--stall", "2048:3"]) as disk:
        target = stamped_image(tmp, "target")
        with ZebTerm(drives=[disk.device, target], timeout=60) as z:
            z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
            start_operation(z, "K", second=1)
            assert wait_for_hit(z, disk, "stall") == 2048
            disk.fs.kill()
            status, counts = finish(z)
            record = z.transcript()
        assert (status, counts["errors"]) == (run_status(counts), (SECTORS - 2048) // BLOCK), record
        assert failed_headers(record, UNRECOVERED) == block_headers("Lese    ", 0, 2048), record
        assert not any(row.startswith("Schreibe") and header(row).endswith(" ab %d" % lba)
                       for row in record for lba in range(2048, SECTORS, BLOCK)), record
        check_sectors(target, SECTORS, written_up_to(2048, pattern_sector, stamped(SOURCE_FILL)))


def test_second_disk_of_compare_vanishes():
    # Every later read of the second disk fails; each of those blocks also differs from what
    # the buffer holds, so each is reported as a mismatch as well. Neither disk is written.
    with temp_dir() as tmp, fault_disk(tmp, "second", ["--stall", "1024:3"]) as disk:
        first = os.path.join(tmp, "first.img")
        write_pattern_image(first, SECTORS)
        with ZebTerm(drives=[first, disk.device], timeout=60) as z:
            z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
            start_operation(z, "V", second=1)
            assert wait_for_hit(z, disk, "stall") == 1024
            disk.fs.kill()
            status, counts = finish(z)
            record = z.transcript()
        lost = (SECTORS - 1024) // BLOCK
        assert (status, counts["errors"], counts["mismatches"]) == (run_status(counts), lost, lost), record
        assert failed_headers(record, UNRECOVERED) == block_headers("Vergleiche", 1, 1024), record
        check_sectors(first, SECTORS, pattern_sector)
        check_sectors(disk.image, SECTORS, pattern_sector)


def test_test_run_on_a_vanishing_disk():
    # The last block fails, and so does each of its sectors on its own; the offer to overwrite
    # the first one is taken, and that write fails and is counted too. Nothing is written.
    with temp_dir() as tmp, fault_disk(tmp, "disk", ["--stall", "1024:3"]) as disk:
        with ZebTerm(drives=disk.device, timeout=60) as z:
            z.choose_range(first=0, last=1031, wait_on_error="n")
            start_operation(z, "T")
            assert wait_for_hit(z, disk, "stall") == 1024
            disk.fs.kill()
            z.answer("Soll Sektor 1024 überschrieben werden [N] ? ", "j")
            z.answer("Füllbyte ($00-$FF) [$6C] ? $", "00")
            for lba in range(1025, 1032):
                z.answer("Soll Sektor %d überschrieben werden [N] ? " % lba, "n")
            status, counts = finish(z)
            record = z.transcript()
        assert (status, counts["errors"]) == (8, 1 + 8 + 1), record
        assert record[-1] == flush_failed(0, disk.device), record
        assert failed_headers(record, UNRECOVERED) == [
            "Teste Festplatte 0,  8 Sektoren ab 1024"] + [
            "Teste Festplatte 0,  1 Sektor ab %d" % lba for lba in range(1024, 1032)], record
        assert failed_headers(record, WRITE_FAULT) == ["Beschreibe Festplatte 0,  1 Sektor ab 1024"]
        check_sectors(disk.image, SECTORS, pattern_sector)


# --- A disk that stalls for seconds


def test_stall_of_seconds_is_reported_as_a_delay():
    # Read, Overwrite and Copy onto a disk that answers one request three seconds late: the
    # request is reported as delayed, nothing fails, and the run goes on to the last sector.
    cases = [("L", ["--stall", "2048:3"], "Lese"),
             ("S", ["--write-stall", "2048:3"], "Beschreibe"),
             ("K", ["--write-stall", "2048:3"], "Schreibe")]
    for letter, options, label in cases:
        with temp_dir() as tmp, fault_disk(tmp, "disk", options) as disk:
            drives = [disk.device] if letter != "K" else [stamped_image(tmp), disk.device]
            with ZebTerm(drives=drives, timeout=60) as z:
                z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
                within_one_minute(8)
                if letter == "L":
                    start_operation(z, "L", check=False)
                elif letter == "S":
                    start_operation(z, "S", fill="A5", stamps=True)
                else:
                    start_operation(z, "K", second=1)
                status, counts = finish(z)
                record = z.transcript()
            assert (status, counts["errors"]) == (run_status(counts), 0), (letter, record)
            assert counts["delays"] >= 1, (letter, record)
            drive = 1 if letter == "K" else 0
            assert "%s Festplatte %d, 64 Sektoren ab 2048" % (label, drive) in \
                failed_headers(record, DELAYED), (letter, record)
            expected = {"L": pattern_sector, "S": stamped(0xA5), "K": stamped(SOURCE_FILL)}
            check_sectors(disk.image, SECTORS, expected[letter])


def test_screen_names_the_request_a_slow_disk_hangs_on():
    # The source of a Copy answers each read of a stretch late, the target at once. While a
    # slow read hangs, the screen shows that read's header line, not the write before it.
    with temp_dir() as tmp, fault_disk(tmp, "source", ["--stall", "1024-1535:0.2"]) as disk:
        target = stamped_image(tmp, "target")
        with zeb_on([disk], [disk.device, target]) as z:
            z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
            start_operation(z, "K", second=1)
            deadline = time.monotonic() + 30
            while len(disk.hits("stall")) < 3:
                assert z.pump(0.02) and time.monotonic() < deadline, z.screen_text()
            disk.hold()
            hanging = disk.hits("stall")[-1][0]
            z.wait_for("Lese     Festplatte 0, 64 Sektoren ab %d" % hanging, timeout=10)
            disk.release()
            status, counts = finish(z)
        assert (status, counts["errors"]) == (run_status(counts), 0), z.transcript()
        check_sectors(target, SECTORS, pattern_sector)


def test_delay_prompt_holds_the_run_until_answered():
    with temp_dir() as tmp, fault_disk(tmp, "disk", ["--write-stall", "1024:2"]) as disk:
        with ZebTerm(drives=disk.device, timeout=60) as z:
            z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n", wait_on_delay="j")
            within_one_minute(8)
            start_operation(z, "S", fill="00", stamps=True)
            while True:
                z.wait_for_cursor_after(WAIT_AFTER_DELAY)
                row = z.lines()[z.cursor()[0] - 2]
                assert row.endswith(DELAYED), z.screen_text()
                if header(row) == "Beschreibe Festplatte 0, 64 Sektoren ab 1024":
                    break
                # A delay of the busy machine before the stalled block: go on, and look again
                # only once zeb has taken the key (the screen still shows this prompt till then).
                before = z.lines()
                z.send("\r")
                z.wait_until(lambda: z.lines() != before, "the run to go on after a delay")
            # While the prompt waits, no request goes to the disk: the blocks after the delayed
            # one are still as they were.
            z.pump(1.0)
            z.wait_for_cursor_after(WAIT_AFTER_DELAY, timeout=0)
            check_sectors(disk.image, SECTORS, written_up_to(1024 + BLOCK, stamped(0x00)))
            z.send("\r")
            status, counts = finish(z)
            record = z.transcript()
        assert (status, counts["errors"]) == (run_status(counts), 0), record
        assert counts["delays"] >= 1, record
        check_sectors(disk.image, SECTORS, stamped(0x00))


def test_keys_typed_while_the_disk_hangs():
    # The server is paused while a write is under way: an Esc typed meanwhile waits, and once
    # the disk answers, that write ends, is reported as delayed, and the run stops with
    # "Abbruch!" before the next block.
    with temp_dir() as tmp, fault_disk(tmp, "disk", ["--write-stall", "1536:3"]) as disk:
        with zeb_on([disk], disk.device) as z:
            z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
            within_one_minute(10)
            start_operation(z, "S", fill="C3", stamps=True)
            assert wait_for_hit(z, disk, "write-stall") == 1536
            disk.hold()
            z.send("\x1b")
            z.pump(2.0)
            assert z.proc.isalive(), z.screen_text()
            disk.release()
            status = z.wait_exit()
            record = z.transcript()
        assert status == 4, record
        assert record[-1] == "Abbruch!" and "Anzahl fehlerhafte Zugriffe : 0" not in record, record
        headers = [row for row in record if row.startswith("Beschreibe")]
        assert header(headers[-1]) == "Beschreibe Festplatte 0, 64 Sektoren ab 1536", record
        assert headers[-1].endswith(DELAYED), record
        check_sectors(disk.image, SECTORS, written_up_to(1536 + BLOCK, stamped(0xC3)))


# --- Writes refused part of the way


def test_writes_refused_from_a_sector_on():
    # The file system fails every write from sector 2048 on: each of those blocks is reported
    # and counted, the run ends with its summary, and not one byte from there on changes.
    for letter in ("S", "K"):
        with temp_dir() as tmp, fault_disk(tmp, "disk", ["--write-fail", "2048-4095"]) as disk:
            if letter == "S":
                drives, target, label, new = [disk.device], 0, "Beschreibe", stamped(0x77)
            else:
                drives, target, label, new = [stamped_image(tmp), disk.device], 1, "Schreibe", \
                    stamped(SOURCE_FILL)
            with ZebTerm(drives=drives, timeout=60) as z:
                z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
                if letter == "S":
                    start_operation(z, "S", fill="77", stamps=True)
                else:
                    start_operation(z, "K", second=1)
                status, counts = finish(z)
                record = z.transcript()
            assert (status, counts["errors"]) == (run_status(counts), 32), (letter, record)
            assert failed_headers(record, WRITE_FAULT) == block_headers(label, target, 2048), \
                (letter, record)
            check_sectors(disk.image, SECTORS, written_up_to(2048, new))


def test_device_set_read_only_mid_run():
    # `blockdev --setro` while a write is under way: that write was accepted and ends well;
    # every write after it is refused (03h), reported and counted; the image keeps its old
    # content from the next block on. The refusal is the system's, so reading is not affected.
    with temp_dir() as tmp, fault_disk(tmp, "disk", ["--write-stall", "1024:3"]) as disk:
        with zeb_on([disk], disk.device) as z:
            z.choose_range(first=0, last=SECTORS - 1, wait_on_error="n")
            start_operation(z, "S", fill="E1", stamps=True)
            assert wait_for_hit(z, disk, "write-stall") == 1024
            disk.hold()
            subprocess.run(["blockdev", "--setro", disk.device], check=True)
            disk.release()
            status, counts = finish(z)
            record = z.transcript()
        refused = (SECTORS - 1024 - BLOCK) // BLOCK
        assert (status, counts["errors"]) == (run_status(counts), refused), record
        assert failed_headers(record, REFUSED) == block_headers("Beschreibe", 0, 1024 + BLOCK), \
            record
        check_sectors(disk.image, SECTORS, written_up_to(1024 + BLOCK, stamped(0xE1)))


# --- Read-ahead: several requests in flight


def reads_in_flight(device):
    """Reads the block layer holds for `device` now (sent and not yet answered)."""
    with open("/sys/block/%s/inflight" % os.path.basename(device)) as counts:
        return int(counts.read().split()[0])


def without_locked_memory():
    """The preexec of `ulimit -l 0` for a user without the right to lock memory: root keeps
    that right (CAP_IPC_LOCK) across exec unless it leaves the bounding set."""
    if os.geteuid() == 0:
        PR_CAPBSET_DROP, CAP_IPC_LOCK = 24, 14
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")
    resource.setrlimit(resource.RLIMIT_MEMLOCK, (0, 0))


def registered_buffers(pid):
    """Buffers registered with the process's io_uring rings (pinned once for the kernel)."""
    total = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) != "anon_inode:[io_uring]":
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                total += next(int(line.split()[1]) for line in info
                              if line.startswith("UserBufs:"))
        except (OSError, StopIteration):
            continue
    return total


def test_stall_and_failure_inside_the_read_ahead_window():
    # Block 2048 stalls for three seconds and sector 2200 (block 2176) fails. With up to eight
    # requests in flight, the failing block's request is among those waiting behind the stalled
    # one; with
    # one at a time, nothing is (this loop device answers in order). Either way the delay is reported at the block that stalled, the
    # failure at its own block with its own status, the failing request is made once, and every
    # other block is read without a fault: the same record. Read on the faulty disk, and Compare
    # with the faulty disk second. The window's buffers are pinned for the ring once; with
    # `ulimit -l 0` nothing is, and the reads go into the buffers as into any memory: the same
    # record again.
    for letter in ("L", "V"):
        records = {}
        for name, depth, preexec in (("1", 1, None), ("8", 8, None),
                                     ("8, ulimit -l 0", 8, without_locked_memory)):
            with temp_dir() as tmp, fault_disk(tmp, "disk", ["--stall", "2048:3",
                                                             "--read-fail", "2200"]) as disk:
                drives = [disk.device]
                if letter == "V":
                    drives.insert(0, os.path.join(tmp, "first.img"))
                    write_pattern_image(drives[0], SECTORS)
                with ZebTerm(drives=drives, env={"ZEB_QUEUE_DEPTH": str(depth)},
                             preexec=preexec,
                             timeout=60) as z:
                    z.choose_range(drive=0, first=0, last=SECTORS - 1, wait_on_error="n")
                    within_one_minute(8)
                    if letter == "L":
                        start_operation(z, "L", check=False)
                    else:
                        start_operation(z, "V", second=1)
                    assert wait_for_hit(z, disk, "stall") == 2048
                    time.sleep(1)
                    in_flight = reads_in_flight(disk.device)
                    registered = registered_buffers(z.pid)
                    status, counts = finish(z)
                    record = z.transcript()
                case = (letter, name)
                # The window is topped up whenever half of it has been taken.
                assert in_flight == 1 if depth == 1 else depth // 2 < in_flight <= depth, \
                    (case, in_flight)
                # One region of buffers for each drive read ahead.
                assert registered == (0 if depth == 1 or preexec else
                                      2 if letter == "V" else 1), (case, registered)
                label, drive = ("Lese", 0) if letter == "L" else ("Vergleiche", 1)
                assert (status, counts["errors"]) == (run_status(counts), 1), (case, record)
                assert failed_headers(record, UNRECOVERED) == [
                    "%s Festplatte %d, 64 Sektoren ab 2176" % (label, drive)], (case, record)
                assert "%s Festplatte %d, 64 Sektoren ab 2048" % (label, drive) in \
                    failed_headers(record, DELAYED), (case, record)
                assert disk.hits("read-fail") == [(2176, 64)], (case, disk.hits("read-fail"))
                check_sectors(disk.image, SECTORS, pattern_sector)
                start = next(i for i, row in enumerate(record) if row.startswith(label))
                # A busy machine may delay another block: delays aside, the same record.
                records[name] = [row for row in record[start:] if DELAYED not in row and
                                  not row.startswith("Anzahl INT 13")]
        assert records["1"] == records["8"] == records["8, ulimit -l 0"], records


if __name__ == "__main__":
    run_tests(globals())
