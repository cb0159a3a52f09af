#!/usr/bin/env python3
"""The whole program as a user meets it: qvdesk started on an empty home folder, driven
through its test hook (QV_TEST_HOOK), its files read back by python.

Usage: wholeprogram.py <qvdesk> <folder for the pictures>
"""
import base64
import configparser
import email
import email.policy
import getpass
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import time
import urllib.parse
import urllib.request
import uuid
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from PIL import Image

from deskrun import (USE_XVFB, WAIT_LIMIT_S, check, check_ended, conclude, displayed, home_env, hook, login_home, on_display,
                     scratch, start_service)
from deskrun import online_data as online_data_folder

QVDESK, PNGDIR = sys.argv[1], sys.argv[2]
root, home, docs = scratch("qvwhole-")
env = on_display(home_env(home))


def start(name, script, args=()):
    out = os.path.join(root, name)
    e = hook(out, script, env)
    cmd = [QVDESK, *args]
    cmd = displayed(cmd)
    return out, subprocess.Popen(cmd, env=e)


def finish(name, proc, timeout=WAIT_LIMIT_S):
    check_ended(os.path.join(root, name), proc.wait(timeout=timeout))


def state(name, file):
    with open(os.path.join(root, name, file), encoding="utf-8") as f:
        return json.load(f)


# ---- first start: folders, settings, placement, tip; a person list saved as an event ----
people = os.path.join(docs, "people.qva")
with open(people, "w", encoding="utf-8") as f:
    f.write('Anna,"Müller-Lüdenscheid",AM,Köln,DE,0221,anna@example.org\n')
    f.write('"Jean Paul","de la Tour",JP\n')
party = os.path.join(docs, "party.qve")
out1, p1 = start("run1", [
    "dialog png tip",
    "dialog action CLOSE_FORM",
    "png window",
    "state start.json",
    "action NEWEVENT",
    "file " + people,
    "action LOADPERSONLIST",
    "state persons.json",
    "file " + party,
    "action SAVEEVENTAS",
    "state saved.json",
    "quit",
])
finish("run1", p1)
s = state("run1", "start.json")
if USE_XVFB:
    check(s["geometry"] == [0, 0, 1024, 768], f"first start at the corner, 1024 x 768: {s['geometry']}")
check(s["eventFile"] == "" and s["guests"] == [], "the first start shows a new event")
userini = os.path.join(home, ".config", "Quorvel", "qvuser.ini")
check(os.path.exists(userini), "qvuser.ini made in the per-user folder")
cfg = configparser.ConfigParser(interpolation=None)
cfg.optionxform = str
cfg.read(userini, encoding="utf-8")
check(cfg.has_section("WindowPos") and cfg.get("WindowPos", "Width", fallback="") == str(s["geometry"][2]),
      "closing writes WindowPos")
check(cfg.get("Settings", "ShowTipOfTheDay", fallback="") == "1", "the tip dialog remembers its choice")
persons = state("run1", "persons.json")["guests"]
check([g["SURNAME"] for g in persons] == ["Müller-Lüdenscheid", "de la Tour"], f"person list read: {persons}")
check(persons and persons[0]["CITY"] == "Köln", "umlauts kept")
saved = state("run1", "saved.json")
check(saved["eventFile"] == party and not saved["modified"], "saved under the new name")
check(saved["recent"][0] == party, "the saved event heads the recent files")
check(os.path.exists(party), "the event file exists")
check(not os.path.exists(party + ".lock"), "closing released the lock")
lint = subprocess.run(["xmllint", "--noout", party], capture_output=True, text=True)
check(lint.returncode == 0, "the saved event is well-formed XML " + lint.stderr)
doc = ET.parse(party).getroot()
check(doc.tag == "quorvel-event", "root element")
names = [e.text for e in doc.iter("FIRSTNAME")]
check(names == ["Anna", "Jean Paul"], f"the saved copy holds the guests: {names}")
for png in ("splash", "window", "tip"):
    path = os.path.join(out1, png + ".png")
    ok = os.path.exists(path)
    check(ok, png + ".png written")
    if ok:
        with Image.open(path) as im:
            check(im.width > 100 and im.height > 100, f"{png}.png has a size: {im.size}")
            # Not one flat colour.
            check(len(set(im.convert("RGB").resize((32, 32)).getdata())) > 3, f"{png}.png shows something")
        shutil.copy(path, os.path.join(PNGDIR, "app_whole_" + png + ".png"))

# ---- restart with the file as argument; a second run on it asks about the lock ----
out2, p2 = start("run2", [
    "dialog action CLOSE_FORM",
    "state restart.json",
    "waitfor release.flag",
    "quit",
], [party])
deadline = time.time() + WAIT_LIMIT_S
while not os.path.exists(os.path.join(out2, "restart.json")) and time.time() < deadline and p2.poll() is None:
    time.sleep(0.1)
check(os.path.exists(party + ".lock"), "the restarted program holds the lock")
lock_before = open(party + ".lock", encoding="utf-8").read() if os.path.exists(party + ".lock") else ""
out3, p3 = start("run3", [
    "answer REMOVEFILELOCK no",
    "dialog action CLOSE_FORM",
    "state second.json",
    "quit",
], [party])
finish("run3", p3)
lock_after = open(party + ".lock", encoding="utf-8").read() if os.path.exists(party + ".lock") else ""
with open(os.path.join(out2, "release.flag"), "w") as f:
    f.write("done\n")
