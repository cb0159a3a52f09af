// A program run polls the trackers of its event and is told, per entity type, whether
// another run wrote since it last looked, however many runs have written to the event.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, batchStatuses, guid, expectStatus, mulberry32 } = require('./support')

let service, dir, ann, bob, carol
const accounts = makeAccounts(['ann', 'bob', 'carol'])
const start = async () => {
  service = await startService({ dir, accounts, admin: 'ann' })
  ;[ann, bob, carol] = ['ann', 'bob', 'carol'].map(l => service.client(l))
}
test.before(async () => {
  dir = scratchDir()
  await start()
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})
const sql = query => execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()

// The poll as the program sends it: {entity type: tracker}.
async function poll(who, session, event) {
  const res = await who.get(`Modiftrackers?$filter=FK_event_ID eq guid'${event}'`, { QV_SESSIONID: session })
  expectStatus(res, 200)
  assert.equal(res.json.d.__next, undefined, 'one page')
  const rows = res.json.d.results
  const byEntity = Object.fromEntries(rows.map(r => [r.Entity_name, r]))
  assert.equal(Object.keys(byEntity).length, rows.length, 'one tracker per entity type')
  return byEntity
}
const ms = tracker => Number(/\d+/.exec(tracker.Ts_modif)[0])

// Bodies of a new row of each entity type a planner writes.
const kNew = {
  Guests: e => ({ FK_event_ID: e, Person_ID: guid() }),
  Seatings: e => ({ FK_event_ID: e, FK_seat_ID: guid() }),
  Tickets: e => ({ FK_event_ID: e, FK_person_ID: guid() }),
  Roomobjects: e => ({ FK_event_ID: e, FK_object_ID: guid() }),
  Seatinfos: e => ({ FK_event_ID: e, FK_seat_ID: guid() }),
}
const part = (set, body, session) => ({ method: 'POST', resource: set, body, headers: { QV_SESSIONID: session } })

// A planner with a new planner's rights writes guests under 998 program runs in one
// change set; another seats a guest: a third run's poll names the seating, and each
// later seating too.
test('a seating after 998 runs wrote guests shows in another run\'s poll', async () => {
  const event = guid()
  expectStatus(await ann.post('Events', { Event_ID: event, EVENTNAME: 'Gala' }, { QV_SESSIONID: 'run-ann' }), 201)
  expectStatus(await ann.merge(`Events(guid'${event}')`, { EVENTNAME: 'Summer gala' }, { QV_SESSIONID: 'run-ann-2' }), 'ok')
  const guests = Array.from({ length: 998 }, (_, i) => part('Guests', kNew.Guests(event), `run-${String(i).padStart(4, '0')}`))
  const res = await bob.batch(guests)
  assert.ok(batchStatuses(res.text).every(s => s === 201), res.text.slice(0, 500))
  const guest = guests[0].body.Person_ID
  let last = 0
  for (let i = 0; i < 2; i++) {
    expectStatus(await carol.post('Seatings', { FK_event_ID: event, FK_seat_ID: guid(), FK_person_ID: guest }, { QV_SESSIONID: 'run-carol' }), 201)
    const seen = await poll(ann, 'run-watch', event)
    assert.deepEqual(Object.keys(seen).sort(), ['Events', 'Guests', 'Seatings'])
    assert.equal(seen.Seatings.Session_ID, 'run-carol')
    assert.ok(ms(seen.Seatings) > last)
    last = ms(seen.Seatings)
  }
  assert.ok(Number(sql(`SELECT count(*) FROM quorvel_Modiftrackers WHERE FK_event_ID = '${event}'`)) <= 6, 'two a type kept')
})

