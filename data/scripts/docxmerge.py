#!/usr/bin/env python3
# Joins Word documents into one with LibreOffice (UNO), a page break before each
# document after the first, and saves the result as DOCX.
# LibreOffice opens self-contained copies only (docxclean); what they left out is
# printed, one line each.
# Arguments: soffice program, private folder (profile and pipe), output file, sources...
import os
import subprocess
import sys
import time

import uno
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docxclean  # noqa: E402
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    soffice, folder, output, sources = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if not sources:
        return 0
    clean_folder = os.path.join(folder, "clean")
    os.makedirs(clean_folder, exist_ok=True)
    copies = []
    for i, source in enumerate(sources):
        copy = os.path.join(clean_folder, "%d.docx" % i)
        try:
            notes = docxclean.clean(source, copy)
        except docxclean.Refused as e:
            sys.stderr.write("%s is refused: %s\n" % (source, e))
            return 4
        for note in notes:
            print(note)
        copies.append(copy)
    sources = copies
    pipe = "qvmerge%d" % os.getpid()
    office = subprocess.Popen([soffice, "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(folder, "profile")),
                               "--headless", "--norestore", "--nologo", "--invisible",
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        # A busy machine can take minutes to start LibreOffice; the caller's own time limit
        # (three minutes) ends a start that hangs.
        deadline = time.monotonic() + 150
        while time.monotonic() < deadline:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if office.poll() is not None:
                    break
                time.sleep(0.1)
        if ctx is None:
            sys.stderr.write("LibreOffice did not start\n")
            return 2
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(sources[0]), "_blank", 0, (prop("Hidden", True),))
        if doc is None:
            sys.stderr.write("cannot open %s\n" % sources[0])
            return 3
        text = doc.getText()
        page_before = uno.Enum("com.sun.star.style.BreakType", "PAGE_BEFORE")
        paragraph_break = uno.getConstantByName("com.sun.star.text.ControlCharacter.PARAGRAPH_BREAK")
        for source in sources[1:]:
            cursor = text.createTextCursor()
            cursor.gotoEnd(False)
            text.insertControlCharacter(cursor, paragraph_break, False)
            cursor.BreakType = page_before
            cursor.insertDocumentFromURL(uno.systemPathToFileUrl(source), ())
        doc.storeToURL(uno.systemPathToFileUrl(output), (prop("FilterName", "MS Word 2007 XML"),))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
        return 0
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()


if __name__ == "__main__":
    sys.exit(main())