finish("run2", p2)

restart = state("run2", "restart.json")
check(restart["eventFile"] == party, "restarted with the event of the argument")
check([g["FIRSTNAME"] for g in restart["guests"]] == ["Anna", "Jean Paul"], f"guests after restart: {restart['guests']}")
second = state("run3", "second.json")
asked = [a for a in second["asked"] if a["id"] == "REMOVEFILELOCK"]
check(len(asked) == 1, f"the second run asks REMOVEFILELOCK once: {second['asked']}")
if asked:
    args = asked[0]["args"]
    check(args[0] == party and args[1] == getpass.getuser() and args[2] == socket.gethostname(),
          f"the question names the file, the first run's user and host: {args}")
check(second["eventFile"] == "" and second["guests"] == [], "answering No opens nothing")
check(lock_before != "" and lock_after == lock_before, "answering No leaves the first run's lock")
check(not os.path.exists(party + ".lock"), "the first run released its lock when it closed")

# ---- a seating plan made from scratch, saved, and found again after a restart ----
seated_file = os.path.join(docs, "seated.qve")
out4, p4 = start("run4", [
    "dialog action CLOSE_FORM",
    "action NEWEVENT",
    # Two guests through the guest tree's add command and the guest editor.
    "action ADDPERSON",
    "editor set FIRSTNAME Anna",
    "editor set SURNAME Berg",
    "editor apply",
    "action ADDPERSON",
    "editor set FIRSTNAME Dieter",
    "editor set SURNAME Ebert",
    "editor apply",
    # One through the quick guest's data form, one typed into quick entry's empty row.
    "action ADDPERSON_QUICK",
    "dialog set FIRSTNAME Bruno",
    "dialog set SURNAME Castell",
    "dialog action OK_BUTTON",
    "action GUEST_QUICKENTRY",
    "quickentry new FIRSTNAME Carla",
    "quickentry last SURNAME Dorn",
    # A room with two tables from the table library.
    "action ADDROOM",
    "action ROOM_DESIGNER",
    "dragtable 200 150 Round table for 6",
    "dragtable 600 150 Table for 4",
    "png designer",
    # One guest dragged onto a seat, the others seated in the room by the seating run.
    "action GUEST_PLACEMENT",
    "select Anna Berg",
    "dragguests 2 3",
    "state dropped.json",
    "select Bruno Castell|Carla Dorn|Dieter Ebert",
    'menu SEATGUEST_SEL in Room "New Room"',
    "png placement",
    "state seated.json",
    "file " + seated_file,
    "action SAVEEVENTAS",
    "state saved.json",
    "quit",
])
finish("run4", p4)
out5, p5 = start("run5", [
    "dialog action CLOSE_FORM",
    "state restarted.json",
    "menu RECENTFILES_SEL 0",
    "waitevent",
    "png reopened",
    "state reopened.json",
    "quit",
])
finish("run5", p5)

everyone = {"Anna Berg", "Bruno Castell", "Carla Dorn", "Dieter Ebert"}
dropped = state("run4", "dropped.json")
check(sorted(g["FIRSTNAME"] + " " + g["SURNAME"] for g in dropped["guests"]) == sorted(everyone),
      f"four guests from the tree, the quick guest form and quick entry: {dropped['guests']}")
anna = dropped["seats"].get("Anna Berg", {})
check(list(dropped["seats"]) == ["Anna Berg"] and anna.get("table") == "Table 2" and anna.get("seat") == "3",
      f"the dragged guest sits where she was dropped: {dropped['seats']}")
check(dropped.get("statusSeated") == "1" and dropped.get("countSeated") == "1",
      f"the status bar and COUNT_SEATED count the dropped guest: {dropped.get('statusSeated')} {dropped.get('countSeated')}")
seated_state = state("run4", "seated.json")
check(seated_state.get("statusSeated") == "4" and seated_state.get("countSeated") == "4",
      f"the status bar and COUNT_SEATED count the seated: {seated_state.get('statusSeated')} {seated_state.get('countSeated')}")
seated = seated_state["seats"]
check(set(seated) == everyone, f"the seating run seats the others: {seated}")
check(seated.get("Anna Berg") == anna, "seating the others leaves the dragged guest on her seat")
check(all(s["room"] == "New Room" and s["guestSeated"] for s in seated.values()), f"seats in the room: {seated}")
check(len({s["seatKey"] for s in seated.values()}) == len(seated), "one guest per seat")
saved4 = state("run4", "saved.json")
check(saved4["eventFile"] == seated_file and not saved4["modified"] and saved4["recent"][0] == seated_file,
      f"saved and first in the recent files: {saved4['eventFile']} {saved4['recent']}")
lint = subprocess.run(["xmllint", "--noout", seated_file], capture_output=True, text=True)
check(lint.returncode == 0, "the seating plan is well-formed XML " + lint.stderr)
restarted = state("run5", "restarted.json")
check(restarted["eventFile"] == "" and restarted["seats"] == {}, "the restart opens a new event, not the plan")
reopened = state("run5", "reopened.json")
check(reopened["eventFile"] == seated_file,
      f"the first recent entry opens the plan: {reopened['eventFile']} (asked {reopened.get('asked')}, errors {reopened.get('errors')})")
