"""Whole sessions of zeb as a user has them: the start-up dialog as the host's arguments and
environment shape it, a session from the boot warning to an Overwrite of image files checked byte
for byte, a Read check whose mismatch prompt is answered, and a Test of the practice drives that
run-zeb offers (bad, healing, flaky and slow sectors on a simulated drive, in real time)."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import MENU_PROMPT, ZebTerm, run_status, run_tests  # noqa: E402

SECTOR = 512
STATUS_COLUMN = 58
CONTINUE_OR_REPEAT = "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten."
CONTINUE = "<Ret> fortsetzen, <N>icht auf Taste warten."
BOOT_WARNING = "Achtung! Der Rechner wurde nicht extern unter DOS gebootet."
BOOT_QUESTION = "Soll ZEB dennoch ausgeführt werden [N] ? "


def report_row(header, text):
    return header.ljust(STATUS_COLUMN - 1) + text


def pattern(lba):
    """The content of a sector before the runs: different in every sector."""
    return bytes((lba * 7 + i * 13) & 0xFF for i in range(SECTOR))


def stamped(lba, fill):
    sector = bytearray([fill]) * SECTOR
    text = b" %d " % lba
    sector[16:16 + len(text)] = text
    return bytes(sector)


def test_start_up_dialog_follows_arguments_and_environment():
    size_question = "mit dieser Sektorgrösse ausgeführt werden [N] ? "
    at_prompt, at_pause, by_itself = r"\? ", r"\(Abbruch mit <ESC>\)", None
    cases = [
        # name, arguments, environment, COMSPEC=A:\COMMAND.COM, rows in order (the last one is
        # waited for), the answer to a question (prompt, reply) or None, where Esc is typed
        # (or the program ends by itself), the final rows
        ("no COMSPEC", [], {}, False, [BOOT_WARNING, "", BOOT_QUESTION.rstrip()],
         (BOOT_QUESTION, ""), by_itself, [BOOT_QUESTION + "N", "", "Abbruch!"]),
        ("Windows 9x COMSPEC", [], {"COMSPEC": "C:\\WINDOWS\\COMMAND.COM"}, True,
         [BOOT_WARNING], (BOOT_QUESTION, "n"), by_itself, [BOOT_QUESTION + "N", "", "Abbruch!"]),
        ("lower-case boot drive", [], {"COMSPEC": "a:\\command.com"}, True,
         ["Hilfe : zeb /?, /help oder /hilfe", "", "Abbruch mit <ESC>.", "",
          "Anzahl erkannte Festplatten : 1"], None, at_prompt, ["", "Abbruch!"]),
        ("NT", [], {"OS": "Windows_NT"}, True,
         ["Abbruch! ZEB läuft nicht unter NT-basierenden Windows-Versionen (NT 2K XP ..).",
          "Bitte den Rechner extern unter DOS booten (Diskette, CD oder USB-Stick)."], None,
         by_itself, ["Bitte den Rechner extern unter DOS booten (Diskette, CD oder USB-Stick)."]),
        ("sector size switches", ["/1K", "/2k"], {}, True,
         ["Achtung!", "", "Sie haben die Sektorgrösse 2048 Bytes gewählt. ZEB nimmt keine "
          "Überprüfung"], (size_question, "j"), at_prompt, ["", "Abbruch!"]),
        ("umlaut argument", ["/Größe"], {}, True, ["Abbruch! Ungültiger Parameter."], None,
         by_itself, ["Abbruch! Ungültiger Parameter."]),
        ("help in mixed case", ["/Hilfe"], {}, True, ["", "Testen"], None, at_pause,
         ["Abbruch!"]),
    ]
    for name, args, env, comspec, rows, question, esc_behind, final in cases:
        with ZebTerm(drives="sim:sectors=1000", args=args, env=env, comspec=comspec) as z:
            z.wait_for(rows[-1])
            record = z.transcript()
            start = len(record) - 1 - record[::-1].index(rows[-1]) - (len(rows) - 1)
            assert record[start:start + len(rows)] == rows, (name, record)
            if question:
                z.answer(*question)
            if esc_behind is not by_itself:
                z.wait_for_cursor_after(esc_behind, regex=True)
                # A pause drops keys typed while its signal sounds: Esc until zeb has ended.
                z.press_until("\x1b", lambda: not z.proc.isalive(), "the end")
            # Ended before a summary: by the user, by a bad switch, or refused.
            expected = {"Abbruch!": 4, "Abbruch! Ungültiger Parameter.": 2}.get(final[-1], 1)
            assert z.wait_exit() == expected, name
            assert z.transcript_of_zeb()[-len(final):] == final, (name, z.transcript()[-5:])


def test_session_from_boot_warning_to_overwrite_of_images():
    with tempfile.TemporaryDirectory() as tmp:
        a, b = os.path.join(tmp, "a.img"), os.path.join(tmp, "b.img")
        with open(a, "wb") as out:
            out.write(b"".join(pattern(lba) for lba in range(3000)))
        with open(b, "wb") as out:
            out.write(bytes(1000 * SECTOR))
        before_a, before_b = open(a, "rb").read(), open(b, "rb").read()

        with ZebTerm(drives=[a, b], comspec=False) as z:
            z.answer(BOOT_QUESTION, "j")
            z.wait_for("Festplatte 0 : 0.002 GB")
            z.wait_for("Festplatte 1 : 0.001 GB")
            z.choose_range(drive=0, first=1000, last=2999)
            z.send("s\r")
            z.answer("Füllbyte ($00-$FF) [$6C] ? $", "a5")
            z.answer("Sektornummer (Ascii-Klartext ab Offset $10) in die Sektoren schreiben "
                     "[N] ? ", "j")
            z.wait_for("Füllbyte $A5 und der jeweiligen Sektornummer überschrieben!")
            z.answer("Wirklich ausführen [N] ? ", "j")
            status, counts = z.summary()
            assert (status, counts["errors"]) == (run_status(counts), 0), z.transcript()
            assert z.transcript()[:2] == ["", "***** ZEB : Festplatte Testen/Überschreiben/"
                                          "Lesen/Kopieren/Vergleichen. *****"]

        after_a = open(a, "rb").read()
        assert len(after_a) == len(before_a)
        assert after_a[:1000 * SECTOR] == before_a[:1000 * SECTOR]
        for lba in range(1000, 3000):
            assert after_a[lba * SECTOR:(lba + 1) * SECTOR] == stamped(lba, 0xA5), lba
        assert open(b, "rb").read() == before_b


def test_read_check_answers_the_mismatch_prompt():
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "a.img")
        # Sectors 1000 to 2999 hold the stamps, those before them do not.
        with open(image, "wb") as out:
            out.write(b"".join(pattern(lba) for lba in range(1000)))
            out.write(b"".join(stamped(lba, 0xA5) for lba in range(1000, 3000)))
        with ZebTerm(drives=image) as z:
            z.choose_range()
            z.send("l\r")
            z.answer("Inhalt der Sektoren auf Füllbyte testen [J] ? ", "")
            z.answer("Füllbyte ($00-$FF) [$6C] ? $", "A5")
            z.answer("Sektornummer (Ascii-Klartext ab Offset $10) in den Sektoren vorhanden "
                     "[N] ? ", "j")
            # The first differing block waits; n lets the others pass without a wait.
            z.wait_for_cursor_after(CONTINUE)
            z.send("n")
            status, counts = z.summary()
            # The summary counts the mismatching blocks, as after a Compare.
            assert (status, counts["errors"], counts["mismatches"]) == (run_status(counts), 0, 16)
            record = z.transcript()
            # Blocks 0 to 960 hold sectors without stamps; the blocks from 1024 on are right.
            expected = [report_row("Lese Festplatte 0, 64 Sektoren ab %d" % (64 * k),
                                   "Vergleichs-Fehler!") for k in range(16)]
            assert [row for row in record if row.endswith("Vergleichs-Fehler!")] == expected
            assert CONTINUE not in "\n".join(record)  # the prompt erased itself


def test_practice_drive_with_bad_slow_and_flaky_sectors():
    drive = "sim:sectors=20000,bad=1000-1001:10,heal,slow=5000-5063:300,flaky=9000:2:80"
    with ZebTerm(drives=drive) as z:
        z.choose_range(first=0, last=9999, wait_on_error="", wait_on_delay="j")
        z.send("t\r")
        # The block with the bad sectors: repeated once, then let pass.
        z.wait_for_cursor_after(CONTINUE_OR_REPEAT)
        z.send("w")
        z.wait_until(lambda: z.transcript().count(report_row(
            "Teste Festplatte 0, 64 Sektoren ab 960", "ECC, keine Fehlerkorr.")) == 2,
            "the repeated request's report")
        z.wait_for_cursor_after(CONTINUE_OR_REPEAT)
        z.send("\r")
        # The retest finds sector 1000: overwritten with the fill byte, it heals.
        z.wait_for(report_row("Teste Festplatte 0,  1 Sektor ab 1000", "ECC, keine Fehlerkorr."))
        z.wait_for_cursor_after(CONTINUE_OR_REPEAT)
        z.send("\r")
        z.answer("Soll Sektor 1000 überschrieben werden [N] ? ", "j")
        z.answer("Füllbyte ($00-$FF) [$6C] ? $", "")
        # Sector 1001: no more waiting on errors, and it stays as it is.
        z.wait_for(report_row("Teste Festplatte 0,  1 Sektor ab 1001", "ECC, keine Fehlerkorr."))
        z.wait_for_cursor_after(CONTINUE_OR_REPEAT)
        z.send("n")
        z.answer("Soll Sektor 1001 überschrieben werden [N] ? ", "")
        # The slow sectors: the first delay waits, n lets the next one pass.
        z.wait_for(report_row("Teste Festplatte 0, 64 Sektoren ab 4992", "INT 13 verzögert!"))
        z.wait_for_cursor_after(CONTINUE)
        z.send("n")
        # The flaky sector times out twice: once in its block, once alone; then it answers.
        z.answer("Soll Sektor 9000 überschrieben werden [N] ? ", "")
        status, counts = z.summary()
        record = z.transcript()
        assert status == 8
        assert counts["errors"] == 5, (counts, record)
        assert counts["delays"] >= 2, (counts, record)
        for row in ("Beschreibe Festplatte 0,  1 Sektor ab 1000",
                    report_row("Teste Festplatte 0, 64 Sektoren ab 5056", "INT 13 verzögert!"),
                    report_row("Teste Festplatte 0, 64 Sektoren ab 8960", "Zeitlimit"),
                    report_row("Teste Festplatte 0,  1 Sektor ab 9000", "Zeitlimit")):
            assert row in record, (row, record)
        assert "Soll Sektor 1000 überschrieben werden [N] ? J" in record
        assert MENU_PROMPT + "T" in record


run_tests(globals())
