#!/usr/bin/env python3
"""Damaged event containers given to qvdesk on the command line, as a file manager does:
the program shows the error, leaves the file as it was, keeps running with a new event
and closes normally. Then the files a failing disk leaves: a save cut short by a file
size limit, followed by a good save, leaves no temporary file; automatic copies into a
folder the user may not write report that once, with its cause.

Usage: damagedcontainers.py <qvdesk>
"""
import glob
import hashlib
import json
import os
import random
import resource
import signal
import sqlite3
import subprocess
import sys

from deskrun import check, check_ended, conclude, home_env, hook, run, scratch

QVDESK = sys.argv[1]
root, home, docs = scratch("qvdamaged-")
env = home_env(home, QT_QPA_PLATFORM="offscreen")

rnd = random.Random(45)
garbage = bytes(rnd.randrange(256) for _ in range(8192))


def no_columns(path):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (x INTEGER)")
    db.execute("INSERT INTO metadata VALUES (1)")
    db.commit()
    db.close()


def container(path, chrfiles="id char(255) primary key, chardata CLOB, timestamp datetime, "
              "hostname char(255), uid char(255)", row=None):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (_key char(32) primary key, _value char(255))")
    db.execute("INSERT INTO metadata VALUES ('VERSION', '1')")
    db.execute(f"CREATE TABLE chrfiles ({chrfiles})")
    guests = "".join(f"<guest><guest-data><SURNAME>Guest {i}</SURNAME></guest-data></guest>" for i in range(300))
    event = f'<?xml version="1.0" encoding="UTF-8"?><quorvel-event version="3.0"><guests>{guests}</guests></quorvel-event>'
    db.execute("INSERT INTO chrfiles VALUES (?, ?, ?, ?, ?)" if row is None else row,
               ("eventdata", event, "2026-01-02 03:04:05.006", "host", "user") if row is None else ())
    db.commit()
    db.close()