check(reopened["seats"] == seated, f"every guest on the same seat after the restart: {reopened['seats']} != {seated}")
check(not reopened["errors"], f"no errors: {reopened['errors']}")
for png in ("designer", "placement"):
    path = os.path.join(out4, png + ".png")
    ok = os.path.exists(path)
    check(ok, png + ".png written")
    if ok:
        with Image.open(path) as im:
            check(len(set(im.convert("RGB").resize((32, 32)).getdata())) > 3, f"{png}.png shows something")
        shutil.copy(path, os.path.join(PNGDIR, "app_whole_" + png + ".png"))

# ---- reports: a guest list saved as PDF, a place-card sheet, the PDF handed to the mail program ----
guests_qva = os.path.join(docs, "guests.qva")
with open(guests_qva, "w", encoding="utf-8") as f:
    f.write("Carl,Clarke,CC,York,GB\n")
    f.write("Alice,Adams,AA,Leeds,GB\n")
    f.write("Bruce,Brown,BB,Bath,GB\n")
bindir = os.path.join(root, "bin")
os.makedirs(bindir)
mailrec = os.path.join(root, "xdg-email.txt")
with open(os.path.join(bindir, "xdg-email"), "w") as f:
    # Records its arguments and the attachment's mode while the file exists.
    f.write("#!/bin/sh\n")
    f.write(f'for a in "$@"; do echo "$a" >> "{mailrec}"; done\n')
    f.write('while [ "$#" -gt 0 ]; do if [ "$1" = "--attach" ]; then '
            f'stat -c "mode %a" "$2" >> "{mailrec}"; fi; shift; done\n')
os.chmod(os.path.join(bindir, "xdg-email"), 0o755)
guests_pdf = os.path.join(docs, "guests.pdf")
cards_pdf = os.path.join(docs, "cards.pdf")
env_saved = env
env = dict(env, PATH=bindir + os.pathsep + env.get("PATH", ""))
out6, p6 = start("run6", [
    "dialog action CLOSE_FORM",
    "action NEWEVENT",
    "file " + guests_qva,
    "action LOADPERSONLIST",
    "action ADDREPORT",
    "dialog field RPT_NAME Guest list",
    "dialog field RPT_TYPE GUESTLIST",
    "dialog field RPT_SORTED_BY SURNAME|FIRSTNAME",
    "dialog action CLOSE_OK",
    "file " + guests_pdf,
    "report SAVEREPORTPDF Guest list",
    "report SENDREPORTPDF Guest list",
    "action ADDREPORT",
    "dialog field RPT_NAME Place cards",
    "dialog field RPT_TYPE PLACECARDS",
    "dialog field RPT_CARDLAYOUT_SEL Ticket",
    "dialog field TCK_BARCODE_DATA {{guestid}}",
    "dialog action CLOSE_OK",
    "file " + cards_pdf,
    "report SAVEREPORTPDF Place cards",
    "png reports",
    "state reports.json",
    "answer SAVE_CHANGES no",
    "quit",
])
finish("run6", p6)
env = env_saved
reports = state("run6", "reports.json")
check(not reports["errors"], f"no errors with the reports: {reports['errors']}")
check(os.path.exists(guests_pdf), "the guest list is saved as PDF")
if os.path.exists(guests_pdf):
    text = subprocess.run(["pdftotext", "-layout", guests_pdf, "-"], capture_output=True, text=True).stdout
    at = [text.find(n) for n in ("Adams", "Brown", "Clarke")]
    check(all(i >= 0 for i in at) and at == sorted(at), f"pdftotext finds the guests in order: {at}\n{text}")
check(os.path.exists(cards_pdf), "the place-card sheet is saved as PDF")
if os.path.exists(cards_pdf):
    png = os.path.join(root, "cards")
    subprocess.run(["pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", cards_pdf, png], check=False)
    pages = sorted(p for p in os.listdir(root) if p.startswith("cards") and p.endswith(".png"))
    codes = []
    for pg in pages:
        z = subprocess.run(["zbarimg", "-q", "--nodbus", "--raw", os.path.join(root, pg)], capture_output=True, text=True)
        codes += [c for c in z.stdout.splitlines() if c.strip()]
    check(len(codes) == 3 and len(set(codes)) == 3, f"zbarimg decodes one code on each card: {codes}")
    if pages:
        shutil.copy(os.path.join(root, pages[0]), os.path.join(PNGDIR, "app_whole_placecards.png"))
rec = open(mailrec, encoding="utf-8").read().splitlines() if os.path.exists(mailrec) else []
attached = [rec[i + 1] for i, a in enumerate(rec[:-1]) if a == "--attach"]
check(len(attached) == 1 and attached[0].endswith("/Guest list.pdf"), f"the PDF reaches xdg-email: {rec}")
check("mode 600" in rec, f"the mailed PDF is readable by the user alone: {rec}")
if attached:
    # The next start removes what the mail program was given.
    out7, p7 = start("run7", ["dialog action CLOSE_FORM", "quit"])
    finish("run7", p7)
    check(not os.path.exists(attached[0]), "a later start removes the mailed PDF")

