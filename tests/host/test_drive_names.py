"""Above the screen, zeb names the disk or file behind each drive number, so that the user of a
dialog that shows numbers and sizes only knows which disk a write goes to."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import ZebTerm, run_tests, zeb_binary  # noqa: E402

zeb_binary()


def test_each_drive_number_is_named_above_the_screen():
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "a.img")
        with open(image, "wb") as out:
            out.truncate(512 * 100)
        drives = "sim:sectors=1000;" + image
        with ZebTerm(drives=drives, env={"ZEB_SHOW_NAMES": "1"}, rows=30) as z:
            z.wait_for("Festplatte (0-1) [0] ? ")
            rows = z.transcript()
            assert rows[:4] == [
                "zeb: Festplatte 0 = sim:sectors=1000: 512000 bytes (500K), 512-byte sectors",
                "     simulated",
                "zeb: Festplatte 1 = %s: 51200 bytes (50K), 512-byte sectors" % image,
                "     image file",
            ], rows[:6]
            assert rows[4] == "     no partition table or file system found", rows[:6]
            assert rows[5].startswith("zeb: log: "), rows[:8]
            assert rows[7].startswith("***** ZEB"), rows[:8]
            z.send("\x1b")
            assert z.wait_exit() == 4


def test_the_names_can_be_left_out():
    with ZebTerm(drives="sim:sectors=1000", env={"ZEB_SHOW_NAMES": "0"}) as z:
        z.wait_for("erster Sektor")
        assert not any(row.startswith("zeb: Festplatte") for row in z.transcript())
        z.send("\x1b")
        assert z.wait_exit() == 4


run_tests(globals())
