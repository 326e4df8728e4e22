#!/usr/bin/env python3
"""The Linux host's rooms depend only downward.

Reads the room graph from platform/linux/CMakeLists.txt (each `target_link_libraries` of a room's
library names the rooms it stands on) and every #include of the host's sources, and fails on an
include that goes up the graph or sideways, naming file and line. The PC layer common to both PCs
(platform/*.h, platform/drives/) is below every room; the program proper only below the rooms
that link zeb_program.
"""
import os
import re
import sys

SOURCE = os.environ.get("ZEB_SOURCE_DIR") or os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))
HOST = os.path.join(SOURCE, "platform", "linux")
PROGRAM = ("driver/", "disk/", "progress/", "content/", "console/", "help/")
TOP = ""  # the entry: files straight in platform/linux


def room_graph():
    """{room: set of rooms and libraries it links}, the top as ''."""
    text = open(os.path.join(HOST, "CMakeLists.txt"), encoding="utf-8").read()
    graph = {}
    for target, args in re.findall(r"target_link_libraries\(\s*(\w+)\s+([^)]*)\)", text):
        if target == "zeb":
            continue
        room = TOP if target == "zeb_linux" else target.removeprefix("zeb_linux_")
        links = graph.setdefault(room, set())
        for word in args.split():
            if word.startswith("zeb_linux_"):
                links.add(word.removeprefix("zeb_linux_"))
            elif word in ("zeb_platform", "zeb_program"):
                links.add(word)
    for room in re.findall(r"^zeb_room\((\w+)\)", text, re.M):
        graph.setdefault(room, set())
    return graph


def below(graph, room):
    """Everything `room` may include: what it links, and what those link, all the way down."""
    seen, todo = set(), list(graph.get(room, ()))
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(graph.get(name, ()))
    # The PC layer is below the program proper as well.
    if "zeb_program" in seen:
        seen.add("zeb_platform")
    return seen


def room_of(path_in_host):
    """The room of a path under platform/linux ('' for the entry on top)."""
    parts = path_in_host.split("/")
    return TOP if len(parts) == 1 else parts[0]


def problems(graph):
    found = []
    for directory, _, files in sorted(os.walk(HOST)):
        for name in sorted(files):
            if not name.endswith((".cc", ".h")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, HOST)
            room = room_of(relative)
            if room not in graph:
                found.append("%s: folder %r is no room of platform/linux/CMakeLists.txt"
                             % (relative, room))
                continue
            allowed = below(graph, room)
            for number, line in enumerate(open(path, encoding="utf-8"), 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not match:
                    continue
                target = match.group(1)
                where = "platform/linux/%s:%d" % (relative, number)
                if target.startswith("platform/linux/"):
                    other = room_of(target[len("platform/linux/"):])
                    if other != room and other not in allowed:
                        found.append("%s: %s includes %s, of room %s, which is not below it"
                                     % (where, room or "the entry", target, other or "the entry"))
                elif target.startswith(PROGRAM):
                    if "zeb_program" not in allowed:
                        found.append("%s: %s includes %s of the program proper"
                                     % (where, room or "the entry", target))
                elif target.startswith("platform/sim/") or target.startswith("tests/"):
                    found.append("%s: includes %s" % (where, target))
                elif target.startswith("platform/"):
                    if "zeb_platform" not in allowed:
                        found.append("%s: %s includes %s of the PC layer without linking it"
                                     % (where, room or "the entry", target))
                else:
                    found.append("%s: includes %s, which is no file of the project" % (where, target))
    return found


def main():
    graph = room_graph()
    if len(graph) < 2:
        print("no rooms found in platform/linux/CMakeLists.txt")
        return 1
    found = problems(graph)
    for line in found:
        print(line)
    if found:
        print("%d includes go up the rooms" % len(found))
        return 1
    print("every include of the host goes down the rooms (%s)" % ", ".join(
        sorted(r for r in graph if r) + ["the entry"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
