// Every write of every entity set is checked on the service against the writer's
// row in Users: the program's own checks are no protection against another client.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, batchStatuses, guid, address, expectStatus } = require('./support')

const kRights = ['Auth_seat_all', 'Auth_seat_a', 'Auth_seat_b', 'Auth_seat_c', 'Auth_seat_d', 'Auth_guest_modify',
  'Auth_guest_view', 'Auth_room_modify', 'Auth_room_view', 'Auth_ticket_view', 'Auth_ticket_print',
  'Auth_seating_view', 'Auth_seating_modify', 'Auth_admin', 'Auth_report_modify', 'Auth_report']

const ev = guid()
// Per entity set: the right that lets a user write it, a new entity's keys and a
// change; kept are rights left on while that one is off (they do not let write).
const kSets = [
  { set: 'Events', right: 'Auth_admin', keys: () => ({ Event_ID: guid() }), change: { EVENTNAME: 'Gala' } },
  { set: 'Guests', right: 'Auth_guest_modify', keys: () => ({ FK_event_ID: ev, Person_ID: guid() }), change: { Firstname: 'Ann' } },
  { set: 'Guestgroups', right: 'Auth_guest_modify', keys: () => ({ FK_event_ID: ev, Guestgroup_ID: guid() }), change: { Groupname: 'Band' } },
  { set: 'Guestrelations', right: 'Auth_guest_modify', keys: () => ({ FK_event_ID: ev, FK_guest_ID: guid(), FK_linkedguest_ID: guid() }), change: { TYPE: 'FRIEND' } },
  { set: 'Tickets', right: 'Auth_ticket_print', kept: { Auth_ticket_view: true }, keys: () => ({ FK_event_ID: ev, FK_person_ID: guid() }), change: { Ticket_selected: true } },
  { set: 'EventRoomlayouts', right: 'Auth_room_modify', keys: () => ({ FK_event_ID: ev, FK_location_ID: guid(), FK_roomlayout_ID: guid() }), change: { Layout_name: 'Hall' } },
  { set: 'Roomobjects', right: 'Auth_room_modify', keys: () => ({ FK_event_ID: ev, FK_object_ID: guid() }), change: { Object_data: '<table/>' } },
  { set: 'Seatinfos', right: 'Auth_room_modify', keys: () => ({ FK_event_ID: ev, FK_seat_ID: guid() }), change: { SeatID: '7' } },
  { set: 'Seatings', right: 'Auth_seating_modify', keys: () => ({ FK_event_ID: ev, FK_seat_ID: guid() }), change: { SEATNUMBER: '3' } },
  { set: 'Reports', right: 'Auth_report_modify', keys: () => ({ FK_event_ID: ev, Report_ID: guid() }), change: { TITLE: 'Seats' } },
  { set: 'Roles', right: 'Auth_admin', keys: (() => { let n = 10; return () => ({ FK_event_ID: ev, Role_ID: n++ }) })(), change: { ROLENAME: 'Band' } },
  { set: 'Images', right: 'Auth_admin', keys: () => ({ FK_event_ID: ev, Image_ID: guid() }), change: { IMG_NAME: 'cake' } },
  { set: 'Cardformats', right: 'Auth_admin', keys: () => ({ Cardformat_ID: guid() }), change: { Format_name: 'A6' } },
  { set: 'Cardlayouts', right: 'Auth_admin', keys: () => ({ Cardlayout_ID: guid() }), change: { Layout_name: 'Place card' } },
  { set: 'Users', right: 'Auth_admin', keys: (() => { let n = 0; return () => ({ User_id: `NEW${n++}` }) })(), change: { User_name: 'New one' } },
]

let service, dir, boss, ann, ghost
test.before(async () => {
  dir = scratchDir()
  service = await startService({ dir, accounts: makeAccounts(['boss', 'ann', 'ghost']), admin: 'boss' })
  boss = service.client('boss')
  ann = service.client('ann')
  ghost = service.client('ghost')
  // The administrator may change seats and guests of every category.
  const all = Object.fromEntries(kRights.map(r => [r, true]))
  expectStatus(await boss.merge("Users('BOSS')", all), 'ok')
  // A login whose row an administrator deleted.
  expectStatus(await boss.del("Users('GHOST')"), 204)
})
const sql = query => execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

// Ann gets a new planner's rights (every right but the administrator's and the
// seat categories A to D), then the given ones.
async function annRights(rights = {}) {
  const base = Object.fromEntries(kRights.map(r => [r, !/^Auth_(admin|seat_[a-d])$/.test(r)]))
  expectStatus(await boss.merge("Users('ANN')", { ...base, ...rights }), 'ok')
}

