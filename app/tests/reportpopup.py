#!/usr/bin/env python3
"""The report view's context menu through the whole program: each entry, chosen by a
right click's menu, does what it says: the zoom steps and fits show in the zoom box, the
rulers come and go, the report runs again, its PDF is written (read back with qpdf and
pdftotext) and its settings dialog opens and renames it.

Usage: reportpopup.py <qvdesk>
"""
import json
import os
import re
import subprocess
import sys

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
root, _, docs = scratch("qvreportpopup-")

GUESTS = [("11", "Ann", "Adams", 1), ("12", "Bob", "Brown", 2), ("13", "Cy", "Clark", 3)]
seats = "".join(f'<seat guid="11111111-2222-3333-4444-00000000010{s}" left="{60 * s}" top="-60" width="60" '
                f'height="60"><GUEST-REF key="{k}"/></seat>' for k, _, _, s in GUESTS)
event = os.path.join(docs, "popup.qve")
with open(event, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<quorvel-event version="1.0" guid="11111111-2222-3333-4444-555555555557">\n<guests>'
            + "".join(f'<guest key="{k}"><guest-data><FIRSTNAME>{fn}</FIRSTNAME><SURNAME>{sn}</SURNAME>'
                      f'</guest-data></guest>' for k, fn, sn, _ in GUESTS)
            + '</guests>\n<rooms><room guid="11111111-2222-3333-4444-0000000000d2" description="Hall"><group>\n'
            '<table left="100" top="300" width="200" height="200" shape="RECT" label="T1">'
            '<table-segment type="FILL" drawtype="rect" left="0" top="0" width="200" height="200" />'
            + seats + "</table>\n</group></room></rooms>\n</quorvel-event>\n")

ZOOMS = ["XmlActionZoom200", "XmlActionZoom125", "XmlActionZoom100", "XmlActionZoom75", "XmlActionZoom50",
         "XmlActionFitWidth", "XmlActionFitHeight"]
pdf = os.path.join(docs, "from-the-menu.pdf")
renamed_pdf = os.path.join(docs, "renamed.pdf")
script = ["dialog action CLOSE_FORM",
          "action ADDREPORT",
          "dialog field RPT_NAME Seats",
          "dialog field RPT_TYPE SEATLIST",
          "dialog action CLOSE_OK",
          "state opened.json"]
for name in ZOOMS:
    script += ["popup " + name, f"state {name}.json"]
script += ["popup SHOW_RULER", "state ruler-on.json",
           "popup SHOW_RULER", "state ruler-off.json",
           "popup EXECUTE_REPORT", "state executed.json",
           "file " + pdf, "popup SAVE_PDF",
           "popup CONFIG_REPORT",
           "dialog state settings.json",
           "dialog field RPT_NAME Seats by table",
           "dialog action CLOSE_OK",
           "file " + renamed_pdf, "report SAVEREPORTPDF Seats by table",
           "state end.json",
           "answer SAVE_CHANGES no",
           "quit"]
env = home_env(os.path.join(root, "home"), QT_QPA_PLATFORM="offscreen")
out = os.path.join(root, "run")
run(QVDESK, out, script, env, [event], timeout=300)


def state(name):
    path = os.path.join(out, name)
    check(os.path.exists(path), f"{name} was written")
    return json.load(open(path, encoding="utf-8")) if os.path.exists(path) else {}


opened = state("opened.json").get("reportView", {})
check([e for e in opened.get("popup", []) if e] ==
      ["EXECUTE_REPORT", *ZOOMS, "SHOW_RULER", "ActionPrint", "SAVE_PDF", "SEND_PDF", "CONFIG_REPORT"],
      f"the menu holds the entries of its definition in order: {opened.get('popup')}")
zooms = {name: state(name + ".json").get("reportView", {}).get("zoom", "") for name in ZOOMS}
for name in ZOOMS[:5]:
    check(re.sub(r"\s", "", zooms[name]) == name[len("XmlActionZoom"):] + "%", f"{name} shows its zoom: {zooms}")
# The fits follow the window: each a zoom of its own, none left at the last step's.
check(zooms["XmlActionFitWidth"] != zooms["XmlActionZoom50"] and zooms["XmlActionFitHeight"] != zooms["XmlActionFitWidth"],
      f"fit width and fit height each set the zoom: {zooms}")
check(state("ruler-on.json").get("reportView", {}).get("ruler") is True, "the rulers show")
check(state("ruler-off.json").get("reportView", {}).get("ruler") is False, "the rulers go again")
check(not state("executed.json").get("errors"), "the report runs again without an error")

settings = state("settings.json")
check(bool(settings.get("title")), f"the report's settings dialog opened: {settings}")
for path, what in ((pdf, "the menu's PDF"), (renamed_pdf, "the renamed report's PDF")):
    check(os.path.exists(path), f"{what} was written")
    if not os.path.exists(path):
        continue
    checked = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    check(checked.returncode == 0, f"{what} is a sound PDF: {checked.stdout[-300:]}{checked.stderr[-300:]}")
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True).stdout
    check(all(fn in text and sn in text for _, fn, sn, _ in GUESTS) and "T1" in text,
          f"{what} lists the seated guests: {text[:400]}")
end = state("end.json")
check(not end.get("errors"), f"no errors: {end.get('errors')}")
conclude(root, "the report view's context menu")
