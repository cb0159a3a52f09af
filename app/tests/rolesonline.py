#!/usr/bin/env python3
"""Roles and role pictures as one event replaces another, in files and on the online
service: opening a file after another leaves only its own pictures; an event loaded from
the service and sent again, with roles loaded from a role file with a face picture, names
only itself to the service; roles added and renamed online are on the service when the
program has closed, and the event opened again from there has them.

Usage: rolesonline.py <qvdesk>
"""
import json
import os
import sqlite3
import subprocess
import sys
import time
import uuid
import xml.etree.ElementTree as ET

from deskrun import (check, conclude, displayed, finish_session, home_env, hook, login_home, on_display, online_data, scratch,
                     start_service)

QVDESK = sys.argv[1]
root, home, docs = scratch("qvroles-")
env_base = on_display(home_env(home))
env = env_base


def start(name, script, args=()):
    out = os.path.join(root, name)
    cmd = [QVDESK, *args]
    cmd = displayed(cmd)
    return out, subprocess.Popen(cmd, env=hook(out, script, env), start_new_session=True)


def run(name, script, timeout=180):
    out, proc = start(name, script)
    finish_session(out, proc, timeout)
    return out


def state(name, file):
    path = os.path.join(root, name, file)
    if not os.path.exists(path):
        check(False, f"{name}/{file} written")
        return {"roles": [], "rolePictures": [], "errors": [], "eventFile": "", "asked": []}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def event_file(name, picture, role, guid=None):
    """An event with one guest, one picture numbered 256 and one role wearing it."""
    guid = guid or str(uuid.uuid4())
    path = os.path.join(docs, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{guid}}}" >
<image-config>
<roleimage id="256" name="{picture}" type="4" shape="0" filename="#00aa00"/>
</image-config>
<role-config>
<role id="0" name="root"><member-role id="300"/></role>
<role id="300" name="{role}" image-id="256"/>
</role-config>
<event-data guid="{{{guid}}}" >
<EVENTNAME>{role} evening</EVENTNAME>
</event-data>
<guests>
<guest guid="{uuid.uuid4()}"><guest-data><FIRSTNAME>Ann</FIRSTNAME><SURNAME>{role}</SURNAME></guest-data></guest>
</guests>
</quorvel-event>
""")
    return path, guid


# ---- two files, each with picture 256: the second opened and saved holds only its own ----
a_path, a_guid = event_file("a.qve", "Band face", "Band")
b_path, _ = event_file("b.qve", "Choir face", "Choir")
run("files", [
    "dialog action CLOSE_FORM",
    "drop " + a_path,
    "state a.json",
    "answer SAVE_CHANGES no",
    "drop " + b_path,
    "state b.json",
    "file " + os.path.join(docs, "b-saved.qve"),
    "action SAVEEVENTAS",
    "quit",
])
opened_a, opened_b = state("files", "a.json"), state("files", "b.json")
check("Band face" in opened_a["rolePictures"], f"the first file's picture is there: {opened_a['rolePictures']}")
check("Band face" not in opened_b["rolePictures"] and "Choir face" in opened_b["rolePictures"],
      f"the second file shows its own picture only: {opened_b['rolePictures']}")
check("Band" not in opened_b["roles"] and "Choir" in opened_b["roles"], f"and its own roles: {opened_b['roles']}")
saved_path = os.path.join(docs, "b-saved.qve")
check(os.path.exists(saved_path), "the second event was saved")
saved = [(e.get("id"), e.get("name")) for e in ET.parse(saved_path).getroot().iter("roleimage")] \
    if os.path.exists(saved_path) else []
check(saved == [("256", "Choir face")], f"the saved second file holds only its picture 256: {saved}")

# ---- a file with pictures but no roles of its own: the shipped roles, and its pictures ----
solo_path = os.path.join(docs, "solo.qve")
with open(solo_path, "w", encoding="utf-8") as f:
    f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{uuid.uuid4()}}}" >
<image-config>
<roleimage id="257" name="Solo face" type="4" shape="0" filename="#aa0000"/>
</image-config>
<event-data><EVENTNAME>Solo evening</EVENTNAME></event-data>
</quorvel-event>
""")
run("solo", [
    "dialog action CLOSE_FORM",
    "drop " + a_path,
    "answer SAVE_CHANGES no",
    "drop " + solo_path,
    "state solo.json",
    "file " + os.path.join(docs, "solo-saved.qve"),
    "action SAVEEVENTAS",
    "quit",
])
solo = state("solo", "solo.json")
check("Solo face" in solo["rolePictures"] and "Band face" not in solo["rolePictures"],
      f"a file without roles keeps its own pictures, not the last event's: {solo['rolePictures']}")
check("Band" not in solo["roles"] and solo["roles"], f"and has the shipped roles: {solo['roles']}")
solo_saved = os.path.join(docs, "solo-saved.qve")
saved = [e.get("name") for e in ET.parse(solo_saved).getroot().iter("roleimage")] if os.path.exists(solo_saved) else []
check(saved == ["Solo face"], f"saved, it holds its picture: {saved}")

