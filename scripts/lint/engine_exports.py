#!/usr/bin/env python3
"""Every function the layout engine's library exports is declared QVT_EXPORT in its header.
The build of everything (scripts/build.sh) compiles the engine with hidden visibility, so
there only those leave libqvtypeset.so; the test build compiles it visible (its tests link
the internal classes) and its version script alone picks the exports by name. A function
the script names but the header does not mark is exported here, and missing there: the
program cannot bind it.

Usage: engine_exports.py <build folder> <source folder>; prints each such function,
exits 1 if any.
"""
import os
import re
import subprocess
import sys

MARKED = re.compile(r"\bQVT_EXPORT\b[^;(]*?\b(\w+)\s*\(")
LINKER_OWN = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def main():
    bdir, top = sys.argv[1], sys.argv[2]
    lib = os.path.join(bdir, "bin", "libqvtypeset.so")
    with open(os.path.join(top, "engine", "api", "qvtypeset.h"), encoding="utf-8") as f:
        marked = set(MARKED.findall(f.read()))
    out = subprocess.run(["nm", "-D", "--defined-only", lib], capture_output=True, text=True,
                         check=True).stdout
    exported = {p[2].split("@")[0] for p in map(str.split, out.splitlines())
                if len(p) == 3 and p[1] in "TWi" and p[2].split("@")[0] not in LINKER_OWN}
    unmarked = sorted(exported - marked)
    for name in unmarked:
        print(f"{name} is exported by libqvtypeset.so here but not declared QVT_EXPORT in "
              "engine/api/qvtypeset.h: the build of everything hides it")
    print(f"{len(exported)} exported functions: {len(unmarked)} not marked")
    return 1 if unmarked else 0


if __name__ == "__main__":
    sys.exit(main())
