#!/usr/bin/env python3
"""Checks the PDF/A-1b points a PDF file can be tested for with qpdf, poppler, xmllint and
Ghostscript. Usage: pdfa_check.py FILE.pdf PROFILE.icc TITLE. Prints every problem; exit 1
when there is one."""
import base64
import json
import re
import subprocess
import sys


def run(*argv, data=None):
    return subprocess.run(argv, input=data, capture_output=True)


def main():
    pdf, profile_path, title = sys.argv[1], sys.argv[2], sys.argv[3]
    problems = []
    doc = json.loads(run("qpdf", "--json", "--json-stream-data=inline", "--decode-level=generalized", pdf).stdout)
    objects = doc["qpdf"][1]
    trailer = objects["trailer"]["value"]
    if "/ID" not in trailer:
        problems.append("no /ID in the trailer")
    if "/Encrypt" in trailer:
        problems.append("encrypted")
    root = objects["obj:" + trailer["/Root"]]["value"]

    def value(ref):
        entry = objects["obj:" + ref]
        return entry.get("value", entry.get("stream", {}).get("dict"))

    intents = root.get("/OutputIntents", [])
    if len(intents) != 1:
        problems.append("output intents: %r" % intents)
    else:
        intent = value(intents[0])
        if intent.get("/S") != "/GTS_PDFA1":
            problems.append("intent subtype %r" % intent.get("/S"))
        stream = objects["obj:" + intent["/DestOutputProfile"]]["stream"]
        data = base64.b64decode(stream.get("data", ""))
        with open(profile_path, "rb") as f:
            if data != f.read():
                problems.append("the output profile is not the package's sRGB profile")
        if stream["dict"].get("/N") != 3:
            problems.append("profile /N %r" % stream["dict"].get("/N"))

    meta = objects.get("obj:" + root.get("/Metadata", ""), {}).get("stream", {"dict": {}})
    if "/Metadata" not in root:
        problems.append("no metadata")
    if "/Filter" in meta["dict"]:
        problems.append("metadata is compressed")
    xmp = base64.b64decode(meta.get("data", ""))
    lint = run("xmllint", "--noout", "-", data=xmp)
    if lint.returncode != 0:
        problems.append("xmllint: " + lint.stderr.decode())
    text = xmp.decode("utf-8")
    for needle in ("<pdfaid:part>1</pdfaid:part>", "<pdfaid:conformance>B</pdfaid:conformance>",
                   '<rdf:li xml:lang="x-default">%s</rdf:li>' % title,
                   "<pdf:Producer>Brimvale PDF 2.0</pdf:Producer>"):
        if needle not in text:
            problems.append("metadata lacks " + needle)
    info = run("pdfinfo", pdf).stdout.decode()
    if not re.search(r"^Title:\s+%s$" % re.escape(title), info, re.M):
        problems.append("Info title differs: " + info)

    # No transparency anywhere.
    for key, entry in objects.items():
        if not key.startswith("obj:"):
            continue
        d = entry.get("value", entry.get("stream", {}).get("dict"))
        if not isinstance(d, dict):
            continue
        for bad in ("/SMask", "/Group", "/Encrypt"):
            if bad in d and not (bad == "/SMask" and d[bad] == "/None"):
                problems.append("%s in %s" % (bad, key))
        for alpha in ("/ca", "/CA"):
            if alpha in d and d[alpha] < 1:
                problems.append("%s %r in %s" % (alpha, d[alpha], key))

    fonts = run("pdffonts", pdf).stdout.decode().splitlines()[2:]
    if not fonts:
        problems.append("no fonts")
    for row in fonts:
        cols = row.split()
        if len(cols) < 5 or cols[-5] != "yes":
            problems.append("font not embedded: " + row)
    gs = run("gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", pdf)
    if gs.returncode != 0 or gs.stderr:
        problems.append("Ghostscript: " + gs.stderr.decode())
    check = run("qpdf", "--check", pdf)
    if check.returncode != 0:
        problems.append("qpdf --check: " + check.stdout.decode())
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
