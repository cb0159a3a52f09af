#!/usr/bin/env python3
"""Every header of the source tree compiles alone. A test program or benchmark is given a
precompiled header of headers it reads itself, but the precompiled header comes first: a
header that uses a name it does not include (std::vector, a type of another program header)
compiles there when the program includes what it lacks after it, and fails in the build of
everything (scripts/build.sh), which has no precompiled headers.

Each header is compiled as the only include of an empty source, with the flags of a source
of the build that read it (its include folders and switches), less the precompiled header.
Headers no source of the build reads are left out.

Usage: headers_alone.py <build folder> <source folder> [jobs [file or folder...]]; checks the
headers under the files or folders named (all when none are), prints each one that does
not compile alone with its first errors, exits 1 if any.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SKIP_DIRS = {"build", "node_modules", ".git", "server"}


def project_headers(top):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith((".h", ".hpp")):
                yield os.path.realpath(os.path.join(folder, name))


def readers(bdir):
    """Maps each file a compiled source read to the first output that read it."""
    out = subprocess.run(["ninja", "-C", bdir, "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    first = {}
    target = None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            target = line.split(":", 1)[0]
            continue
        dep = os.path.realpath(os.path.join(bdir, line.strip()))
        # A source that reads it through a precompiled header of its own comes last.
        if dep not in first or "cmake_pch" in first[dep]:
            first[dep] = target
    return first


def alone_flags(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    kept = [args[0]]
    i = 1
    while i < len(args):
        a = args[i]
        if a in ("-o", "-MF", "-MT", "-include"):
            i += 2
            continue
        if a == "-Xclang" and i + 1 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        if a in ("-c", "-MD", "-Winvalid-pch") or a == entry["file"]:
            i += 1
            continue
        kept.append(a)
        i += 1
    return kept


def main():
    bdir = os.path.realpath(sys.argv[1])
    top = os.path.realpath(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    only = [os.path.realpath(os.path.join(top, p)) for p in sys.argv[4:]]
    with open(os.path.join(bdir, "compile_commands.json")) as f:
        entries = json.load(f)
    by_output = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        if "-o" in args:
            by_output[args[args.index("-o") + 1]] = e
    first = readers(bdir)
    work = []
    unread = 0
    for h in project_headers(top):
        if only and not any(h == o or h.startswith(o + os.sep) for o in only):
            continue
        e = by_output.get(first.get(h, ""))
        if e is None:
            unread += 1
            continue
        work.append((h, alone_flags(e), e["directory"]))

    def check(item):
        h, flags, cwd = item
        p = subprocess.run(flags + ["-fsyntax-only", "-x", "c++", "-"], input=f'#include "{h}"\n',
                           cwd=cwd, capture_output=True, text=True)
        return h, p.returncode, p.stderr

    failed = 0
    with ThreadPoolExecutor(jobs) as pool:
        for h, rc, err in pool.map(check, work):
            if rc != 0:
                failed += 1
                errors = [l for l in err.splitlines() if "error" in l][:3]
                print(f"{os.path.relpath(h, top)} does not compile alone:")
                for l in errors:
                    print(f"  {l}")
    print(f"{len(work)} headers compiled alone, {failed} failed; {unread} read by no source built")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
