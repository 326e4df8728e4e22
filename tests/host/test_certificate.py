"""The erasure certificate (ZEB_CERTIFICATE, zeb-certificate) of runs on image files: every field
read back with pdftotext, the page size with pdfinfo, the report's digest against sha256sum, the
surface picture's pixels with pdftoppm, the names from zeb.conf and the environment, the summary
of a batch, and the refusals of bad settings and bad input. Runs anywhere (no root)."""

import json
import os
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from certificates import (CLASS_COLOURS, FAILED, cell_colour, certificate, field,  # noqa: E402
                          page_size, pdf_text, sha256, wipe)
from records import read_report  # noqa: E402
from zebterm import run_tests, zeb_binary  # noqa: E402

zeb_binary()
SECTORS = 16384


def healthy_image(tmp, name="disk.img"):
    image = os.path.join(tmp, name)
    with open(image, "wb") as f:
        f.truncate(SECTORS * 512)
    return image


def test_certificate_of_a_healthy_image():
    with tempfile.TemporaryDirectory(prefix="zeb-cert-") as tmp:
        os.makedirs(os.path.join(tmp, "config", "zeb"))
        with open(os.path.join(tmp, "config", "zeb", "zeb.conf"), "w") as conf:
            conf.write("# the user's names\norganisation = Recycling GmbH\ncustomer = Old Name\n")
        image = healthy_image(tmp)
        status, report_path, pdf, errors = wipe(image, tmp, env={
            "ZEB_OPERATOR": "Erika Mustermann", "ZEB_CUSTOMER": "Stadt Musterstadt"})
        assert status == 0, errors
        report = read_report(report_path)  # validated against the schema, latency included
        assert report["latency"]["requests"]["write"]["classes"][0] > 0, report["latency"]
        assert report["latency"]["regions"]["count"] == 4096, report["latency"]["regions"]
        assert page_size(pdf) == (2, "595.276 x 841.89 pts (A4)")

        text = pdf_text(pdf, 1)
        assert "Certificate of erasure" in text, text
        # An Overwrite alone: erased, and the certificate says what that does not prove.
        assert "ERASED WITH WARNINGS" in text, text
        assert "not verified: the drive acknowledged every write" in text, text
        assert field(text, "Capacity") == "16384 sectors, 8388608 bytes (0.01 GB)"
        assert field(text, "Sector size") == "512 bytes per sector"
        assert field(text, "Named as") == image
        assert field(text, "Host name") == socket.gethostname()
        assert field(text, "Method").startswith("Clear (NIST SP 800-88 Rev. 1): one overwrite "
                                                "pass of sectors 0-16383 with fill byte 6Ch"), text
        assert field(text, "Verification") == "none: no sector was read back"
        assert field(text, "Tool") == "zeb " + report["version"]
        assert field(text, "Result mark") == "erased with warnings"
        assert field(text, "Failed requests") == "0 (writes 0, reads 0)"
        assert field(text, "First failing sectors") == "none"
        assert field(text, "Hidden area") == "not checked: the drive is no block device"
        # The run's own times where the report gives them apart from the invocation's.
        times = report.get("run") or report
        assert field(text, "Start") == (times.get("start") or report["start"]), text
        assert field(text, "End") == (times.get("end") or report["end"]), text
        assert field(text, "Duration").endswith("s)"), text
        # The environment over the user's zeb.conf, the file where the environment gives none.
        assert field(text, "Operator") == "Erika Mustermann"
        assert field(text, "Organisation") == "Recycling GmbH"
        assert field(text, "Customer") == "Stadt Musterstadt"
        assert field(text, "SHA-256") == sha256(report_path), text

        second = pdf_text(pdf, 2)
        assert "Surface and SMART" in second and "sectors 0-16383 in 4096 cells" in second, second
        assert "Reallocated sectors" in second and "not available" in second, second
        # Every cell was written quickly: the first and last are in a latency class, none failed.
        for region in (0, 2047, 4095):
            assert cell_colour(pdf, region) in CLASS_COLOURS, hex(cell_colour(pdf, region))
            assert cell_colour(pdf, region) != FAILED


def test_letter_paper_and_blank_names():
    with tempfile.TemporaryDirectory(prefix="zeb-cert-") as tmp:
        status, report, pdf, errors = wipe(healthy_image(tmp), tmp, env={"ZEB_PAPER": "letter"})
        assert status == 0, errors
        assert page_size(pdf) == (2, "612 x 792 pts (letter)")
        text = pdf_text(pdf, 1)
        for label in ("Operator", "Organisation", "Customer", "Model", "Serial number"):
            assert field(text, label) == "", (label, text)
        # The same report gives the same certificate text from zeb-certificate.
        again = os.path.join(tmp, "again.pdf")
        made = certificate(["--letter", "--output", again, report])
        assert made.returncode == 0, made.stderr
        assert pdf_text(again, 1) == text


