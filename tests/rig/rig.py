#!/usr/bin/python3
"""The disk rig: zeb on emulated SATA, SCSI, NVMe and virtio disks in a QEMU guest.

    rig.py JOB.json [--keep DIR]

A job (README.md beside this file has its fields) names the guest's disks, each on a bus with
its model, serial, size and faults (blkdebug rules for read and write errors at chosen sectors;
slow sectors served through faultfs.py), and the zeb runs to make on them with the rows each must
report. The rig boots one guest for the whole job, brings the results back on a disk of their
own and checks every run: its exit status, its report rows (exactly those expected and nothing
else), the drive lines, the verify command zeb sent and the flush at the end of writes.

Exits 0 when every check holds, 1 when one fails (each failure named), 77 when this machine
cannot run the guest (the reason printed)."""

import argparse
import contextlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guest  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "host"))
import disk_rig  # noqa: E402  (the fault file system of the host tests)

SKIPPED = 77
BUSES = ("sata", "scsi", "nvme", "virtio")
# The model each bus shows where the rig cannot choose it.
NVME_MODEL = "QEMU NVMe Ctrl"
TRACED = "openat,ioctl,fsync,fdatasync,pwrite64,pwritev,pwritev2"
STATUS_COLUMN = 57


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def unavailable(job):
    """Why this machine cannot run `job`, or None."""
    if shutil.which("qemu-system-x86_64") is None:
        return "qemu-system-x86_64 is not installed (Debian: qemu-system-x86)"
    if not (shutil.which("busybox") or os.path.exists("/bin/busybox")):
        return "busybox is not installed (Debian: busybox-static)"
    for program in guest.PROGRAMS + ["modprobe", "ldd"]:
        if shutil.which(program) is None:
            return program + " is not installed"
    image, why = guest.kernel()
    if image is None:
        return why
    if any(disk.get("stalls") for disk in job["disks"]):
        if os.geteuid() != 0:
            return "slow sectors need root to mount the fault file system"
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            return "slow sectors need /dev/fuse, which this machine lacks"
        if all(subprocess.run(["/usr/bin/python3", "-c", "import " + module],
                              capture_output=True).returncode != 0
               for module in ("fusepy", "fuse")):
            return "slow sectors need python3-fusepy"
    return None


# --- The job

def load_job(path):
    with open(path) as f:
        job = json.load(f)
    names = set()
    serials = set()
    for disk in job["disks"]:
        if disk["bus"] not in BUSES:
            raise ValueError("disk %s: bus %r is none of %s" % (disk["name"], disk["bus"], BUSES))
        if disk["name"] in names or disk["serial"] in serials or disk["serial"] == "results":
            raise ValueError("disk %s: name or serial used twice" % disk["name"])
        if not re.fullmatch(r"[A-Za-z0-9_-]{1,20}", disk["serial"]):
            raise ValueError("disk %s: a serial is 1-20 letters, digits, - or _" % disk["name"])
        names.add(disk["name"])
        serials.add(disk["serial"])
        disk.setdefault("sectors", 32768)
        disk.setdefault("model", "RIG " + disk["bus"].upper())
    for run in job["runs"]:
        for name in run["drives"]:
            if name not in names:
                raise ValueError("run %s: no disk %s" % (run["name"], name))
    return job


def disk_by_name(job, name):
    return next(d for d in job["disks"] if d["name"] == name)


def failing_sectors(disk, first, last):
    sectors = set()
    for fault in disk.get("read_errors", []) + disk.get("write_errors", []):
        if first <= fault["sector"] <= last:
            sectors.add(fault["sector"])
    return sectors