# ---- place cards of an event with no guests: shown, printed from the menu, saved and sent
# as PDF, each says there is nothing to print through the program's own error road; no
# file, and the script goes on ----
empty_pdf = os.path.join(docs, "no-cards.pdf")
outE, pE = start("runEmpty", [
    "dialog action CLOSE_FORM",
    "action NEWEVENT",
    "action ADDREPORT",
    "dialog field RPT_NAME Place cards",
    "dialog field RPT_TYPE PLACECARDS",
    "dialog action CLOSE_OK",
    "action PRINT",
    "file " + empty_pdf,
    "report SAVEREPORTPDF Place cards",
    "report SENDREPORTPDF Place cards",
    "state empty.json",
    "answer SAVE_CHANGES no",
    "quit",
])
finish("runEmpty", pE)
empty_errors = state("runEmpty", "empty.json")["errors"] if os.path.exists(os.path.join(outE, "empty.json")) else None
check(empty_errors is not None, "the script goes on after a report without pages")
if empty_errors is not None:
    check(len(empty_errors) == 4 and all("nothing to print" in e for e in empty_errors),
          f"shown, printed, saved and sent, the empty report says so once each: {empty_errors}")
check(not os.path.exists(empty_pdf) and not os.path.exists(empty_pdf + ".part"), "no PDF is written for no pages")
mail_folder = os.path.join(home, ".local", "share", "Quorvel", "temp", "reportmail")
empty_written = [os.path.join(d, n) for d, dirs, files in os.walk(mail_folder) for n in dirs + files]
check(not empty_written, f"nothing is left to be sent for no pages: {empty_written}")

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# ---- a German user: the locale compiled into a scratch folder, a stored German language
# that ships no texts; the seated event named on the command line, printed ----
locales = os.path.join(root, "locales")
os.makedirs(locales)
subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
               capture_output=True)
check(os.path.isdir(os.path.join(locales, "de_DE.UTF-8")), "localedef compiled de_DE.UTF-8")
text = open(userini, encoding="utf-8").read()
open(userini, "w", encoding="utf-8").write(re.sub(r"(?m)^LANGUAGE=.*$", "LANGUAGE=DE", text))
de_guests_pdf = os.path.join(docs, "gaeste.pdf")
de_cards_pdf = os.path.join(docs, "tischkarten.pdf")
env_english = env
env = dict(env, LOCPATH=locales, LANG="de_DE.UTF-8", LC_ALL="de_DE.UTF-8")
outDE, pDE = start("runDE", [
    "dialog action CLOSE_FORM",
    "state de-start.json",
    "action ADDREPORT",
    "dialog field RPT_NAME Gästeliste",
    "dialog field RPT_TYPE GUESTLIST",
    "dialog field RPT_SORTED_BY SURNAME|FIRSTNAME",
    "dialog action CLOSE_OK",
    "file " + de_guests_pdf,
    "report SAVEREPORTPDF Gästeliste",
    "action ADDREPORT",
    "dialog field RPT_NAME Tischkarten",
    "dialog field RPT_TYPE PLACECARDS",
    "dialog field RPT_CARDLAYOUT_SEL Ticket",
    "dialog field TCK_BARCODE_DATA {{firstname}} {{surname}}",
    "dialog action CLOSE_OK",
    "file " + de_cards_pdf,
    "report SAVEREPORTPDF Tischkarten",
    "png de-reports",
    "state de-end.json",
    "answer SAVE_CHANGES no",
    "quit",
], [seated_file])
finish("runDE", pDE)
env = env_english
de_start = state("runDE", "de-start.json")
check(de_start["eventFile"] == seated_file, f"under de_DE the event of the command line opens: {de_start['eventFile']}")
check(sorted(g["FIRSTNAME"] + " " + g["SURNAME"] for g in de_start["guests"]) == sorted(everyone),
      f"with its guests: {de_start['guests']}")
menu_actions = set(re.findall(r' action="([^"]+)"', open(os.path.join(SRC, "data", "menus.xml"), encoding="utf-8").read()))
as_keys = sorted(k for k, v in de_start["captions"].items() if k in menu_actions and (not v or v == k))
check(de_start["captions"].get("NEWEVENT") == "New Event" and not as_keys,
      f"commands show English texts, never their keys: NEWEVENT={de_start['captions'].get('NEWEVENT')!r} {as_keys}")
check(de_start["menus"] and not [m for m in de_start["menus"] if m.startswith("MENU_")],
      f"the menu bar shows English texts: {de_start['menus']}")
cfg.read(userini, encoding="utf-8")
check(cfg.get("Settings", "LANGUAGE", fallback="") == "EN", "a language without texts is stored as English")
check(not state("runDE", "de-end.json")["errors"], f"no errors under de_DE: {state('runDE', 'de-end.json')['errors']}")
if os.path.exists(de_guests_pdf):
    text = subprocess.run(["pdftotext", "-layout", de_guests_pdf, "-"], capture_output=True, text=True).stdout
    check(all(n.split()[1] in text for n in everyone), f"the guest list holds every guest under de_DE:\n{text}")
else:
    check(False, "the guest list is saved as PDF under de_DE")
if os.path.exists(de_cards_pdf):
    png = os.path.join(root, "decards")
    subprocess.run(["pdftoppm", "-r", "150", "-png", de_cards_pdf, png], check=False)
    codes = []
    for pg in sorted(p for p in os.listdir(root) if p.startswith("decards") and p.endswith(".png")):
        z = subprocess.run(["zbarimg", "-q", "--nodbus", "--raw", os.path.join(root, pg)], capture_output=True, text=True)
        codes += [c for c in z.stdout.splitlines() if c.strip()]
    check(sorted(codes) == sorted(everyone), f"every guest's place card code decodes under de_DE: {codes}")
