"""Keys as a terminal sends them reach ZEB as PC keys: cursor, function and editing keys (xterm
and Linux console forms) are ignored at prompts, letters outside the answer sets (umlauts) are
refused, Backspace in both forms erases, CR, LF and CR LF are one Enter each, a lone Esc is Esc."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import MENU_PROMPT, Keys, ZebTerm, run_tests  # noqa: E402

TWO_DRIVES = "sim:sectors=20000;sim:sectors=20000"
# Slow enough that a run lasts while keys are typed: 33 ms per block of 32 KiB.
SLOW_DRIVE = "sim:sectors=200000,rate=1"

EXTENDED_KEYS = [
    Keys.UP, Keys.DOWN, Keys.LEFT, Keys.RIGHT, Keys.SS3_UP, Keys.SS3_DOWN, Keys.HOME, Keys.END,
    Keys.INS, Keys.DEL, Keys.PGUP, Keys.PGDN, Keys.F1, Keys.F2, Keys.F3, Keys.F4, Keys.F5,
    Keys.F6, Keys.F7, Keys.F8, Keys.F9, Keys.F10, Keys.F11, Keys.F12, Keys.CONSOLE_F1,
    Keys.CONSOLE_F2, Keys.CONSOLE_F3, Keys.CONSOLE_F4, Keys.CONSOLE_F5, "\x1b[1;5A", "\x1b[3;2~",
]
REFUSED_CHARACTERS = ["ä", "Ö", "ü", "ß", "€", "\t", " ", "x"]


def test_keys_at_prompts():
    with ZebTerm(drives=TWO_DRIVES) as z:
        prompt = "Festplatte (0-1) [0] ? "
        z.wait_for_cursor_after(prompt)
        for key in EXTENDED_KEYS + REFUSED_CHARACTERS:
            z.send(key)
        # Nothing of that was echoed: the next digit stands right behind the prompt.
        z.send("1")
        z.wait_for_cursor_after(prompt + "1")
        z.send(Keys.BACKSPACE)
        z.wait_for_cursor_after(prompt)
        z.send("0" + Keys.CTRL_H)
        z.wait_for_cursor_after(prompt)
        z.send("1\r\n")  # CR LF is one Enter
        z.wait_for("Parameter von Festplatte 1 :")
        first = "erster Sektor (0-19999) [0] ? "
        z.wait_for_cursor_after(first)
        z.send("\n")  # LF alone is Enter: the default is taken and echoed
        z.wait_for(first + "0")
        # The keypad in application mode: digits and its Enter.
        z.wait_for_cursor_after("letzter Sektor (0-19999) [19999] ? ")
        z.send("\x1bOq\x1bOp\x1bOp\x1bOM")
        z.wait_for("letzter Sektor (0-19999) [19999] ? 100")
        z.answer("Zugriffs auf Tastendruck warten [J] ? ", "y")
        z.wait_for("warten [J] ? Y")
        z.answer("verzögert!' auf Tastendruck warten [N] ? ", "")
        z.wait_for_cursor_after(MENU_PROMPT)
        for key in EXTENDED_KEYS + ["ä", "x"]:
            z.send(key)
        z.send("v")
        z.wait_for_cursor_after(MENU_PROMPT + "V")
        z.send(Keys.ESC)
        assert z.wait_exit() == 4
        assert z.transcript()[-3:] == [MENU_PROMPT + "V", "", "Abbruch!"], z.transcript()[-3:]


def test_esc_forms():
    # Esc alone, Esc with the next key in the same read, and two of them: each ends the program.
    for name, keys in (("lone", "\x1b"), ("followed by a letter", "\x1bj"),
                       ("twice", "\x1b\x1b")):
        with ZebTerm(drives=TWO_DRIVES) as z:
            z.choose_range()
            z.send(keys)
            assert z.wait_exit() == 4, name
            assert z.transcript()[-1] == "Abbruch!", (name, z.screen_text())


def test_yes_no_prompt_ignores_cursor_keys():
    with ZebTerm(drives=TWO_DRIVES, comspec=False) as z:
        prompt = "Soll ZEB dennoch ausgeführt werden [N] ? "
        z.wait_for_cursor_after(prompt)
        for key in EXTENDED_KEYS:
            z.send(key)
        z.send("j")
        z.wait_for_cursor_after(prompt + "J")
        z.send("\r")
        z.wait_for("Anzahl erkannte Festplatten : 2")
        z.send(Keys.ESC)
        assert z.wait_exit() == 4


def test_function_key_continues_a_help_page():
    with ZebTerm(drives=TWO_DRIVES, args=["/?"]) as z:
        pause = "Bitte Taste drücken.. (Abbruch mit <ESC>)"
        z.wait_for_cursor_after(pause)
        first_page = z.lines()
        # A key typed while the pause's signal sounds is thrown away, as ZEB wants; so the key
        # is pressed again until the page turns.
        z.press_until(Keys.F5, lambda: z.lines() != first_page and z.row(25) == pause
                      and z.cursor() == (25, len(pause) + 1), "the second page")
        z.press_until(Keys.ESC, lambda: not z.proc.isalive(), "the end")
        assert z.wait_exit() == 4
        assert z.transcript_of_zeb()[-1] == "Abbruch!", z.transcript()[-6:]


def test_keys_during_a_run():
    with ZebTerm(drives=SLOW_DRIVE) as z:
        z.choose_range(wait_on_error="n")
        z.send("t\r")
        z.wait_for("Teste Festplatte 0, 64 Sektoren ab 64")
        # Other keys are read between blocks and have no effect.
        z.send("x" + Keys.UP + "ä" + "\r")
        z.wait_for(r"Teste Festplatte 0, 64 Sektoren ab \d{4,}", regex=True)
        z.send(Keys.ESC)
        assert z.wait_exit() == 4
        record = z.transcript()
        # The header row is ended, one empty row, then the abort.
        assert record[-3].startswith("Teste Festplatte 0, 64 Sektoren ab "), record[-4:]
        assert record[-2:] == ["", "Abbruch!"], record[-4:]
        assert not any(row.startswith("Anzahl fehlerhafte") for row in record)


run_tests(globals())
