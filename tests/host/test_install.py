"""What `cmake --install` lays out: zeb in sbin (it works on whole disks), zeb-sim in bin, the
manual pages in share/man, the documents in share/doc/zeb, all below DESTDIR and the prefix
given and nowhere else; and the installed programs run from where they were put."""

import gzip
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import SOURCE, run_tests, skip  # noqa: E402

BUILD = os.environ.get("ZEB_BUILD_DIR")
CMAKE = os.environ.get("ZEB_CMAKE", "cmake")
if not BUILD:
    skip("ZEB_BUILD_DIR is not set (run the host tests through ctest)")

# Path below the prefix -> the file of the source tree it is (gzip-compressed where it ends
# so), or None for a program.
LAYOUT = {
    "sbin/zeb": None,
    "bin/zeb-sim": None,
    "bin/zeb-certificate": None,
    "share/man/man8/zeb.8.gz": "man/zeb.8",
    "share/man/man1/zeb-certificate.1.gz": "man/zeb-certificate.1",
    "share/man/man1/zeb-sim.1.gz": "man/zeb-sim.1",
    "share/doc/zeb/README.md": "README.md",
    "share/doc/zeb/README-disks.md": "platform/linux/disk/README-disks.md",
    "share/doc/zeb/copyright": "packaging/copyright",
    "share/doc/zeb/changelog.gz": "packaging/changelog",
    "share/doc/zeb/report.schema.json": "platform/linux/record/report.schema.json",
}


def install(destdir, prefix):
    result = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                            env=dict(os.environ, DESTDIR=destdir),
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def files_below(root):
    found = set()
    for directory, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def content(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


def test_files_land_below_destdir_and_prefix_only():
    for prefix in ["/usr", "/usr/local", "/opt/zeb-test-prefix"]:
        with tempfile.TemporaryDirectory(prefix="zeb-install-") as dest:
            existed = os.path.exists(prefix)
            install(dest, prefix)
            root = dest + prefix
            assert files_below(dest) == {os.path.join(prefix[1:], p) for p in LAYOUT}, \
                (prefix, sorted(files_below(dest)))
            for path, origin in LAYOUT.items():
                installed = os.path.join(root, path)
                if origin is None:
                    assert os.access(installed, os.X_OK), installed
                else:
                    assert content(installed) == content(os.path.join(SOURCE, origin)), path
                    assert os.stat(installed).st_mode & 0o777 == 0o644, path
            assert os.path.exists(prefix) == existed, "files were put outside DESTDIR"


def test_installed_programs_run_from_their_place():
    with tempfile.TemporaryDirectory(prefix="zeb-install-") as dest:
        install(dest, "/opt/zeb-test-prefix")
        sim = os.path.join(dest, "opt/zeb-test-prefix/bin/zeb-sim")
        run = subprocess.run([sim, "--env", "COMSPEC=A:\\COMMAND.COM",
                              "--drive", "sectors=2000,bad=100:10",
                              "--keys", "<Enter><Enter>n<Enter><Enter>t<Enter><Enter>"],
                             capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run
        assert "Anzahl fehlerhafte Zugriffe : 2" in run.stdout, run.stdout
        # Without a terminal zeb refuses to start with its one line, whatever it is given.
        zeb = subprocess.run([os.path.join(dest, "opt/zeb-test-prefix/sbin/zeb")],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=60)
        assert zeb.returncode == 1 and zeb.stderr.startswith("zeb: "), zeb


run_tests(globals())
