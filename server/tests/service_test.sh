#!/usr/bin/env bash
# Starts the service on its own port and scratch database and checks what the
# desktop client relies on: Basic auth on everything, the metadata document, the
# entity address and the audit fields the service stamps.
set -euo pipefail
server=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
printf '{"planner":"%s","other":"%s"}' "pw-$RANDOM$RANDOM" "pw-$RANDOM" > "$work/users.json"
pw=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["planner"])' "$work/users.json")

node "$server/start.js" --db "$work/db.sqlite" --users "$work/users.json" --admin Other > "$work/server.log" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
# Until the start line or the service's end: node loads the framework slowly on a
# loaded machine; the limit only ends a service that hangs.
for _ in $(seq 1 3000); do
  grep -q '^QV_SERVICE_URL=' "$work/server.log" && break
  kill -0 $pid 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.2
done
url=$(sed -n 's/^QV_SERVICE_URL=//p' "$work/server.log")
[[ $url == http://127.0.0.1:*/ ]] || { echo "bad url '$url'"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }
code() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }

# Nobody gets in without a known account, the metadata included.
[ "$(code "$url\$metadata")" = 401 ] || fail "anonymous metadata"
[ "$(code -u planner:wrong "${url}Users")" = 401 ] || fail "wrong password"
[ "$(code -u alice: "${url}Users")" = 401 ] || fail "framework default user let in"

[ "$(code -u "planner:$pw" "$url\$metadata")" = 200 ] || fail "metadata"
xmllint --noout "$work/body" || fail "metadata is not well-formed"
python3 - "$work/body" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {'e': 'http://schemas.microsoft.com/ado/2008/09/edm'}
root = ET.parse(sys.argv[1]).getroot()
types = {t.get('Name'): t for t in root.iter('{%s}EntityType' % ns['e'])}
want = {'Events': ['Event_ID'], 'Guests': ['FK_event_ID', 'Person_ID'],
        'Guestgroups': ['FK_event_ID', 'Guestgroup_ID'], 'Roles': ['FK_event_ID', 'Role_ID'],
        'Guestrelations': ['FK_event_ID', 'FK_guest_ID', 'FK_linkedguest_ID'],
        'EventRoomlayouts': ['FK_event_ID', 'FK_location_ID', 'FK_roomlayout_ID'],
        'Seatings': ['FK_event_ID', 'FK_seat_ID'], 'Users': ['User_id'],
        'Modiftrackers': ['FK_event_ID', 'Entity_name'], 'Configs': ['Context', 'Entry', 'Section']}
for name, keys in want.items():
    t = types.get(name)
    assert t is not None, name
    got = [r.get('Name') for r in t.iter('{%s}PropertyRef' % ns['e'])]
    assert got == keys, (name, got)
props = {p.get('Name'): p.get('Type') for p in types['Guests'].iter('{%s}Property' % ns['e'])}
assert props['Ts_create'] == props['Ts_modif'] == 'Edm.DateTime', props
# The row's version is the entity's ETag, for every entity set the desktop client writes.
for name in want:
    if name == 'Modiftrackers':
        continue
    fixed = [p.get('Name') for p in types[name].iter('{%s}Property' % ns['e']) if p.get('ConcurrencyMode') == 'Fixed']
    assert fixed == ['Ts_modif'], (name, fixed)
assert props['FK_event_ID'] == 'Edm.Guid' and props['Confirmed'] == 'Edm.Boolean', props
PY

# Create: the service stamps the audit fields and names the entity's address.
ev=11111111-2222-3333-4444-555555555555
guest=6f9619ff-8b86-d011-b42d-00c04fc964ff
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -H 'QV_SESSIONID: run-1' \
     -d "{\"FK_event_ID\":\"$ev\",\"Person_ID\":\"$guest\",\"Firstname\":\"Ann\",\"Confirmed\":true,\"Created_by\":\"mallory\"}" \
     "${url}Guests")" = 201 ] || { cat "$work/body"; fail "create"; }
python3 - "$work/body" "$ev" "$guest" <<'PY'
import json, re, sys
d = json.load(open(sys.argv[1]))['d']
assert d['__metadata']['id'].endswith("Guests(FK_event_ID=guid'%s',Person_ID=guid'%s')" % (sys.argv[2], sys.argv[3])), d['__metadata']
assert re.fullmatch(r'/Date\(\d+\)/', d['Ts_create']) and re.fullmatch(r'/Date\(\d+\)/', d['Ts_modif']), d
assert d['Created_by'] == d['Modified_by'] == 'planner', d
PY
[ "$(sqlite3 "$work/db.sqlite" "select Created_by||'|'||Firstname from quorvel_Guests")" = "planner|Ann" ] ||
  fail "row in the database"