else:
    check(False, "the place cards are saved as PDF under de_DE")
if os.path.exists(os.path.join(outDE, "de-reports.png")):
    shutil.copy(os.path.join(outDE, "de-reports.png"), os.path.join(PNGDIR, "app_whole_de_reports.png"))

env_base = env

# ---- ticketing: the seated guests' tickets mailed to a loopback SMTP server ----
stub = os.path.join(SRC, "online", "tests", "stub", "smtpstub.py")
smtp = os.path.join(root, "smtp")
os.makedirs(smtp)
with open(os.path.join(smtp, "good.ext"), "w") as f:
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
key = ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout"]
for cmd in ([*key, f"{smtp}/ca.key", "-subj", "/CN=TestCA", "-x509", "-days", "2", "-out", f"{smtp}/ca.pem"],
            [*key, f"{smtp}/good.key", "-subj", "/CN=server", "-out", f"{smtp}/good.csr"],
            ["openssl", "x509", "-req", "-in", f"{smtp}/good.csr", "-CA", f"{smtp}/ca.pem", "-CAkey", f"{smtp}/ca.key",
             "-CAcreateserial", "-days", "2", "-out", f"{smtp}/good.pem", "-extfile", f"{smtp}/good.ext"]):
    subprocess.run(cmd, check=True, capture_output=True)
