#!/usr/bin/env python3
"""Writes the fixed seed corpus of the ZEB fuzzers into tests/fuzz/corpus/.

Each seed is one scenario in the byte layout that tests/support/fuzz_scenario.h describes: the
machine, the environment, ZEB's arguments and the drives, then one byte per key. The seeds walk
the main paths of the program, so that the fuzzer starts from runs that reach every operation.
Run it again after a change of the layout; the corpus replay test checks what each seed reaches.
Inputs named found_* are findings of the fuzzer kept as they were found; this script leaves them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Indexes into the tables of fuzz_scenario.cc.
COMSPEC_A, COMSPEC_UNSET, COMSPEC_C, COMSPEC_WIN = 0, 1, 4, 5
OS_UNSET, OS_NT = 0, 2
ARG = {"/1K": 0, "/2K": 1, "/4K": 2, "/?": 6, "/Hilfe": 9, "/512": 11, "/ä": 15}
SIZES = [1000, 0, 1, 2, 7, 63, 64, 65, 100, 128, 1000000, 2**32 - 1, 2**32, 10**9, 10**18 - 1,
         10**18, 2**63 - 65, 2**63 - 64, 2**63 - 2, 2**63 - 1]
SS = {512: 0, 1024: 1, 2048: 2, 4096: 3}
EXT = {"yes": 0, "no": 1, "nopacket": 2}
RATE = {"100": 0, "0.1": 3, "1000000": 7}
LATENCY = {"0.1": 0, "0": 1, "10": 3, "150": 5, "1000": 6}
FAULT = {"bad": 0, "wbad": 1, "flaky": 2, "slow": 3}
ANCHOR = {"0": 0, "1": 1, "63": 2, "64": 3, "end-1": 4, "end-2": 5, "end-64": 6, "end-65": 7,
          "half": 8}


def fault(kind, anchor, length=0, value=0x10, code=0x80):
    out = [FAULT[kind]]
    if isinstance(anchor, int):
        out += [9] + list(struct.pack("<Q", anchor))
    else:
        out += [ANCHOR[anchor]]
    out += [length, value]
    if kind == "flaky":
        out += [code]
    return out


def drive(size=1000, ss=512, ext="yes", ver=None, params_fail=False, heal=False, timing=None,
          faults=()):
    out = [SIZES.index(size)] if size in SIZES else [len(SIZES)] + list(struct.pack("<Q", size))
    out.append(SS[ss])
    profile = EXT[ext] | (0x04 if ver is not None else 0) | (0x08 if params_fail else 0) | \
        (0x10 if heal else 0) | (0x20 if timing else 0)
    out.append(profile)
    if ver is not None:
        out.append(ver)
    if timing:
        rate, latency = timing
        out.append(RATE[rate] << 4 | LATENCY[latency])
    out.append(len(faults))
    for f in faults:
        out += f
    return out


def seed(keys, drives=(None,), machine=0, memory=None, clock=None, comspec=COMSPEC_A,
         os_=OS_UNSET, args=()):
    out = [machine | (0x04 if memory is not None else 0) | (0x08 if clock else 0)]
    if memory is not None:
        out.append(memory)
    if clock:
        out += list(clock)
    out += [comspec, os_, len(args)] + [ARG[a] for a in args]
    out.append(len(drives))
    for d in drives:
        out += d if d is not None else drive()
    out += list(keys.encode("latin-1") if isinstance(keys, str) else keys)
    return bytes(out)


# Answers up to the operation menu with one drive: whole drive, wait on errors, not on delays.
DEFAULTS = "\r\r\r\r"
LAST_100 = str(2**63 - 101) + "\r\r\r\r"  # the last 100 sectors of a 2^63-1 drive
ESC, BREAK = "\x1b", "\x03"


def wait_tenths(tenths):
    return "\xfe" + chr(tenths)


SEEDS = {
    "test_whole_drive": seed(DEFAULTS + "t\r"),
    "overwrite_stamp_last_sectors": seed(LAST_100 + "s\r\rj\rj\r", [drive(size=2**63 - 1)]),
    "overwrite_declined_then_read": seed(DEFAULTS + "s\r00\r\r\r" + "l\r\r\rj\r" + "\r" * 20),
    "read_check_mismatch": seed(DEFAULTS + "l\r\r\r\r" + "\rn", [drive(size=100)]),
    "read_faults_repeat": seed(
        DEFAULTS + "l\rn\r" + "w\rw\r\rn" + "\r" * 10,
        [drive(faults=[fault("bad", "63", 2, 0x10), fault("flaky", "half", 0, 3, 0x80)])]),
    "test_repair_heal": seed(
        "0\r199\rj\r\rt\r" + "\r\r" + "j\r00\r" + "\rn" + "j\r\r" * 4,
        [drive(size=1000, heal=True, faults=[fault("bad", "63", 2, 0x0C)])]),
    "test_repair_write_fails": seed(
        "\r\rn\r\rt\r" + "j\rFF\r" * 3 + "n\r" * 5,
        [drive(size=100, faults=[fault("bad", "1", 1, 0x10), fault("wbad", "0", 3, 0x03)])]),
    "copy_two_drives": seed("\r" + DEFAULTS + "k\r\rj\r" + "\r\rn",
                            [drive(size=1000), drive(size=100)]),
    # A failed write of Copy repeated at the wait prompt, onto the drive itself.
    "copy_write_repeated": seed(DEFAULTS + "k\r\rj\r" + "w\rw\r\rn",
                                [drive(faults=[fault("wbad", "0", 100, 0x10)])]),
    "copy_declined_then_compare": seed("1\r" + DEFAULTS + "k\r0\r\r" + "v\r\r" + "\r" * 10,
                                       [drive(size=100), drive(size=100)]),
    "compare_same_drive": seed(DEFAULTS + "v\r\r", [drive(size=65)]),
    "list_without_extensions": seed(
        "0\r" + "1\r" + "2\r" + "\r\r\r\r" + "t\r",
        [drive(ext="no"), drive(ext="nopacket", ver=0x01), drive(size=64, ver=0x21)]),
    "no_drive_has_extensions": seed("", [drive(ext="no"), drive(ext="nopacket")]),
    "params_fail": seed("", [drive(params_fail=True)]),
    "count_fails": seed("", machine=0x01),
    "no_coprocessor": seed("", machine=0x02),
    "small_memory": seed("", memory=3),
    "windows_nt": seed("", os_=OS_NT),
    "boot_warning_declined": seed("\r", comspec=COMSPEC_C),
    "boot_warning_accepted_dos_box": seed("j\r" + DEFAULTS + "t\r", comspec=COMSPEC_WIN,
                                          drives=[drive(timing=("0.1", "1000"), size=100)]),
    "sector_size_4k": seed("j\r" + "\r\r\r\r" + "s\r\rj\rj\r", [drive(size=100, ss=4096)],
                           args=["/1K", "/4K"]),
    "sector_size_mismatch": seed(DEFAULTS + "l\rn\r" + "\r" * 8, [drive(size=100, ss=4096)]),
    "help_pages": seed(" " * 7, args=["/Hilfe"]),
    "help_escape": seed(ESC, args=["/?"]),
    "invalid_argument": seed("", args=["/ä", "/?"]),
    "zero_sector_drive": seed("0\r\r12\r" + ESC, [drive(size=0)]),
    "one_sector_drive": seed(DEFAULTS + "s\r\rj\rj\r", [drive(size=1)]),
    "huge_prompt_bounds": seed("9999999999999999999\r92233720368547758070\r" +
                               str(2**63 - 2) + "\r" + str(2**63 - 1) + "\r\r\r\rt\r",
                               [drive(size=2**63 - 1)]),
    "huge_remaining_time": seed("\r\r\r\rt\r", [drive(size=2**63 - 1, timing=("100", "10"))]),
    "delays_with_wait": seed("\r\r\rj\rt\r" + "\r\r\rn" + "\r" * 5,
                             [drive(size=1000, timing=("100", "150"),
                                    faults=[fault("slow", "64", 10, 0)])]),
    "clock_minute_wrap": seed(DEFAULTS + "t\r", [drive(size=10**6, timing=("0.1", "0"))],
                              clock=(23, 59, 58, 90)),
    "escape_during_run": seed(DEFAULTS + "t\r" + wait_tenths(5) + ESC,
                              [drive(size=2**63 - 1)]),
    "break_at_prompt": seed("\r" + BREAK, [drive()]),
    "break_during_run": seed(DEFAULTS + "t\r" + wait_tenths(3) + BREAK, [drive(size=10**18)]),
    "keys_of_every_kind": seed("\r\x00\x02\x84\x94\x81\xe1\x08\x08\x09 xX\r\r\r\r" +
                               "\x00\x05q\r" + "t\r", [drive(size=64)]),
    "range_last_block": seed(str(2**63 - 66) + "\r\r\r\r" + "l\r\r\r\r" + "\rn\r",
                             [drive(size=2**63 - 1, faults=[fault("bad", "end-2", 0, 0xBB)])]),
    # Every request refused by the BIOS before it reaches a drive: a Copy from a drive of
    # 4096-byte sectors without the switch. Ends at the disk call limit.
    "every_request_refused": seed("\r" + DEFAULTS + "k\r\rj\r" + "w\r\rn",
                                  [drive(size=2**63 - 1, ss=4096), drive(size=7)]),
    "four_drives": seed("3\r\r\r\r\rk\r\rj\r" + "w\r\rn",
                        [drive(size=10), drive(size=2**32), drive(size=64, ss=1024),
                         drive(size=65)]),
}


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name in os.listdir(corpus):
        if not name.startswith("found_"):
            os.remove(os.path.join(corpus, name))
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {corpus}")


if __name__ == "__main__":
    main()
