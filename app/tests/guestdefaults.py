#!/usr/bin/env python3
"""New roles and guest defaults as a user meets them in the whole program: the role manager
adds roles under translated name masks that have no fitting number (each run ends, the
names differ), and a changed gender in the guest editor and in quick entry gives the new
gender's salutation while a typed salutation stays.

Usage: guestdefaults.py <qvdesk>
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

from deskrun import check, conclude, finish_session, home_env, hook, scratch

QVDESK = sys.argv[1]
root, home, docs = scratch("qvguestdef-")
shipped = os.path.join(os.path.dirname(os.path.abspath(QVDESK)), "data")


def start(name, script, env):
    out = os.path.join(root, name)
    env = dict(env, QT_QPA_PLATFORM="offscreen")
    # A session of its own: a run that hangs is stopped whole.
    return out, subprocess.Popen([QVDESK], env=hook(out, script, env), start_new_session=True)


def finish(name, proc, timeout=180):
    return finish_session(os.path.join(root, name), proc, timeout)


# ---- the role manager under three translated masks the number does not change ----
runs = []
for i, mask in enumerate(["Neue Rolle", "New Role %1", "New Role %d of %s"]):
    data = os.path.join(root, f"data{i}")
    shutil.copytree(shipped, data)
    lang = os.path.join(data, "qvlang_en.ini")
    text = open(lang, encoding="utf-8").read()
    check("\nNEW_ROLE_MASK=New Role %d\n" in text, "the shipped language file has the mask")
    open(lang, "w", encoding="utf-8").write(text.replace("\nNEW_ROLE_MASK=New Role %d\n", f"\nNEW_ROLE_MASK={mask}\n"))
    saved = os.path.join(docs, f"roles{i}.rol")
    env = home_env(os.path.join(root, f"home{i}"), QV_DATA_DIR=data)
    out, proc = start(f"roles{i}", [
        "dialog action CLOSE_FORM",
        "action NEWEVENT",
        "action WINDOW_ROLEMANAGER",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER action ADD_ROLE",
        "file " + saved,
        "window ROLE_MANAGER action SAVE_ROLES",
        "answer ROLEDATA_MODIFIED_APPLY yes",
        "answer SAVE_CHANGES no",
        "quit",
    ], env)
    runs.append((mask, f"roles{i}", proc, saved))
for mask, name, proc, saved in runs:
    if not finish(name, proc):
        continue
    check(os.path.exists(saved), f"{mask}: the roles were saved")
    if os.path.exists(saved):
        names = [e.get("name") for e in ET.parse(saved).getroot().iter() if e.get("name")]
        added = [n for n in names if n.startswith("New Role") or n.startswith("NEW_ROLE")]
        check(len(added) == 3 and len(set(added)) == 3, f"{mask}: three new roles with distinct names: {added}")

# ---- salutations: the guest editor, the quick guest dialog and quick entry ----
event = os.path.join(docs, "guests.qve")
env = home_env(home)
out, proc = start("guests", [
    "dialog action CLOSE_FORM",
    "action NEWEVENT",
    # The guest editor: male, then female.
    "action ADDPERSON",
    "editor set FIRSTNAME Anna",
    "editor set SURNAME Berg",
    "editor pick GENDER male",
    "editor pick GENDER female",
    "editor apply",
    # A salutation of the guest's own kept through two gender changes.
    "action ADDPERSON",
    "editor set FIRSTNAME Dieter",
    "editor set SURNAME Ebert",
    "editor set SALUTATION Lieber Dieter",
    "editor pick GENDER male",
    "editor pick GENDER female",
    "editor apply",
    # Typed into the quick guest dialog, then the gender changed in quick entry.
    "action ADDPERSON_QUICK",
    "dialog set FIRSTNAME Bruno",
    "dialog set SURNAME Castell",
    "dialog set SALUTATION Dear Uncle",
    "dialog set GENDER MALE",
    "dialog action OK_BUTTON",
    "action GUEST_QUICKENTRY",
    "quickentry last GENDER female",
    # A new quick-entry row: male, then female.
    "quickentry new FIRSTNAME Carla",
    "quickentry last GENDER male",
    "quickentry last GENDER female",
    "file " + event,
    "action SAVEEVENTAS",
    "quit",
], env)
if finish("guests", proc) and os.path.exists(event):
    guests = {}
    for e in ET.parse(event).getroot().iter():
        if e.find("FIRSTNAME") is not None:
            guests[e.findtext("FIRSTNAME")] = (e.findtext("GENDER") or "", e.findtext("SALUTATION") or "")
    expected = {
        "Anna": ("FEMALE", "MS"),
        "Dieter": ("FEMALE", "Lieber Dieter"),
        "Bruno": ("FEMALE", "Dear Uncle"),
        "Carla": ("FEMALE", "MS"),
    }
    for first, want in expected.items():
        check(guests.get(first) == want, f"{first}: gender and salutation {guests.get(first)}, expected {want}")
else:
    check(False, "the guests' event was saved")

conclude(root, "guest defaults")