def keys_of(job, run):
    """The key script of a run: its own `keys`, or the dialog of its `op` with waiting off."""
    if "keys" in run:
        return run["keys"]
    disk = disk_by_name(job, run["drives"][0])
    first = run.get("first", 0)
    last = run.get("last", disk["sectors"] - 1)
    keys = "j<Enter>"
    if len(run["drives"]) > 1:
        keys += "0<Enter>"
    keys += "%d<Enter>%d<Enter>n<Enter><Enter>" % (first, last)
    op = run["op"]
    if op == "T":
        # Test asks for each failing sector whether to overwrite it; the default is no.
        questions = sum(len(failing_sectors(disk_by_name(job, n), first, last))
                        for n in run["drives"])
        keys += "t<Enter>" + "<Enter>" * (questions + 4)
    elif op == "L":
        keys += "l<Enter>n<Enter>"
    elif op == "S":
        keys += "s<Enter>%s<Enter>n<Enter>j<Enter>" % run.get("fill", "")
    elif op == "K":
        keys += "k<Enter>1<Enter>j<Enter>"
    elif op == "V":
        keys += "v<Enter>1<Enter>"
    else:
        raise ValueError("run %s: op %r is none of T, L, S, K, V" % (run["name"], op))
    return keys


def writes(run):
    return run.get("op") in ("S", "K") or run.get("writes", False)


def traced(run):
    """Whether the run goes under strace: where its verify command or its flush is checked, unless
    the job says otherwise (strace makes every system call slower)."""
    return run.get("strace", "verify" in run or writes(run))


def guest_script(job):
    """The job's shell script in the guest: the disks found by serial, then each run."""
    lines = ["cd /results"]
    for i, disk in enumerate(job["disks"]):
        lines.append("D_%d=$(dev_of %s)" % (i, disk["serial"]))
        lines.append('echo "%s $D_%d" >> /results/devices.txt' % (disk["name"], i))
        if disk.get("ncq") is False:
            lines.append('echo 1 > /sys/block/${D_%d#/dev/}/device/queue_depth' % i)
    index = {d["name"]: i for i, d in enumerate(job["disks"])}
    for run in job["runs"]:
        name = run["name"]
        drives = ";".join("$D_%d" % index[n] for n in run["drives"])
        env = {"ZEB_KEYS": keys_of(job, run), "ZEB_LOG": "/results/%s.log" % name,
               "ZEB_REPORT": "/results/%s.json" % name}
        env.update(run.get("env", {}))
        assignments = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        command = "zeb"
        if traced(run):
            # With the seccomp filter only the traced calls stop zeb; a delay that strace made
            # would be reported as the disk's.
            command = ("strace -f -qq --seccomp-bpf -e trace=%s -o /results/%s.strace zeb"
                       % (TRACED, name))
        # A run shorter than a minute then never sees its minute change, which would hide a
        # delay (zeb measures delays within the minute, as DOS gives the time).
        lines.append('date -s "2027-01-01 00:00:00" > /dev/null')
        for cmd in run.get("before", []):
            lines.append(cmd)
        lines.append('ZEB_DRIVES="%s" %s timeout %d %s < /dev/null > /results/%s.rows '
                     '2> /results/%s.err; echo $? > /results/%s.status'
                     % (drives, assignments, run.get("timeout", 600), command, name, name, name))
        for cmd in run.get("after", []):
            lines.append(cmd)
    return "\n".join(lines) + "\n"


# --- QEMU

def blkdebug_config(disk):
    rules = []
    for event, key in (("read_aio", "read_errors"), ("write_aio", "write_errors")):
        for fault in disk.get(key, []):
            rules.append('[inject-error]\nevent = "%s"\nerrno = "%d"\nsector = "%d"\n'
                         % (event, fault.get("errno", 5), fault["sector"]))
    return "\n".join(rules)


def serve_stalls(stack, image, directory, stalls):
    """`image` served through the fault file system with its slow sectors, until `stack` ends;
    the served file."""
    options = []
    for stall in stalls:
        options += ["--stall", "%d-%d:%s" % (stall["first"], stall.get("last", stall["first"]),
                                             stall["seconds"])]
    return stack.enter_context(disk_rig.faultfs(image, directory, options)).file


