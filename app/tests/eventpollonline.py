#!/usr/bin/env python3
"""One program has an online event open (in a German locale) while another changes the
event's name and plan, invites a guest, removes one and adds one: its polls show every
change, and reading them sends nothing back: every row the service holds keeps its
version, and the reading program counts nothing as unsent.

Usage: eventpollonline.py <qvdesk>
"""
import os
import sqlite3
import sys
import time
import uuid

from deskrun import (WAIT_LIMIT_S, boss_and_planner, check, conclude, finish_session, home_env, on_display,
                    read_state, scratch, start_session, stop_all, wait_for)

QVDESK = sys.argv[1]
root, home, docs = scratch("qveventpoll-")
env_base = on_display(home_env(home))

event_guid = str(uuid.uuid4())
group_guid = str(uuid.uuid4())
ids = [str(uuid.uuid4()) for _ in range(4)]
people = [("Anna", "Müller", "<CONFIRMED>1</CONFIRMED><GENDER>FEMALE</GENDER>"),
          ("Jean Paul", "de la Tour", f"<FK_guestgroup_ID>{group_guid}</FK_guestgroup_ID><TITLE2>Dr.</TITLE2>"),
          ("Cid", "Campe", "<CANCELLED>1</CANCELLED><MENUE>VEGAN</MENUE>"),
          ("Éloïse", "Dupont", "<INVITED>1</INVITED><EMAIL>e@example.org</EMAIL>")]
guests = "".join(f'<guest guid="{{{gid}}}"><guest-data><FIRSTNAME>{fn}</FIRSTNAME><SURNAME>{sn}</SURNAME>{extra}'
                 f'</guest-data></guest>\n' for (fn, sn, extra), gid in zip(people, ids))
event_path = os.path.join(docs, "gala.qve")
with open(event_path, "w", encoding="utf-8") as f:
    f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{event_guid}}}" >
<event-data guid="{{{event_guid}}}" >
<EVENTNAME>Autumn Gala</EVENTNAME>
<EVENTDATE>2026-12-24</EVENTDATE>
</event-data>
<event-plan><PLAN_RESPONSIBLE>Claire</PLAN_RESPONSIBLE><BUDGET_VENUE>2500.50</BUDGET_VENUE></event-plan>
<guest-groups>
<guest-group guid="{{{group_guid}}}"><guestgroup-data><GROUPNAME>Band</GROUPNAME></guestgroup-data></guest-group>
</guest-groups>
<guests>
{guests}</guests>
<guestrelations>
<guestrelation guest1="{{{ids[0]}}}" guest2="{{{ids[1]}}}" reltype="ESCORT1" pref="5"/>
<guestrelation guest1="{{{ids[3]}}}" guest2="{{{ids[0]}}}" reltype="LINK0" pref="-3"/>
</guestrelations>
</quorvel-event>
""")

# The event is the administrators' to write; the reader is a planner in German.
service, service_log, service_dir, env_a, env_b = boss_and_planner(root, QVDESK, env_base, LANG="de_DE.UTF-8",
                                                                     LC_ALL="de_DE.UTF-8")


def snapshot():
    """Every row of the service's tables with its version."""
    rows = {}
    with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
        for (table,) in db.execute("select name from sqlite_master where type='table' and name like 'quorvel_%'"):
            cols = [c[1] for c in db.execute(f"pragma table_info({table})")]
            # The trackers change with every write; the settings hold the user's own (the
            # tip the start shows), none of the event's.
            if table.lower() in ("quorvel_modiftrackers", "quorvel_configs"):
                continue
            for r in db.execute(f"select * from {table}"):
                rows[(table, repr(r[:2]))] = dict(zip(cols, r))
    return rows


procs = []
try:
    out_a, pa = start_session(root, QVDESK, "planA", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + event_path,
        "action ADDROOM",
        "action ROOM_DESIGNER",
        "dragtable 200 150 Round table for 6",
        "action GUEST_PLACEMENT",
        "select Anna Müller",
        "dragguests 1 1",
        "select Jean Paul de la Tour",
        "dragguests 1 2",
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "waitevent",
        "waitsent",
        "state a-sent.json",
        "waitfor b-open.flag",
        "datawindow PLANNERFORM set PLAN_RESPONSIBLE Bob",
        "datawindow PLANNERFORM apply",
        "datawindow EVENTFORM set EVENTNAME Winter Ball",
        "datawindow EVENTFORM apply",
        "select Anna Müller",
        "action INVITEGUEST",
        "select Éloïse Dupont",
        "action REMOVEPERSON",
        "dialog button Yes",
        "action ADDPERSON",
        "editor set FIRSTNAME Zed",
        "editor set SURNAME Zorro",
        "editor apply",
        "waitsent",
        "state a-edited.json",
        "answer UNSENT_CHANGES no",
        "answer SAVE_CHANGES no",
        "quit",
    ], env_a)
    procs.append(pa)
    check(wait_for(lambda: os.path.exists(os.path.join(out_a, "a-sent.json")), pa), "A sent the event")
    out_b, pb = start_session(root, QVDESK, "planB", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "action SYNCFROMREST",
        "waitevent",
        "state b-open.json",
        "waitfor polled.flag",
        "state b-polled.json",
        "answer UNSENT_CHANGES no",
        "answer SAVE_CHANGES no",
        "quit",
    ], env_b)
    procs.append(pb)
    check(wait_for(lambda: os.path.exists(os.path.join(out_b, "b-open.json")), pb), "B opened the event")
    open(os.path.join(out_a, "b-open.flag"), "w").close()
    finish_session(out_a, pa, WAIT_LIMIT_S)
    before = snapshot()
    # A few of the reading program's polls (one each 3 s).
    time.sleep(20)
    open(os.path.join(out_b, "polled.flag"), "w").close()
    finish_session(out_b, pb, WAIT_LIMIT_S)
    after = snapshot()
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            check(False, f"B's opening changed {key}: {before.get(key)} -> {after.get(key)}")
    polled = read_state(out_b, "b-polled.json")
    check(polled.get("eventName") == "Winter Ball", f"B shows the event's new name: {polled.get('eventName')}")
    check(polled["plan"].get("PLAN_RESPONSIBLE") == "Bob", f"B shows the new plan: {polled['plan']}")
    check(polled["plan"].get("BUDGET_VENUE") == "2500.50", f"B keeps the budget as stored: {polled['plan']}")
    names = sorted(g.get("FIRSTNAME") for g in polled.get("guests", []))
    check(names == ["Anna", "Cid", "Jean Paul", "Zed"], f"B shows the guests A left: {names}")
    for f in ("b-open.json", "b-polled.json"):
        s = read_state(out_b, f)
        check(not s["unsent"], f"{f}: nothing unsent: {s['unsent']}")
        check(not s["errors"], f"{f}: no error: {s['errors']}")
finally:
    stop_all(procs, service, service_log)

conclude(root, "event polled online")
