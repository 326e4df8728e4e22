"""Interruptions of the real zeb in a pseudo-terminal, on image files and simulated drives (no
root needed): Ctrl-C at every kind of prompt and between blocks; SIGTERM, SIGHUP and a closed
terminal in the middle of a Copy onto an image; the terminal's modes as a shell sees them with
`stty` before and after; a terminal made smaller than 80x25 and back during a run.

Every interruption ends zeb with its status (4 after "^C", 128 + signal), the terminal in the
mode it was found in, and the images whole: each block of 32 KiB is old or new as a whole, and
the new ones are exactly those the record shows as done."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (pattern_sector, start_operation, stamped_sector, temp_dir,  # noqa: E402
                      write_pattern_image)
from zebterm import MENU_PROMPT, ZebTerm, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
FRESH = ZebTerm.fresh_tty_modes()
SECTORS = 4096
BLOCK = 64
# Drive 1 for the prompts of a run: sector 100 unreadable, sector 300 slow (a delay).
FAULTY = "sim:sectors=20000,bad=100:10,slow=300:400"


def image_bytes(path):
    with open(path, "rb") as image:
        return image.read()


def text_before_cursor(z):
    """The cursor's row up to the cursor, blanks included."""
    row, column = z.cursor()
    return "".join(z.screen.buffer[row - 1][x].data for x in range(column - 1))


def wait_prompt_after(z, report):
    """Waits for a wait prompt on the row below a report ending in `report`; prompts after
    other reports (a delay of the busy machine) are passed with Enter."""
    while True:
        z.wait_for_cursor_after(r"<Ret> fortsetzen, (<W>iederholen, )?<N>icht auf Taste warten\.",
                                regex=True)
        if z.lines()[z.cursor()[0] - 2].endswith(report):
            return
        z.send("\r")


# --- Ctrl-C at every kind of prompt. Each case brings zeb to its prompt, may type part of an
# answer, and leaves the rest to the Ctrl-C. Drive 0 is an image file, drive 1 the faulty
# simulated drive.

def walk_range(z, drive, wait_on_error="n", wait_on_delay="", first="", last=""):
    z.answer(r"Festplatte \(0-1\) \[0\] \? ", str(drive), regex=True)
    z.answer(r"erster Sektor \(\d+-\d+\) \[\d+\] \? ", str(first), regex=True)
    z.answer(r"letzter Sektor \(\d+-\d+\) \[\d+\] \? ", str(last), regex=True)
    z.answer("Zugriffs auf Tastendruck warten [J] ? ", wait_on_error)
    z.answer("verzögert!' auf Tastendruck warten [N] ? ", wait_on_delay)
    z.wait_for_cursor_after(MENU_PROMPT)


def at(prompt, regex=False):
    return lambda z: z.wait_for_cursor_after(prompt, regex=regex)


def answer(prompt, reply):
    return lambda z: z.answer(prompt, reply)


def typed(walk, keys):
    """`walk`, then `keys` typed at its prompt and echoed."""
    def go(z):
        walk(z)
        shown = text_before_cursor(z)
        z.send(keys)
        z.wait_for_cursor_after(shown + keys.upper())
    return go


def then(*steps):
    def go(z):
        for step in steps:
            step(z)
    return go


def menu(letter, *answers):
    """From the drive list: drive 0's whole range, then `letter` and the `answers` (prompt,
    reply) of its dialog."""
    def go(z):
        walk_range(z, 0)
        z.answer(MENU_PROMPT, letter)
        for prompt, reply in answers:
            z.answer(prompt, reply, regex=True)
    return go


def fault_prompt(letter, report, **range_answers):
    """A run of `letter` on the faulty drive up to the wait prompt after `report`."""
    def go(z):
        walk_range(z, 1, last=999, **range_answers)
        z.answer(MENU_PROMPT, letter)
        if letter == "L":
            z.answer("Inhalt der Sektoren auf Füllbyte testen [J] ? ", "n")
        wait_prompt_after(z, report)
    return go


def retest_question(z):
    walk_range(z, 1, last=199)
    z.answer(MENU_PROMPT, "T")
    z.wait_for_cursor_after("Soll Sektor 100 überschrieben werden [N] ? ")


