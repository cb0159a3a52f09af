// Two program runs writing one event: a change sends only its own properties, a
// change of what another run deleted stays deleted, a key taken twice is a
// conflict, and each run's poll shows the other run's writes.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const { scratchDir, makeAccounts, startService, batchStatuses, guid, address, expectStatus } = require('./support')

let service, dir, a, b
test.before(async () => {
  dir = scratchDir()
  service = await startService({ dir, accounts: makeAccounts(['anna', 'bert', 'cleo', 'dora']), admin: 'dora' })
  a = service.client('anna')
  b = service.client('bert')
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

const ev = guid()
const newGuest = async () => {
  const keys = { FK_event_ID: ev, Person_ID: guid() }
  expectStatus(await a.post('Guests', { ...keys, Firstname: 'Ann', SURNAME: 'Smith', Email: 'ann@example.org', Auth_role: 0 }), 201)
  return address('Guests', keys)
}
// The ways a client sends a change of some properties of one entity.
const kMerges = [
  ['MERGE', (who, at, body) => who.merge(at, body)],
  ['POST with X-HTTP-Method', (who, at, body) => who.post(at, body, { 'X-HTTP-Method': 'MERGE' })],
  ['MERGE in a change set', async (who, at, body) => {
    const res = await who.batch([{ method: 'MERGE', resource: at, body }])
    return { status: batchStatuses(res.text)[0], text: res.text }
  }],
  ['POST with X-HTTP-Method in a change set', async (who, at, body) => {
    const res = await who.batch([{ method: 'POST', resource: at, body, headers: { 'X-HTTP-Method': 'MERGE' } }])
    return { status: batchStatuses(res.text)[0], text: res.text }
  }],
]

test('a change keeps the properties it does not send', async t => {
  for (const [how, send] of kMerges) {
    await t.test(how, async () => {
      const at = await newGuest()
      expectStatus(await send(a, at, { Firstname: 'Anna' }), 'ok') // one planner renames ...
      expectStatus(await send(b, at, { SURNAME: 'Smyth' }), 'ok') // ... the other, not yet polled
      const d = (await a.get(at)).json.d
      assert.deepEqual([d.Firstname, d.SURNAME, d.Email, d.Created_by, d.Modified_by],
                       ['Anna', 'Smyth', 'ann@example.org', 'anna', 'bert'])
      // The same property changed by both: the later write wins.
      expectStatus(await send(a, at, { SURNAME: 'Smit' }), 'ok')
      assert.equal((await b.get(at)).json.d.SURNAME, 'Smit')
    })
  }
})

test('a change of an entity another run deleted answers 404 and makes nothing', async t => {
  const ways = [...kMerges, ['PUT', (who, at, body) => who.put(at, body)]]
  for (const [how, send] of ways) {
    await t.test(how, async () => {
      const at = await newGuest()
      expectStatus(await b.del(at), 204)
      const res = await send(a, at, { Firstname: 'Anna' })
      assert.equal(res.status, 404, res.text)
      assert.equal((await a.get(at)).status, 404, 'the deleted guest stays deleted')
    })
  }
  // A change set with a deleted entity in it changes nothing of the rest either.
  const kept = await newGuest(), gone = await newGuest()
  expectStatus(await b.del(gone), 204)
  const res = await a.batch([{ method: 'MERGE', resource: kept, body: { Firstname: 'Kept' } },
                             { method: 'MERGE', resource: gone, body: { Firstname: 'Gone' } }])
  assert.ok(batchStatuses(res.text).includes(404), res.text)
  assert.equal((await a.get(kept)).json.d.Firstname, 'Ann')
})

test('a key taken twice answers 409 with the reason', async t => {
  const keys = { FK_event_ID: ev, Person_ID: guid() }
  expectStatus(await a.post('Guests', { ...keys, Firstname: 'First' }), 201)
  await t.test('alone', async () => {
    const res = await b.post('Guests', { ...keys, Firstname: 'Second' })
    assert.equal(res.status, 409, res.text)
    assert.match(res.json.error.message.value, /exists already.*Person_ID/)
  })
  await t.test('in a change set', async () => {
    const res = await b.batch([{ method: 'POST', resource: 'Guests', body: { ...keys, Firstname: 'Second' } }])
    assert.deepEqual(batchStatuses(res.text), [409], res.text)
    assert.match(res.text, /exists already/)
  })
  // The stored row tells whose it is: a run whose create answered 409 reads it by its key.
  const d = (await b.get(address('Guests', keys))).json.d
  assert.deepEqual([d.Firstname, d.Created_by, d.Modified_by], ['First', 'anna', 'anna'])
  assert.match(d.Ts_create, /^\/Date\(\d+\)\/$/)
  await t.test('a create sent again by its own writer', async () => {
    const res = await a.batch([{ method: 'POST', resource: 'Guests', body: { ...keys, Firstname: 'First' } }])
    assert.deepEqual(batchStatuses(res.text), [409], res.text)
    const again = (await a.get(address('Guests', keys))).json.d
    assert.deepEqual([again.Firstname, again.Created_by, again.Ts_create], ['First', 'anna', d.Ts_create])
  })
})

// A create whose answer was lost goes again under the id it first carried: it is
// answered as stored and writes nothing, whatever another run did to the row since.
test('a create sent again under its id is answered 204 and writes nothing', async t => {
  const kWays = [
    ['alone', (who, set, body, id) => who.post(set, body, { 'X-QV-Create-ID': id })],
    ['in a change set', async (who, set, body, id) => {
      const res = await who.batch([{ method: 'POST', resource: set, body, headers: { 'X-QV-Create-ID': id } }])
      return { status: batchStatuses(res.text)[0], text: res.text }
    }],
  ]
  for (const [how, send] of kWays) {
    await t.test(how, async () => {
      const keys = { FK_event_ID: ev, Person_ID: guid() }, at = address('Guests', keys)
      const dora = { ...keys, Firstname: 'Dora' }, id = guid()
      expectStatus(await send(a, 'Guests', dora, id), 201)
      expectStatus(await b.merge(at, { Firstname: 'Dorothea' }), 'ok')
      expectStatus(await send(a, 'Guests', dora, id.toUpperCase()), 204)
      assert.equal((await a.get(at)).json.d.Firstname, 'Dorothea', 'the other run\'s change stays')
      expectStatus(await b.del(at), 204)
      expectStatus(await send(a, 'Guests', dora, id), 204)
      assert.equal((await a.get(at)).status, 404, 'the other run\'s removal stays')
      // A seating of her, resent after she was deleted, is no conflict either.
      const seat = { FK_event_ID: ev, FK_seat_ID: guid(), FK_person_ID: keys.Person_ID }, seatId = guid()
      const guest = { ...keys, Person_ID: guid(), Firstname: 'Eve' }
      expectStatus(await a.post('Guests', guest), 201)
      seat.FK_person_ID = guest.Person_ID
      expectStatus(await send(a, 'Seatings', seat, seatId), 201)
      expectStatus(await b.del(address('Guests', { FK_event_ID: ev, Person_ID: guest.Person_ID })), 204)
      expectStatus(await send(a, 'Seatings', seat, seatId), 204)
      assert.equal((await a.get(address('Seatings', { FK_event_ID: ev, FK_seat_ID: seat.FK_seat_ID }))).status, 404)
      // The same id from another login, or for another row, is refused; a new id creates.
      assert.equal((await send(b, 'Guests', dora, id)).status, 400)
      assert.equal((await send(a, 'Guests', { ...dora, Person_ID: guid() }, id)).status, 400)
      expectStatus(await send(a, 'Guests', dora, guid()), 201)
      assert.equal((await a.get(at)).json.d.Firstname, 'Dora')
    })
  }
  await t.test('an id of another form is refused', async () => {
    for (const id of ['x', '1'.repeat(300), `${guid()}x`]) {
      const keys = { FK_event_ID: ev, Person_ID: guid() }
      const res = await a.post('Guests', { ...keys, Firstname: 'Fay' }, { 'X-QV-Create-ID': id })
      assert.equal(res.status, 400, res.text)
      assert.equal((await a.get(address('Guests', keys))).status, 404)
      const batched = await a.batch([{ method: 'POST', resource: 'Guests', body: keys, headers: { 'X-QV-Create-ID': id } }])
      assert.ok(batched.status === 400 || batchStatuses(batched.text).includes(400), batched.text)
      assert.equal((await a.get(address('Guests', keys))).status, 404)
    }
  })
})

// A login holding far more create ids than it keeps (a burst of creates between two
// prunes) has its oldest pruned at its next create, however many: the create is
// stored and the table shrinks to what a login keeps.
test('a login\'s create ids beyond what it keeps are pruned at its next create', async () => {
  const db = require('node:path').join(dir, 'db.sqlite')
  const sql = text => require('node:child_process').execFileSync('sqlite3', [db, text]).toString().trim()
  sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90000)
       INSERT INTO quorvel_AppliedCreates SELECT lower(hex(randomblob(16))), 'CLEO', 'Guests', '[]',
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 day', '+' || i || ' seconds') FROM n`)
  const oldestKept = sql(`SELECT Ts_create FROM quorvel_AppliedCreates WHERE Login = 'CLEO' ORDER BY 1 LIMIT 1 OFFSET 40000`)
  const cleo = service.client('cleo'), keys = { FK_event_ID: ev, Person_ID: guid() }
  expectStatus(await cleo.post('Guests', keys, { 'X-QV-Create-ID': guid() }), 201)
  assert.equal(sql(`SELECT count(*) || ' ' || min(Ts_create) FROM quorvel_AppliedCreates WHERE Login = 'CLEO'`), `50001 ${oldestKept}`)
})

// The trackers as a run reads them with its session id, by entity type.
async function poll(who, session, event) {
  const res = await who.get(`Modiftrackers?$filter=FK_event_ID eq guid'${event}'`, session ? { QV_SESSIONID: session } : {})
  expectStatus(res, 200)
  const rows = res.json.d.results
  for (const r of rows) assert.match(r.Ts_modif, /^\/Date\(\d+\)\/$/)
  const byEntity = Object.fromEntries(rows.map(r => [r.Entity_name, r]))
  assert.equal(Object.keys(byEntity).length, rows.length, 'one tracker per entity type')
  return byEntity
}
const ms = tracker => Number(/\d+/.exec(tracker.Ts_modif)[0])

// The event's own row (its name, plan and budget) has no FK_event_ID: its writes tell
// the other runs all the same, so their polls read it again.
test('a change of the event\'s own row shows in another run\'s poll', async () => {
  const event = guid(), dora = service.client('dora'), at = address('Events', { Event_ID: event })
  expectStatus(await dora.post('Events', { Event_ID: event, EVENTNAME: 'Autumn Gala' }, { QV_SESSIONID: 'run-d' }), 201)
  const created = await poll(b, 'run-b', event)
  assert.deepEqual(Object.keys(created), ['Events'])
  assert.equal(created.Events.Session_ID, 'run-d')
  await new Promise(r => setTimeout(r, 5))
  expectStatus(await dora.merge(at, { EVT_DATA: '{"EVENTPLAN_DATA":"{\\"PLAN_RESPONSIBLE\\":\\"Claire\\"}"}' },
                                { QV_SESSIONID: 'run-d' }), 'ok')
  assert.ok(ms((await poll(b, 'run-b', event)).Events) > ms(created.Events))
  assert.deepEqual(await poll(dora, 'run-d', event), {}, 'not the writing run\'s own')
})

test('a run sees another run\'s write after its own write of the same entity type', async () => {
  const event = guid()
  const s = { A: 'run-a', B: 'run-b', C: 'run-c' }
  const guest = () => ({ FK_event_ID: event, Person_ID: guid() })
  expectStatus(await b.post('Guests', guest(), { QV_SESSIONID: s.B }), 201) // B first, A not polled yet
  expectStatus(await a.post('Guests', guest(), { QV_SESSIONID: s.A }), 201) // then A itself
  expectStatus(await a.post('Roles', { FK_event_ID: event, Role_ID: 1 }, { QV_SESSIONID: s.A }), 403) // refused: no tracker

  const seenByA = await poll(a, s.A, event)
  assert.deepEqual(Object.keys(seenByA), ['Guests'], 'only what another run wrote')
  assert.equal(seenByA.Guests.Session_ID, s.B)
  const seenByB = await poll(b, s.B, event)
  assert.equal(seenByB.Guests.Session_ID, s.A)
  assert.ok(ms(seenByB.Guests) >= ms(seenByA.Guests))

  // A third run's later write is the newest another run made, for A and for B.
  expectStatus(await b.post('Guests', guest(), { QV_SESSIONID: s.C }), 201)
  expectStatus(await b.post('Seatings', { FK_event_ID: event, FK_seat_ID: guid() }, { QV_SESSIONID: s.C }), 201)
  const later = await poll(a, s.A, event)
  assert.equal(later.Guests.Session_ID, s.C)
  assert.ok(ms(later.Guests) >= ms(seenByA.Guests))
  assert.deepEqual(Object.keys(later).sort(), ['Guests', 'Seatings'])
  assert.equal((await poll(b, s.B, event)).Guests.Session_ID, s.C)
  // A's own later write never hides them.
  expectStatus(await a.post('Guests', guest(), { QV_SESSIONID: s.A }), 201)
  assert.deepEqual(await poll(a, s.A, event), later)
  // Without a session: the latest write of any run.
  assert.equal((await poll(a, '', event)).Guests.Session_ID, s.A)
  // Other events' trackers stay out.
  assert.deepEqual(await poll(a, s.A, guid()), {})
})

// The tracker rows as stored: event, entity type, session.
const storedTrackers = events => require('node:child_process').execFileSync('sqlite3',
  [require('node:path').join(dir, 'db.sqlite'),
   `SELECT FK_event_ID, Entity_name, Session_ID FROM quorvel_Modiftrackers WHERE FK_event_ID IN (${events.map(e => `'${e}'`).join(',')}) ORDER BY 1, 2, 3`],
  { encoding: 'utf8' }).trim().split('\n').filter(Boolean)

// A change set stamps every event's tracker of every entity type and session it wrote,
// and a change set that fails halfway stamps none, whatever its earlier parts wrote.
test('a change set stamps the trackers of all it wrote, a failed one none', async () => {
  const [one, two, failed] = [guid(), guid(), guid()]
  const kept = { FK_event_ID: one, Person_ID: guid() }, gone = { FK_event_ID: one, Person_ID: guid() }
  expectStatus(await a.post('Guests', kept), 201)
  expectStatus(await a.post('Guests', gone), 201)
  const part = (method, resource, body, session) => ({ method, resource, body, headers: { QV_SESSIONID: session } })

  const taken = { FK_event_ID: failed, Person_ID: guid() }
  const refused = await a.batch([
    part('POST', 'Guests', taken, 'run-a'),
    part('POST', 'Seatings', { FK_event_ID: failed, FK_seat_ID: guid() }, 'run-a'),
    part('POST', 'Guests', taken, 'run-b'), // the same key again
    part('POST', 'Guestgroups', { FK_event_ID: failed, Guestgroup_ID: guid() }, 'run-b'),
  ])
  assert.deepEqual(batchStatuses(refused.text), [409], refused.text)
  assert.deepEqual(storedTrackers([failed]), [])
  assert.deepEqual(await poll(b, 'run-c', failed), {})
  expectStatus(await a.get(address('Guests', taken)), 404)

  const since = Date.now()
  const res = await a.batch([
    ...Array.from({ length: 3 }, () => part('POST', 'Guests', { FK_event_ID: one, Person_ID: guid() }, 'run-a')),
    part('POST', 'Seatings', { FK_event_ID: one, FK_seat_ID: guid(), FK_person_ID: kept.Person_ID }, 'run-a'),
    part('MERGE', address('Guests', kept), { Firstname: 'Kept' }, 'run-b'),
    part('DELETE', address('Guests', gone), undefined, 'run-b'),
    part('POST', 'Guestgroups', { FK_event_ID: two, Guestgroup_ID: guid() }, 'run-b'),
  ])
  assert.deepEqual(batchStatuses(res.text), [201, 201, 201, 201, 200, 204, 201], res.text)
  // The guests' tracker of the earlier writes without a session is older than both
  // of the set's: a type keeps the two newest.
  assert.deepEqual(storedTrackers([one, two]), [
    `${one}|Guests|run-a`, `${one}|Guests|run-b`, `${one}|Seatings|run-a`, `${two}|Guestgroups|run-b`].sort())
  // Each run sees the other's writes of the change set, a third run all of them.
  const byA = await poll(a, 'run-a', one), byB = await poll(b, 'run-b', one), byC = await poll(b, 'run-c', one)
  assert.deepEqual(Object.keys(byA), ['Guests'])
  assert.notEqual(byA.Guests.Session_ID, 'run-a')
  assert.deepEqual(Object.keys(byB).sort(), ['Guests', 'Seatings'])
  assert.equal(byB.Seatings.Session_ID, 'run-a')
  assert.deepEqual(Object.keys(byC).sort(), ['Guests', 'Seatings'])
  for (const t of [byA.Guests, byB.Guests, byB.Seatings, byC.Guests, byC.Seatings]) assert.ok(ms(t) >= since, t.Ts_modif)
  assert.deepEqual(Object.keys(await poll(a, 'run-a', two)), ['Guestgroups'])
  assert.deepEqual(await poll(b, 'run-b', two), {})
})

// A write that names the version it replaces (If-Match: the row's Ts_modif) is made
// only on that version; one without If-Match is served as before.
test('a change or removal naming an older version answers 412 and changes nothing', async t => {
  const version = d => `W/"${/\d+/.exec(d.Ts_modif)[0]}"`
  const inSet = async (who, method, at, body, headers) => {
    const res = await who.batch([{ method, resource: at, body, headers }])
    return { status: batchStatuses(res.text)[0], text: res.text }
  }
  const ways = [
    ['MERGE', (who, at, h) => who.merge(at, { Firstname: 'Anna' }, h)],
    ['MERGE in a change set', (who, at, h) => inSet(who, 'MERGE', at, { Firstname: 'Anna' }, h)],
    ['PUT', (who, at, h) => who.put(at, { Firstname: 'Anna', SURNAME: 'Smith' }, h)],
    ['DELETE', (who, at, h) => who.del(at, h)],
    ['DELETE in a change set', (who, at, h) => inSet(who, 'DELETE', at, undefined, h)],
  ]
  for (const [how, send] of ways) {
    await t.test(how, async () => {
      const at = await newGuest()
      const seen = version((await a.get(at)).json.d)
      await new Promise(r => setTimeout(r, 5)) // a later stamp
      expectStatus(await b.merge(at, { SURNAME: 'Smyth' }, { 'If-Match': seen }), 'ok')
      const res = await send(a, at, { 'If-Match': seen })
      assert.equal(res.status, 412, res.text)
      const now = (await a.get(at)).json.d
      assert.deepEqual([now.Firstname, now.SURNAME], ['Ann', 'Smyth'])
      expectStatus(await send(a, at, { 'If-Match': version(now) }), 'ok')
      expectStatus(await send(a, at, {}), how.startsWith('DELETE') ? 404 : 'ok')
    })
  }
})

// If-None-Match on a change or removal: made only while the row holds none of the
// versions named ("*": any), as an OData client expects.
test('a change or removal with If-None-Match naming the row\'s version answers 412', async t => {
  const etagOf = async at => (await a.get(at)).json.d.__metadata.etag
  const inSet = async (method, at, body, headers) => {
    const res = await a.batch([{ method, resource: at, body, headers }])
    return { status: batchStatuses(res.text)[0], text: res.text }
  }
  const ways = [
    ['MERGE', (at, h) => a.merge(at, { Firstname: 'Anna' }, h)],
    ['PUT', (at, h) => a.put(at, { Firstname: 'Anna', SURNAME: 'Smith' }, h)],
    ['DELETE', (at, h) => a.del(at, h)],
    ['MERGE in a change set', (at, h) => inSet('MERGE', at, { Firstname: 'Anna' }, h)],
  ]
  for (const [how, send] of ways) {
    await t.test(how, async () => {
      const at = await newGuest()
      const current = await etagOf(at)
      for (const named of ['*', current, `W/"x", ${current}`, `${current}, W/"x"`]) {
        const res = await send(at, { 'If-None-Match': named })
        assert.equal(res.status, 412, `${named}: ${res.text.slice(0, 300)}`)
        assert.equal(await etagOf(at), current, `${named}: unchanged`)
      }
      expectStatus(await send(at, { 'If-None-Match': 'W/"2001-01-01T00:00:00.000Z"' }), 'ok')
    })
  }
})

// Each write of a row gives it a later version than the one it replaces, however close
// the writes come and whatever stamp the row holds (a clock that went back): a version
// seen once is never that of a later row.
test('every change of a row gives it a later version', async () => {
  const ms = d => Number(/\d+/.exec(d.Ts_modif)[0])
  const at = await newGuest()
  let seen = ms((await a.get(at)).json.d)
  for (let i = 0; i < 15; i++) {
    const who = i % 2 ? a : b
    expectStatus(await who.merge(at, { Firstname: `Ann ${i}` }), 'ok')
    const now = ms((await a.get(at)).json.d)
    assert.ok(now > seen, `write ${i}: ${now} after ${seen}`)
    seen = now
  }
  // Two changes of the row in one change set.
  const res = await a.batch([{ method: 'MERGE', resource: at, body: { Firstname: 'X' } },
                             { method: 'MERGE', resource: at, body: { Firstname: 'Y' } }])
  assert.deepEqual(batchStatuses(res.text), [200, 200], res.text)
  const afterSet = ms((await a.get(at)).json.d)
  assert.ok(afterSet > seen, `after a change set: ${afterSet} after ${seen}`)
  // A stamp ahead of the service's clock.
  const ahead = afterSet + 3600 * 1000
  const keys = /Person_ID=guid'([^']+)'/.exec(at)[1]
  require('node:child_process').execFileSync('sqlite3', [require('node:path').join(dir, 'db.sqlite'), `UPDATE quorvel_Guests SET Ts_modif = '${new Date(ahead).toISOString()}' WHERE Person_ID = '${keys}'`])
  assert.equal(ms((await a.get(at)).json.d), ahead)
  expectStatus(await b.merge(at, { Firstname: 'Z' }, { 'If-Match': `W/"${ahead}"` }), 'ok')
  assert.ok(ms((await a.get(at)).json.d) > ahead)
})

