#!/usr/bin/env python3
"""A CSV guest list imported into an online event: two guests into a new group, one into
the event's existing group, one into none. The program, logged in as an account the users
file spells with a capital letter, shows them in their groups, and the service's rows name
the same groups.

Usage: importonline.py <qvdesk>
"""
import os
import sqlite3
import sys
import uuid

from deskrun import (WAIT_LIMIT_S, check, conclude, finish_session, home_env, login_home, on_display, online_data,
                    read_state, scratch, start_service, start_session, stop_all, wait_for)

QVDESK = sys.argv[1]
root, home, docs = scratch("qvimportonline-")
env_base = on_display(home_env(home))

event_guid = str(uuid.uuid4())
group_guid = str(uuid.uuid4())
event_path = os.path.join(docs, "wesele.qve")
with open(event_path, "w", encoding="utf-8") as f:
    f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{event_guid}}}" >
<event-data guid="{{{event_guid}}}" >
<EVENTNAME>Wesele</EVENTNAME>
</event-data>
<guest-groups>
<guest-group guid="{{{group_guid}}}"><guestgroup-data><GROUPID>Przyjaciele</GROUPID><GROUPNAME>Przyjaciele</GROUPNAME></guestgroup-data></guest-group>
</guest-groups>
<guests>
<guest guid="{{{uuid.uuid4()}}}"><guest-data><FIRSTNAME>Zofia</FIRSTNAME><SURNAME>Wrona</SURNAME></guest-data></guest>
</guests>
</quorvel-event>
""")
ROWS = [("Ala", "Nowak", "Warszawa", "Nowa Grupa"), ("Ola", "Nowak", "Warszawa", "Nowa Grupa"),
        ("Ewa", "Lis", "Kraków", "Przyjaciele"), ("Jan", "Bez", "Gdańsk", "")]
csv_path = os.path.join(docs, "goscie.csv")
with open(csv_path, "w", encoding="utf-8", newline="") as f:
    f.write("First name,Surname,City,Group\r\n")
    for row in ROWS:
        f.write(",".join(row) + "\r\n")

service_dir = os.path.join(root, "service")
os.makedirs(service_dir)
password = "pw-" + os.urandom(6).hex()
# The administrator, whose right makes the event on the service, spelt with a capital.
users = {"Boss": password, "planner": "planner-" + password}
service, service_log, service_url = start_service(service_dir, users)
data = online_data(os.path.join(root, "a"), QVDESK, service_url)
planner_home = login_home(os.path.join(root, "homeA"), "Boss", password)
config = os.path.join(planner_home, ".config", "Quorvel")
with open(os.path.join(config, "qvuser.ini"), "w", encoding="utf-8") as f:
    f.write("[Import Settings]\nColMapping=FIRSTNAME,SURNAME,CITY,GROUPID\nSkipHeader=1\n")
env = home_env(planner_home, env_base, QV_DATA_DIR=data)

procs = []
try:
    out, proc = start_session(root, QVDESK, "import", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + event_path,
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "waitevent",
        "state opened.json",
        "file " + csv_path,
        "action IMPORTGUESTLIST_FILE",
        "dialog action CLOSE_OK",
        "dialog button OK",
        "waitsent",
        "state imported.json",
        "answer UNSENT_CHANGES no",
        "quit",
    ], env)
    procs.append(proc)
    check(wait_for(lambda: os.path.exists(os.path.join(out, "imported.json")), proc), "the program imported the list")
    finish_session(out, proc, WAIT_LIMIT_S)
    opened = read_state(out, "opened.json")
    check(opened.get("online") is not False, f"the program logged in as Boss and opened the event online: {opened}")
    imported = read_state(out, "imported.json")
    check(not imported["unsent"] and not imported["errors"], f"nothing unsent, no error: {imported}")

    with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
        stored = dict(db.execute(
            "select q.Firstname, coalesce(g.GROUPID, '-') from quorvel_Guests q left join quorvel_Guestgroups g "
            "on lower(g.Guestgroup_ID) = lower(q.FK_guestgroup_ID) and g.FK_event_ID = q.FK_event_ID "
            "where lower(q.FK_event_ID) = ?", (event_guid,)).fetchall())
        groups = sorted(r[0] for r in db.execute("select GROUPID from quorvel_Guestgroups where lower(FK_event_ID) = ?",
                                                 (event_guid,)))
    want = {"Zofia": "-", "Ala": "Nowa Grupa", "Ola": "Nowa Grupa", "Ewa": "Przyjaciele", "Jan": "-"}
    check(stored == want, f"the service's rows name the guests' groups: {stored}")
    check(groups == ["Nowa Grupa", "Przyjaciele"], f"the service holds the new group beside the old: {groups}")
finally:
    stop_all(procs, service, service_log)

conclude(root, "import into an online event")