FILL = r"Füllbyte \(\$00-\$FF\) \[\$6C\] \? \$"
PROMPT_CASES = [
    # (what, arguments, COMSPEC set, walk to the prompt)
    ("boot warning", [], False, at("Soll ZEB dennoch ausgeführt werden [N] ? ")),
    ("sector size warning", ["/4K"], True,
     at("Soll ZEB dennoch mit dieser Sektorgrösse ausgeführt werden [N] ? ")),
    ("help pause", ["/?"], True, at("Bitte Taste drücken.. (Abbruch mit <ESC>)")),
    ("drive number", [], True, at("Festplatte (0-1) [0] ? ")),
    ("drive number half typed", [], True, typed(at("Festplatte (0-1) [0] ? "), "1")),
    ("first sector half typed", [], True,
     typed(then(answer("Festplatte (0-1) [0] ? ", "0"), at("erster Sektor (0-4095) [0] ? ")),
           "12")),
    ("last sector", [], True,
     then(answer("Festplatte (0-1) [0] ? ", ""), answer("erster Sektor (0-4095) [0] ? ", "7"),
          at("letzter Sektor (7-4095) [4095] ? "))),
    ("wait on error", [], True,
     then(answer("Festplatte (0-1) [0] ? ", ""), answer("erster Sektor (0-4095) [0] ? ", ""),
          answer("letzter Sektor (0-4095) [4095] ? ", ""),
          at("Zugriffs auf Tastendruck warten [J] ? "))),
    ("wait on delay", [], True,
     then(answer("Festplatte (0-1) [0] ? ", ""), answer("erster Sektor (0-4095) [0] ? ", ""),
          answer("letzter Sektor (0-4095) [4095] ? ", ""),
          answer("Zugriffs auf Tastendruck warten [J] ? ", ""),
          at("verzögert!' auf Tastendruck warten [N] ? "))),
    ("operation menu half typed", [], True, typed(lambda z: walk_range(z, 0), "S")),
    ("fill byte half typed", [], True, typed(then(menu("S"), at(FILL, True)), "a")),
    ("stamp question", [], True,
     then(menu("S", (FILL, "A5")), at("in die Sektoren schreiben [N] ? "))),
    ("overwrite confirmation", [], True,
     then(menu("S", (FILL, "A5"), (r"in die Sektoren schreiben \[N\] \? ", "j")),
          at("Wirklich ausführen [N] ? "))),
    ("overwrite confirmation answered", [], True,
     typed(then(menu("S", (FILL, "A5"), (r"in die Sektoren schreiben \[N\] \? ", "j")),
                at("Wirklich ausführen [N] ? ")), "j")),
    ("copy target", [], True, then(menu("K"), at(r"Ziel-Festplatte \(0-1\) \[\d\] \? ", True))),
    ("copy confirmation", [], True,
     then(menu("K", (r"Ziel-Festplatte \(0-1\) \[\d\] \? ", "1")),
          at("Wirklich ausführen [N] ? "))),
    ("content check question", [], True,
     then(menu("L"), at("Inhalt der Sektoren auf Füllbyte testen [J] ? "))),
    ("wait prompt after a failure", [], True,
     fault_prompt("L", "ECC, keine Fehlerkorr.", wait_on_error="")),
    ("wait prompt after a delay", [], True,
     fault_prompt("L", "INT 13 verzögert!", wait_on_delay="j")),
    ("wait prompt after a mismatch", [], True,
     then(menu("L", (r"Inhalt der Sektoren auf Füllbyte testen \[J\] \? ", ""), (FILL, ""),
               (r"in den Sektoren vorhanden \[N\] \? ", "")),
          lambda z: wait_prompt_after(z, "Vergleichs-Fehler!"))),
    ("overwrite question of a retest", [], True, retest_question),
    ("fill byte of a retest", [], True,
     then(retest_question, lambda z: z.send("j\r"), at(FILL, True))),
]