test('a ticket number another ticket of the event holds answers 409', async () => {
  const event = guid(), first = guid(), second = guid()
  expectStatus(await a.post('Tickets', { FK_event_ID: event, FK_person_ID: first, Ticket_number: '1' }), 201)
  const res = await b.post('Tickets', { FK_event_ID: event, FK_person_ID: second, Ticket_number: '1' })
  assert.equal(res.status, 409, res.text)
  assert.match(res.text, /ticket number 1/)
  expectStatus(await b.post('Tickets', { FK_event_ID: event, FK_person_ID: second, Ticket_number: '2' }), 201)
  assert.equal((await b.merge(address('Tickets', { FK_event_ID: event, FK_person_ID: second }), { Ticket_number: '1' })).status, 409)
  // Its own number again, and another event's number, are free.
  expectStatus(await a.merge(address('Tickets', { FK_event_ID: event, FK_person_ID: first }), { Ticket_number: '1' }), 'ok')
  expectStatus(await a.post('Tickets', { FK_event_ID: guid(), FK_person_ID: first, Ticket_number: '1' }), 201)
})

// A guest's seat and relations go with her in the write that deletes her, and her seat
// in the write that cancels her; a seating of her or a relation naming her afterwards
// is refused, whatever the writing run last read. Other runs' polls see the seats
// change.
test('a deleted or cancelled guest holds no seat and a deleted one no ticket or relation', async t => {
  const event = guid()
  const guest = async () => {
    const keys = { FK_event_ID: event, Person_ID: guid() }
    expectStatus(await a.post('Guests', keys, { QV_SESSIONID: 'run-a' }), 201)
    return keys
  }
  const seat = async (who, person, status = 201) => {
    const keys = { FK_event_ID: event, FK_seat_ID: guid() }
    const res = await who.post('Seatings', { ...keys, FK_person_ID: person }, { QV_SESSIONID: 'run-b' })
    assert.equal(res.status, status, res.text)
    return address('Seatings', keys)
  }
  const relate = (who, from, to) => who.post('Guestrelations', { FK_event_ID: event, FK_guest_ID: from, FK_linkedguest_ID: to, Relation_type: 5 },
                                             { QV_SESSIONID: 'run-b' })

  await t.test('cancelled', async () => {
    const eve = await guest()
    const at = await seat(b, eve.Person_ID)
    const before = await poll(b, 'run-b', event)
    expectStatus(await a.merge(address('Guests', eve), { Cancelled: true }, { QV_SESSIONID: 'run-a' }), 'ok')
    expectStatus(await b.get(at), 404)
    assert.ok(ms((await poll(b, 'run-b', event)).Seatings) >= ms(before.Guests), 'the seat changed for other runs')
    // Seated afterwards by a run that has not read the cancellation: refused.
    const refused = await b.post('Seatings', { FK_event_ID: event, FK_seat_ID: guid(), FK_person_ID: eve.Person_ID })
    assert.equal(refused.status, 409, refused.text)
    assert.match(refused.text, /cancelled/)
    const other = await seat(b, (await guest()).Person_ID)
    assert.equal((await b.merge(other, { FK_person_ID: eve.Person_ID })).status, 409)
    // Back again, she may be seated.
    expectStatus(await a.merge(address('Guests', eve), { Cancelled: false }), 'ok')
    await seat(b, eve.Person_ID)
  })

  await t.test('deleted', async () => {
    const [eve, bob, cid] = [await guest(), await guest(), await guest()]
    const at = await seat(b, eve.Person_ID)
    for (const [from, to] of [[eve, bob], [bob, eve], [bob, cid]])
      expectStatus(await relate(b, from.Person_ID, to.Person_ID), 201)
    const tickets = {}
    for (const who of [eve, bob]) {
      tickets[who.Person_ID] = address('Tickets', { FK_event_ID: event, FK_person_ID: who.Person_ID })
      expectStatus(await b.post('Tickets', { FK_event_ID: event, FK_person_ID: who.Person_ID, Ticket_printcount: 1 },
                                { QV_SESSIONID: 'run-b' }), 201)
    }
    // Refused for an older version, her removal takes nothing with it.
    const seen = `W/"${/\d+/.exec((await a.get(address('Guests', eve))).json.d.Ts_modif)[0]}"`
    await new Promise(r => setTimeout(r, 5))
    expectStatus(await b.merge(address('Guests', eve), { CITY: 'Lyon' }), 'ok')
    assert.equal((await a.del(address('Guests', eve), { QV_SESSIONID: 'run-a', 'If-Match': seen })).status, 412)
    expectStatus(await b.get(at), 200)
    expectStatus(await b.get(tickets[eve.Person_ID]), 200)
    assert.equal((await b.get(`Guestrelations?$filter=FK_event_ID eq guid'${event}'`)).json.d.results.length, 3)
    expectStatus(await a.del(address('Guests', eve), { QV_SESSIONID: 'run-a' }), 204)
    expectStatus(await b.get(at), 404)
    expectStatus(await b.get(tickets[eve.Person_ID]), 404)
    expectStatus(await b.get(tickets[bob.Person_ID]), 200)
    const left = await b.get(`Guestrelations?$filter=FK_event_ID eq guid'${event}'`)
    assert.deepEqual(left.json.d.results.map(r => [r.FK_guest_ID, r.FK_linkedguest_ID]), [[bob.Person_ID, cid.Person_ID]])
    assert.deepEqual(Object.keys(await poll(b, 'run-b', event)).sort(), ['Guestrelations', 'Guests', 'Seatings', 'Tickets'])
    for (const res of [await relate(b, bob.Person_ID, eve.Person_ID), await relate(b, eve.Person_ID, cid.Person_ID)]) {
      assert.equal(res.status, 409, res.text)
      assert.match(res.text, /deleted/)
    }
    await seat(b, eve.Person_ID, 409)
    const ticket = await b.post('Tickets', { FK_event_ID: event, FK_person_ID: eve.Person_ID, Ticket_printcount: 1 })
    assert.equal(ticket.status, 409, ticket.text)
    assert.match(ticket.text, /deleted/)
    // A guest the service never held (her create may come later) is served as before.
    await seat(b, guid())
  })

  // A seating or relation and the write that cancels or deletes its guest, in one
  // change set in either order, end as the same parts sent one after another: stored
  // alike, or refused whole where one of them alone is refused.
  await t.test('in one change set', async () => {
    const cases = [['seat, cancel', 'seat', 'cancel'], ['cancel, seat', 'cancel', 'seat'],
                   ['seat, delete', 'seat', 'delete'], ['delete, seat', 'delete', 'seat'],
                   ['relate, delete', 'relate', 'delete'], ['delete, relate', 'delete', 'relate']]
    // {parts, state: () => what the rows hold}, for two fresh guests.
    const scene = async () => {
      const [eve, bob] = [await guest(), await guest()]
      const seatKeys = { FK_event_ID: event, FK_seat_ID: guid() }
      const relKeys = { FK_event_ID: event, FK_guest_ID: bob.Person_ID, FK_linkedguest_ID: eve.Person_ID }
      const parts = {
        seat: { method: 'POST', resource: 'Seatings', body: { ...seatKeys, FK_person_ID: eve.Person_ID } },
        relate: { method: 'POST', resource: 'Guestrelations', body: { ...relKeys, Relation_type: 5 } },
        cancel: { method: 'MERGE', resource: address('Guests', eve), body: { Cancelled: true } },
        delete: { method: 'DELETE', resource: address('Guests', eve) },
      }
      const state = async () => {
        const held = await b.get(address('Guests', eve))
        return { guest: held.status === 200 ? (held.json.d.Cancelled ? 'cancelled' : 'held') : held.status,
                 seat: (await b.get(address('Seatings', seatKeys))).status,
                 relation: (await b.get(address('Guestrelations', relKeys))).status }
      }
      return { parts, state }
    }
    for (const [name, ...order] of cases) {
      const alone = await scene(), together = await scene()
      const statuses = []
      for (const p of order) {
        const { method, resource, body } = alone.parts[p]
        statuses.push((method === 'POST' ? await b.post(resource, body) : method === 'MERGE' ? await b.merge(resource, body) : await b.del(resource)).status)
      }
      const untouched = await together.state()
      const res = await b.batch(order.map(p => together.parts[p]))
      const refused = statuses.find(s => s >= 300)
      if (refused) {
        assert.deepEqual(batchStatuses(res.text), [refused], `${name}: refused whole as one part alone (${statuses}): ${res.text}`)
        assert.deepEqual(await together.state(), untouched, `${name}: refused, the change set stored nothing`)
      } else {
        assert.ok(batchStatuses(res.text).every(s => s < 300), `${name}: ${res.text}`)
        assert.deepEqual(await together.state(), await alone.state(), `${name}: as the parts sent one after another`)
      }
      assert.equal((await together.state()).seat, 404, `${name}: no seat for a guest cancelled or deleted`)
    }
  })
})

