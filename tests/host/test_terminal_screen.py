"""The screen on a real terminal: drawn in UTF-8 in the terminal's own colours, without the
alternate screen; rows that scroll off go into the scrollback in order; the final screen stays
with the cursor below the last line written; one bell per signal off the Linux console; frames
throttled, so a fast run does not write a header line per block."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import MENU_PROMPT, ZebTerm, run_tests  # noqa: E402
from zebterm import run_status  # noqa: E402

STATUS_COLUMN = 58


def report_row(header, text):
    return header.ljust(STATUS_COLUMN - 1) + text


def test_final_screen_stays_with_the_cursor_below():
    for rows, cols in ((25, 80), (40, 120)):
        with ZebTerm(drives="sim:sectors=1000", rows=rows, cols=cols) as z:
            z.choose_range()
            z.send("t\r")
            status, counts = z.summary()
            assert (status, counts["errors"]) == (run_status(counts), 0)
            record = z.transcript()
            assert record[-1] == "Anzahl INT 13 verzögert     : %d" % counts["delays"], record
            assert "Parameter von Festplatte 0 :" in record
            assert MENU_PROMPT + "T" in record
            assert z.cursor_below_last_line(), (z.cursor(), z.screen_text())
            if rows > 25:
                # A taller terminal holds the whole run from its first row on.
                assert z.history() == []
                assert z.row(2).startswith("***** ZEB")


def test_report_rows_reach_the_scrollback_in_order():
    blocks = 100
    with ZebTerm(drives="sim:sectors=20000,bad=0-%d:10" % (64 * blocks - 1)) as z:
        z.choose_range(wait_on_error="n")
        z.send("l\r")
        z.answer("Inhalt der Sektoren auf Füllbyte testen [J] ? ", "n")
        status, counts = z.summary()
        assert (status, counts["errors"]) == (run_status(counts), blocks), counts
        record = z.transcript()
        expected = [report_row("Lese Festplatte 0, 64 Sektoren ab %d" % (64 * k),
                               "ECC, keine Fehlerkorr.") for k in range(blocks)]
        first = record.index(expected[0])
        assert record[first:first + blocks] == expected
        assert len(z.history()) > blocks - 25  # most of them went into the scrollback
        assert record[:4] == ["", "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/"
                              "Vergleichen. *****", "", "Hilfe : zeb /?, /help oder /hilfe"]


def test_one_bell_per_signal():
    with ZebTerm(drives="sim:sectors=1000;sim:sectors=1000") as z:
        prompt = "Festplatte (0-1) [0] ? "
        z.wait_for_cursor_after(prompt)
        assert z.bells == 0
        # A number out of range: the falling sweep of twelve tones, one bell for all of them.
        z.send("7\r")
        z.wait_for("Falsche Eingabe!")
        z.wait_for_cursor_after(prompt)  # the prompt comes back once the sweep has ended
        assert z.bells == 1
        z.choose_range(drive=1)
        # Enter alone at the menu: one 1000 Hz tone.
        z.send("\r")
        z.wait_for("Bitte treffen Sie eine Auswahl!")
        z.wait_for_cursor_after(MENU_PROMPT)
        z.wait_until(lambda: z.bells == 2, "the second bell")
        z.send("\x1b")
        assert z.wait_exit() == 4
        assert z.bells == 3  # the abort's own signal


def test_terminal_keeps_its_colours_and_main_screen():
    with ZebTerm(drives="sim:sectors=1000") as z:
        z.choose_range()
        z.send("t\r")
        assert z.summary()[0] == 0
        raw = bytes(z.raw)
        assert re.search(rb"\x1b\[[0-9;]*m", raw) is None, "no colour or attribute is set"
        for sequence in (b"\x1b[?1049", b"\x1b[?47", b"\x1b[?1047", b"\x1b[2J", b"\x1b[H"):
            assert sequence not in raw, sequence
        assert "Kapazität       : 0.001 GB".encode() in raw  # UTF-8 on the terminal


def test_fast_run_writes_few_frames():
    blocks = 6250
    with ZebTerm(drives="sim:sectors=%d,rate=1000,latency=0" % (64 * blocks)) as z:
        z.choose_range()
        z.send("t\r")
        assert z.summary(timeout=120)[0] == 0
        frames = bytes(z.raw).count(b" Sektoren ab ")
        assert 1 <= frames < blocks // 2, frames


run_tests(globals())