def test_ctrl_c_at_every_kind_of_prompt():
    with temp_dir() as tmp:
        image = os.path.join(tmp, "disk.img")
        write_pattern_image(image, SECTORS)
        before = image_bytes(image)
        for name, args, comspec, walk in PROMPT_CASES:
            drives = [image + (",ss=4096" if "/4K" in args else ""), FAULTY]
            with ZebTerm(drives=drives, args=args, comspec=comspec) as z:
                walk(z)
                shown = text_before_cursor(z)
                z.send("\x03")
                assert z.wait_exit() == 4, name
                record = z.transcript()
                assert record[-1] == shown + "^C", (name, shown, record[-3:])
                assert z.cursor_below_last_line(), (name, z.screen_text())
                assert z.tty_modes() == FRESH, name
            assert image_bytes(image) == before, name


# --- Interruptions between the blocks of a Copy from a slow simulated drive (33 ms a block),
# which reads a stamped image, onto an image file of the pattern.

HEADER = re.compile(r"^(Lese    |Schreibe) Festplatte [01], 64 Sektoren ab (\d+)")


def copy_setup(tmp):
    source, target = os.path.join(tmp, "source.img"), os.path.join(tmp, "target.img")
    with open(source, "wb") as out:
        for lba in range(SECTORS):
            out.write(stamped_sector(lba, 0x3C))
    write_pattern_image(target, SECTORS)
    return ["sim:image=%s,rate=1" % source, target], target


def copied_sectors(target):
    """How many sectors from 0 on hold the source's content; asserts that they end at a block
    boundary and that every sector after them is as it was."""
    data = image_bytes(target)
    sector = lambda lba: data[lba * 512:(lba + 1) * 512]  # noqa: E731
    copied = 0
    while copied < SECTORS and sector(copied) == stamped_sector(copied, 0x3C):
        copied += 1
    assert copied % BLOCK == 0, "a block copied in part, up to sector %d" % copied
    stale = [lba for lba in range(copied, SECTORS) if sector(lba) != pattern_sector(lba)]
    assert not stale, "sectors written after the last copied block: %s" % stale[:8]
    return copied


def done_by_record(row):
    """The sectors a Copy has finished by the header `row` it ended on: a read header means
    that block's write was not made."""
    match = HEADER.match(row)
    assert match, row
    start = int(match.group(2))
    return start + BLOCK if match.group(1) == "Schreibe" else start


def start_copy(z):
    z.choose_range(drive=0, wait_on_error="n")
    start_operation(z, "K", second=1)
    z.wait_for(r"(Lese    |Schreibe) Festplatte [01], 64 Sektoren ab (6[4-9]\d|[7-9]\d\d|\d{4})",
               regex=True)


def test_interruptions_between_blocks_of_a_copy():
    cases = [("Ctrl-C", lambda z: z.send("\x03"), 4),
             ("SIGTERM", lambda z: z.kill(signal.SIGTERM), 128 + signal.SIGTERM),
             ("SIGHUP", lambda z: z.kill(signal.SIGHUP), 128 + signal.SIGHUP)]
    for name, interrupt, status in cases:
        with temp_dir() as tmp:
            drives, target = copy_setup(tmp)
            with ZebTerm(drives=drives) as z:
                start_copy(z)
                interrupt(z)
                assert z.wait_exit() == status, name
                record = z.transcript()
                assert z.tty_modes() == FRESH, name
            copied = copied_sectors(target)
            assert 0 < copied < SECTORS, (name, copied)
            if name == "Ctrl-C":
                assert record[-1].endswith("^C"), (name, record[-3:])
                assert done_by_record(record[-1][:-2]) == copied, (name, copied, record[-3:])
            else:
                assert record[-1].startswith("zeb: "), (name, record[-3:])
                assert done_by_record(record[-2]) == copied, (name, copied, record[-3:])


def test_closed_terminal_during_a_copy():
    with temp_dir() as tmp:
        drives, target = copy_setup(tmp)
        with ZebTerm(drives=drives) as z:
            start_copy(z)
            assert z.hang_up() == 128 + signal.SIGHUP
        copied = copied_sectors(target)
        assert 0 < copied < SECTORS, copied
        # Nothing is written once zeb has ended.
        time.sleep(0.5)
        assert copied_sectors(target) == copied


# --- The terminal's modes as the shell sees them, before zeb and after it.