smtp_password = "mail-" + os.urandom(6).hex()
smtpd = subprocess.Popen([sys.executable, stub, smtp, "implicit", "good", "mailer", smtp_password],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.time() + WAIT_LIMIT_S
while not os.path.exists(os.path.join(smtp, "port")) and time.time() < deadline and smtpd.poll() is None:
    time.sleep(0.05)
time.sleep(0.1)
smtp_port = open(os.path.join(smtp, "port")).read().strip()
# The SMTP password lives in the user's own secrets file.
secrets = os.path.join(home, ".config", "Quorvel", "qvsecrets.ini")
os.makedirs(os.path.dirname(secrets), exist_ok=True)
with open(os.open(secrets, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
    f.write(f'[Secrets]\nSYS_SMTP_PASSWORD="{smtp_password}"\n')
ticket_guests = os.path.join(docs, "ticketguests.qva")
with open(ticket_guests, "w", encoding="utf-8") as f:
    f.write("Hanna,Hart,HH,Hull,GB,,hanna@example.org\n")
    f.write("Ivo,Irving,II,Ipswich,GB,,ivo@example.org\n")
    f.write("Jana,Jones,JJ,Jarrow,GB,,jana@example.org\n")
mailed_file = os.path.join(docs, "mailed.qve")
try:
    out8, p8 = start("run8", [
        "dialog action CLOSE_FORM",
        "action NEWEVENT",
        "file " + ticket_guests,
        "action LOADPERSONLIST",
        "action ADDROOM",
        "action ROOM_DESIGNER",
        "dragtable 200 150 Round table for 6",
        "action GUEST_PLACEMENT",
        "select Hanna Hart|Ivo Irving|Jana Jones",
        'menu SEATGUEST_SEL in Room "New Room"',
        "set SYS_SMTP_SERVER 127.0.0.1",
        "set SYS_SMTP_PORT " + smtp_port,
        "set SYS_SMTP_CAFILE " + os.path.join(smtp, "ca.pem"),
        "set SYS_SMTP_USERNAME mailer",
        "set SYS_MAIL_FROM_ADDR office@example.org",
        "set SYS_MAIL_FROM_NAME Box office",
        "action TICKETING",
        "ticketsel MAIL_SELTICKETS",
        "action MAIL",
        "dialog button OK",
        "action TICKETING_EXIT_ACTION",
        "file " + mailed_file,
        "action SAVEEVENTAS",
        "state mailed.json",
        "quit",
    ])
    finish("run8", p8)
finally:
    smtpd.terminate()
    smtpd.wait()
mailed = state("run8", "mailed.json")
check(not mailed["errors"], f"no errors while mailing: {mailed['errors']}")
mails = []
for n in range(1, 10):
    path = os.path.join(smtp, f"mail-{n}.json")
    if not os.path.exists(path):
        break
    rec = json.load(open(path, encoding="utf-8"))
    msg = email.message_from_string(rec["raw"], policy=email.policy.default)
    mails.append({"rcpt": rec["rcpt"], "to": [a.addr_spec for a in msg["To"].addresses], "subject": str(msg["Subject"]),
                  "login": rec["login"], "tls": rec["tls"],
                  "ticket": any(part.get_filename() == "ticket.png" for part in msg.walk())})
check(sorted(m["to"][0] for m in mails) == ["hanna@example.org", "ivo@example.org", "jana@example.org"]
      and all(m["rcpt"] == m["to"] for m in mails), f"one mail to each seated guest: {mails}")
check(all(m["login"] == "mailer" and m["tls"] for m in mails), f"every mail sent encrypted after logging in: {mails}")
check(sorted(m["subject"] for m in mails) == ["Your ticket, Hanna Hart", "Your ticket, Ivo Irving", "Your ticket, Jana Jones"],
      f"the subjects name the guests: {mails}")
check(all(m["ticket"] for m in mails), f"each mail carries its ticket code: {mails}")
if os.path.exists(mailed_file):
    doc = ET.parse(mailed_file).getroot()
    names = {g.get("guid").upper(): g.findtext("guest-data/FIRSTNAME") for g in doc.iter("guest")}
    counts = {names.get(t.get("guest-id").strip("{}").upper()): t.findtext("mailcount") for t in doc.iter("ticket")}
    check(counts == {"Hanna": "1", "Ivo": "1", "Jana": "1"}, f"the saved event counts one mail per guest: {counts}")
else:
    check(False, "the event with the mailed tickets is saved")

# ---- the service: one program sends the event, a second opens it, a seat moves over ----
service_dir = os.path.join(root, "service")
os.makedirs(service_dir)
service_password = "pw-" + os.urandom(6).hex()
service, service_log, service_url = start_service(
    service_dir, {"planner": service_password, "boss": "boss-" + service_password})
# The shipped files with the service's address.
online_data = online_data_folder(root, QVDESK, service_url)


def service_home(name, login=True, user="planner"):
    """A user's home for the service runs, with the login remembered (or none). The
    administrator "boss" sends events; "planner" has a new planner's rights."""
    h = os.path.join(root, name)
    os.makedirs(os.path.join(h, ".config", "Quorvel"))
    if login:
        login_home(h, user, service_password if user == "planner" else f"{user}-{service_password}")
    return home_env(h, env_base, QV_DATA_DIR=online_data)


def service_events():
    """The names of the service's events, read as any OData client reads them."""
    req = urllib.request.Request(service_url + "Events", headers={
        "Accept": "application/json",
        "Authorization": "Basic " + base64.b64encode(f"planner:{service_password}".encode()).decode()})
    with urllib.request.urlopen(req, timeout=30) as r:
        return [e.get("EVENTNAME") for e in json.load(r)["d"]["results"]]


def wait_file(path, proc, seconds=WAIT_LIMIT_S):
    deadline = time.time() + seconds
    while not os.path.exists(path) and time.time() < deadline and proc.poll() is None:
        time.sleep(0.1)
    return os.path.exists(path)


try:
    # ---- the service's events as the main window offers them ----
    # An empty service: a program that opens the service's event at start (logged in with
    # the remembered login) offers to send the open event; declined, it works offline.
    env = service_home("homeZ")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "Quorvel", "qvuser.ini"), "w", encoding="utf-8") as f:
        f.write("[Settings]\nSYS_AUTOLOADEVENT=1\n")
    outZ2, pZ2 = start("svcZ2", ["answer CREATE_NEW_DB_EVENT no", "dialog action OK_BUTTON", "dialog action CLOSE_FORM",
                                 "state z-declined.json", "quit"])
    finish("svcZ2", pZ2)
    # No login: the login dialog of start-up is cancelled.
    env = service_home("homeN", login=False)
    outN, pN = start("svcN", ["dialog action CANCEL_BUTTON", "dialog action CLOSE_FORM", "state n-nouser.json", "quit"])
    finish("svcN", pN)
    env = env_base
    declined = state("svcZ2", "z-declined.json")
    check(declined["user"].upper() == "PLANNER", f"the remembered login is used: {declined['user']}")
    check(not declined["commands"]["WINDOW_USERMANAGER"]["visible"],
          f"the user manager is for administrators: {declined['commands']}")
    check([a["id"] for a in declined["asked"]] == ["CREATE_NEW_DB_EVENT"], f"an empty service offers to create: {declined['asked']}")
    check(not declined["online"] and declined["eventFile"] == "", "declined, the program works offline with no event opened")
    check(service_events() == [], "declined, nothing was sent")
    nouser = state("svcN", "n-nouser.json")
    rights = {n: (c["visible"], c["enabled"]) for n, c in nouser["commands"].items()}
    check(nouser["user"] == "" and rights["SYNCFROMREST"] == (True, True), f"without a user, logging in stays possible: {rights}")
    check(rights["SYNCTOREST"][1] is False and rights["SYNCREST"][1] is False, f"without a user nothing is sent: {rights}")
    check(not rights["WINDOW_USERMANAGER"][0] and not rights["MAILING_STATUS"][0], f"without a user no user commands: {rights}")

    def named_event(name, date, place):
        """The first run's event under a new GUID and a name the service lists."""
        text = open(party, encoding="utf-8").read()
        old = ET.parse(party).getroot().get("guid")
        new = str(uuid.uuid4())
        text = text.replace(old, new).replace(old.upper(), new.upper())
        fields = "".join(f"\n<{k}>{escape(v)}</{k}>" for k, v in (("EVENTNAME", name), ("EVENTDATE", date),
                                                                   ("EVENTLOCATION", place)))
        text = re.sub(r"(<event-data [^>]*>)", lambda m: m.group(1) + fields, text, count=1)
        path = os.path.join(docs, re.sub(r"\W+", "-", name) + ".qve")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path


    env = service_home("homeA", user="boss")
    outA, pA = start("svcA", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "state a-start.json",
        "drop " + named_event("Summer Gala", "2027-06-12", "Lakeside Hall"),
        "action ADDROOM",
        "action ROOM_DESIGNER",
        "dragtable 200 150 Round table for 6",
        "action GUEST_PLACEMENT",
        "select Anna Müller-Lüdenscheid",
        "dragguests 1 1",
        "select Jean Paul de la Tour",
        "dragguests 1 2",
        "action SYNCTOREST",
        # The one event of the service opens without a choice.
        "action SYNCFROMREST",
        "waitevent",
        "state a-online.json",
        "waitfor b-open.flag",
        # The exchange: Jean Paul onto Anna's seat, Anna onto his.
        "action GUEST_PLACEMENT",
        # A confirmation first: the second program's status bar reads it from the poll.
        "select Anna Müller-Lüdenscheid",
        "action CONFIRMGUEST",
        "select Jean Paul de la Tour",
        "dragguests 1 1",
        "state a-swapped.json",
        # The second program moves Anna on to a free seat.
        "waitseat 1 4 Anna Müller-Lüdenscheid",
        "waitfor b-done.flag",
        "state a-final.json",
        "quit",
    ])
    ok = wait_file(os.path.join(outA, "a-online.json"), pA)
    check(ok, "the first program sent and opened the event")
    env = service_home("homeB")
    outB, pB = start("svcB", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "action SYNCFROMREST",
        "waitevent",
        "state b-open.json",
        "waitseat 1 1 Jean Paul de la Tour",
        "state b-swapped.json",
        "action GUEST_PLACEMENT",
        "select Anna Müller-Lüdenscheid",
        "dragguests 1 4",
        "bar b-bar.json",
        "state b-final.json",
        "quit",
    ])
    if wait_file(os.path.join(outB, "b-open.json"), pB):
        open(os.path.join(outA, "b-open.flag"), "w").close()
    if wait_file(os.path.join(outB, "b-final.json"), pB):
        open(os.path.join(outA, "b-done.flag"), "w").close()
    finish("svcB", pB)
    open(os.path.join(outA, "b-open.flag"), "a").close()
    open(os.path.join(outA, "b-done.flag"), "a").close()
    finish("svcA", pA)
    env = env_base
    a_start = state("svcA", "a-start.json")
    check(a_start["user"].upper() == "BOSS", f"the remembered login is used: {a_start['user']}")
    a_online = state("svcA", "a-online.json")
    b_open = state("svcB", "b-open.json")
    check(a_online["eventFile"].startswith("QVDB://") and b_open["eventFile"] == a_online["eventFile"],
          f"both programs have the service's event open: {a_online['eventFile']} {b_open['eventFile']}")
    check(not [a for a in b_open["asked"] if a["id"] == "CREATE_NEW_DB_EVENT"], "the second program asks nothing")
    check(b_open["seats"] == a_online["seats"] and len(b_open["seats"]) == 2, f"the second program sees the seats: {b_open['seats']}")
    a_final = state("svcA", "a-final.json")
    b_final = state("svcB", "b-final.json")
    a_swapped = state("svcA", "a-swapped.json")
    b_swapped = state("svcB", "b-swapped.json")
    seat_of = lambda dump, name: dump["seats"].get(name, {}).get("seat")
    check((seat_of(a_swapped, "Jean Paul de la Tour"), seat_of(a_swapped, "Anna Müller-Lüdenscheid")) == ("1", "2"),
          f"the exchange in the first program: {a_swapped['seats']}")
    check(b_swapped["seats"] == a_swapped["seats"], f"the second program's poll reads the exchange: {b_swapped['seats']}")
    check(seat_of(b_final, "Anna Müller-Lüdenscheid") == "4" and seat_of(b_final, "Jean Paul de la Tour") == "1",
          f"the second program moved Anna and left Jean Paul seated: {b_final['seats']}")
    check(b_final["seats"] == a_final["seats"], f"both state dumps agree: {a_final['seats']} != {b_final['seats']}")
    with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
        rows = db.execute("SELECT FK_person_ID, count(*) FROM quorvel_Seatings GROUP BY FK_person_ID").fetchall()
    check(len(rows) == 2 and all(n == 1 for _, n in rows), f"the service holds each guest on one seat: {rows}")
    check(a_final["guests"] == b_final["guests"], "both programs hold the same guests")
    # The second program's status bar follows what the poll brought, without a recount asked.
    b_bar = json.load(open(os.path.join(outB, "b-bar.json"), encoding="utf-8"))
    check(b_bar == b_final.get("statusCounts") == a_final.get("statusCounts"),
          f"the polled counts show in the bar: {b_bar}, a recount gives {b_final.get('statusCounts')}, "
          f"the first program {a_final.get('statusCounts')}")
    check(b_bar[4] == "1" and b_bar[5] == "2", f"one confirmed and two seated guests after the poll: {b_bar}")

    # Three events: the forced choice shows them all, OK waits for a choice; the chosen one
    # is remembered and opens at the next start without a question.
    env = service_home("homeC", user="boss")
    outC, pC = start("svcC", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "state c-user.json",
        "answer SAVE_CHANGES no",
        "drop " + named_event("Board Dinner", "2027-03-02", "Town Hall"),
        "action SYNCTOREST",
        "answer SAVE_CHANGES no",
        "drop " + named_event("Wedding Anna & Tom", "2027-08-21", "Garden Inn"),
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "dialog state eventsel-before.json",
        "dialog pick 2",
        "dialog state eventsel-after.json",
        "dialog png eventsel",
        "dialog action OK_BUTTON",
        "waitevent",
        "state c-chosen.json",
        "set SYS_AUTOLOADEVENT 1",
        "quit",
    ])
    finish("svcC", pC)
    outD, pD = start("svcD", ["dialog action OK_BUTTON", "dialog action CLOSE_FORM", "state d-auto.json", "quit"])
    finish("svcD", pD)
    env = env_base
    c_user = state("svcC", "c-user.json")
    rights = {n: (c["visible"], c["enabled"]) for n, c in c_user["commands"].items()}
    check(c_user["user"].upper() == "BOSS" and rights["SYNCTOREST"] == (True, True) and rights["MAILING_STATUS"][0],
          f"a logged-in administrator sends and sees the mail status: {rights}")
    check(rights["WINDOW_USERMANAGER"] == (True, True), f"an administrator manages users: {rights}")
    before = json.load(open(os.path.join(outC, "eventsel-before.json"), encoding="utf-8"))
    after = json.load(open(os.path.join(outC, "eventsel-after.json"), encoding="utf-8"))
    check(sorted(before["rows"]) == ["Board Dinner", "Summer Gala", "Wedding Anna & Tom"],
          f"the choice lists the service's three events: {before['rows']}")
    check(before.get("ok") is False and after.get("ok") is True, f"OK only once an event is chosen: {before} {after}")
    chosen = state("svcC", "c-chosen.json")
    check(chosen["eventFile"].startswith("QVDB://"), f"the chosen event opened: {chosen['eventFile']}")
    auto = state("svcD", "d-auto.json")
    check(auto["eventFile"] == chosen["eventFile"] and not auto["asked"],
          f"the remembered event opens at the next start without a question: {auto['eventFile']} {auto['asked']}")
    png = os.path.join(outC, "eventsel.png")
    check(os.path.exists(png), "eventsel.png written")
    if os.path.exists(png):
        shutil.copy(png, os.path.join(PNGDIR, "app_whole_eventsel.png"))

    # ---- a guest edited while the service is away: opening a file asks, and "discard"
    # drops the edit; closing asks, and "try again" once the service is back sends it ----
    service_port = urllib.parse.urlparse(service_url).port

    def stop_service():
        service.terminate()
        service.wait()

    def restart_service(log_name):
        """The service again on its port, with the data it kept."""
        global service, service_log
        service_log.close()
        service, service_log, url = start_service(service_dir, port=service_port, log_name=log_name)
        return url != ""

    event_id = chosen["eventFile"][len("QVDB://"):].strip("{}").lower()

    def service_city():
        with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
            rows = db.execute("select CITY from quorvel_Guests where lower(FK_event_ID) = ? and Firstname = 'Anna'",
                              (event_id,)).fetchall()
        return [r[0] for r in rows]

    def flag(out, name):
        open(os.path.join(out, name), "w").close()

    city_before = service_city()
    env = home_env(os.path.join(root, "homeC"), env_base, QV_DATA_DIR=online_data)
    opening = ["dialog action OK_BUTTON", "dialog action CLOSE_FORM", "waitevent"]
    edit = ["select Anna Müller-Lüdenscheid", "action MODIFYGUEST", "editor set CITY {}", "editor apply"]
    # Opening a file: "discard".
    outE, pE = start("svcE", [
        *opening,
        "state e-open.json",
        "waitfor stopped.flag",
        *[l.format("Hamburg") for l in edit],
        "answer UNSENT_CHANGES cancel",
        "answer SAVE_CHANGES no",
        "drop " + party,
        "state e-discarded.json",
        "quit",
    ])
    if wait_file(os.path.join(outE, "e-open.json"), pE):
        stop_service()
        flag(outE, "stopped.flag")
    finish("svcE", pE)
    check(restart_service("server2.log"), "the service started again")
    # Closing: "try again" once the service is back.
    outF, pF = start("svcF", [
        *opening,
        "state f-open.json",
        "waitfor stopped.flag",
        *[l.format("Bonn") for l in edit],
        "answer UNSENT_CHANGES yes after back.flag",
        "quit",
    ])
    city_after_discard = None
    if wait_file(os.path.join(outF, "f-open.json"), pF):
        city_after_discard = service_city()
        stop_service()
        flag(outF, "stopped.flag")
    if wait_file(os.path.join(outF, "UNSENT_CHANGES.asked"), pF):
        check(restart_service("server3.log"), "the service started once more")
    flag(outF, "back.flag")
    finish("svcF", pF)
    env = env_base
    opened = state("svcE", "e-open.json")
    check(opened["eventFile"] == chosen["eventFile"] and opened["online"], f"the service's event opened: {opened['eventFile']}")
    discarded = state("svcE", "e-discarded.json")
    asked = [a for a in discarded["asked"] if a["id"] == "UNSENT_CHANGES"]
    check(len(asked) == 1 and asked[0]["answer"] == "cancel",
          f"opening a file asks about the unsent edit: {discarded['asked']}")
    check(not discarded["unsent"] and discarded["eventFile"] == party,
          f"discarded, nothing is left queued and the file opened: {discarded['unsent']} {discarded['eventFile']}")
    reopened = state("svcF", "f-open.json")
    anna = [g["CITY"] for g in reopened["guests"] if g["FIRSTNAME"] == "Anna"]
    check(anna == city_before and city_after_discard == city_before,
          f"the discarded edit is neither on the service nor on the screen: {anna} {city_after_discard} {city_before}")
    check(os.path.exists(os.path.join(outF, "UNSENT_CHANGES.asked")), "closing with the edit unsent asks")
    check(service_city() == ["Bonn"], f"\"try again\" sent the edit once the service was back: {service_city()}")
finally:
    service.terminate()
    service.wait()
    service_log.close()

conclude(root, "whole program")