test('each entity set is written only with its right', async t => {
  for (const { set, right, kept, keys, change } of kSets) {
    await t.test(`${set} by ${right}`, async () => {
      const mine = keys(), theirs = keys()
      const at = address(set, mine)
      const without = { ...kept, [right]: false }
      await annRights(without)
      assert.equal((await ann.post(set, theirs)).status, 403, 'create without the right')
      await annRights({ ...without, [right]: true })
      const made = await ann.post(set, mine)
      assert.equal(made.status, 201, made.text)

      await annRights(without)
      const refused = await ann.merge(at, change)
      assert.equal(refused.status, 403, refused.text)
      assert.match(refused.text, new RegExp(right))
      assert.equal((await ann.put(at, { ...mine, ...change })).status, 403, 'replace without the right')
      assert.equal((await ann.post(at, change, { 'X-HTTP-Method': 'MERGE' })).status, 403, 'tunnelled change without the right')
      assert.deepEqual(batchStatuses((await ann.batch([{ method: 'MERGE', resource: at, body: change }])).text), [403])
      assert.equal((await ann.del(at)).status, 403, 'delete without the right')
      const stored = await boss.get(at)
      assert.equal(stored.status, 200, 'the refused deletion left the entity')
      for (const [k, v] of Object.entries(change)) assert.notEqual(stored.json.d[k], v, `the refused change of ${k}`)
      assert.equal((await ann.get(at)).status, 200, 'read without the right')
      assert.equal((await boss.get(address(set, theirs))).status, 404, 'the refused creation made nothing')

      await annRights({ ...without, [right]: true })
      expectStatus(await ann.merge(at, change), 'ok')
      assert.deepEqual(batchStatuses((await ann.batch([{ method: 'MERGE', resource: at, body: change }])).text).map(s => s < 300), [true])
      expectStatus(await ann.del(at), 204)
    })
  }
})

test('guests, groups, relations and seatings need the seat category', async t => {
  const [gA, g0, grpB, sC, s0] = [guid(), guid(), guid(), guid(), guid()]
  const guest = (id, cat) => ({ FK_event_ID: ev, Person_ID: id, Auth_role: cat })
  for (const [set, body] of [['Guests', guest(gA, 1)], ['Guests', guest(g0, 0)],
    ['Guestgroups', { FK_event_ID: ev, Guestgroup_ID: grpB, Auth_role: 2 }],
    ['Roomobjects', { FK_event_ID: ev, FK_object_ID: sC, Seat_auth: 3 }],
    ['Roomobjects', { FK_event_ID: ev, FK_object_ID: s0, Seat_auth: 0 }]])
    assert.equal((await boss.post(set, body)).status, 201, set)
  const seating = (seat, person) => ({ FK_event_ID: ev, FK_seat_ID: seat, FK_person_ID: person })
  const at = {
    gA: address('Guests', { FK_event_ID: ev, Person_ID: gA }),
    g0: address('Guests', { FK_event_ID: ev, Person_ID: g0 }),
    grpB: address('Guestgroups', { FK_event_ID: ev, Guestgroup_ID: grpB }),
    sC: address('Roomobjects', { FK_event_ID: ev, FK_object_ID: sC }),
    s0: address('Roomobjects', { FK_event_ID: ev, FK_object_ID: s0 }),
  }
  const cases = [
    ['a guest of category A', {}, 'merge', at.gA, { Firstname: 'Al' }, 403],
    ['a guest moved into category A', {}, 'merge', at.g0, { Auth_role: 1 }, 403],
    ['a new guest of category D', {}, 'post', 'Guests', guest(guid(), 4), 403],
    ['a guest of an unknown category', {}, 'post', 'Guests', guest(guid(), 9), 400],
    ['a group of category B', {}, 'merge', at.grpB, { Groupname: 'B' }, 403],
    ['a relation of a guest of category A', {}, 'post', 'Guestrelations', { FK_event_ID: ev, FK_guest_ID: gA, FK_linkedguest_ID: g0 }, 403],
    ['a seat of category C', {}, 'post', 'Seatings', seating(sC, g0), 403],
    ['a guest of category A seated', {}, 'post', 'Seatings', seating(s0, gA), 403],
    ['a seat turned to category C', {}, 'merge', at.s0, { Seat_auth: 3 }, 403],
    ['a new seat of category C', {}, 'post', 'Roomobjects', { FK_event_ID: ev, FK_object_ID: guid(), Seat_auth: 3 }, 403],
    ['a seat of category C deleted', {}, 'del', at.sC, undefined, 403],
    ['a new default seat without the default category', { Auth_seat_all: false, Auth_seat_c: true }, 'post', 'Roomobjects', { FK_event_ID: ev, FK_object_ID: guid() }, 403],
    ['a seat of category C moved, its category kept', {}, 'merge', at.sC, { Object_data: '<seat x="4"/>' }, 'ok'],
    ['a default guest on a default seat', {}, 'post', 'Seatings', seating(s0, g0), 201],
    ['a guest of category A by its category', { Auth_seat_a: true }, 'merge', at.gA, { Firstname: 'Al' }, 'ok'],
    ['a default guest without the default category', { Auth_seat_all: false, Auth_seat_a: true }, 'merge', at.g0, { Firstname: 'Bo' }, 403],
    ['a seat of category C by its category', { Auth_seat_c: true }, 'post', 'Seatings', seating(sC, g0), 201],
    ['a group of category B by its category', { Auth_seat_b: true }, 'merge', at.grpB, { Groupname: 'B' }, 'ok'],
    ['a new seat of category C by its category', { Auth_seat_c: true }, 'post', 'Roomobjects', { FK_event_ID: ev, FK_object_ID: guid(), Seat_auth: 3 }, 201],
  ]
  for (const [what, rights, method, resource, body, status] of cases) {
    await t.test(what, async () => {
      await annRights(rights)
      expectStatus(await ann[method](resource, body), status)
    })
  }
  await t.test('a seat of category C created and deleted in a change set', async () => {
    await annRights()
    const seat = { FK_event_ID: ev, FK_object_ID: guid(), Seat_auth: 3 }
    assert.deepEqual(batchStatuses((await ann.batch([{ method: 'POST', resource: 'Roomobjects', body: seat }])).text), [403])
    assert.equal((await boss.get(address('Roomobjects', { FK_event_ID: ev, FK_object_ID: seat.FK_object_ID }))).status, 404)
    assert.deepEqual(batchStatuses((await ann.batch([{ method: 'DELETE', resource: at.sC }])).text), [403])
    assert.equal((await boss.get(at.sC)).status, 200, 'the seat is still there')
    await annRights({ Auth_seat_c: true })
    assert.deepEqual(batchStatuses((await ann.batch([{ method: 'DELETE', resource: at.sC }])).text), [204])
  })
})