// One guest holds one seat of the event: a seating of her, made by a run that did not
// know her other seat (its poll failed), moves her there, as a move in the program
// does; the seat she leaves is logged and other runs' polls see it go. A swap sent in
// one change set ends with each guest on one seat.
test('a seating moves its guest from the other seat she held', async t => {
  const event = guid()
  const guest = async () => {
    const person = guid()
    expectStatus(await a.post('Guests', { FK_event_ID: event, Person_ID: person }), 201)
    return person
  }
  const seatAt = seat => address('Seatings', { FK_event_ID: event, FK_seat_ID: seat })
  const seatsOf = async person => (await b.get(`Seatings?$filter=FK_event_ID eq guid'${event}' and FK_person_ID eq guid'${person}'`))
    .json.d.results.map(r => r.FK_seat_ID)

  await t.test('created or changed', async () => {
    const [cid, bob] = [await guest(), await guest()]
    const [s1, s2, s3] = [guid(), guid(), guid()]
    expectStatus(await a.post('Seatings', { FK_event_ID: event, FK_seat_ID: s2, FK_person_ID: cid }, { QV_SESSIONID: 'run-a' }), 201)
    const before = await poll(a, 'run-a', event)
    expectStatus(await b.post('Seatings', { FK_event_ID: event, FK_seat_ID: s1, FK_person_ID: cid }, { QV_SESSIONID: 'run-b' }), 201)
    assert.deepEqual(await seatsOf(cid), [s1])
    expectStatus(await a.get(seatAt(s2)), 404)
    assert.ok(ms((await poll(a, 'run-a', event)).Seatings) > ms(before.Seatings ?? { Ts_modif: '/Date(0)/' }))
    const logged = await b.get(`SeatingLogs?$filter=FK_event_ID eq guid'${event}' and FK_seat_ID eq guid'${s2}'`)
    assert.deepEqual(logged.json.d.results.map(r => r.Action), ['INSERT', 'REMOVE'])
    // A seat given to her by a change of its row moves her too.
    expectStatus(await a.post('Seatings', { FK_event_ID: event, FK_seat_ID: s3, FK_person_ID: bob }), 201)
    expectStatus(await b.merge(seatAt(s3), { FK_person_ID: cid }), 'ok')
    assert.deepEqual(await seatsOf(cid), [s3])
    assert.deepEqual(await seatsOf(bob), [])
  })

  // Another client may write a GUID in upper case: it names the same guest, and her
  // cancellation frees that seat too.
  await t.test('named in upper case', async () => {
    const cid = await guest()
    const [s1, s2] = [guid(), guid()]
    expectStatus(await a.post('Seatings', { FK_event_ID: event, FK_seat_ID: s1, FK_person_ID: cid }), 201)
    expectStatus(await b.post('Seatings', { FK_event_ID: event, FK_seat_ID: s2, FK_person_ID: cid.toUpperCase() }), 201)
    assert.deepEqual(await seatsOf(cid), [s2])
    expectStatus(await a.merge(address('Guests', { FK_event_ID: event, Person_ID: cid }), { Cancelled: true }), 'ok')
    assert.deepEqual(await seatsOf(cid), [])
    const refused = await b.post('Seatings', { FK_event_ID: event, FK_seat_ID: s1, FK_person_ID: cid.toUpperCase() })
    assert.equal(refused.status, 409, refused.text)
  })

  // Several swaps in one change set: the parts on one seat keep their order however the
  // framework interleaves the parts.
  await t.test('a swap in one change set', async () => {
    const swaps = []
    for (let i = 0; i < 8; i++) {
      const [anna, jean] = [await guest(), await guest()]
      const [s1, s2] = [guid(), guid()]
      for (const [seat, person] of [[s1, anna], [s2, jean]])
        expectStatus(await a.post('Seatings', { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: person }), 201)
      swaps.push({ anna, jean, s1, s2 })
    }
    const res = await a.batch(swaps.flatMap(({ anna, jean, s1, s2 }) => [
      { method: 'DELETE', resource: seatAt(s2) }, { method: 'DELETE', resource: seatAt(s1) },
      { method: 'POST', resource: 'Seatings', body: { FK_event_ID: event, FK_seat_ID: s2, FK_person_ID: anna } },
      { method: 'POST', resource: 'Seatings', body: { FK_event_ID: event, FK_seat_ID: s1, FK_person_ID: jean } },
    ]))
    assert.equal(res.status, 202, res.text)
    assert.ok(batchStatuses(res.text).every(s => s < 300), res.text)
    for (const { anna, jean, s1, s2 } of swaps)
      assert.deepEqual([await seatsOf(anna), await seatsOf(jean)], [[s2], [s1]], res.text)
  })

  // A program that was offline sends each move of a guest in one change set: she ends
  // on the seat of the last, as if they had been sent one by one.
  await t.test('moved twice in one change set', async () => {
    const anna = await guest()
    for (const moves of [2, 3]) {
      const seats = Array.from({ length: moves }, () => guid())
      const res = await a.batch(seats.map(seat => ({ method: 'POST', resource: 'Seatings',
                                                      body: { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: anna } })))
      assert.ok(batchStatuses(res.text).every(s => s < 300), res.text)
      assert.deepEqual(await seatsOf(anna), [seats.at(-1)], `${moves} moves`)
    }
  })
})