def disk_arguments(disk, i, work, stalls, controllers):
    image = os.path.join(work, "disk%d.img" % i)
    with open(image, "wb") as f:
        f.truncate(disk["sectors"] * 512)
    if disk.get("stalls"):
        image = serve_stalls(stalls, image, os.path.join(work, "fs%d" % i), disk["stalls"])
    conf = os.path.join(work, "disk%d.conf" % i)
    with open(conf, "w") as f:
        f.write(blkdebug_config(disk))
    drive = ("if=none,id=d%d,format=raw,rerror=report,werror=report,"
             "file.driver=blkdebug,file.config=%s,file.image.driver=file,"
             "file.image.filename=%s" % (i, conf, image))
    args = ["-drive", drive]
    bus = disk["bus"]
    serial, model = disk["serial"], disk["model"]
    if bus == "sata":
        port = controllers.setdefault("sata", 0)
        controllers["sata"] = port + 1
        if port % 6 == 0:
            args += ["-device", "ahci,id=ahci%d" % (port // 6)]
        args += ["-device", "ide-hd,drive=d%d,bus=ahci%d.%d,serial=%s,model=%s"
                 % (i, port // 6, port % 6, serial, model)]
    elif bus == "scsi":
        if "scsi" not in controllers:
            controllers["scsi"] = 0
            args += ["-device", "virtio-scsi-pci,id=scsi0"]
        vendor, _, product = model.partition(" ")
        args += ["-device", "scsi-hd,drive=d%d,bus=scsi0.0,serial=%s,vendor=%s,product=%s"
                 % (i, serial, vendor, product or vendor)]
    elif bus == "nvme":
        args += ["-device", "nvme,id=nvme%d,serial=%s" % (i, serial),
                 "-device", "nvme-ns,drive=d%d,bus=nvme%d,nsid=1" % (i, i)]
    else:
        merging = "on" if disk.get("host_merging", True) else "off"
        args += ["-device", "virtio-blk-pci,drive=d%d,serial=%s,request-merging=%s"
                 % (i, serial, merging)]
    return args


def boot(job, work, zeb):
    """Boots the guest for `job` and returns the folder its results were unpacked into."""
    image, version = guest.kernel()
    base = os.path.join(work, "base.cpio")
    guest.build_base(base, zeb, version)
    job_cpio = os.path.join(work, "job.cpio")
    script = guest_script(job)
    with open(os.path.join(work, "job.sh"), "w") as f:
        f.write(script)
    guest.build_job(job_cpio, script, len(job["disks"]) + 1)
    initrd = os.path.join(work, "initrd.cpio")
    with open(initrd, "wb") as out:
        for part in (base, job_cpio):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
    results = os.path.join(work, "results.img")
    with open(results, "wb") as f:
        f.truncate(1 << 30)  # sparse: the straces of large disks fit
    accel = os.environ.get("RIG_ACCEL", "tcg")
    command = ["qemu-system-x86_64", "-accel", accel, "-smp", "2", "-m", "768M",
               "-display", "none", "-monitor", "none", "-no-reboot", "-nic", "none",
               "-serial", "file:" + os.path.join(work, "console.log"),
               "-kernel", image, "-initrd", initrd,
               "-append", "console=ttyS0 quiet panic=-1"]
    with contextlib.ExitStack() as stalls:
        controllers = {}
        for i, disk in enumerate(job["disks"]):
            command += disk_arguments(disk, i, work, stalls, controllers)
        command += ["-drive", "if=none,id=results,format=raw,file=%s" % results,
                    "-device", "virtio-blk-pci,drive=results,serial=results"]
        started = time.monotonic()
        process = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=job.get("timeout", 600))
        print("rig: guest ran %.1f s" % (time.monotonic() - started))
        if process.returncode != 0:
            raise RuntimeError("qemu ended with %d: %s" % (process.returncode,
                                                           process.stdout.decode()[-2000:]))
    unpacked = os.path.join(work, "results")
    os.makedirs(unpacked)
    try:
        with tarfile.open(results) as tar:
            tar.extractall(unpacked)
    except tarfile.TarError as error:
        raise RuntimeError("the guest left no results (%s); its console:\n%s"
                           % (error, tail(os.path.join(work, "console.log"))))
    return unpacked


def tail(path, count=4000):
    try:
        with open(path, "rb") as f:
            return f.read()[-count:].decode(errors="replace")
    except OSError:
        return ""


# --- The checks

def read(folder, name, default=""):
    try:
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return default


def normal(text):
    return " ".join(text.split())


def report_rows(rows):
    """The rows that report a request: "HEADER | STATUS", blanks within the header folded. The
    rate and time left that the row of the request in progress shows every few seconds
    ("1.844 MB/s    3 secs") are no report."""
    found = []
    for row in rows.splitlines():
        text = row[STATUS_COLUMN:].strip()
        if (re.match(r"\S+ +Festplatte \d+, +\d+ Sektor", row) and text
                and not re.match(r"\d+\.\d+ MB/s", text)):
            found.append(normal(row[:STATUS_COLUMN]) + " | " + text)
    return found


def expected_model(disk):
    if disk["bus"] == "nvme":
        return NVME_MODEL
    if disk["bus"] == "scsi":
        return disk["model"].partition(" ")[2] or disk["model"]
    if disk["bus"] == "virtio":
        return None
    return disk["model"]


def device_fds(strace, device):
    """The descriptors that `strace` shows opened on `device`, with their open flags."""
    fds = {}
    for m in re.finditer(r'openat\(AT_FDCWD, "%s", ([^)]*)\) = (\d+)' % re.escape(device),
                         strace):
        fds[m.group(2)] = m.group(1)
    return fds


def flushed_after_writes(strace, fd):
    """`strace` shows a successful fsync of `fd` after its last write."""
    last_write = last_fsync = -1
    for i, line in enumerate(strace.splitlines()):
        if re.search(r"\bpwrite(64|v|v2)?\(%s," % fd, line):
            last_write = i
        if re.search(r"\bf(data)?sync\(%s\) += 0" % fd, line):
            last_fsync = i
    return last_write >= 0 and last_fsync > last_write


def verify_commands(strace):
    """The kinds of verify command in `strace`: "scsi" for SG_IO with VERIFY(10) or VERIFY(16)
    (strace shows the command bytes), "nvme" for the NVMe I/O passthrough, which zeb sends for
    Verify only (strace does not show the command it carries)."""
    kinds = set()
    for line in strace.splitlines():
        if "SG_IO" in line and re.search(r'cmdp="\\x(2f|8f)', line):
            kinds.add("scsi")
        if "NVME_IOCTL_IO_CMD" in line or "NVME_IOCTL_SUBMIT_IO" in line:
            kinds.add("nvme")
    return kinds


def outcome_status(rows):
    """zeb's exit status for a run that reaches its summary with these rows: 8 where a request
    failed, 16 where a block did not hold what was expected, both added; a delay alone is 0."""
    statuses = [r.split("|", 1)[1].strip() for r in rows]
    failed = any(s not in ("INT 13 verzögert!", "Vergleichs-Fehler!") for s in statuses)
    return (8 if failed else 0) | (16 if "Vergleichs-Fehler!" in statuses else 0)


def check_run(job, run, folder, devices):
    name = run["name"]
    problems = []
    status = read(folder, name + ".status").strip()
    rows = read(folder, name + ".rows")
    err = read(folder, name + ".err")
    strace = read(folder, name + ".strace")
    context = "\n--- rows\n%s\n--- stderr\n%s" % (rows[-3000:], err[-2000:])
    expected = run.get("exit", outcome_status(run["rows"]))
    if status != str(expected):
        problems.append("exit status %s, expected %s" % (status or "none", expected))
    got = report_rows(rows)
    want = [normal(r.split("|")[0]) + " | " + r.split("|", 1)[1].strip() for r in run["rows"]]
    if got != want:
        problems.append("report rows differ:\n  got:  %s\n  want: %s"
                        % ("\n        ".join(got), "\n        ".join(want)))
    for drive in run["drives"]:
        disk = disk_by_name(job, drive)
        if "serial " + disk["serial"] not in err:
            problems.append("the drive lines do not name serial %s" % disk["serial"])
        model = expected_model(disk)
        if model and model not in err:
            problems.append("the drive lines do not name model %s" % model)
    if "verify" in run and traced(run):
        kinds = verify_commands(strace)
        want_kind = run["verify"]
        if want_kind == "read" and kinds:
            problems.append("verify by reading expected, but zeb sent %s" % sorted(kinds))
        if want_kind != "read" and want_kind not in kinds:
            problems.append("no %s verify command in the run's system calls" % want_kind)
    if writes(run) and traced(run):
        target = disk_by_name(job, run["drives"][-1])
        device = devices.get(target["name"])
        fds = [fd for fd, flags in device_fds(strace, device).items() if "O_RDWR" in flags
               or "O_WRONLY" in flags]
        if not any(flushed_after_writes(strace, fd) for fd in fds):
            problems.append("no successful fsync of %s after its last write (descriptors %s)"
                            % (device, fds))
    if "proof" in run:
        want = dict(run["proof"])
        if "smart" in want and "smartctl" not in guest.optional_programs():
            print("%s: SMART not checked: smartctl is not installed (Debian: smartmontools)"
                  % name)
            del want["smart"]
        problems += proof_problems(want, read(folder, name + ".json"))
    return [name + ": " + p + (context if i == 0 else "") for i, p in enumerate(problems)]


def proof_problems(want, report_text):
    """What the run's report says of its first drive's SMART and hidden area, against the job:
    `smart` true (smartctl read SMART before and after the run) or false (not available, with
    why); `hidden_area` "none" (asked, nothing hidden: native max = capacity) or "not checked"
    (with why)."""
    try:
        drive = json.loads(report_text)["proof"]["drives"][0]
    except (ValueError, KeyError, IndexError, TypeError):
        return ["the report has no proof of its first drive"]
    problems = []
    if "smart" in want:
        for when in ("smart_before", "smart_after"):
            reading = drive.get(when) or {}
            if reading.get("available") != want["smart"]:
                problems.append("%s: %s, expected available %s" % (when, reading, want["smart"]))
            if not want["smart"] and not reading.get("why"):
                problems.append("%s: not available without saying why" % when)
    area = drive.get("hidden_area", {})
    if want.get("hidden_area") == "none":
        if not (area.get("checked") and area.get("found") is False
                and area.get("native_sectors") == area.get("visible_sectors")):
            problems.append("hidden area: %s, expected asked and none found" % area)
    elif want.get("hidden_area") == "not checked":
        if area.get("checked") or not area.get("why"):
            problems.append("hidden area: %s, expected not checked, with why" % area)
    return problems


def queue_merging(text):
    """Each disk's queue/nomerges, from the guest's list of its queues."""
    found = {}
    for line in text.splitlines():
        m = re.match(r"(\S+) .*nomerges=(\S*)", line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


def run_job(job, zeb, keep=None):
    # The images lie in memory where the machine has a tmpfs: a host disk busy with other tests
    # can hold a write for longer than the 0.15 s that zeb reports as a delay.
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = keep or tempfile.mkdtemp(prefix="zeb-rig-", dir=shm)
    if keep:
        os.makedirs(keep, exist_ok=True)
    try:
        folder = boot(job, work, zeb)
        if not os.path.exists(os.path.join(folder, "finished")):
            return ["the guest did not finish its job; its console:\n" +
                    tail(os.path.join(work, "console.log"))]
        devices = dict(line.split() for line in read(folder, "devices.txt").splitlines()
                       if len(line.split()) == 2)
        problems = []
        for run in job["runs"]:
            problems += check_run(job, run, folder, devices)
        # zeb keeps the queues from merging only for its runs.
        before, after = (queue_merging(read(folder, name)) for name in
                         ("queues-before.txt", "queues-after.txt"))
        if before != after:
            problems.append("the queues' nomerges before the runs %s, after them %s"
                            % (before, after))
        return problems
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("job")
    parser.add_argument("--keep", help="a folder for the guest's files and results, kept")
    args = parser.parse_args()
    job = load_job(args.job)
    zeb = os.environ.get("ZEB_BIN") or os.path.join(HERE, "..", "..", "build", "zeb")
    if not os.path.exists(zeb):
        print("rig: no zeb binary at %s (set ZEB_BIN)" % zeb)
        return 1
    reason = unavailable(job)
    if reason:
        skip(reason)
    problems = run_job(job, os.path.abspath(zeb), args.keep)
    for p in problems:
        print("FAIL " + p)
    if not problems:
        print("rig: %d runs as expected" % len(job["runs"]))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