def cut(path):
    container(path)
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.truncate(size // 2 + 17)


def other_shape(path):
    container(path, "id INTEGER, chardata INTEGER", "INSERT INTO chrfiles VALUES (1, 2)")


def own_sql(statements):
    """A container of the program's shape to which statements of its own are added."""
    def make(path):
        container(path)
        db = sqlite3.connect(path)
        db.executescript(statements)
        db.close()
    return make


cases = {
    "random": lambda p: open(p, "wb").write(garbage),
    "header": lambda p: open(p, "wb").write(b"SQLite format 3\0" + garbage),
    "metadata": no_columns,
    "cut": cut,
    "shape": other_shape,
    # SQL the container brings along never runs: the first never ends.
    "endless view": own_sql("ALTER TABLE chrfiles RENAME TO saved; CREATE VIEW chrfiles AS WITH RECURSIVE "
                            "c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT s.* FROM saved s, c;"),
    "trigger": own_sql("CREATE TRIGGER planted AFTER UPDATE ON chrfiles BEGIN UPDATE chrfiles SET "
                       "chardata = 'planted'; END;"),
}

def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


for name, make in cases.items():
    event = os.path.join(docs, name + ".qvex")
    make(event)
    given = digest(event)
    out = os.path.join(root, name)
    run(QVDESK, out, ["dialog action CLOSE_FORM", "state after.json", "quit"], env, [event])
    check(digest(event) == given, f"{name}: the refused container is unchanged on disk")
    state_file = os.path.join(out, "after.json")
    check(os.path.exists(state_file), f"{name}: the program kept running to the end of its script")
    if os.path.exists(state_file):
        with open(state_file, encoding="utf-8") as f:
            state = json.load(f)
        check(state["eventFile"] == "", f"{name}: a new event stays open: {state['eventFile']}")
        check(any(event in e for e in state["errors"]), f"{name}: the error names the file: {state['errors']}")
        if name in ("endless view", "trigger"):
            check(any("damaged" in e for e in state["errors"]), f"{name}: refused as damaged: {state['errors']}")

# ---- a failing disk ----
# Root writes through permissions: as root the program runs as user "nobody", in a
# scratch folder that user owns.
as_root = os.geteuid() == 0
disk = os.path.join(root, "disk")
disk_home = os.path.join(disk, "home")
writable = os.path.join(disk, "writable")
readonly = os.path.join(disk, "readonly")
for d in (disk_home, writable, readonly):
    os.makedirs(d)
guests = "".join(f"<guest><guest-data><FIRSTNAME>First {i}</FIRSTNAME><SURNAME>Guest {i}</SURNAME>"
                 f"<NOTE>{'n' * 60}</NOTE></guest-data></guest>\n" for i in range(1500))
document = f'<?xml version="1.0" encoding="UTF-8"?>\n<quorvel-event version="3.0">\n<guests>\n{guests}</guests>\n</quorvel-event>\n'
party = os.path.join(writable, "party.qve")
elsewhere = os.path.join(readonly, "elsewhere.qve")
for path in (party, elsewhere):
    with open(path, "w", encoding="utf-8") as f:
        f.write(document)
if as_root:
    os.chmod(root, 0o755)
    for folder, dirs, files in os.walk(disk):
        for n in [folder] + [os.path.join(folder, x) for x in files]:
            os.chown(n, 65534, 65534)
os.chmod(readonly, 0o555)
disk_env = home_env(disk_home, QT_QPA_PLATFORM="offscreen")


def as_user(file_limit=None):
    def start():
        if file_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        if as_root:
            os.setgid(65534)
            os.setuid(65534)
    return start


def disk_run(name, script, args, file_limit=None):
    out = os.path.join(disk, name)
    os.makedirs(out)
    if as_root:
        os.chown(out, 65534, 65534)
    return out, subprocess.run([QVDESK, *args], env=hook(out, script, disk_env), capture_output=True, text=True,
                               timeout=180, preexec_fn=as_user(file_limit))


add_guest = ["action ADDPERSON", "editor set FIRSTNAME Late", "editor set SURNAME Comer", "editor apply"]
# The save outgrows the limit and the program is stopped in the middle of writing.
_, cut_run = disk_run("cut", ["dialog action CLOSE_FORM", "waitevent", *add_guest, "action SAVEEVENT", "quit"],
                      [party], file_limit=len(document) // 2)
check(cut_run.returncode == -signal.SIGXFSZ, f"the save was cut short by the size limit: {cut_run.returncode}")
check(glob.glob(party + ".tmp*") != [], "the cut save left its temporary file")
check(digest(party) == hashlib.sha256(document.encode()).hexdigest(), "the cut save left the event as it was")

out, good_run = disk_run("good", [
    # The stopped program's lock is still there.
    "answer REMOVEFILELOCK yes", "dialog action CLOSE_FORM", "waitevent", *add_guest, "action SAVEEVENT", "state saved.json",
    # An event in a folder the user may not write: its copies cannot be made there.
    "drop " + elsewhere, *add_guest, "autosave", "autosave", "autosave",
    "state copies.json", "answer SAVE_CHANGES no", "quit"], [party])
check_ended(out, good_run.returncode, good_run.stderr)
check(glob.glob(os.path.join(writable, "*.tmp*")) == [], f"no temporary file left: {os.listdir(writable)}")
with open(party, encoding="utf-8") as f:
    check(">Comer<" in f.read(), "the good save holds the new guest")
if os.path.exists(os.path.join(out, "copies.json")):
    with open(os.path.join(out, "copies.json"), encoding="utf-8") as f:
        errors = [e for e in json.load(f)["errors"] if "Auto-Save" in e]
    check(len(errors) == 1, f"one message about the automatic copies: {errors}")
    check(all("Permission denied" in e and "No such file" not in e for e in errors), f"with its cause: {errors}")
else:
    check(False, f"the copies run reached its end: {good_run.stderr[-2000:]}")

os.chmod(readonly, 0o755)
conclude(root, "damaged containers")
