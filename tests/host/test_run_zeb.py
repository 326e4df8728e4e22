"""The README's run command, ./run-zeb: demo drives only (two simulated, one with faults, and an
image file it creates in build/demo), arguments after "--" passed on, ZEB_DRIVES of the user's own
taken as given. The script runs in a copy of its surroundings whose build step is a stand-in, so
the test neither builds nor touches the tree's build folder."""

import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import SOURCE, ZebTerm, run_tests, zeb_binary  # noqa: E402
from zebterm import run_status  # noqa: E402

ZEB = zeb_binary()


def sandbox(tmp):
    """A tree with run-zeb, its helper, a cmake that does nothing, and the built zeb."""
    os.makedirs(os.path.join(tmp, "tools"))
    os.makedirs(os.path.join(tmp, "build"))
    os.makedirs(os.path.join(tmp, "bin"))
    shutil.copy(os.path.join(SOURCE, "run-zeb"), tmp)
    shutil.copy(os.path.join(SOURCE, "tools", "ensure-packages.sh"), os.path.join(tmp, "tools"))
    os.symlink(ZEB, os.path.join(tmp, "build", "zeb"))
    fake_cmake = os.path.join(tmp, "bin", "cmake")
    with open(fake_cmake, "w") as out:
        out.write("#!/bin/sh\nexit 0\n")
    os.chmod(fake_cmake, stat.S_IRWXU)
    return {"PATH": os.path.join(tmp, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin")}


def test_demo_drives():
    with tempfile.TemporaryDirectory() as tmp:
        env = sandbox(tmp)
        with ZebTerm(binary=os.path.join(tmp, "run-zeb"), machine_disks=True, env=env,
                     comspec=False) as z:
            z.answer("Soll ZEB dennoch ausgeführt werden [N] ? ", "j")
            z.wait_for("Festplatte (0-2) [0] ? ")
            record = z.transcript()
            assert record[0] == "run-zeb: ZEB on demo drives, none of them a disk of this machine:"
            assert all(len(row) < 80 for row in record[:8]), record[:8]
            for drive in range(3):
                assert "Festplatte %d : 0.268 GB" % drive in record, record
            # Drive 0 has the faults: a Test over its bad sectors reports them.
            z.choose_range(drive=0, first=99990, last=100010, wait_on_error="n")
            z.send("t\r")
            for lba in (100000, 100001, 100002):
                z.answer("Soll Sektor %d überschrieben werden [N] ? " % lba, "")
            status, counts = z.summary()
            assert (status, counts["errors"]) == (run_status(counts), 4), (counts, z.transcript())
        image = os.path.join(tmp, "build", "demo", "demo.img")
        assert os.path.getsize(image) == 256 << 20


def test_arguments_after_double_dash():
    with tempfile.TemporaryDirectory() as tmp:
        env = sandbox(tmp)
        with ZebTerm(binary=os.path.join(tmp, "run-zeb"), args=["--", "/hilfe"],
                     machine_disks=True, env=env) as z:
            z.wait_for("Bitte Taste drücken.. (Abbruch mit <ESC>)")
            assert "Testen" in z.transcript()
            z.press_until("\x1b", lambda: not z.proc.isalive(), "the end")
            assert z.wait_exit() == 4


def test_own_drive_setting_is_kept():
    with tempfile.TemporaryDirectory() as tmp:
        env = sandbox(tmp)
        env["ZEB_DRIVES"] = "sim:sectors=1000"
        with ZebTerm(binary=os.path.join(tmp, "run-zeb"), env=env) as z:
            z.wait_for_cursor_after("erster Sektor (0-999) [0] ? ")
            record = z.transcript()
            assert "Anzahl erkannte Festplatten : 1" in record
            assert record[0] == ("run-zeb: ZEB_DRIVES is set, so ZEB takes its drives from it: "
                                 "sim:sectors=1000"), record
            assert "run-zeb: ZEB on demo drives" not in "".join(record)
            z.send("\x1b")
            assert z.wait_exit() == 4
        assert not os.path.exists(os.path.join(tmp, "build", "demo"))


run_tests(globals())
