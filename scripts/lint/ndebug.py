#!/usr/bin/env python3
"""Every source that tests NDEBUG (or Qt's QT_NO_DEBUG, QT_DEBUG) compiles with NDEBUG and
QT_NO_DEBUG defined, as in the build of everything (scripts/build.sh). The test command
builds without them: code only the other branch holds (a variable only debug code reads,
left unused there) stops that build under -Werror while the test command compiles cleanly.
Only the translation units that read such a source are compiled again, and such a header
alone with the flags of one unit that reads it, for errors only (-fsyntax-only).

Usage: ndebug.py <build folder> <source folder> [jobs]; prints the errors, exits 1 if any.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SKIP_DIRS = {"build", "node_modules", ".git", "server"}
MENTION = re.compile(r"\b(NDEBUG|QT_NO_DEBUG|QT_DEBUG)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def mentioning(top):
    found = set()
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith((".cpp", ".cc", ".c", ".h", ".hpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    if MENTION.search(f.read()):
                        found.add(os.path.realpath(path))
    return found


def reads(bdir, entries, wanted):
    """(entry, file to compile) for each unit that reads a source of <wanted> (a unity file
    names its sources), and for each header of <wanted> with the first unit that read it
    (ninja's record of the last build)."""
    headers = {w for w in wanted if not w.endswith((".cpp", ".cc", ".c"))}
    deps = {}
    if headers:
        out = subprocess.run(["ninja", "-C", bdir, "-t", "deps"], capture_output=True, text=True).stdout
        target = None
        for line in out.splitlines():
            if line and not line.startswith(" "):
                target = line.split(":", 1)[0]
                deps[target] = set()
            elif target and line.strip():
                deps[target].add(os.path.realpath(os.path.join(bdir, line.strip())))
    chosen = []
    alone = {}
    for e in entries:
        src = os.path.realpath(e["file"])
        units = {src}
        if "/Unity/" in src:
            with open(src, encoding="utf-8", errors="replace") as f:
                units |= {os.path.realpath(p) for p in INCLUDE.findall(f.read())}
        args = shlex.split(e["command"])
        obj = args[args.index("-o") + 1] if "-o" in args else ""
        if units & wanted:
            chosen.append((e, e["file"]))
        for h in deps.get(obj, set()) & headers:
            alone.setdefault(h, e)
    return chosen + [(e, h) for h, e in sorted(alone.items())]


def syntax_only(job):
    e, path = job
    args = shlex.split(e["command"])
    out, skip = [], 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
            continue
        if a == "-o":
            skip = 1
            continue
        # A precompiled header was made without NDEBUG.
        if a == "-Xclang" and i + 1 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            skip = 3
            continue
        if a in ("-c", "-Winvalid-pch"):
            continue
        if a == e["file"]:
            a = path
            if path != e["file"]:
                out += ["-x", "c++"]
        out.append(a)
    r = subprocess.run(out + ["-fsyntax-only", "-DNDEBUG", "-DQT_NO_DEBUG"], cwd=e["directory"],
                       capture_output=True, text=True)
    return path, r.returncode, r.stderr


def main():
    bdir, top = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    with open(os.path.join(bdir, "compile_commands.json")) as f:
        entries = json.load(f)
    # Units that already define NDEBUG were compiled as the build of everything compiles them.
    entries = [e for e in entries if "-DNDEBUG" not in shlex.split(e["command"])]
    chosen = reads(bdir, entries, mentioning(top))
    failed = 0
    with ThreadPoolExecutor(jobs) as pool:
        for name, rc, err in pool.map(syntax_only, chosen):
            if rc:
                failed += 1
                print(f"{name}: with NDEBUG defined:\n{err}")
    print(f"{len(chosen)} sources and headers that read NDEBUG compiled with it: {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
