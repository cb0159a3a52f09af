#!/usr/bin/env python3
"""Two planners' programs on one event of the online service, one of them cut off: A
swaps two seated guests while the service is stopped; the service starts again on its
port and data; B moves one of them on and seats a third guest where the other sat. Once
A is back, both programs and the service agree, nobody's seating vanished, and A is told
where B's change won.

Usage: twoplannersonline.py <qvdesk>
"""
import json
import os
import socket
import sqlite3
import sys
import threading
import urllib.parse
import uuid

from deskrun import (WAIT_LIMIT_S, check, conclude, finish_session, home_env, login_home, on_display, online_data,
                    read_state, scratch, start_service, start_session, stop_all, wait_for)

QVDESK = sys.argv[1]
root, home, docs = scratch("qvtwoplanners-")
env_base = on_display(home_env(home))

NAMES = [("Anna", "Müller-Lüdenscheid"), ("Jean Paul", "de la Tour"), ("Cid", "Campe")]
ANNA, JEAN_PAUL, CID = (f"{first} {last}" for first, last in NAMES)


class Gate:
    """A loopback forwarder to the service that can be shut: shut, it takes each
    connection and closes it unanswered, as a service that is away does."""

    def __init__(self, target_port):
        self.target = target_port
        self.open = True
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            if not self.open:
                client.close()
                continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target), timeout=30)
            except OSError:
                client.close()
                continue
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def start(name, script, env):
    return start_session(root, QVDESK, name, script, env)


state = read_state


def flag(out, name):
    open(os.path.join(out, name), "w").close()


event_guid = str(uuid.uuid4())
guest_ids = {name: str(uuid.uuid4()) for name in (ANNA, JEAN_PAUL, CID)}
event_path = os.path.join(docs, "gala.qve")
with open(event_path, "w", encoding="utf-8") as f:
    guests = "".join(f'<guest guid="{{{gid}}}"><guest-data><FIRSTNAME>{first}</FIRSTNAME><SURNAME>{last}</SURNAME>'
                     f'</guest-data></guest>\n'
                     for (first, last), gid in zip(NAMES, guest_ids.values()))
    f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<quorvel-event version="3.0" guid="{{{event_guid}}}" >
<event-data guid="{{{event_guid}}}" >
<EVENTNAME>Autumn Gala</EVENTNAME>
</event-data>
<guests>
{guests}</guests>
</quorvel-event>
""")

service_dir = os.path.join(root, "service")
os.makedirs(service_dir)
password = "pw-" + os.urandom(6).hex()
users = {"planner": password, "boss": "boss-" + password}
service, service_log, service_url = start_service(service_dir, users)
service_port = urllib.parse.urlparse(service_url).port
gate = Gate(service_port)
# A reaches the service through the gate, B directly.
data_a = online_data(os.path.join(root, "a"), QVDESK, service_url.replace(f":{service_port}", f":{gate.port}", 1))
data_b = online_data(os.path.join(root, "b"), QVDESK, service_url)
env_a = home_env(login_home(os.path.join(root, "homeA"), "boss", users["boss"]), env_base, QV_DATA_DIR=data_a)
env_b = home_env(login_home(os.path.join(root, "homeB"), "planner", password), env_base, QV_DATA_DIR=data_b)


def service_seatings():
    """The service's seatings of the event: guest GUID (lower case) -> seat GUID."""
    try:
        with sqlite3.connect(os.path.join(service_dir, "db.sqlite")) as db:
            rows = db.execute("select lower(FK_person_ID), lower(FK_seat_ID) from quorvel_Seatings "
                              "where lower(FK_event_ID) = ?", (event_guid,)).fetchall()
    except sqlite3.Error:
        return None
    return {p.strip("{}"): s.strip("{}") for p, s in rows}


def seat_key(dump, name):
    return dump["seats"].get(name, {}).get("seatKey", "").lower().strip("{}")