# The write stamped the event's tracker with the writer's session.
[ "$(sqlite3 "$work/db.sqlite" "select Entity_name||'|'||Session_ID from quorvel_Modiftrackers where FK_event_ID='$ev'")" = "Guests|run-1" ] ||
  fail "modification tracker"

# Update through another account: Modified_by follows, Created_by stays.
otherpw=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["other"])' "$work/users.json")
[[ "$(code -u "other:$otherpw" -X PUT -H 'Content-Type: application/json' -d '{"Firstname":"Anna","Confirmed":false}' \
     "${url}Guests(FK_event_ID=guid'$ev',Person_ID=guid'$guest')")" =~ ^20[04]$ ]] || { cat "$work/body"; fail "update"; }
[ "$(sqlite3 "$work/db.sqlite" "select Created_by||'|'||Modified_by||'|'||Firstname from quorvel_Guests")" = "planner|other|Anna" ] ||
  fail "audit after update"
[ "$(code -u "planner:$pw" "${url}Guests(FK_event_ID=guid'$ev',Person_ID=guid'00000000-0000-0000-0000-000000000001')")" = 404 ] ||
  fail "missing entity"

# The service logs seat changes and deleted guests itself, numbered in order.
seat=aaaaaaaa-0000-0000-0000-000000000001
b=bbbbbbbb-0000-0000-0000-000000000002
seaturl="${url}Seatings(FK_event_ID=guid'$ev',FK_seat_ID=guid'$seat')"
json() { printf '{"FK_event_ID":"%s","FK_seat_ID":"%s","FK_person_ID":%s}' "$ev" "$seat" "$1"; }
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -H 'QV_SESSIONID: run-2' -d "$(json "\"$guest\"")" "${url}Seatings")" = 201 ] ||
  { cat "$work/body"; fail "seat a guest"; }
for person in "\"$guest\"" "\"$b\"" null; do # unchanged, moved to b, taken off
  [[ "$(code -u "other:$otherpw" -X PUT -H 'Content-Type: application/json' -d "$(json "$person")" "$seaturl")" =~ ^20[04]$ ]] ||
    { cat "$work/body"; fail "reseat $person"; }
done
[[ "$(code -u "planner:$pw" -X PUT -H 'Content-Type: application/json' -d "$(json "\"$b\"")" "$seaturl")" =~ ^20[04]$ ]] ||
  fail "seat b again"
[ "$(code -u "planner:$pw" -X DELETE "$seaturl")" = 204 ] || fail "delete seating"
[ "$(sqlite3 "$work/db.sqlite" "select group_concat(Logid||':'||Action||':'||substr(FK_person_ID,1,8)||':'||Modified_by||':'||Session_ID, ' ') from (select * from quorvel_SeatingLogs order by Logid)")" = \
  "1:INSERT:6f9619ff:planner:run-2 2:REMOVE:6f9619ff:other: 3:INSERT:bbbbbbbb:other: 4:REMOVE:bbbbbbbb:other: 5:INSERT:bbbbbbbb:planner: 6:REMOVE:bbbbbbbb:planner:" ] ||
  { sqlite3 "$work/db.sqlite" "select * from quorvel_SeatingLogs"; fail "seating log"; }
[ "$(code -u "planner:$pw" -X DELETE "${url}Guests(FK_event_ID=guid'$ev',Person_ID=guid'$guest')")" = 204 ] || fail "delete guest"
# Read back as the program asks for them.
[ "$(code -u "planner:$pw" -G --data-urlencode "\$filter=FK_event_ID eq guid'$ev' and Action eq 'DELETE'" "${url}GuestLogs")" = 200 ] ||
  { cat "$work/body"; fail "guest log"; }
python3 - "$work/body" "$guest" <<'PY'
import json, re, sys
rows = json.load(open(sys.argv[1]))['d']['results']
assert [(r['Logid'], r['FK_person_ID'], r['Firstname'], r['Modified_by']) for r in rows] == [(1, sys.argv[2], 'Anna', 'planner')], rows
assert re.fullmatch(r'/Date\(\d+\)/', rows[0]['Ts_create']), rows
PY
[ "$(code -u "planner:$pw" -G --data-urlencode "\$filter=FK_event_ID eq guid'$ev' and Logid gt 4" --data-urlencode '$orderby=Logid asc' "${url}SeatingLogs")" = 200 ] ||
  { cat "$work/body"; fail "seating log read"; }
