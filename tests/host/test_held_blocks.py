"""Blocks read ahead stay in the drive's buffer until the program looks at them (the guarded
memory of the Linux host). Whatever the program looks at must be the block it asked for: a Read
with the content check, a Compare and a Copy over image files whose every block differs from the
others, each checked for the blocks that must differ and for nothing else, with and without a
failing read inside the window (through faultfs, which needs root and FUSE: that half is skipped
where they are missing, the rest runs anyway)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (faultfs, faultfs_unavailable, pattern_sector,  # noqa: E402
                      run_operation, stamped_sector, temp_dir)
from zebterm import run_status, run_tests  # noqa: E402

# 256 blocks of 64 sectors: the program looks at every block, so its buffer is moved over at
# once for a stretch of reads and then held again; both ways are met several times.
SECTORS = 256 * 64
BLOCK = 64
# A sector of block 100, read ahead when its read fails. The program compares a block whose
# read failed as well, with the buffer as the failed read left it: the block before it, so that
# block is one compare error more.
FAILING = 100 * BLOCK + 17
MISMATCH = "Vergleichs-Fehler!"


def write_image(path, sector):
    with open(path, "wb") as out:
        for lba in range(SECTORS):
            out.write(sector(lba))


def mismatched_blocks(record):
    """The first sectors of the blocks with a compare error, in the order of the record; a
    report row without a header of its own is about the request of the row before it."""
    firsts = []
    request = None
    for row in record:
        words = row[:57].split()
        if "ab" in words and words[words.index("ab") + 1].isdigit():
            request = int(words[words.index("ab") + 1])
        if row[57:].startswith(MISMATCH):
            firsts.append(request)
    return firsts


def sources(tmp, image):
    """The image as it is, and the same image through faultfs failing the reads of FAILING."""
    yield "plain", image
    if faultfs_unavailable():
        print("faulty half skipped: %s" % faultfs_unavailable())
        return
    with faultfs(image, os.path.join(tmp, "fs"), ["--read-fail", str(FAILING)]) as fs:
        yield "failing", fs.file


def test_read_check_sees_every_block_as_read():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "stamped.img")
        # Every sector stamped with its number, one of block 200 with another's.
        wrong = 200 * BLOCK + 3
        write_image(image, lambda lba: stamped_sector(wrong + 1 if lba == wrong else lba, 0x5A))
        for name, path in sources(tmp, image):
            status, counts, record = run_operation(path, "L", fill="5A", stamps=True)
            assert status == run_status(counts), (name, record)
            found = mismatched_blocks(record)
            if name == "plain":
                assert (counts["errors"], found) == (0, [200 * BLOCK]), record
            else:
                assert (counts["errors"], found) == (1, [100 * BLOCK, 200 * BLOCK]), record


def test_compare_finds_exactly_the_blocks_that_differ():
    with temp_dir() as tmp:
        first, second = os.path.join(tmp, "a.img"), os.path.join(tmp, "b.img")
        write_image(first, pattern_sector)
        # Every other block, so that blocks held and blocks moved over at once are among them.
        differing = tuple(range(1, 256, 2))
        changed = {block * BLOCK + 9 for block in differing}
        write_image(second, lambda lba: pattern_sector(lba + 1 if lba in changed else lba))
        for name, path in sources(tmp, first):
            status, counts, record = run_operation([path, second], "V", drive=0, second=1)
            assert status == run_status(counts), (name, record)
            found = mismatched_blocks(record)
            expected = sorted(differing + ((100,) if name == "failing" else ()))
            assert found == [block * BLOCK for block in expected], (name, found, record)
            assert (counts["errors"], counts["mismatches"]) == (
                0 if name == "plain" else 1, len(expected)), record


def test_copy_writes_every_block_as_read():
    with temp_dir() as tmp:
        source, target = os.path.join(tmp, "source.img"), os.path.join(tmp, "target.img")
        write_image(source, pattern_sector)
        expected = open(source, "rb").read()
        for name, path in sources(tmp, source):
            with open(target, "wb") as out:
                out.write(bytes(SECTORS * 512))
            status, counts, record = run_operation([path, target], "K", drive=0, second=1)
            assert status == run_status(counts), (name, record)
            copied = open(target, "rb").read()
            assert len(copied) == len(expected)
            wrong = [lba for lba in range(SECTORS)
                     if copied[lba * 512:(lba + 1) * 512] != expected[lba * 512:(lba + 1) * 512]]
            if name == "plain":
                assert counts["errors"] == 0 and wrong == [], (wrong[:8], record)
            else:
                # Only the failing block may be short of the source; every other is its own.
                assert counts["errors"] == 1, record
                assert all(lba // BLOCK == FAILING // BLOCK for lba in wrong), (wrong[:8], record)


if __name__ == "__main__":
    run_tests(globals())