// A store written before the service kept two trackers a type holds one for each run
// that ever wrote: the poll still names every type another run wrote since, and
// the next start keeps only what polls need.
const oldStore = (event, runs) => sql(`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${runs - 1})
  INSERT INTO quorvel_Modiftrackers (FK_event_ID, Entity_name, Session_ID, Ts_modif)
  SELECT '${event}', CASE i % 2 WHEN 0 THEN 'Events' ELSE 'Guests' END, printf('host-%05d', i),
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 day', '+' || i || ' seconds') FROM n`)
for (const runs of [1000, 5000]) {
  test(`a poll after ${runs} trackers of other runs names every type written since`, async () => {
    const event = guid()
    oldStore(event, runs)
    const before = await poll(ann, 'run-watch', event)
    assert.deepEqual(Object.keys(before).sort(), ['Events', 'Guests'])
    assert.equal(before.Guests.Session_ID, `host-${String(runs - 1).padStart(5, '0')}`)
    for (const set of ['Roomobjects', 'Seatings', 'Seatinfos', 'Tickets'])
      expectStatus(await ann.post(set, kNew[set](event), { QV_SESSIONID: 'zz-late-run' }), 201)
    const after = await poll(bob, 'run-watch', event)
    assert.deepEqual(Object.keys(after).sort(), ['Events', 'Guests', 'Roomobjects', 'Seatinfos', 'Seatings', 'Tickets'])
    assert.deepEqual(after.Guests, before.Guests)
    // The writing run's own poll leaves its writes out, never another run's.
    assert.deepEqual(Object.keys(await poll(ann, 'zz-late-run', event)).sort(), ['Events', 'Guests'])
    // The asking run's own newest write leaves the newest of the others.
    const host = `host-${String(runs - 2).padStart(5, '0')}`
    assert.equal((await poll(ann, `host-${String(runs - 1).padStart(5, '0')}`, event)).Guests.Session_ID, `host-${String(runs - 3).padStart(5, '0')}`)
    assert.equal((await poll(ann, host, event)).Events.Session_ID, `host-${String(runs - 4).padStart(5, '0')}`)
  })
}

test('a start keeps the two newest trackers a type, and every poll answers as before', async () => {
  const event = guid()
  oldStore(event, 3000)
  const sessions = ['run-watch', 'host-02999', 'host-02998', 'host-02997', 'host-02996', 'host-00000']
  const answers = () => Promise.all(sessions.map(async s => Object.values(await poll(bob, s, event))
    .map(r => `${r.Entity_name} ${r.Session_ID} ${r.Ts_modif}`)))
  const before = await answers()
  await service.stop()
  await start()
  assert.equal(sql(`SELECT group_concat(Entity_name || ' ' || Session_ID, ', ') FROM
                    (SELECT * FROM quorvel_Modiftrackers WHERE FK_event_ID = '${event}' ORDER BY 1, 2, 3)`),
               'Events host-02996, Events host-02998, Guests host-02997, Guests host-02999')
  assert.deepEqual(await answers(), before)
})

// Random change sets of random runs and types, polls of random runs between them: each
// poll names, per type, the run of the newest write of another run (a change set's
// writes share their stamp; the later session id counts as the newer), and the stamp
// grows whenever that write is newer. QV_TRACKER_STEPS runs longer.
test('polls between random writes of many runs name the newest write of another run', async () => {
  const random = mulberry32(155), pick = list => list[Math.floor(random() * list.length)]
  const steps = Number(process.env.QV_TRACKER_STEPS || 60)
  const event = guid(), runs = ['a', 'b', 'c', 'd', 'e'].map(r => `run-${r}`), types = Object.keys(kNew)
  const written = [] // {type, session, order}
  const lastSeen = new Map()
  for (let step = 0; step < steps; step++) {
    const parts = Array.from({ length: 1 + Math.floor(random() * 3) }, () => part(pick(types), null, pick(runs)))
    for (const p of parts) p.body = kNew[p.resource](event)
    const res = await ann.batch(parts)
    assert.ok(batchStatuses(res.text).every(s => s === 201), res.text.slice(0, 500))
    for (const p of parts) written.push({ type: p.resource, session: p.headers.QV_SESSIONID, order: [step, p.headers.QV_SESSIONID] })
    const asking = pick(runs)
    const seen = await poll(ann, asking, event)
    const expected = {}
    for (const w of written) {
      if (w.session === asking) continue
      const best = expected[w.type]
      if (!best || w.order[0] > best.order[0] || (w.order[0] === best.order[0] && w.order[1] > best.order[1])) expected[w.type] = w
    }
    assert.deepEqual(Object.fromEntries(Object.entries(seen).map(([t, r]) => [t, r.Session_ID])),
                     Object.fromEntries(Object.entries(expected).map(([t, w]) => [t, w.session])), `step ${step}, asked by ${asking}`)
    for (const [type, tracker] of Object.entries(seen)) {
      const key = `${asking} ${type}`, prior = lastSeen.get(key)
      if (prior && prior.session !== tracker.Session_ID) assert.ok(ms(tracker) > prior.ms, `${key}: a newer write, a later stamp`)
      lastSeen.set(key, { session: tracker.Session_ID, ms: ms(tracker) })
    }
  }
  assert.ok(Number(sql(`SELECT max(n) FROM (SELECT count(*) AS n FROM quorvel_Modiftrackers WHERE FK_event_ID = '${event}' GROUP BY Entity_name)`)) <= 2)
})
