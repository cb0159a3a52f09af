#!/usr/bin/env python3
"""The main window's life as a user meets it: every window of its own opened and the main
window closed (the program asks where work is unsaved, keeps the event's lock while it
is open, then ends), and the Rooms menu's commands on a room other than the shown one.

Usage: mainwindowruns.py <qvdesk> <folder for the pictures>
"""
import json
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

from deskrun import (WAIT_LIMIT_S, check, conclude, displayed, finish_session, home_env, hook, login_home, on_display,
                     online_data, scratch, start_service)

QVDESK, PNGDIR = sys.argv[1], sys.argv[2]
root, home, docs = scratch("qvmainwin-")
env = on_display(home_env(home))


def start(name, script, args=()):
    out = os.path.join(root, name)
    cmd = [QVDESK, *args]
    cmd = displayed(cmd)
    # A session of its own: a program that does not end is stopped with its X server.
    return out, subprocess.Popen(cmd, env=hook(out, script, env), start_new_session=True)


def finish(name, proc, timeout=WAIT_LIMIT_S):
    finish_session(os.path.join(root, name), proc, timeout)


def state(name, file):
    with open(os.path.join(root, name, file), encoding="utf-8") as f:
        return json.load(f)


def wait_file(path, proc, seconds=WAIT_LIMIT_S):
    deadline = time.time() + seconds
    while not os.path.exists(path) and time.time() < deadline and proc.poll() is None:
        time.sleep(0.1)
    return os.path.exists(path)


def keep_png(out, name):
    path = os.path.join(out, name + ".png")
    check(os.path.exists(path), name + ".png written")
    if os.path.exists(path):
        shutil.copy(path, os.path.join(PNGDIR, "app_mainwin_" + name + ".png"))


# An event with three guests, two rooms and a table; the guests seated by the seating run.
people = os.path.join(docs, "people.qva")
with open(people, "w", encoding="utf-8") as f:
    f.write("Anna,Berg\nBruno,Castell\nCarla,Dorn\n")
plan = os.path.join(docs, "plan.qve")
outR, pR = start("rooms", [
    "dialog action CLOSE_FORM",
    "action NEWEVENT",
    "file " + people,
    "action LOADPERSONLIST",
    "action ADDROOM",
    "action ROOM_DESIGNER",
    "dragtable 200 150 Round table for 6",
    "action GUEST_PLACEMENT",
    "select Anna Berg|Bruno Castell|Carla Dorn",
    'menu SEATGUEST_SEL in Room "New Room"',
    "state seated.json",
    "action ADDROOM",
    # Through the menus only: rename the first room, remove the second (the one shown).
    "menu RENAMEROOM_SEL 0",
    "dialog field QUERYRESULT Garden Hall",
    "dialog action OK_BUTTON",
    "answer CONFIRM_ROOM_DELETE yes",
    "menu REMOVEROOM_SEL 1",
    "state rooms.json",
    "png rooms",
    "file " + plan,
    "action SAVEEVENTAS",
    "quit",
])
finish("rooms", pR)
seated = state("rooms", "seated.json")
check(len(seated["seats"]) == 3, f"the seating run seats the three guests: {seated['seats']}")
check(seated.get("statusSeated") == "3" and seated.get("countSeated") == "3",
      f"the status bar and COUNT_SEATED follow the seating run: {seated.get('statusSeated')} {seated.get('countSeated')}")
rooms = state("rooms", "rooms.json")
check(rooms["rooms"] == ["Garden Hall"], f"renamed and removed through the menu: {rooms['rooms']}")
check([a["id"] for a in rooms["asked"]] == ["CONFIRM_ROOM_DELETE"] and rooms["asked"][0]["args"] == ["New Room"],
      f"removing asks about the second room: {rooms['asked']}")
check(not rooms["errors"], f"no errors: {rooms['errors']}")
check(len(rooms["seats"]) == 3 and all(s["room"] == "Garden Hall" for s in rooms["seats"].values()),
      f"the seated room kept its guests: {rooms['seats']}")
if os.path.exists(plan):
    doc = ET.parse(plan).getroot()
    text = open(plan, encoding="utf-8").read()
    check("Garden Hall" in text and "New Room" not in text, "the saved file holds the renamed room only")