procs = []
try:
    out_a, pa = start("planA", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "drop " + event_path,
        "action ADDROOM",
        "action ROOM_DESIGNER",
        "dragtable 200 150 Round table for 6",
        "action GUEST_PLACEMENT",
        "select " + ANNA,
        "dragguests 1 1",
        "select " + JEAN_PAUL,
        "dragguests 1 2",
        "action SYNCTOREST",
        "action SYNCFROMREST",
        "waitevent",
        "state a-online.json",
        "waitfor stopped.flag",
        # The exchange while nothing answers: Jean Paul onto Anna's seat, Anna onto his.
        "action GUEST_PLACEMENT",
        "select " + JEAN_PAUL,
        "dragguests 1 1",
        "state a-swapped.json",
        "waitfor open.flag",
        # Anna's seat went to Cid meanwhile: A is told, and takes the service's seats.
        "dialog state a-refused.json",
        "dialog png a-refused",
        "dialog button Yes",
        # Back: B's move of Anna and A's Jean Paul hold, Cid keeps the seat B gave him.
        "waitseat 1 3 " + ANNA,
        "waitseat 1 2 " + CID,
        "waitseat 1 1 " + JEAN_PAUL,
        "waitsent",
        "state a-final.json",
        "waitfor b-done.flag",
        "answer UNSENT_CHANGES no",
        "quit",
    ], env_a)
    procs.append(pa)
    check(wait_for(lambda: os.path.exists(os.path.join(out_a, "a-online.json")), pa),
          "the first program sent and opened the event")
    out_b, pb = start("planB", [
        "dialog action OK_BUTTON",
        "dialog action CLOSE_FORM",
        "action SYNCFROMREST",
        "waitevent",
        "state b-open.json",
        "waitfor restarted.flag",
        "action GUEST_PLACEMENT",
        "select " + ANNA,
        "dragguests 1 3",
        "select " + CID,
        "dragguests 1 2",
        "waitsent",
        "state b-moved.json",
        "waitfor a-done.flag",
        "waitseat 1 1 " + JEAN_PAUL,
        "waitsent",
        "state b-final.json",
        "answer UNSENT_CHANGES no",
        "quit",
    ], env_b)
    procs.append(pb)
    check(wait_for(lambda: os.path.exists(os.path.join(out_b, "b-open.json")), pb), "the second program opened the event")

    # The service stops; A is cut off until B's changes are stored.
    gate.open = False
    service.terminate()
    service.wait()
    service_log.close()
    flag(out_a, "stopped.flag")
    check(wait_for(lambda: os.path.exists(os.path.join(out_a, "a-swapped.json")), pa), "the first program swapped")
    service, service_log, url = start_service(service_dir, port=service_port, log_name="server2.log")
    check(url == service_url, f"the service started again on its port: {url}")
    flag(out_b, "restarted.flag")
    check(wait_for(lambda: os.path.exists(os.path.join(out_b, "b-moved.json")), pb), "the second program moved Anna")
    b_moved = state(out_b, "b-moved.json")
    stored_by_b = service_seatings()
    gate.open = True
    flag(out_a, "open.flag")
    check(wait_for(lambda: os.path.exists(os.path.join(out_a, "a-final.json")), pa), "the first program took in B's changes")
    flag(out_b, "a-done.flag")
    check(wait_for(lambda: os.path.exists(os.path.join(out_b, "b-final.json")), pb), "the second program read A's")
    flag(out_a, "b-done.flag")
    finish_session(out_a, pa, WAIT_LIMIT_S)
    finish_session(out_b, pb, WAIT_LIMIT_S)

    a_online = state(out_a, "a-online.json")
    b_open = state(out_b, "b-open.json")
    seat_of = lambda dump, name: dump["seats"].get(name, {}).get("seat")
    placed = lambda dump: {n: seat_of(dump, n) for n in (ANNA, JEAN_PAUL, CID)}
    check(placed(a_online) == placed(b_open) == {ANNA: "1", JEAN_PAUL: "2", CID: None},
          f"both programs start from the same seats: {placed(a_online)} {placed(b_open)}")
    a_swapped = state(out_a, "a-swapped.json")
    check(placed(a_swapped) == {ANNA: "2", JEAN_PAUL: "1", CID: None}, f"A's exchange: {placed(a_swapped)}")
    check(placed(b_moved) == {ANNA: "3", JEAN_PAUL: None, CID: "2"}, f"B's moves: {placed(b_moved)}")
    check(stored_by_b == {guest_ids[ANNA]: seat_key(b_moved, ANNA), guest_ids[CID]: seat_key(b_moved, CID)},
          f"the service holds B's moves before A is back: {stored_by_b}")

    a_final = state(out_a, "a-final.json")
    b_final = state(out_b, "b-final.json")
    want = {ANNA: "3", JEAN_PAUL: "1", CID: "2"}
    check(placed(a_final) == want, f"A ends with B's moves and its own Jean Paul: {placed(a_final)}")
    check(placed(b_final) == want, f"B ends with A's Jean Paul: {placed(b_final)}")
    stored = service_seatings()
    check(stored == {guest_ids[n]: seat_key(a_final, n) for n in want},
          f"the service holds the seats both programs show: {stored} {a_final['seats']}")
    check(not a_final["unsent"] and not b_final["unsent"], "nothing is left unsent")
    refused = {"text": ""}
    if os.path.exists(os.path.join(out_a, "a-refused.json")):
        refused = json.load(open(os.path.join(out_a, "a-refused.json"), encoding="utf-8"))
    check("another user" in refused.get("text", ""), f"A is told where B's change won: {refused}")
    check(ANNA in refused.get("text", "") and "FK_seat_ID" not in refused.get("text", ""),
          f"the refused seating is named by its guest, not its address: {refused}")
    check(not b_final["notices"] and not b_final["errors"], f"B is told nothing: {b_final['notices']} {b_final['errors']}")
finally:
    stop_all(procs, service, service_log)

conclude(root, "two planners online")
