"""Many disks at once: N unattended zeb runs side by side, each on a device of its own, against
one run alone on one device, and for reads against N fio jobs side by side on the same devices.
Each run is the real zeb with a key script and no terminal (as from a script or over ssh); its
time runs from its start to its exit, and its operation from the row of its last answer to the
first row of its summary (each row reaches standard output once it is finished), the span that
compares with fio's job times. The devices are image files and, where the machine offers them,
loop devices with direct I/O over full and over sparse files (devices.py; the sparse ones for
reads only)."""

import json
import os
import statistics
import subprocess
import tempfile
import threading
import time

import devices

# From the drive's parameters on: the whole device, no waiting at failures or delays, then the
# operation's own answers.
RANGE_KEYS = "<Enter><Enter>n<Enter><Enter>"
OPERATIONS = {
    "overwrite": RANGE_KEYS + "s<Enter><Enter>n<Enter>j<Enter>",
    "read": RANGE_KEYS + "l<Enter>n<Enter>",
}


# The row of the last answer, finished by the keystroke that starts the operation, and the first
# row of the summary.
START_ROWS = {"overwrite": "Wirklich ausführen", "read": "auf Füllbyte testen"}
END_ROW = "Anzahl fehlerhafte Zugriffe"


class ParallelError(RuntimeError):
    pass


class _Run:
    """One zeb run whose rows are read as they come, the operation's start and end noted."""

    def __init__(self, child, start_row):
        self.child = child
        self.rows = []
        self.start = self.end = None
        self.reader = threading.Thread(target=self._read, args=(start_row,), daemon=True)
        self.reader.start()

    def _read(self, start_row):
        for line in self.child.stdout:
            now = time.monotonic()
            row = line.decode(errors="replace").rstrip("\n")
            self.rows.append(row)
            if self.start is None and start_row in row:
                self.start = now
            if self.end is None and row.startswith(END_ROW):
                self.end = now