else:
    check(False, "the plan was saved")
keep_png(outR, "rooms")

# The status bar's six counts after each state command, as the bar shows them on its own
# ("bar" asks for no recount) beside the counts read anew ("state").
steps = [
    ("invite", ["select Anna Berg|Bruno Castell|Carla Dorn", "action INVITEGUEST"]),
    ("uninvite", ["select Anna Berg", "action UNINVITEGUEST"]),
    ("reinvite", ["action INVITEGUEST"]),
    ("confirm", ["select Anna Berg|Bruno Castell", "action CONFIRMGUEST"]),
    ("unconfirm", ["select Bruno Castell", "action UNCONFIRMGUEST"]),
    ("cancel", ["select Carla Dorn", "action CANCELGUEST"]),
    ("editor", ["select Bruno Castell", "action MODIFYGUEST", "editor set CONFIRMED 1", "editor apply"]),
]
script = ["dialog action CLOSE_FORM", "action NEWEVENT", "file " + people, "action LOADPERSONLIST",
          "action ADDROOM", "action GUEST_PLACEMENT", "bar bar-loaded.json", "state state-loaded.json"]
for name, lines in steps:
    script += lines + [f"bar bar-{name}.json", f"state state-{name}.json"]
script += ["png counts", "answer SAVE_CHANGES no", "quit"]
outC, pC = start("counts", script)
finish("counts", pC)
# Persons, invited, cancelled, unconfirmed, confirmed, seated.
expected = {"loaded": ["3", "0", "0", "0", "0", "0"], "invite": ["3", "3", "0", "3", "0", "0"],
            "uninvite": ["3", "2", "0", "2", "0", "0"], "reinvite": ["3", "3", "0", "3", "0", "0"],
            "confirm": ["3", "3", "0", "1", "2", "0"],
            "unconfirm": ["3", "3", "0", "2", "1", "0"], "cancel": ["3", "3", "1", "1", "1", "0"],
            "editor": ["3", "3", "1", "0", "2", "0"]}
for name, want in expected.items():
    try:
        shown = json.load(open(os.path.join(outC, f"bar-{name}.json"), encoding="utf-8"))
        counted = state("counts", f"state-{name}.json").get("statusCounts")
    except (OSError, ValueError) as e:
        check(False, f"the counts after {name} were written: {e}")
        continue
    check(shown == counted == want, f"after {name} the bar shows {shown}, a recount gives {counted}, expected {want}")
keep_png(outC, "counts")

# Every window with its own top level open; the role manager holds an unsaved role.
# Closing is refused by its question (Cancel): the program and the event's lock stay.
# Closed again, the edit applied, the program ends and the lock goes with it.
outW, pW = start("windows", [
    "dialog action CLOSE_FORM",
    "action WINDOW_ROLEMANAGER",
    "action WINDOW_CARDDESIGNER",
    "action WINDOW_ROLEIMAGES",
    "action WINDOW_TABLEDESIGNER",
    "action WINDOW_RELATIONMATRIX",
    "action WINDOW_DATABASE",
    "action WINDOW_SEATLIST",
    "action SHOW_LOG_CONSOLE",
    "window ROLE_MANAGER action ADD_ROLE",
    "window ROLE_MANAGER field ROLENAME Ushers",
    "state open.json",
    "answer ROLEDATA_MODIFIED_APPLY cancel",
    "quit",
    "state refused.json",
    "waitfor checked.flag",
    "answer ROLEDATA_MODIFIED_APPLY yes",
    "answer SAVE_CHANGES no",
    "quit",
], [plan])
lock = plan + ".lock"
refused_seen = wait_file(os.path.join(outW, "refused.json"), pW)
check(refused_seen, "the refused close is followed by the script")
if refused_seen:
    time.sleep(0.5)
    check(pW.poll() is None, "a refused close leaves the program running")
    check(os.path.exists(lock), "the lock stays while the program runs")