// A tracker's new stamp is later than every stamp of its event and entity type, though
// two writes come in one millisecond or the stored stamp is ahead of this clock (a
// clock set back, another process's clock): a poll that saw the older stamp sees the
// newer write.
test('every write stamps its tracker later than the latest stamp of its entity type', async () => {
  const event = guid()
  const write = session => a.post('Guests', { FK_event_ID: event, Person_ID: guid() }, { QV_SESSIONID: session })
  expectStatus(await write('run-a'), 201)
  const ahead = Date.now() + 3600 * 1000
  require('node:child_process').execFileSync('sqlite3', [require('node:path').join(dir, 'db.sqlite'),
    `UPDATE quorvel_Modiftrackers SET Ts_modif = '${new Date(ahead).toISOString()}' WHERE FK_event_ID = '${event}'`])
  const seen = await poll(b, 'run-c', event)
  assert.equal(ms(seen.Guests), ahead)
  for (const session of ['run-b', 'run-a', 'run-a']) {
    const before = await poll(b, 'run-c', event)
    expectStatus(await write(session), 201)
    const after = await poll(b, 'run-c', event)
    assert.equal(after.Guests.Session_ID, session)
    assert.ok(ms(after.Guests) > ms(before.Guests), `${ms(after.Guests)} after ${ms(before.Guests)}`)
  }
  // Many writes in a row, each seen as newer by a run that polls after each.
  let last = ms((await poll(b, 'run-c', event)).Guests)
  for (let i = 0; i < 5; ++i) {
    expectStatus(await write(i % 2 ? 'run-a' : 'run-b'), 201)
    const now = ms((await poll(b, 'run-c', event)).Guests)
    assert.ok(now > last, `${now} after ${last}`)
    last = now
  }
})

