#!/usr/bin/python3
# Merging 20 one-page letters (python-docx) into one document with the program's UNO
# merge script, as TDocxUtils.MergeDocuments runs it, beside 20 separate soffice runs
# (each letter converted on its own, a fresh profile each, as SaveDocxAsPDF runs them).
# Yardstick: the merge is faster. Run by hand with the system Python (python-docx, UNO):
#   /usr/bin/python3 bench/reports_docx_merge.py
import os
import subprocess
import sys
import tempfile
import time

import docx

HERE = os.path.dirname(os.path.abspath(__file__))
MERGE = os.path.join(HERE, "..", "data", "scripts", "docxmerge.py")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        letters = []
        for i in range(20):
            d = docx.Document()
            d.add_paragraph("Dear guest %d, your seat is at table %d." % (i + 1, i % 7 + 1))
            path = os.path.join(tmp, "letter%02d.docx" % i)
            d.save(path)
            letters.append(path)

        work = os.path.join(tmp, "merge")
        os.mkdir(work)
        t = time.monotonic()
        subprocess.run(["/usr/bin/python3", MERGE, "soffice", work, os.path.join(tmp, "merged.docx")] + letters,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        merged = time.monotonic() - t

        t = time.monotonic()
        for i, path in enumerate(letters):
            profile = os.path.join(tmp, "profile%02d" % i)
            subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                            "--nologo", "--convert-to", "pdf", "--outdir", os.path.join(tmp, "pdf"), path],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        separate = time.monotonic() - t

    print("merge of 20 letters: %.1f s" % merged)
    print("20 separate soffice runs: %.1f s" % separate)
    print("merge faster: %s (%.1fx)" % ("yes" if merged < separate else "NO", separate / merged))
    return 0 if merged < separate else 1


if __name__ == "__main__":
    sys.exit(main())