open(os.path.join(outW, "checked.flag"), "w").close()
start_end = time.time()
finish("windows", pW)
check(time.time() - start_end < 30, f"the program ends soon after its main window closed: {time.time() - start_end:.1f} s")
check(not os.path.exists(lock), "the lock goes when the program ends")
opened = state("windows", "open.json")
print("shown on their own:", opened["windows"])
for w in ("ROLE_MANAGER", "IMAGE_SELECTION"):
    check(w in opened["windows"], f"{w} was shown: {opened['windows']}")
check(len(opened["windows"]) >= 4, f"the windows opened: {opened['windows']}")
refused = state("windows", "refused.json")
asked = [a["id"] for a in refused["asked"]]
check(asked == ["ROLEDATA_MODIFIED_APPLY"], f"closing asks about the unsaved role first: {asked}")
check("ROLE_MANAGER" in refused["windows"], f"the window that refused is still shown: {refused['windows']}")

# Logged in to the online service as its administrator: the user manager holds a new user
# typed in and not applied, the card designer a layout with a help line pulled out of its
# ruler. The first close is refused by whichever of the two asks first (Cancel, the
# answer when none is given): the program and the event's lock stay. Answered No, both
# let the program end.
service_dir = os.path.join(root, "service")
os.makedirs(service_dir)
service_password = "pw-" + os.urandom(6).hex()
service, service_log, service_url = start_service(service_dir, {"boss": service_password})
try:
    online_data_dir = online_data(root, QVDESK, service_url)
    boss_home = login_home(os.path.join(root, "homeBoss"), "boss", service_password)
    env_plain = env
    env = home_env(boss_home, env_plain, QV_DATA_DIR=online_data_dir)
    outU, pU = start("admin", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        # The user manager changes users on the service: the event goes there first.
        "action SYNCTOREST",
        "action WINDOW_USERMANAGER",
        "window USER_MANAGER action ADD_USER",
        "window USER_MANAGER field User_id dan",
        "action WINDOW_CARDDESIGNER",
        "window FormCardDesigner pick CardLayoutCombo Name card",
        "window FormCardDesigner drag HorizontalRuler 80 5 80 90",
        "state admin-open.json",
        "quit",
        "state admin-refused.json",
        "waitfor admin-checked.flag",
        "answer USERDATA_MODIFIED_APPLY no after admin-go.flag",
        "answer CARDLAYOUT_APPLY_CHANGES no after admin-go.flag",
        "answer SAVE_CHANGES no",
        "quit",
    ], [plan])
    env = env_plain
    refused_seen = wait_file(os.path.join(outU, "admin-refused.json"), pU)
    check(refused_seen, "the refused close of the administrator's program is followed by the script")
    if refused_seen:
        time.sleep(0.5)
        check(pU.poll() is None, "a refused close leaves the administrator's program running")
        check(os.path.exists(lock), "the lock stays while the administrator's program runs")
    open(os.path.join(outU, "admin-go.flag"), "w").close()
    open(os.path.join(outU, "admin-checked.flag"), "w").close()
    finish("admin", pU)
    check(not os.path.exists(lock), "the lock goes when the administrator's program ends")
    opened = state("admin", "admin-open.json")
    check(opened["user"].upper() == "BOSS", f"logged in as the administrator: {opened['user']}")
    for w in ("USER_MANAGER", "FormCardDesigner"):
        check(w in opened["windows"], f"{w} was shown: {opened['windows']}")
    if refused_seen:
        refused = state("admin", "admin-refused.json")
        asked = [a["id"] for a in refused["asked"]]
        check(len(asked) == 1 and asked[0] in ("USERDATA_MODIFIED_APPLY", "CARDLAYOUT_APPLY_CHANGES"),
              f"closing asks the first window with unsaved work, whose Cancel stops it: {asked}")
        check("USER_MANAGER" in refused["windows"] and "FormCardDesigner" in refused["windows"],
              f"both windows are still shown: {refused['windows']}")
    for question in ("USERDATA_MODIFIED_APPLY", "CARDLAYOUT_APPLY_CHANGES"):
        check(os.path.exists(os.path.join(outU, question + ".asked")), f"closing again asks {question}")
finally:
    service.terminate()
    service.wait()
    service_log.close()

conclude(root, "main window runs")
