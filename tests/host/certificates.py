"""Erasure certificates read back for tests: runs of zeb unattended with a report and a
certificate, the PDF's text (pdftotext), page size (pdfinfo) and pixels (pdftoppm), and the
colours of the surface picture.

    status, report, pdf = wipe(drive, tmp, env={...})   # an Overwrite with stamps, whole drive
    text = pdf_text(pdf)                                # pdftotext -layout
    page_size(pdf)                                      # "595.276 x 841.89 pts (A4)"
    cell_colour(pdf, region)                            # (r, g, b) of a cell of page 2
"""

import hashlib
import os
import shutil
import subprocess

from zebterm import skip, zeb_binary

for tool in ("pdftotext", "pdfinfo", "pdftoppm"):
    if shutil.which(tool) is None:
        skip("%s is not installed (poppler-utils)" % tool)

BUILD = os.environ.get("ZEB_BUILD_DIR", "")
CERTIFICATE_BIN = os.environ.get("ZEB_CERTIFICATE_BIN") or os.path.join(BUILD, "zeb-certificate")
if not os.access(CERTIFICATE_BIN, os.X_OK):
    skip("zeb-certificate is not built (%s)" % CERTIFICATE_BIN)

# Whole drive, no waiting at failures or delays, Overwrite with fill byte 6Ch and the sector
# numbers, confirmed (the boot question is skipped through COMSPEC).
WIPE_KEYS = "<Enter><Enter>n<Enter><Enter>s<Enter><Enter>j<Enter>j<Enter>"

# The colours of platform/linux/certificate/certificate_pdf.h: the latency classes, failed,
# not reached.
CLASS_COLOURS = [0xD9D9D9, 0xA6A6A6, 0x6E6E6E, 0x2CA02C, 0xFF8C00, 0xD62728]
FAILED = 0x1F3FBF
NOT_REACHED = 0xFFFFFF
# Where the picture lies on page 2, in points: its first cell, the pitch and size of the cells,
# 64 to a row.
GRID_LEFT, GRID_TOP, PITCH, CELL, COLUMNS = 50, 110, 7.5, 6.5, 64


def wipe(drive, tmp, env=None, keys=WIPE_KEYS, name="run"):
    """zeb with ZEB_KEYS and no terminal on `drive`; returns (status, report path, pdf path,
    standard error)."""
    report = os.path.join(tmp, name + ".json")
    pdf = os.path.join(tmp, name + ".pdf")
    environment = dict(os.environ, ZEB_DRIVES=drive, ZEB_KEYS=keys, ZEB_LOG="off",
                       ZEB_REPORT=report, ZEB_CERTIFICATE=pdf, COMSPEC="A:\\COMMAND.COM",
                       XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    environment.update(env or {})
    result = subprocess.run([zeb_binary()], env=environment, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=300)
    return result.returncode, report, pdf, result.stderr


def certificate(args, env=None):
    """zeb-certificate with `args`; returns the finished process."""
    return subprocess.run([CERTIFICATE_BIN] + list(args), env=dict(os.environ, **(env or {})),
                          capture_output=True, text=True, timeout=60)


def pdf_text(pdf, page=None):
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return subprocess.run(["pdftotext", "-layout"] + pages + [pdf, "-"], check=True,
                          capture_output=True, text=True).stdout


def field(text, label):
    """The value on the line of `label` in pdftotext's layout (label, blanks, value), with the
    lines it wraps onto (they start in the value's column)."""
    lines = text.splitlines()
    for n, line in enumerate(lines):
        stripped = line.strip()
        if not (stripped.startswith(label + "  ") or stripped == label):
            continue
        start = line.index(label) + len(label)
        value = line[start:].strip()
        if not value:
            return ""
        column = line.index(value, start)
        for more in lines[n + 1:]:
            if not more.strip() or len(more) - len(more.lstrip()) < column:
                break
            value += " " + more.strip()
        return value
    raise AssertionError("no line %r in:\n%s" % (label, text))


def page_size(pdf):
    info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    pages = [line for line in info.splitlines() if line.startswith("Pages:")]
    sizes = [line for line in info.splitlines() if line.startswith("Page size:")]
    return int(pages[0].split()[1]), sizes[0].split(":", 1)[1].strip()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def render(pdf, page, dpi=144):
    """Page `page` as (width, height, RGB bytes), through pdftoppm's PPM."""
    ppm = subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(page), "-l", str(page), pdf],
                         check=True, capture_output=True).stdout
    # P6 <width> <height> <max> then the bytes.
    parts = ppm.split(maxsplit=4)
    assert parts[0] == b"P6", parts[:4]
    return int(parts[1]), int(parts[2]), parts[4]


def cell_colour(pdf, region, dpi=144):
    """The colour at the middle of the cell of `region` on page 2, as 0xRRGGBB."""
    width, _, pixels = render(pdf, 2, dpi)
    scale = dpi / 72.0
    x = GRID_LEFT + (region % COLUMNS) * PITCH + CELL / 2
    y = GRID_TOP + (region // COLUMNS) * PITCH + CELL / 2
    at = (int(y * scale) * width + int(x * scale)) * 3
    r, g, b = pixels[at:at + 3]
    return r << 16 | g << 8 | b