test('settings: only the own group, mail and trust settings only by administrators', async t => {
  await annRights()
  expectStatus(await boss.merge("Users('ANN')", { USER_GROUP: 'Hall A' }), 'ok')
  const config = (Context, Section, Entry) => ({ Context, Section, Entry, Value: 'x' })
  const adminRow = config('ADMINS', 'SYSTEM', 'SYS_SMTP_SERVER')
  assert.equal((await boss.post('Configs', adminRow)).status, 201, 'an administrator writes any group')
  const adminAt = address('Configs', { Context: 'ADMINS', Entry: 'SYS_SMTP_SERVER', Section: 'SYSTEM' })
  const cases = [
    ['own group', ann, 'post', 'Configs', config('HALL A', 'Settings', 'COLUMNS'), 201],
    ['own group in other letter case', ann, 'post', 'Configs', config('Hall A', 'Settings', 'COLUMNS'), 201],
    ['another group', ann, 'post', 'Configs', config('ADMINS', 'Settings', 'COLUMNS'), 403],
    ['no group', ann, 'post', 'Configs', config('', 'Settings', 'COLUMNS'), 403],
    ['blind copy address', ann, 'post', 'Configs', config('HALL A', 'MailConfig', 'SYS_MAIL_BCCRECEIVER'), 403],
    ['SMTP server', ann, 'post', 'Configs', config('HALL A', 'SYSTEM', 'SYS_SMTP_SERVER'), 403],
    ['certificate checks off', ann, 'post', 'Configs', config('HALL A', 'SYSTEM', 'SYS_SMTP_TLS_NOVERIFY'), 403],
    ['mail web service address', ann, 'post', 'Configs', config('HALL A', 'Settings', 'SYS_MAILAPI_BASEURL'), 403],
    ['any entry of the mail section', ann, 'post', 'Configs', config('HALL A', 'MailConfig', 'WHATEVER'), 403],
    ['document service login', ann, 'post', 'Configs', config('HALL A', 'DocxConfig', 'SYS_DOCXAPI_USERNAME'), 403],
    ['another group\'s setting changed', ann, 'merge', adminAt, { Value: 'evil.example' }, 403],
    ['another group\'s setting tunnelled', ann, 'post', adminAt, { Value: 'evil.example' }, 403],
    ['another group\'s setting deleted', ann, 'del', adminAt, undefined, 403],
    ['mail settings by an administrator', boss, 'post', 'Configs', config('HALL A', 'MailConfig', 'SYS_MAIL_BCCRECEIVER'), 201],
    ['own setting changed', ann, 'merge', address('Configs', { Context: 'HALL A', Entry: 'COLUMNS', Section: 'Settings' }), { Value: 'y' }, 'ok'],
    ['own setting deleted', ann, 'del', address('Configs', { Context: 'HALL A', Entry: 'COLUMNS', Section: 'Settings' }), undefined, 204],
    ['a login without a user row', ghost, 'post', 'Configs', config('', 'Settings', 'COLUMNS'), 403],
  ]
  for (const [what, who, method, resource, body, status] of cases) {
    await t.test(what, async () => {
      const res = method === 'post' && resource !== 'Configs'
        ? await who.post(resource, body, { 'X-HTTP-Method': 'MERGE' })
        : method === 'del' ? await who.del(resource) : await who[method](resource, body)
      expectStatus(res, status)
    })
  }
  const stored = await boss.get(adminAt)
  assert.equal(stored.json.d.Value, 'x', 'the refused writes left the administrators\' setting')
})