// Outside clients (a door scanner, a web page) send GUIDs in upper case: the row
// created under one is reached by it, in any letter case, on both sides.
test('a row is reached by its GUID key in any letter case', async t => {
  const v4 = new URL('/odata/', service.url).href
  const auth = { Authorization: 'Basic ' + Buffer.from(`anna:${JSON.parse(fs.readFileSync(`${dir}/users.json`)).anna}`).toString('base64') }
  const v4call = async (method, resource, body) => {
    const res = await fetch(v4 + resource, { method, body: body && JSON.stringify(body),
      headers: { ...auth, Accept: 'application/json', ...(body ? { 'Content-Type': 'application/json' } : {}) } })
    const text = await res.text()
    return { status: res.status, text, json: text ? JSON.parse(text) : null }
  }
  const key = () => {
    const e = guid().toUpperCase(), p = guid().toUpperCase()
    return { e, p, v2: address('Guests', { FK_event_ID: e, Person_ID: p }), v4: `Guests(FK_event_ID=${e},Person_ID=${p})` }
  }
  const sides = [
    ['V2', async k => {
      expectStatus(await a.post('Guests', { FK_event_ID: k.e, Person_ID: k.p, Firstname: 'Ann' }), 201)
      assert.equal((await a.get(k.v2)).json?.d?.Firstname, 'Ann', 'read by its key')
      assert.equal((await a.get(`Guests?$filter=Person_ID eq guid'${k.p}'`)).json.d.results.length, 1, 'found by a filter')
      assert.equal((await a.get(`Guests?$filter=FK_event_ID eq guid'${k.e}' and Firstname eq 'Ann'`)).json.d.results.length, 1)
      expectStatus(await a.merge(k.v2, { Firstname: 'Bo' }), 'ok')
      assert.equal((await b.get(k.v2)).json.d.Firstname, 'Bo')
      expectStatus(await a.del(k.v2), 204)
      assert.equal((await a.get(k.v2)).status, 404, 'deleted')
    }],
    ['V4', async k => {
      expectStatus(await v4call('POST', 'Guests', { FK_event_ID: k.e, Person_ID: k.p, Firstname: 'Ann' }), 201)
      assert.equal((await v4call('GET', k.v4)).json?.Firstname, 'Ann', 'read by its key')
      assert.equal((await v4call('GET', `Guests?$filter=Person_ID eq ${k.p}`)).json.value.length, 1, 'found by a filter')
      const either = await v4call('GET', `Guests?$filter=${encodeURIComponent(`Person_ID eq ${guid()} or ${k.p} eq Person_ID`)}`)
      assert.equal(either.json?.value?.length, 1, either.text)
      expectStatus(await v4call('PATCH', k.v4, { Firstname: 'Bo' }), 'ok')
      assert.equal((await v4call('GET', k.v4)).json.Firstname, 'Bo')
      expectStatus(await v4call('DELETE', k.v4), 204)
      assert.equal((await v4call('GET', k.v4)).status, 404, 'deleted')
    }],
  ]
  for (const [side, run] of sides) await t.test(side, () => run(key()))
})