SHELL_SCRIPT = """trap : INT
stty -a > "$1/before"
"$ZEB"
echo "zeb status $?"
stty -a > "$1/after"
"""


def zeb_child(shell_pid, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        path = "/proc/%d/task/%d/children" % (shell_pid, shell_pid)
        for pid in open(path).read().split():
            with open("/proc/%s/comm" % pid) as comm:
                if comm.read().strip() == "zeb":
                    return int(pid)
        time.sleep(0.02)
    raise AssertionError("zeb did not start under the shell")


def test_shell_finds_its_terminal_modes_again():
    cases = [("Esc", lambda z, pid: z.send("\x1b"), 4),
             ("Ctrl-C", lambda z, pid: z.send("\x03"), 4),
             ("SIGTERM", lambda z, pid: os.kill(pid, signal.SIGTERM), 128 + signal.SIGTERM),
             ("SIGHUP", lambda z, pid: os.kill(pid, signal.SIGHUP), 128 + signal.SIGHUP)]
    for name, interrupt, status in cases:
        with temp_dir() as tmp:
            with ZebTerm(drives="sim:sectors=200000,rate=1", binary="/bin/sh",
                         args=["-c", SHELL_SCRIPT, "sh", tmp], env={"ZEB": ZEB}) as z:
                pid = zeb_child(z.pid)
                z.choose_range(wait_on_error="n")
                if name != "Esc":
                    z.send("t\r")
                    z.wait_for(r"Teste Festplatte 0, 64 Sektoren ab \d{3,}", regex=True)
                interrupt(z, pid)
                z.wait_for("zeb status %d" % status)
                assert z.wait_exit() == 0, name
            before, after = (open(os.path.join(tmp, f)).read() for f in ("before", "after"))
            assert before and after == before, (name, before, after)


# --- A terminal resized during a run.

RESIZE_DRIVE = "sim:sectors=8000,rate=2,bad=3000-3001:10"


def read_run(resize):
    """A Read of RESIZE_DRIVE (about two seconds, one failing block); `resize` acts at the
    first sector prompt and once the run is under way. Returns the final screen and status."""
    with ZebTerm(drives=RESIZE_DRIVE) as z:
        z.wait_for_cursor_after("erster Sektor (0-7999) [0] ? ")
        resize(z, "prompt")
        z.send("5\r")
        z.answer("letzter Sektor (5-7999) [7999] ? ", "")
        z.answer("Zugriffs auf Tastendruck warten [J] ? ", "n")
        z.answer("verzögert!' auf Tastendruck warten [N] ? ", "")
        start_operation(z, "L", check=False)
        z.wait_for(r"Lese Festplatte 0, 64 Sektoren ab \d+", regex=True)
        resize(z, "run")
        status, counts = z.summary()
        assert (z.rows, z.cols) == (25, 80)
        return status, counts, z.screen_text().rstrip("\n").split("\n")


def header_sector(z):
    for line in z.lines():
        match = re.match(r"Lese Festplatte 0, 64 Sektoren ab (\d+)", line)
        if match:
            return int(match.group(1))
    return None


def shrink_and_grow(z, when):
    if when == "prompt":
        z.resize(24, 79)
        z.pump(0.2)
        z.resize(25, 80)
        z.wait_for_cursor_after("erster Sektor (0-7999) [0] ? ")
        return
    # Smaller than the screen: the run goes on, and the terminal shows the bottom rows, cut to
    # its width.
    z.resize(20, 60)
    start = z.wait_until(lambda: header_sector(z), "a header line on the small terminal")
    z.wait_until(lambda: (header_sector(z) or 0) > start, "the run going on")
    assert all(len(line) <= 60 for line in z.lines()), z.screen_text()
    z.resize(25, 80)


def test_resized_terminal_shows_the_right_final_screen():
    expected = read_run(lambda z, when: None)
    assert expected[:2] == (8, {"errors": 1, "delays": 0, "mismatches": None}), expected
    assert expected[2][-3:] == ["Anzahl fehlerhafte Zugriffe : 1", "",
                                "Anzahl INT 13 verzögert     : 0"], expected
    assert read_run(shrink_and_grow) == expected


run_tests(globals())
