"""The Debian package that `cpack -G DEB` makes of this build: its name, fields and contents;
lintian reports no error and only the warnings the README explains; installed with dpkg -i it
puts zeb and zeb-sim where the system finds them, zeb-sim runs a simulated drive, man finds the
pages; and dpkg -P takes it all away again, also when a step fails.

It installs into this machine, so it needs root and takes a machine-wide lock: two suites that
run at once do not install over each other. Tests that run zeb from the build folder are not
touched, since they name their binary by path."""

import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import SOURCE, run_tests, skip, source_version  # noqa: E402

BUILD = os.environ.get("ZEB_BUILD_DIR")
CPACK = os.environ.get("ZEB_CPACK", "cpack")
LOCK_DIR = "/run/lock" if os.path.isdir("/run/lock") else "/tmp"
LOCK = os.path.join(LOCK_DIR, "zeb-package-test.lock")
# Left while the package is installed by this test: a run that was killed midway is undone by
# the next one, and a zeb package of the machine's own is never touched.
MARK = os.path.join(LOCK_DIR, "zeb-package-test.installed")

FILES = ["usr/sbin/zeb", "usr/bin/zeb-sim", "usr/bin/zeb-certificate",
         "usr/share/man/man8/zeb.8.gz", "usr/share/man/man1/zeb-sim.1.gz",
         "usr/share/man/man1/zeb-certificate.1.gz", "usr/share/doc/zeb/README.md",
         "usr/share/doc/zeb/README-disks.md", "usr/share/doc/zeb/copyright",
         "usr/share/doc/zeb/changelog.gz", "usr/share/doc/zeb/report.schema.json"]

if os.geteuid() != 0:
    skip("needs root to install the package with dpkg")
if not BUILD:
    skip("ZEB_BUILD_DIR is not set (run the host tests through ctest)")
for tool, package in [("dpkg", "dpkg"), ("dpkg-deb", "dpkg"), ("dpkg-shlibdeps", "dpkg-dev"),
                      (CPACK, "cmake")]:
    if shutil.which(tool) is None:
        skip("%s is not installed (package %s)" % (tool, package))


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, encoding="utf-8",
                            timeout=300, **kwargs)
    return result


def checked(command, **kwargs):
    result = run(command, **kwargs)
    assert result.returncode == 0, (command, result.stdout, result.stderr)
    return result.stdout


def dpkg(*args):
    """dpkg with its arguments; waits while another program holds dpkg's lock."""
    deadline = time.monotonic() + 120
    while True:
        result = run(["dpkg"] + list(args))
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(2)


def installed():
    status = run(["dpkg-query", "-W", "-f=${Status}", "zeb"])
    return status.returncode == 0 and "installed" in status.stdout.split()[-1:]


def readme_packaging_section():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        match = re.search(r"^### The Debian package\n(.*?)(?=^#)", f.read(), re.S | re.M)
    assert match, "README.md has no section 'The Debian package'"
    return match.group(1)


@contextlib.contextmanager
def package_lock():
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


@contextlib.contextmanager
def installed_package(deb):
    """The package installed, and purged on the way out however the block ends."""
    # A container's dpkg may be set to leave out manual pages and documents; these are ours.
    include = ["--path-include=/usr/share/man/man8/zeb.8.gz",
               "--path-include=/usr/share/man/man1/zeb-sim.1.gz",
               "--path-include=/usr/share/doc/zeb/*"]
    open(MARK, "w").close()
    try:
        result = dpkg(*include, "-i", deb)
        assert result.returncode == 0, (result.stdout, result.stderr)
        yield
    finally:
        result = dpkg("-P", "zeb")
        if result.returncode == 0:
            os.unlink(MARK)
        assert result.returncode == 0, ("removal failed", result.stdout, result.stderr)


def make_package(out):
    checked([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
             "-B", out])
    debs = [name for name in os.listdir(out) if name.endswith(".deb")]
    arch = checked(["dpkg", "--print-architecture"]).strip()
    assert debs == ["zeb_%s_%s.deb" % (source_version(), arch)], debs
    return os.path.join(out, debs[0])


def check_fields_and_contents(deb):
    fields = {}
    for field in ["Package", "Version", "Architecture", "Section", "Priority", "Maintainer",
                  "Depends", "Description"]:
        fields[field] = checked(["dpkg-deb", "-f", deb, field]).strip()
    assert (fields["Package"], fields["Version"], fields["Section"]) == \
        ("zeb", source_version(), "admin"), fields
    # From dpkg-shlibdeps: the C and C++ runtimes the programs are linked with, with versions.
    depends = [d.strip() for d in fields["Depends"].split(",")]
    for library in ["libc6", "libstdc++6"]:
        assert any(re.fullmatch(r"%s \(>= [^)]+\)" % re.escape(library), d) for d in depends), \
            fields["Depends"]
    summary, _, extended = fields["Description"].partition("\n")
    assert summary and len(summary) < 80 and extended.strip(), fields["Description"]
    listing = checked(["dpkg-deb", "-c", deb])
    packaged = sorted(line.split()[-1][2:] for line in listing.splitlines()
                      if not line.startswith("d"))
    assert packaged == sorted(FILES), packaged
    for line in listing.splitlines():
        assert line.split()[1] == "root/root", line


def check_lintian(deb):
    if shutil.which("lintian") is None:
        print("step skipped: lintian is not installed")
        return
    report = run(["lintian", "--no-tag-display-limit", deb]).stdout.splitlines()
    errors = [line for line in report if line.startswith("E:")]
    assert not errors, report
    explained = readme_packaging_section()
    for line in report:
        if line.startswith("W:"):
            tag = line.split()[2]
            assert tag in explained, "lintian warning not explained in the README: " + line


def check_installed_programs():
    for path in ["/usr/sbin/zeb", "/usr/bin/zeb-sim"]:
        assert os.access(path, os.X_OK), path
    sim = run(["/usr/bin/zeb-sim", "--env", "COMSPEC=A:\\COMMAND.COM",
               "--drive", "sectors=300000,bad=120000:04",
               "--keys", "<Enter><Enter>n<Enter><Enter>t<Enter><Enter>"])
    assert sim.returncode == 0, sim
    assert "Sektor nicht gefunden" in sim.stdout, sim.stdout
    assert "Anzahl fehlerhafte Zugriffe : 2" in sim.stdout, sim.stdout

    zeb = run(["/usr/sbin/zeb", "--version"], stdin=subprocess.DEVNULL)
    assert zeb.returncode == 0 and source_version() in zeb.stdout, zeb

    if shutil.which("man") is None:
        print("step skipped: man is not installed")
    else:
        env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
        for page, path in [("zeb", "/usr/share/man/man8/zeb.8.gz"),
                           ("zeb-sim", "/usr/share/man/man1/zeb-sim.1.gz")]:
            assert checked(["man", "-w", page], env=env).strip() == path, page


def test_package_builds_installs_runs_and_goes_away():
    with package_lock(), tempfile.TemporaryDirectory(prefix="zeb-package-") as out:
        if installed():
            if not os.path.exists(MARK):
                skip("a zeb package of this machine's own is installed; it is left alone")
            result = dpkg("-P", "zeb")  # what a killed run of this test left behind
            assert result.returncode == 0, result
            os.unlink(MARK)
        deb = make_package(out)
        check_fields_and_contents(deb)
        check_lintian(deb)
        with installed_package(deb):
            check_installed_programs()
        assert not installed()
        for path in FILES:
            assert not os.path.exists("/" + path), path + " stayed after removal"


run_tests(globals())
