"""The manual pages zeb(8) and zeb-sim(1): Debian's mandoc finds nothing to object to in them
(errors, warnings and style alike); they name what the programs read: every environment
setting, switch and option of zeb, every option and drive description item of zeb-sim, as the
sources spell them; and they carry the version of the build. A setting added to the code without
a line in its page fails here."""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebterm import SOURCE, run_tests, skip, source_version  # noqa: E402

PAGES = ["zeb.8", "zeb-sim.1", "zeb-certificate.1"]


def page_text(page):
    with open(os.path.join(SOURCE, "man", page), encoding="utf-8") as f:
        return f.read()


def section(page, title):
    """The source of one .SH section of a page."""
    match = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(title), page_text(page),
                      re.S | re.M)
    assert match, "%s has no section %s" % (page, title)
    # Escaped hyphens and the zero-width break read as what they print.
    return match.group(1).replace("\\-", "-").replace("\\&", "")


def names_in_sources(folders, pattern, leaving_out=()):
    """Every match of pattern's first group in the .cc and .h files of folders (or the files
    named), but those of leaving_out (paths below the source tree)."""
    names = set()
    for folder in folders:
        if os.path.isfile(os.path.join(SOURCE, folder)):
            with open(os.path.join(SOURCE, folder), encoding="utf-8") as f:
                names.update(re.findall(pattern, f.read()))
            continue
        for directory, _, files in sorted(os.walk(os.path.join(SOURCE, folder))):
            for name in sorted(files):
                relative = os.path.relpath(os.path.join(directory, name), SOURCE)
                if name.endswith((".cc", ".h")) and relative not in leaving_out:
                    with open(os.path.join(directory, name), encoding="utf-8") as f:
                        names.update(re.findall(pattern, f.read()))
    return names


PROGRAM = ["driver", "disk", "progress", "content", "console", "help"]
# (page, section, folders, pattern, what, always there): each name found in the sources must be
# in the page's section; where names are always there, finding none means the pattern is stale.
READ_BY_THE_PROGRAMS = [
    ("zeb.8", "ENVIRONMENT", ["platform/linux"], r'getenv\("(\w+)"\)', "setting", True),
    ("zeb.8", "ENVIRONMENT", ["platform/linux"], r'"(ZEB_[A-Z0-9_]+)\b', "setting", True),
    ("zeb.8", "ENVIRONMENT", PROGRAM, r'Environment\("(\w+)"\)', "DOS variable", True),
    ("zeb.8", "OPTIONS", ["driver"], r'upper == "(/[^"]+)"', "switch", True),
    # zeb-certificate's options are its own page's; smartctl's arguments are no option of zeb.
    ("zeb.8", "OPTIONS", ["platform/linux"], r'"(--[a-z][a-z-]*)"', "option", False,
     ("platform/linux/zeb_certificate_main.cc", "platform/linux/system/smart.cc")),
    ("zeb-certificate.1", "OPTIONS", ["platform/linux/zeb_certificate_main.cc"],
     r'"(--[a-z][a-z-]*)"', "option", True),
    ("zeb-sim.1", "OPTIONS", ["platform/sim"], r'name == "(--[a-z-]+)"', "option", True),
    ("zeb-sim.1", "DRIVE DESCRIPTIONS", ["platform/drives"], r'(?:key|item) == "(\w+)"',
     "drive item", True),
]


def test_pages_name_what_the_programs_read():
    for page, title, folders, pattern, what, always, *leaving_out in READ_BY_THE_PROGRAMS:
        found = names_in_sources(folders, pattern, *leaving_out)
        assert found or not always, "no %s found in %s: the pattern is stale" % (what, folders)
        text = section(page, title).upper()
        missing = sorted(n for n in found if n.upper() not in text)
        assert not missing, "%s, section %s, lacks the %s %s" % (page, title, what, missing)


def test_pages_and_changelog_carry_the_version_of_the_build():
    version = source_version()
    for page in PAGES:
        title = page_text(page).splitlines()[0]
        assert '"zeb %s"' % version in title, (page, title, version)
    with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as f:
        latest = f.readline()
    assert latest.startswith("zeb (%s) " % version), (latest, version)


# Last, since a machine without mandoc skips the script from here.
def test_mandoc_lint_is_quiet():
    if shutil.which("mandoc") is None:
        skip("mandoc is not installed")
    for page in PAGES:
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "all",
                               os.path.join(SOURCE, "man", page)],
                              capture_output=True, text=True)
        assert (lint.returncode, lint.stdout + lint.stderr) == (0, ""), (page, lint)


run_tests(globals())