python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["d"]["results"]; assert [(x["Logid"],x["Action"]) for x in r]==[(5,"INSERT"),(6,"REMOVE")], r' "$work/body"
# Seats given in one batch: each log row gets its own number.
# (Not to the guest deleted above: her seats are refused.)
python3 - "$work/batch" "$ev" dddddddd-0000-0000-0000-000000000004 "$b" <<'PY'
import json, sys
out, ev, people = sys.argv[1], sys.argv[2], sys.argv[3:]
parts = []
for i, person in enumerate(people):
    body = json.dumps({"FK_event_ID": ev, "FK_seat_ID": "cccccccc-0000-0000-0000-00000000000%d" % (i + 1),
                       "FK_person_ID": person})
    parts.append("--changeset_1\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n"
                 "POST Seatings HTTP/1.1\r\nContent-Type: application/json\r\n\r\n" + body + "\r\n")
text = ("--batch_1\r\nContent-Type: multipart/mixed; boundary=changeset_1\r\n\r\n" + "".join(parts) +
        "--changeset_1--\r\n--batch_1--\r\n")
open(out, "w", newline="").write(text)
PY
[[ "$(code -u "planner:$pw" -H 'Content-Type: multipart/mixed; boundary=batch_1' --data-binary @"$work/batch" "${url}\$batch")" =~ ^20[02]$ ]] ||
  { cat "$work/body"; fail "seating batch"; }
[ "$(sqlite3 "$work/db.sqlite" "select group_concat(Logid||':'||Action, ' ') from (select * from quorvel_SeatingLogs where Logid > 6 order by Logid)")" = "7:INSERT 8:INSERT" ] ||
  { cat "$work/body"; sqlite3 "$work/db.sqlite" "select * from quorvel_SeatingLogs"; fail "seating log of a batch"; }
# Clients cannot write the logs.
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -d '{"Logid":99,"Action":"INSERT"}' "${url}SeatingLogs")" = 405 ] ||
  { cat "$work/body"; fail "log written by a client"; }
# Users and their rights change only by an administrator.
[ "$(code -u "planner:$pw" -X PUT -H 'Content-Type: application/json' -d '{"Auth_admin":true}' "${url}Users('PLANNER')")" = 403 ] ||
  { cat "$work/body"; fail "a user gave itself rights"; }
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -d '{"User_id":"MALLORY"}' "${url}Users")" = 403 ] ||
  { cat "$work/body"; fail "a user was made by a non-administrator"; }
sqlite3 "$work/db.sqlite" "update quorvel_Users set Auth_admin=1 where User_id='PLANNER'"
[[ "$(code -u "planner:$pw" -X PUT -H 'Content-Type: application/json' -d '{"Auth_guest_modify":true}' "${url}Users('OTHER')")" =~ ^20[04]$ ]] ||
  { cat "$work/body"; fail "an administrator changed a user"; }
[ "$(sqlite3 "$work/db.sqlite" "select Auth_guest_modify from quorvel_Users where User_id='OTHER'")" = 1 ] || fail "user right stored"
# Seeded accounts start with a planner's rights, the one named an administrator too.
[ "$(sqlite3 "$work/db.sqlite" "select User_id||Auth_admin from quorvel_Users order by User_id")" = "$(printf 'OTHER1\nPLANNER1')" ] ||
  fail "administrator from the start script"
#; a right taken away refuses the write.
[ "$(sqlite3 "$work/db.sqlite" "select Auth_seat_all||Auth_seat_a||Auth_guest_modify||Auth_seating_modify from quorvel_Users where User_id='OTHER'")" = 1011 ] ||
  { sqlite3 "$work/db.sqlite" "select * from quorvel_Users"; fail "rights of a seeded user"; }
sqlite3 "$work/db.sqlite" "update quorvel_Users set Auth_guest_modify=0 where User_id='OTHER'"
[ "$(code -u "other:$otherpw" -H 'Content-Type: application/json' -d "{\"FK_event_ID\":\"$ev\",\"Person_ID\":\"$b\",\"Firstname\":\"Bo\"}" "${url}Guests")" = 403 ] ||
  { cat "$work/body"; fail "a guest written without the guest right"; }
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -d "{\"FK_event_ID\":\"$ev\",\"Person_ID\":\"$b\",\"Firstname\":\"Bo\"}" "${url}Guests")" = 201 ] ||
  { cat "$work/body"; fail "a guest written with the guest right"; }
# A user made by an administrator with its id alone has the new planner's rights.
[ "$(code -u "planner:$pw" -H 'Content-Type: application/json' -d '{"User_id":"NEWBIE"}' "${url}Users")" = 201 ] ||
  { cat "$work/body"; fail "an administrator made a user"; }
[ "$(sqlite3 "$work/db.sqlite" "select Role_name||Auth_seat_all||Auth_admin||Auth_report from quorvel_Users where User_id='NEWBIE'")" = qv_access101 ] ||
  fail "rights of a new user"
echo "service test passed"
