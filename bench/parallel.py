"""Many disks at once: N unattended zeb runs side by side, each on a device of its own, against
one run alone on one device. Each run is the real zeb with a key script and no terminal (as
from a script or over ssh); its time runs from its start to its exit. The devices are image
files and, where the machine offers them, loop devices with direct I/O over full and over sparse
files (devices.py; the sparse ones for reads only)."""

import os
import statistics
import subprocess
import time

import devices

# From the drive's parameters on: the whole device, no waiting at failures or delays, then the
# operation's own answers.
RANGE_KEYS = "<Enter><Enter>n<Enter><Enter>"
OPERATIONS = {
    "overwrite": RANGE_KEYS + "s<Enter><Enter>n<Enter>j<Enter>",
    "read": RANGE_KEYS + "l<Enter>n<Enter>",
}


class ParallelError(RuntimeError):
    pass


def _start(zeb, device, keys):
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
    return subprocess.Popen([zeb], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def _run_side_by_side(zeb, device_list, keys, timeout):
    """Starts one zeb per device at once; the seconds until the last one has ended."""
    start = time.monotonic()
    children = []
    try:
        for device in device_list:
            children.append(_start(zeb, device, keys))
        for device, child in zip(device_list, children):
            try:
                out, err = child.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                raise ParallelError("zeb on %s took more than %d s" % (device.path, timeout))
            rows = out.decode(errors="replace").split("\n")
            if child.returncode != 0 or "Anzahl fehlerhafte Zugriffe : 0" not in rows:
                raise ParallelError("zeb on %s: status %d\n%s\n%s" % (
                    device.path, child.returncode, err.decode(errors="replace"),
                    "\n".join(rows[-8:])))
        return time.monotonic() - start
    finally:
        # A hung or failed run, Ctrl-C: no run outlives the devices, which the caller detaches.
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait()


def measure(zeb, size_bytes, directory, kinds, runs, rounds, operations, timeout, log):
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
                one, many = [], []
                for round_number in range(1, rounds + 1):
                    log("  %-5s %-10s %d side by side, round %d"
                        % (kind, operation, runs, round_number))
                    order = [False, True] if round_number % 2 == 1 else [True, False]
                    for together in order:
                        for device_set in sets:
                            device_set.drop_caches()
                        if together:
                            many.append(_run_side_by_side(zeb, pool, OPERATIONS[operation],
                                                          timeout))
                        else:
                            one.append(_run_side_by_side(zeb, pool[:1], OPERATIONS[operation],
                                                         timeout))
                results.append((operation, kind, statistics.median(one),
                                statistics.median(many)))
    finally:
        for device_set in sets:
            device_set.cleanup()
    mib = size_bytes / float(1 << 20)
    print()
    print("%d unattended zeb runs side by side, each on its own device of %d MiB, against one "
          "run alone; median of %d rounds." % (runs, size_bytes >> 20, rounds))
    header = "%-10s %-5s %9s %12s %14s %18s" % ("operation", "dev", "1 run s", "1 run MiB/s",
                                                "%d runs s" % runs, "%d runs MiB/s (sum)" % runs)
    print(header + "  ratio")
    print("-" * (len(header) + 7))
    for operation, kind, one, many in results:
        single = mib / one
        together = runs * mib / many
        print("%-10s %-5s %9.3f %12.1f %14.3f %18.1f  %5.2f"
              % (operation, kind, one, single, many, together, together / single))
    print("-" * (len(header) + 7))
    print("ratio: the runs' summed throughput against one run's (%d would be perfect scaling)."
          % runs)
    if note:
        print("note: " + note)
    if not results:
        print("no devices of the chosen kinds could be prepared")