test('a login without a row in Users writes nothing', async () => {
  for (const [set, body] of [['Guests', { FK_event_ID: ev, Person_ID: guid() }], ['Users', { User_id: 'GHOST' }]]) {
    const res = await ghost.post(set, body)
    assert.equal(res.status, 403, res.text)
    assert.match(res.text, /no user of the service/)
  }
  assert.equal((await boss.get("Users('GHOST')")).status, 404, 'the login did not make itself a user')
})

// A change set reads its writer's rights as it runs: rights taken away or given back
// by the writer's own earlier change set, or by anyone else meanwhile, hold for the
// next one, and a change set refused halfway gives no right back.
test('rights changed before a change set hold for it', async () => {
  const guest = () => ({ method: 'POST', resource: 'Guests', body: { FK_event_ID: ev, Person_ID: guid() } })
  const rights = on => ({ method: 'MERGE', resource: "Users('BOSS')", body: { Auth_guest_modify: on } })
  try {
    const res = await boss.batchOf([[guest()], [rights(false)], [guest(), guest()], [rights(true)], [guest()]])
    assert.deepEqual(batchStatuses(res.text), [201, 200, 403, 200, 201], res.text)
    // In one change set with a part that takes the right away, a later write is refused.
    const mixed = await boss.batchOf([[rights(false)], [guest(), rights(true)], [guest()]])
    assert.deepEqual(batchStatuses(mixed.text), [200, 403, 403], mixed.text)
    expectStatus(await boss.merge("Users('BOSS')", { Auth_guest_modify: true }), 'ok')
    // Taken away outside the service between two batches.
    assert.deepEqual(batchStatuses((await boss.batchOf([[guest()]])).text), [201])
    sql("UPDATE quorvel_Users SET Auth_guest_modify = 0 WHERE User_id = 'BOSS'")
    assert.deepEqual(batchStatuses((await boss.batchOf([[guest()], [guest()]])).text), [403, 403])
  } finally {
    expectStatus(await boss.merge("Users('BOSS')", { Auth_guest_modify: true }), 'ok')
  }
})