def _start(zeb, device, keys, extra_env=None):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/root"),
        "LANG": "C.UTF-8",
        "COMSPEC": "A:\\COMMAND.COM",
        "ZEB_DRIVES": device.path,
        "ZEB_KEYS": keys,
        "ZEB_SHOW_NAMES": "0",
        "ZEB_LOG": "off",
    }
    env.update(extra_env or {})
    return subprocess.Popen([zeb], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def _run_side_by_side(zeb, device_list, operation, timeout, extra_env=None):
    """Starts one zeb per device at once; the seconds until the last one has ended, and from the
    first operation's start to the last one's end."""
    start = time.monotonic()
    children = []
    try:
        runs = []
        for device in device_list:
            child = _start(zeb, device, OPERATIONS[operation], extra_env)
            children.append(child)
            runs.append(_Run(child, START_ROWS[operation]))
        for device, run in zip(device_list, runs):
            try:
                run.child.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                raise ParallelError("zeb on %s took more than %d s" % (device.path, timeout))
            run.reader.join(timeout=10)
            err = run.child.stderr.read()
            if (run.child.returncode != 0 or "Anzahl fehlerhafte Zugriffe : 0" not in run.rows
                    or run.start is None or run.end is None):
                raise ParallelError("zeb on %s: status %d\n%s\n%s" % (
                    device.path, run.child.returncode, err.decode(errors="replace"),
                    "\n".join(run.rows[-8:])))
        wall = time.monotonic() - start
        return wall, max(run.end for run in runs) - min(run.start for run in runs)
    finally:
        # A hung or failed run, Ctrl-C: no run outlives the devices, which the caller detaches.
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait()


def _fio_side_by_side(device_list, timeout):
    """One fio job per device at once, 32 KiB requests, 8 in flight each, io_uring, direct I/O
    (the peer of ZEB's reads ahead): the jobs' summed throughput in bytes per second, from fio's
    own job times (its start-up left out, as ZEB's is)."""
    argv = ["fio", "--thread", "--rw=read", "--bs=32k", "--ioengine=io_uring", "--direct=1",
            "--iodepth=8", "--output-format=json"]
    for number, device in enumerate(device_list):
        argv += ["--name=d%d" % number, "--filename=" + device.path]
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "fio.json")
        done = subprocess.run(argv + ["--output=" + report], capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise ParallelError("fio: status %d\n%s" % (done.returncode,
                                                         done.stderr.decode(errors="replace")))
        with open(report) as f:
            jobs = json.load(f)["jobs"]
    if any(job.get("error") for job in jobs):
        raise ParallelError("fio: %s" % [job.get("error") for job in jobs])
    seconds = max(job["read"]["runtime"] for job in jobs) / 1000.0
    return sum(job["read"]["io_bytes"] for job in jobs) / seconds


def measure(zeb, size_bytes, directory, kinds, runs, rounds, operations, timeout, log,
            extra_env=None):
    """Prints the table; `kinds` as bench/run's --devices."""
    sets = [devices.DeviceSet(size_bytes, directory, "loop" in kinds or "sparse" in kinds)
            for _ in range((runs + 1) // 2)]
    results = []
    try:
        log("preparing %d devices of %d MiB for the runs side by side"
            % (2 * len(sets), size_bytes >> 20))
        for device_set in sets:
            device_set.prepare()
        note = next((s.loop_note for s in sets if s.loop_note), None)
        for kind in kinds:
            pool = [d for s in sets
                    for d in {"file": s.files, "loop": s.loops, "sparse": s.sparse}[kind]][:runs]
            if len(pool) < runs:
                continue
            for operation in operations:
                if kind == "sparse" and operation != "read":
                    continue  # a sparse file would fill up: reads only
                one, many, spans, fio = [], [], [], []
                for round_number in range(1, rounds + 1):
                    log("  %-5s %-10s %d side by side, round %d"
                        % (kind, operation, runs, round_number))
                    # Alone, together and fio in turn, each round starting elsewhere.
                    order = ["one", "many", "fio"] if operation == "read" else ["one", "many"]
                    shift = (round_number - 1) % len(order)
                    for which in order[shift:] + order[:shift]:
                        for device_set in sets:
                            device_set.drop_caches()
                        if which == "many":
                            wall, span = _run_side_by_side(zeb, pool, operation, timeout,
                                                           extra_env)
                            many.append(wall)
                            spans.append(span)
                        elif which == "one":
                            one.append(_run_side_by_side(zeb, pool[:1], operation, timeout,
                                                         extra_env)[0])
                        else:
                            fio.append(_fio_side_by_side(pool, timeout))
                results.append((operation, kind, statistics.median(one),
                                statistics.median(many), statistics.median(spans),
                                statistics.median(fio) if fio else None))
    finally:
        for device_set in sets:
            device_set.cleanup()
    mib = size_bytes / float(1 << 20)
    print()
    print("%d unattended zeb runs side by side, each on its own device of %d MiB, against one "
          "run alone; median of %d rounds." % (runs, size_bytes >> 20, rounds))
    header = "%-10s %-5s %9s %12s %14s %18s %6s %15s %15s %8s" % (
        "operation", "dev", "1 run s", "1 run MiB/s", "%d runs s" % runs,
        "%d runs MiB/s (sum)" % runs, "ratio", "op MiB/s (sum)", "%d fio MiB/s" % runs,
        "vs fio")
    print(header)
    print("-" * len(header))
    for operation, kind, one, many, span, fio in results:
        single = mib / one
        together = runs * mib / many
        operations_rate = runs * mib / span
        fio_rate = fio / float(1 << 20) if fio else None
        print("%-10s %-5s %9.3f %12.1f %14.3f %18.1f %6.2f %15.1f %15s %8s"
              % (operation, kind, one, single, many, together, together / single,
                 operations_rate, "%.1f" % fio_rate if fio_rate else "-",
                 "%.2f" % (operations_rate / fio_rate) if fio_rate else "-"))
    print("-" * len(header))
    print("ratio: the runs' summed throughput against one run's (%d would be perfect scaling), "
          "start to exit." % runs)
    print("op MiB/s: the same over the span from the first operation's start to the last one's "
          "end; vs fio: that against %d fio jobs side by side (QD8, their own job times)." % runs)
    if note:
        print("note: " + note)
    if not results:
        print("no devices of the chosen kinds could be prepared")
