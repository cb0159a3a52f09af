#!/usr/bin/env python3
"""The event's own data, its plan and its budget edited in one program's data windows
on an online event reach the service, and a second program (in a German locale) that
opens the event from the service shows them; nothing is left unsent.

Usage: eventdataonline.py <qvdesk>
"""
import json
import os
import sqlite3
import sys
import uuid

from deskrun import (WAIT_LIMIT_S, boss_and_planner, check, conclude, finish_session, home_env, on_display,
                    read_state, scratch, start_session, stop_all, wait_for)

QVDESK = sys.argv[1]
root, home, docs = scratch("qveventdata-")
env_base = on_display(home_env(home))


def start(name, script, env):
    return start_session(root, QVDESK, name, script, env)


event_guid = str(uuid.uuid4())
event_path = os.path.join(docs, "gala.qve")
with open(event_path, "w", encoding="utf-8") as f:
    f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{event_guid}}}" >
<event-data guid="{{{event_guid}}}" >
<EVENTNAME>Autumn Gala</EVENTNAME>
</event-data>
<guests>
</guests>
</quorvel-event>
""")

# The event is the administrators' to write; the reader is a planner in German.
service, service_log, service_dir, env_a, env_b = boss_and_planner(root, QVDESK, env_base, LANG="de_DE.UTF-8",
                                                                     LC_ALL="de_DE.UTF-8")


def stored_event():
    try:
        with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
            row = db.execute("select EVENTNAME, EVT_DATA from quorvel_Events where lower(Event_ID) = ?",
                             (event_guid,)).fetchone()
    except sqlite3.Error:
        return None, {}
    if not row:
        return None, {}
    data = json.loads(row[1] or "{}")
    return row[0], json.loads(data.get("EVENTPLAN_DATA") or "{}")


procs = []
try:
    out_a, pa = start("planA", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + event_path,
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "waitevent",
        "datawindow EVENTFORM set EVENTNAME Winter Ball",
        "datawindow EVENTFORM apply",
        "datawindow PLANNERFORM set PLAN_RESPONSIBLE Claire",
        "datawindow PLANNERFORM apply",
        "datawindow BUDGETFORM set BUDGET_VENUE 2500",
        "datawindow BUDGETFORM apply",
        "waitsent",
        "state a-sent.json",
        "answer UNSENT_CHANGES no",
        "answer SAVE_CHANGES no",
        "quit",
    ], env_a)
    procs.append(pa)
    check(wait_for(lambda: os.path.exists(os.path.join(out_a, "a-sent.json")), pa), "the first program edited the event")
    finish_session(out_a, pa, WAIT_LIMIT_S)
    name, plan = stored_event()
    check(name == "Winter Ball", f"the service holds the event's name: {name}")
    check(plan.get("PLAN_RESPONSIBLE") == "Claire", f"the service holds the plan: {plan}")
    check(str(plan.get("BUDGET_VENUE", "")).startswith("2500"), f"the service holds the budget: {plan}")
    a_sent = read_state(out_a, "a-sent.json")
    check(not a_sent["unsent"], f"nothing is left unsent: {a_sent['unsent']}")
    check(not a_sent["errors"], f"A met no error: {a_sent['errors']}")

    out_b, pb = start("planB", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "action SYNCFROMREST",
        "waitevent",
        "state b-open.json",
        "answer UNSENT_CHANGES no",
        "answer SAVE_CHANGES no",
        "quit",
    ], env_b)
    procs.append(pb)
    check(wait_for(lambda: os.path.exists(os.path.join(out_b, "b-open.json")), pb), "the second program opened the event")
    finish_session(out_b, pb, WAIT_LIMIT_S)
    b_open = read_state(out_b, "b-open.json")
    check(b_open.get("eventName") == "Winter Ball", f"B shows the event's name: {b_open.get('eventName')}")
    check(b_open["plan"].get("PLAN_RESPONSIBLE") == "Claire", f"B shows the plan: {b_open['plan']}")
    check(str(b_open["plan"].get("BUDGET_VENUE", "")).startswith("2500"), f"B shows the budget: {b_open['plan']}")
finally:
    stop_all(procs, service, service_log)

conclude(root, "event data online")