// A guest names only a group the event holds, in whatever order the parts of a change
// set come: one written into a group another run removed is stored without it, and a
// removal of a group another run moved a guest into is refused whole (409).
test('a guest never names a group the event no longer holds', async () => {
  const event = guid()
  const group = async () => {
    const keys = { FK_event_ID: event, Guestgroup_ID: guid() }
    expectStatus(await a.post('Guestgroups', { ...keys, Groupname: 'Band' }), 201)
    return keys
  }
  const guest = async groupId => {
    const keys = { FK_event_ID: event, Person_ID: guid() }
    expectStatus(await a.post('Guests', { ...keys, FK_guestgroup_ID: groupId ?? null }), 201)
    return keys
  }
  const groupOf = async keys => (await a.get(address('Guests', keys))).json.d.FK_guestgroup_ID
  const held = async keys => (await a.get(address('Guestgroups', keys))).status

  // Anna removed the group; Bert, not yet told, moves a guest into it or makes one in it.
  // Her other values and the version the write answered stay.
  const gone = await group(), eve = await guest()
  expectStatus(await a.del(address('Guestgroups', gone)), 204)
  const moved = await b.merge(address('Guests', eve), { FK_guestgroup_ID: gone.Guestgroup_ID, CITY: 'Oslo' })
  expectStatus(moved, 'ok')
  const after = (await a.get(address('Guests', eve))).json.d
  assert.deepEqual([after.FK_guestgroup_ID, after.CITY], [null, 'Oslo'])
  const dan = { FK_event_ID: event, Person_ID: guid() }
  const made = await b.batch([{ method: 'POST', resource: 'Guests', body: { ...dan, FK_guestgroup_ID: gone.Guestgroup_ID } },
                              { method: 'POST', resource: 'Guests', body: { FK_event_ID: event, Person_ID: guid(), SURNAME: 'Bez' } }])
  assert.deepEqual(batchStatuses(made.text), [201, 201], made.text)
  assert.match(made.text, new RegExp(gone.Guestgroup_ID), 'the answer is the write as sent')
  const stored = (await a.get(address('Guests', dan))).json.d
  assert.equal(stored.FK_guestgroup_ID, null)
  assert.equal(/"Ts_modif":"([^"]+)"/.exec(made.text)?.[1], stored.Ts_modif, 'the version the write answered')

  // Bert moved a guest in; Anna's removal, sending the leaving of the members she knew, is refused.
  const band = await group(), ann = await guest(band.Guestgroup_ID), bob = await guest()
  expectStatus(await b.merge(address('Guests', bob), { FK_guestgroup_ID: band.Guestgroup_ID }), 'ok')
  const removal = await a.batch([{ method: 'DELETE', resource: address('Guestgroups', band) },
                                 { method: 'MERGE', resource: address('Guests', ann), body: { FK_guestgroup_ID: null } }])
  assert.deepEqual(batchStatuses(removal.text), [409], removal.text)
  expectStatus(await a.get(address('Guestgroups', band)), 200)
  assert.equal(await groupOf(ann), band.Guestgroup_ID)
  assert.equal(await groupOf(bob), band.Guestgroup_ID)

  // Whole change sets stay served in either order: a group made after its first member,
  // a removal sent before its members' leaving.
  const later = { FK_event_ID: event, Guestgroup_ID: guid() }, cid = { FK_event_ID: event, Person_ID: guid() }
  const made2 = await a.batch([{ method: 'POST', resource: 'Guests', body: { ...cid, FK_guestgroup_ID: later.Guestgroup_ID } },
                               { method: 'POST', resource: 'Guestgroups', body: { ...later, Groupname: 'Late' } }])
  assert.ok(batchStatuses(made2.text).every(s => s < 300), made2.text)
  const whole = await a.batch([{ method: 'DELETE', resource: address('Guestgroups', band) },
                               ...[ann, bob].map(g => ({ method: 'MERGE', resource: address('Guests', g), body: { FK_guestgroup_ID: null } }))])
  assert.ok(batchStatuses(whole.text).every(s => s < 300), whole.text)
  assert.equal(await held(band), 404)
  // Leaving a removed group, or a change naming no group, stays served.
  expectStatus(await b.merge(address('Guests', eve), { CITY: 'Lyon' }), 'ok')
})
