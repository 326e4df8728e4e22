"""The Ansible playbook of contrib/ansible/ against localhost (-c local) on loop devices: zeb runs
unattended on the disks named for the host and on no other, and every report reaches the control
node, one file per host and disk."""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disk_rig import (check_sectors, loop_device, mount, pattern_sector,  # noqa: E402
                      require_loop, skip, stamped, temp_dir, write_pattern_image)
from records import check_wipe_report, read_report  # noqa: E402
from zebterm import SOURCE, run_tests, zeb_binary  # noqa: E402

ZEB = zeb_binary()
CERTIFICATE = os.path.join(os.environ.get("ZEB_BUILD_DIR", ""), "zeb-certificate")
PLAYBOOK = os.path.join(SOURCE, "contrib", "ansible", "zeb-wipe.yml")
SECTORS = 16384  # 8 MiB per device


def ansible_unavailable():
    if shutil.which("ansible-playbook") is None:
        return "ansible-playbook is not installed (Debian's ansible-core)"
    done = subprocess.run(["ansible-playbook", "--version"], capture_output=True)
    if done.returncode != 0:
        return "ansible-playbook does not run: " + done.stderr.decode().strip()[:200]
    return None


def play(scratch, disks):
    """Runs the playbook for localhost with `disks` as its zeb_disks; (status, output)."""
    inventory = os.path.join(scratch, "inventory.json")
    with open(inventory, "w") as out:
        json.dump({"zeb_targets": {"hosts": {"localhost": {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable if os.path.isabs(sys.executable)
            else "/usr/bin/python3",
            "zeb_disks": disks}}}}, out)
    extra = os.path.join(scratch, "vars.json")
    with open(extra, "w") as out:
        json.dump({"zeb_binary": ZEB, "zeb_become": False, "zeb_poll_s": 1,
                   "zeb_certificate_binary": CERTIFICATE,
                   "zeb_run_dir": os.path.join(scratch, "runs"),
                   "zeb_fetch_dir": os.path.join(scratch, "fetched")}, out)
    env = dict(os.environ, HOME=scratch, ANSIBLE_LOCAL_TEMP=os.path.join(scratch, "tmp"),
               ANSIBLE_REMOTE_TEMP=os.path.join(scratch, "tmp"),
               ANSIBLE_ASYNC_DIR=os.path.join(scratch, "async"), ANSIBLE_NOCOLOR="1",
               ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_CONFIG=os.path.join(scratch, "none.cfg"))
    done = subprocess.run(["ansible-playbook", "-i", inventory, "-e", "@" + extra, PLAYBOOK],
                          capture_output=True, timeout=600, env=env, cwd=scratch)
    return done.returncode, done.stdout.decode() + done.stderr.decode()


def test_the_playbook_wipes_the_named_disks_and_fetches_their_reports():
    with temp_dir() as scratch:
        images = [os.path.join(scratch, "disk%d.img" % i) for i in range(3)]
        for image in images:
            write_pattern_image(image, SECTORS)
        with loop_device(images[0]) as named0, loop_device(images[1]) as named1, \
                loop_device(images[2]) as other:
            status, output = play(scratch, [named0, named1])
            assert status == 0, output[-3000:]
            for device in (named0, named1):
                fetched = os.path.join(scratch, "fetched", "localhost",
                                       os.path.basename(device))
                check_wipe_report(read_report(fetched + ".json"), device, SECTORS)
                with open(fetched + ".rows") as source:
                    rows = source.read().split("\n")
                assert "Anzahl fehlerhafte Zugriffe : 0" in rows, (device, rows[-10:])
            assert sorted(os.listdir(os.path.join(scratch, "fetched", "localhost"))) == sorted(
                [os.path.basename(d) + ext for d in (named0, named1)
                 for ext in (".json", ".log", ".rows", ".err")
                 if os.path.exists(os.path.join(scratch, "runs", os.path.basename(d) + ext))]
                + [os.path.basename(d) + ".pdf" for d in (named0, named1)])
            # On the control node: a certificate beside each report, and one summary of all.
            for device in (named0, named1):
                certificate = os.path.join(scratch, "fetched", "localhost",
                                           os.path.basename(device) + ".pdf")
                assert open(certificate, "rb").read(5) == b"%PDF-", certificate
            summary = subprocess.run(["pdftotext", os.path.join(scratch, "fetched", "summary.pdf"),
                                      "-"], capture_output=True, text=True)
            assert "2 disks: 0 erased and verified, 2 erased with warnings" in summary.stdout, \
                summary.stdout + summary.stderr
        for image in images[:2]:
            check_sectors(image, SECTORS, stamped(0x6C))
        # The disk that was not named keeps its pattern.
        check_sectors(images[2], SECTORS, pattern_sector)


def test_the_playbook_fails_a_host_whose_disk_is_mounted():
    # The run is refused before the dialog (status 1): the host fails, and the play names the
    # disk, zeb's status, its reason and the failures counted (none: no summary); the other disk
    # of the host is wiped all the same.
    with temp_dir() as scratch:
        images = [os.path.join(scratch, "disk%d.img" % i) for i in range(2)]
        write_pattern_image(images[0], SECTORS)
        with open(images[1], "wb") as f:
            f.truncate(SECTORS * 512)
        subprocess.run(["mkfs.ext4", "-q", "-F", images[1]], check=True, capture_output=True)
        mount_point = os.path.join(scratch, "mnt")
        os.makedirs(mount_point)
        with loop_device(images[0]) as free, loop_device(images[1]) as busy, \
                mount(busy, mount_point):
            status, output = play(scratch, [free, busy])
            assert status != 0, output[-3000:]
            assert "failed=1" in output, output[-3000:]
            assert "zeb on %s ended with status 1" % busy in output, output[-3000:]
            assert "mounted on %s" % mount_point in output, output[-3000:]
            assert "zeb on %s: status 1, failed requests counted: none" % busy in output, \
                output[-3000:]
            fetched = os.path.join(scratch, "fetched", "localhost", os.path.basename(busy))
            with open(fetched + ".err") as err:
                assert "mounted on %s" % mount_point in err.read()
        check_sectors(images[0], SECTORS, stamped(0x6C))
        with open(images[1], "rb") as fs:
            head = fs.read(1536)
        assert head[:1024] == bytes(1024) and head[1080:1082] == b"\x53\xef", head[:32]


def test_the_playbook_refuses_disk_names_that_hide_another():
    with temp_dir() as scratch:
        images = [os.path.join(scratch, "disk%d.img" % i) for i in range(2)]
        for image in images:
            write_pattern_image(image, SECTORS)
        with loop_device(images[0]) as first, loop_device(images[1]) as second:
            cases = [
                ("two drives in one name", [first + ";" + second]),
                ("a relative name", [os.path.relpath(first, scratch)]),
                ("a name given twice", [first, first]),
                ("no disks", []),
            ]
            for name, disks in cases:
                status, output = play(scratch, disks)
                assert status != 0, (name, output[-2000:])
                assert "zeb_disks must list the disks" in output, (name, output[-2000:])
        for image in images:
            check_sectors(image, SECTORS, pattern_sector)


reason = ansible_unavailable()
if reason:
    skip(reason)
require_loop()
run_tests(globals())
