#!/usr/bin/env python3
"""Every message box of the program takes the shell's road (the shell dialogs and the
program's own message box, which the test hook answers and records): no source outside
their own implementation calls Qt's message boxes directly.

Usage: message_boxes.py <source folder>; prints each offending line, exits 1 if any.
"""
import os
import re
import sys

# The road's own implementation.
ALLOWED = {"app/shelldialogs.cpp", "core/widgets/msgdlg.cpp"}
SKIP_DIRS = {"build", "node_modules", ".git", "tests", "server"}
# Qt's message boxes in any form: static calls, boxes made by hand, and their answer
# codes, which are not the program's box results (mrYes, mrOk, ...).
PATTERN = re.compile(r"\bQ(MessageBox|ErrorMessage)\b")


def offending(top):
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".hpp", ".cc")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top).replace(os.sep, "/")
            if rel in ALLOWED:
                continue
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
        print(f"{len(found)} direct message box(es): show them through the shell dialogs "
              "(IQVShellDialogs, or TellText/AskYesNoText where no main window is at hand)")
        return 1
    print("no direct message box")
    return 0


if __name__ == "__main__":
    sys.exit(main())
