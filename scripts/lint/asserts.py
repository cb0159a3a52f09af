#!/usr/bin/env python3
"""No source calls the C library's assert(). The test command builds without NDEBUG and
the build of everything (scripts/build.sh) with it: there the check vanishes, a variable
that only it reads is left unused and -Werror stops the build, while the test command
compiles it cleanly; and in the shipped program it guards nothing. A condition worth
checking is handled (refused with a message) or checked at compile time (static_assert).

Usage: asserts.py <source folder>; prints each offending line, exits 1 if any.
"""
import os
import re
import sys

SKIP_DIRS = {"build", "node_modules", ".git", "server"}
PATTERN = re.compile(r"(?<![A-Za-z0-9_])assert\s*\(")


def offending(top):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".hpp", ".cc", ".c")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = line.split("//", 1)[0]
                    if PATTERN.search(code):
                        yield f"{rel}:{number}: {line.strip()}"


def main():
    found = list(offending(sys.argv[1] if len(sys.argv) > 1 else "."))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} assert() call(s): handle the condition or use static_assert")
        return 1
    print("no assert()")
    return 0


if __name__ == "__main__":
    sys.exit(main())