# ---- the service ----
service_dir = os.path.join(root, "service")
os.makedirs(service_dir)
password = "pw-" + os.urandom(6).hex()
service, service_log, service_url = start_service(service_dir, {"boss": password})
try:
    data_dir = online_data(root, QVDESK, service_url)
    boss_home = login_home(os.path.join(root, "homeBoss"), "boss", password)
    env = home_env(boss_home, env_base, QV_DATA_DIR=data_dir)
    faces = os.path.join(docs, "faces.rol")
    with open(faces, "w", encoding="utf-8") as f:
        f.write("""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-roles>
<image-config>
<roleimage id="256" name="Host face" type="2" filename="FACE_F_1110000"/>
</image-config>
<role-config>
<role id="0" name="root"><member-role id="300"/></role>
<role id="300" name="Hosts" image-id="256"/>
</role-config>
</quorvel-roles>
""")
    # Sent, loaded back from the service, sent again; roles from a file with a face;
    # two roles added and named, the second applied only as the program closes.
    run("online", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + a_path,
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "waitevent",
        "state loaded.json",
        "action SYNCTOREST",
        "action WINDOW_ROLEMANAGER",
        "file " + faces,
        "window ROLE_MANAGER action LOAD_ROLES",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER field ROLENAME Ushers",
        "answer ROLEDATA_MODIFIED_APPLY yes",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER field ROLENAME Doorkeepers",
        "state edited.json",
        "answer ROLEDATA_MODIFIED_APPLY yes",
        "answer UNSENT_CHANGES no",
        "quit",
    ], timeout=300)
    loaded = state("online", "loaded.json")
    check(loaded["eventFile"].lower().replace("{", "").replace("}", "") == "qvdb://" + a_guid,
          f"the service's event is open: {loaded['eventFile']}")
    check("Band" in loaded["roles"] and "Band face" in loaded["rolePictures"],
          f"it brought its roles and picture: {loaded['roles']} {loaded['rolePictures']}")
    edited = state("online", "edited.json")
    check(not edited["errors"], f"no errors: {edited['errors']}")
    check("Hosts" in edited["roles"] and "Host face" in edited["rolePictures"],
          f"the role file's roles and face: {edited['roles']} {edited['rolePictures']}")

    with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
        events = {r[0].lower() for table in ("quorvel_Roles", "quorvel_Images")
                  for r in db.execute(f"select distinct FK_event_ID from {table}")}
        names = [r[0] for r in db.execute("select ROLENAME from quorvel_Roles where lower(FK_event_ID) = ?", (a_guid,))]
        tree = {r[0]: r[1] for r in db.execute("select ROLENAME, coalesce(MEMBER_ROLES, '') from quorvel_Roles "
                                                "where lower(FK_event_ID) = ?", (a_guid,))}
        pictures = [r[0] for r in db.execute("select IMG_NAME from quorvel_Images where lower(FK_event_ID) = ?",
                                             (a_guid,))]
    check(events == {a_guid}, f"roles and pictures went to the open event only: {events} (open {a_guid})")
    for role in ("Hosts", "Ushers", "Doorkeepers"):
        check(role in names, f"the service holds {role} once the program has closed: {names}")
    check(sorted(tree.get("root", "").split("|")) == ["256", "300"] and tree.get("Ushers") == "257",
          f"the new roles are in the service's tree, each under its parent: {tree}")
    check("Host face" in pictures, f"the service holds the face: {pictures}")

    # A changed file event, with a role edit not applied yet, is not replaced by the
    # service's event unasked: cancelling the save question keeps it open as it was.
    run("replace", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + b_path,
        "action WINDOW_ROLEMANAGER",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER field ROLENAME Stagehands",
        "answer ROLEDATA_MODIFIED_APPLY yes",
        "answer SAVE_CHANGES cancel",
        "action SYNCFROMREST",
        "state replace.json",
        "answer SAVE_CHANGES no",
        "quit",
    ])
    replaced = state("replace", "replace.json")
    asked = [a["id"] for a in replaced["asked"]]
    check(asked[:2] == ["ROLEDATA_MODIFIED_APPLY", "SAVE_CHANGES"],
          f"loading from the service settled the role edit and asked to save first: {asked}")
    check(replaced["eventFile"] == b_path and "Stagehands" in replaced["roles"],
          f"cancelled, the changed file event stays open with its edit: {replaced['eventFile']} {replaced['roles']}")

    # Answered once before going online, the questions are not asked again by the load.
    run("replaceno", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + b_path,
        "action WINDOW_ROLEMANAGER",
        "window ROLE_MANAGER action ADD_ROLE",
        "window ROLE_MANAGER field ROLENAME Grips",
        "answer ROLEDATA_MODIFIED_APPLY no",
        "answer SAVE_CHANGES no",
        "action SYNCFROMREST",
        "waitevent",
        "state replaceno.json",
        "answer SAVE_CHANGES no",
        "quit",
    ])
    replaced_no = state("replaceno", "replaceno.json")
    asked = [a["id"] for a in replaced_no["asked"]]
    check(asked == ["ROLEDATA_MODIFIED_APPLY", "SAVE_CHANGES"],
          f"loading from the service asked each question once: {asked}")
    check(replaced_no["eventFile"] != b_path and "Grips" not in replaced_no["roles"],
          f"answered no, the service's event replaced the file event: {replaced_no['eventFile']} {replaced_no['roles']}")

    run("reopened", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "action SYNCFROMREST",
        "waitevent",
        "state reopened.json",
        "answer SAVE_CHANGES no",
        "quit",
    ])
    reopened = state("reopened", "reopened.json")
    for role in ("Hosts", "Ushers", "Doorkeepers"):
        check(role in reopened["roles"], f"the event opened again has {role}: {reopened['roles']}")
    check("Band" not in reopened["roles"], f"and not the roles the file replaced: {reopened['roles']}")
    check("Host face" in reopened["rolePictures"] and "Band face" not in reopened["rolePictures"],
          f"its pictures are the service's: {reopened['rolePictures']}")
finally:
    service.terminate()
    service.wait()
    service_log.close()

conclude(root, "roles online")