// What the service removes itself as a follow-up of a write (the guest's other seat
// when she is seated, her seats when she is cancelled or deleted, her relations when
// she is deleted, and her ticket) needs the writer's right to remove it: the write is
// refused whole.
test('rows a write removes as a follow-up need the writer\'s right', async t => {
  // Per case a new event: guest G0 (default category) on seat SB of category B, guest
  // G1 on the default seat S1, an empty default seat S0, a relation of guest GA
  // (category A) to G0 and G0's printed ticket.
  const fixture = async () => {
    const e = guid(), [g0, g1, gA, sB, s0, s1] = [guid(), guid(), guid(), guid(), guid(), guid()]
    const made = [['Guests', { FK_event_ID: e, Person_ID: g0 }], ['Guests', { FK_event_ID: e, Person_ID: g1 }],
      ['Guests', { FK_event_ID: e, Person_ID: gA, Auth_role: 1 }],
      ['Roomobjects', { FK_event_ID: e, FK_object_ID: sB, Seat_auth: 2 }],
      ['Roomobjects', { FK_event_ID: e, FK_object_ID: s0 }], ['Roomobjects', { FK_event_ID: e, FK_object_ID: s1 }],
      ['Seatings', { FK_event_ID: e, FK_seat_ID: sB, FK_person_ID: g0 }], ['Seatings', { FK_event_ID: e, FK_seat_ID: s1, FK_person_ID: g1 }],
      ['Guestrelations', { FK_event_ID: e, FK_guest_ID: gA, FK_linkedguest_ID: g0 }],
      ['Tickets', { FK_event_ID: e, FK_person_ID: g0, Ticket_number: '17', Ticket_printed: true, Ticket_printcount: 1 }]]
    for (const [set, body] of made) expectStatus(await boss.post(set, body), 201)
    const state = () => sql(`select (select group_concat(FK_seat_ID || '=' || FK_person_ID) from (select * from quorvel_Seatings where FK_event_ID = '${e}' order by FK_seat_ID))
      || '|' || (select group_concat(Person_ID || Cancelled) from (select * from quorvel_Guests where FK_event_ID = '${e}' order by Person_ID))
      || '|' || (select count(*) from quorvel_Guestrelations where FK_event_ID = '${e}')
      || '|' || (select count(*) from quorvel_SeatingLogs where FK_event_ID = '${e}' and Modified_by = 'ann')
      || '|' || (select count(*) from quorvel_Tickets where FK_event_ID = '${e}')`)
    return { e, g0, g1, sB, s0, s1, state, guest: address('Guests', { FK_event_ID: e, Person_ID: g0 }),
             seating: seat => address('Seatings', { FK_event_ID: e, FK_seat_ID: seat }) }
  }
  const cases = [
    ['seated elsewhere: her seat of category B goes', {}, f => ann.post('Seatings', { FK_event_ID: f.e, FK_seat_ID: f.s0, FK_person_ID: f.g0 })],
    ['seated elsewhere in a change set', {}, async f => {
      const res = await ann.batch([{ method: 'POST', resource: 'Seatings', body: { FK_event_ID: f.e, FK_seat_ID: f.s0, FK_person_ID: f.g0 } }])
      return { status: batchStatuses(res.text)[0], text: res.text }
    }],
    ['another seat changed to her', {}, f => ann.merge(f.seating(f.s1), { FK_person_ID: f.g0 })],
    ['cancelled: her seat of category B goes', { Auth_seat_a: true }, f => ann.merge(f.guest, { Cancelled: true })],
    ['deleted: her seat of category B goes', { Auth_seat_a: true }, f => ann.del(f.guest)],
    ['deleted: the relation of a guest of category A goes', { Auth_seat_b: true }, f => ann.del(f.guest)],
    ['cancelled without the right to change seatings', { Auth_seat_a: true, Auth_seat_b: true, Auth_seating_modify: false },
     f => ann.merge(f.guest, { Cancelled: true })],
    ['her printed ticket deleted without the ticket right', { Auth_ticket_print: false },
     f => ann.del(address('Tickets', { FK_event_ID: f.e, FK_person_ID: f.g0 }))],
    ['deleted without the ticket right: her printed ticket goes', { Auth_seat_a: true, Auth_seat_b: true, Auth_ticket_print: false },
     f => ann.del(f.guest)],
    ['deleted in a change set without the ticket right', { Auth_seat_a: true, Auth_seat_b: true, Auth_ticket_print: false }, async f => {
      const res = await ann.batch([{ method: 'DELETE', resource: f.guest }])
      return { status: batchStatuses(res.text)[0], text: res.text }
    }],
  ]
  for (const [what, rights, write] of cases) {
    await t.test(what, async () => {
      const f = await fixture()
      const before = f.state()
      await annRights(rights)
      const res = await write(f)
      assert.equal(res.status, 403, res.text)
      assert.equal(f.state(), before, 'nothing changed')
    })
  }
  await t.test('with every right the follow-ups are made', async () => {
    const f = await fixture()
    await annRights({ Auth_seat_a: true, Auth_seat_b: true })
    expectStatus(await ann.post('Seatings', { FK_event_ID: f.e, FK_seat_ID: f.s0, FK_person_ID: f.g0 }), 201)
    expectStatus(await ann.del(f.guest), 204)
    assert.match(f.state(), new RegExp(`^${f.s1}=${f.g1}\\|[^|]*\\|0\\|3\\|0$`))
  })
})

// A login has one row of rights whatever the letter case an administrator types it in:
// a second row would leave which one holds to chance.
test('a user is made once whatever the letter case of the login', async () => {
  const made = []
  for (const id of ['Carl', 'CARL', 'carl'])
    made.push((await boss.post('Users', { User_id: id, Auth_guest_modify: false })).status)
  assert.deepEqual(made, [201, 409, 409])
  const rows = (await boss.get('Users')).json.d.results.filter(u => u.User_id.toUpperCase() === 'CARL')
  assert.deepEqual(rows.map(u => u.User_id), ['CARL'])
})