def test_settings_that_cannot_be_used():
    with tempfile.TemporaryDirectory(prefix="zeb-cert-") as tmp:
        image = healthy_image(tmp)
        before = open(image, "rb").read()
        cases = [
            ({"ZEB_REPORT": ""}, "ZEB_CERTIFICATE needs ZEB_REPORT"),
            ({"ZEB_PAPER": "a5"}, "ZEB_PAPER must be a4 or letter"),
            ({"ZEB_CERTIFICATE": image}, "a drive of this run"),
            ({"ZEB_CERTIFICATE": tmp}, "not a regular file"),
        ]
        for env, says in cases:
            status, _, _, errors = wipe(image, tmp, env=env)
            assert status == 1 and says in errors, (env, status, errors)
        os.makedirs(os.path.join(tmp, "config", "zeb"))
        with open(os.path.join(tmp, "config", "zeb", "zeb.conf"), "w") as conf:
            conf.write("operator Erika\n")
        status, _, _, errors = wipe(image, tmp)
        assert status == 1 and "zeb.conf:1: expected \"key = value\"" in errors, errors
        # Nothing was run or written.
        assert open(image, "rb").read() == before


def test_summary_of_a_batch():
    with tempfile.TemporaryDirectory(prefix="zeb-cert-") as tmp:
        reports = []
        for n in range(3):
            status, report, _, errors = wipe(healthy_image(tmp, "disk%d.img" % n), tmp,
                                             name="run%d" % n)
            assert status == 0, errors
            reports.append(report)
        # A verified run of one disk, as a report of both passes gives it.
        with open(reports[0]) as f:
            verified = json.load(f)
        check = dict(verified["settings"], operation="read", content_check=True)
        verified["passes"] = [verified["settings"], check]
        verified["drives"][0].update(model="ZEB DISK", serial="SERIAL-4711")
        verified_path = os.path.join(tmp, "verified.json")
        with open(verified_path, "w") as f:
            json.dump(verified, f)
        reports.append(verified_path)

        summary = os.path.join(tmp, "summary.pdf")
        made = certificate(["--summary", "--operator", "Erika Mustermann", "--output", summary]
                           + reports)
        assert made.returncode == 0, made.stderr
        assert page_size(summary) == (1, "595.276 x 841.89 pts (A4)")
        text = pdf_text(summary)
        assert "4 disks: 1 erased and verified, 3 erased with warnings, 0 not erased" in text, text
        assert "Operator: Erika Mustermann" in text, text
        flat = " ".join(text.split())
        for report in reports:
            assert sha256(report) in flat, (report, text)
        assert "SERIAL-4711 ZEB DISK 0.0 GB erased and verified" in flat, text

        # A batch larger than a page goes on over as many pages as it needs, every run listed.
        many = []
        for n in range(120):
            verified["drives"][0]["serial"] = "BATCH-%03d" % n
            path = os.path.join(tmp, "batch%03d.json" % n)
            with open(path, "w") as f:
                json.dump(verified, f)
            many.append(path)
        made = certificate(["--summary", "--output", summary] + many)
        assert made.returncode == 0, made.stderr
        pages, _ = page_size(summary)
        assert pages >= 2, pages
        flat = " ".join(pdf_text(summary).split())
        assert "120 disks: 120 erased and verified" in flat, flat[:300]
        for n, path in enumerate(many):
            assert "BATCH-%03d" % n in flat and sha256(path) in flat, n

        one = os.path.join(tmp, "verified.pdf")
        made = certificate(["--output", one, verified_path])
        assert made.returncode == 0, made.stderr
        page = pdf_text(one, 1)
        assert "ERASED AND VERIFIED" in page, page
        assert field(page, "Verification") == ("every sector read back and checked (fill byte "
                                                "and its own sector number)"), page
        assert field(page, "Serial number") == "SERIAL-4711"


def test_bad_input_gets_a_clear_message():
    with tempfile.TemporaryDirectory(prefix="zeb-cert-") as tmp:
        out = os.path.join(tmp, "out.pdf")
        not_zeb = os.path.join(tmp, "other.json")
        with open(not_zeb, "w") as f:
            f.write('{"tool": "other"}')
        broken = os.path.join(tmp, "broken.json")
        with open(broken, "w") as f:
            f.write('{"tool": "zeb", ')
        cases = [
            ([], 2, "no --output FILE.pdf"),
            (["--output", out], 2, "no report given"),
            (["--output", out, not_zeb, broken], 2, "one report for a certificate; --summary"),
            (["--bogus"], 2, "unknown option --bogus"),
            (["--output", out, os.path.join(tmp, "missing.json")], 1, "No such file"),
            (["--output", out, not_zeb], 1, "not a report of zeb"),
            (["--output", out, broken], 1, "not a JSON document"),
            (["--output", broken, broken], 2, "the output would replace the report"),
            (["--output", os.path.join(tmp, "no", "dir.pdf"), "--summary"], 2, "no report given"),
        ]
        for args, status, says in cases:
            made = certificate(args)
            assert made.returncode == status and says in made.stderr, (args, made.returncode,
                                                                       made.stderr)
        assert not os.path.exists(out)
        assert certificate(["--help"]).stdout.startswith("Usage: zeb-certificate")


run_tests(globals())
