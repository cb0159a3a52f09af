// What does not fit the model is refused with 400 (415 for a body that is not JSON)
// and nothing of it is stored.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, raw, basic, batchStatuses, guid, address, expectStatus } = require('./support')

let service, dir, accounts, boss
test.before(async () => {
  dir = scratchDir()
  accounts = makeAccounts(['boss'])
  service = await startService({ dir, accounts, admin: 'boss' })
  boss = service.client('boss')
  expectStatus(await boss.merge("Users('BOSS')", { Auth_seat_a: true, Auth_seat_b: true, Auth_seat_c: true, Auth_seat_d: true }), 'ok')
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

const rows = (tables = ['Guests', 'Roles', 'Roomobjects']) => execFileSync('sqlite3',
  [path.join(dir, 'db.sqlite'), `select ${tables.map(t => `(select count(*) from quorvel_${t})`).join('||\' \'||')}`], { encoding: 'utf8' }).trim()
const nested = depth => '['.repeat(depth) + ']'.repeat(depth)

test('bodies and values that do not fit are refused and not stored', async t => {
  const ev = guid()
  const guest = more => JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), ...more })
  const json = 'application/json'
  const cases = [
    ['an XML body', 'Guests', 'application/atom+xml', `<entry xmlns="http://www.w3.org/2005/Atom"><content type="application/xml"/></entry>`, 415],
    ['a text body', 'Guests', 'text/plain', guest(), 415],
    ['an empty body without a type', 'Guests', undefined, undefined, 400],
    ['an empty JSON object', 'Guests', json, '{}', 400],
    ['a key missing', 'Guests', json, JSON.stringify({ FK_event_ID: ev, Firstname: 'Ann' }), 400],
    ['a key that is no UUID', 'Guests', json, JSON.stringify({ FK_event_ID: ev, Person_ID: 'nope' }), 400],
    ['an integer key that is a text', 'Roles', json, JSON.stringify({ FK_event_ID: ev, Role_ID: '1 or 1=1' }), 400],
    ['an integer key that is a fraction', 'Roles', json, JSON.stringify({ FK_event_ID: ev, Role_ID: 1.5 }), 400],
    ['a category that is a text', 'Guests', json, guest({ Auth_role: 'abc' }), 400],
    ['a category that is a Boolean', 'Guests', json, guest({ Auth_role: true }), 400],
    ['a category above 4', 'Guests', json, guest({ Auth_role: 5 }), 400],
    ['a negative category', 'Guests', json, guest({ Auth_role: -1 }), 400],
    ['a seat category above 4', 'Roomobjects', json, JSON.stringify({ FK_event_ID: ev, FK_object_ID: guid(), Seat_auth: 7 }), 400],
    ['a Boolean that is a text', 'Guests', json, guest({ Confirmed: 'yes' }), 400],
    ['a reference that is no UUID', 'Guests', json, guest({ FK_guestgroup_ID: 'group 1' }), 400],
    ['a text over its length', 'Guests', json, guest({ Firstname: 'x'.repeat(256) }), 400],
    ['a text that is a number', 'Guests', json, guest({ Firstname: 7 }), 400],
    ['an object for a text', 'Guests', json, guest({ Guest_data: { a: 1 } }), 400],
    ['JSON nested 5,000 deep', 'Guests', json, `{"FK_event_ID":"${ev}","Person_ID":"${guid()}","Guest_data":${nested(5000)}}`, 400],
    ['JSON nested 101 deep', 'Guests', json, `{"Guest_data":${nested(100)}}`, 400],
    ['a __proto__ member', 'Guests', json, `{"FK_event_ID":"${ev}","Person_ID":"${guid()}","__proto__":{"Auth_role":0}}`, 400],
    ['JSON that is cut off', 'Guests', json, guest().slice(0, -3), 400],
  ]
  for (const [what, set, type, body, status] of cases) {
    await t.test(what, async () => {
      const before = rows()
      const headers = { Authorization: basic('boss', accounts.boss), Accept: 'application/json', ...(type ? { 'Content-Type': type } : {}) }
      const res = await raw(service.url, { method: 'POST', path: set, headers, body })
      assert.equal(res.status, status, res.text.slice(0, 300))
      assert.equal(rows(), before, 'nothing stored')
    })
  }
  const keys = { FK_event_ID: ev, Person_ID: guid() }
  const at = address('Guests', keys)
  await t.test('what fits is stored', async () => {
    expectStatus(await boss.post('Guests', { ...keys, Auth_role: 4, Firstname: 'x'.repeat(255), Confirmed: true, Guest_data: null }), 201)
    expectStatus(await boss.post('Roles', { FK_event_ID: ev, Role_ID: 2047 }), 201)
  })
  await t.test('a change that does not fit', async () => {
    for (const change of [{ Auth_role: 'abc' }, { Auth_role: 9 }, { Confirmed: 1 }, { Firstname: 'y'.repeat(256) }]) {
      const res = await boss.merge(at, change)
      assert.equal(res.status, 400, `${JSON.stringify(change)}: ${res.text.slice(0, 300)}`)
      const tunnelled = await boss.post(at, change, { 'X-HTTP-Method': 'MERGE' })
      assert.equal(tunnelled.status, 400, `tunnelled ${JSON.stringify(change)}: ${tunnelled.text.slice(0, 300)}`)
    }
    const d = (await boss.get(at)).json.d
    assert.deepEqual([d.Auth_role, d.Confirmed, d.Firstname.length], [4, true, 255])
  })
  await t.test('in a batch', async () => {
    const before = rows()
    const res = await boss.batch([{ method: 'POST', resource: 'Guests', body: { FK_event_ID: ev, Person_ID: 'nope' } }])
    assert.deepEqual(batchStatuses(res.text), [400], res.text)
    const empty = await boss.batch([{ method: 'POST', resource: 'Guests', body: {} }])
    assert.deepEqual(batchStatuses(empty.text), [400], empty.text)
    const deep = await boss.batchOf([[{ method: 'MERGE', resource: at, body: `{"Guest_data":${nested(5000)}}` }],
                                     [{ method: 'MERGE', resource: at, body: { Auth_role: '1 or 1=1' } }],
                                     [{ method: 'MERGE', resource: at, body: { Firstname: 'Kept' } }]])
    assert.deepEqual(batchStatuses(deep.text).map(s => s < 300 ? 'ok' : s), [400, 400, 'ok'], deep.text)
    assert.match(deep.text, /nested deeper than 100/)
    assert.equal(rows(), before)
    const d = (await boss.get(at)).json.d
    assert.deepEqual([d.Auth_role, d.Guest_data, d.Firstname], [4, null, 'Kept'])
  })
})

// The framework reads a text that looks like a date and time as that instant wherever it
// compares one; a text key is compared as the text it is, on V2 and V4 alike.
test('a text key that looks like a date and time reaches its row', async () => {
  const v4 = (method, resource, body) => raw(new URL('/odata/', service.url).href, {
    method, path: resource, body: body === undefined ? undefined : JSON.stringify(body),
    headers: { Authorization: basic('boss', accounts.boss), Accept: 'application/json', ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) } })
  const q = encodeURIComponent
  for (const entry of ['2024-05-01T10:00:00Z', '2024-05-01T12:00:00+02:00', '2024-05-01T10:00:00.5Z', '2024-05-01T10:00:00.000Z']) {
    expectStatus(await boss.post('Configs', { Context: 'c', Entry: entry, Section: 's', Value: entry }), 201)
    const at = `Configs(Context='c',Entry='${q(entry)}',Section='s')`
    const got = await boss.get(at)
    assert.equal(got.status, 200, `${entry}: ${got.text.slice(0, 300)}`)
    assert.equal(got.json.d.Entry, entry)
    const found = await boss.get(`Configs?$filter=${q(`Entry eq '${entry}' and Section eq 's'`)}`)
    assert.deepEqual(found.json?.d?.results?.map(r => r.Entry), [entry], found.text.slice(0, 300))
    expectStatus(await boss.merge(at, { Value: entry }), 'ok')
    assert.equal(execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), `select Entry || '|' || Value from quorvel_Configs where Context = 'c'`], { encoding: 'utf8' }).trim(),
                 `${entry}|${entry}`, 'a change keeps the key and value texts as written')
    { const r4 = await v4('GET', at); assert.equal(r4.status, 200, `V4 ${entry} ${r4.text.slice(0, 300)}`) }
    expectStatus(await v4('DELETE', at), 204)
    assert.equal(execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), `select count(*) from quorvel_Configs where Entry = '${entry}'`], { encoding: 'utf8' }).trim(), '0')

    expectStatus(await boss.post('Users', { User_id: entry, User_name: 'x' }), 201)
    expectStatus(await boss.merge(`Users('${q(entry)}')`, { User_name: 'y' }), 'ok')
    assert.equal((await boss.get(`Users('${q(entry)}')`)).json?.d?.User_name, 'y', entry)
    expectStatus(await boss.del(`Users('${q(entry)}')`), 204)
  }
  // A time compared with a time is still that instant, whatever its offset is written as.
  expectStatus(await boss.post('Configs', { Context: 'c', Entry: 'kept', Section: 's' }), 201)
  for (const [op, count] of [['gt', 1], ['lt', 0]]) {
    const res = await v4('GET', `Configs?$filter=${q(`Entry eq 'kept' and Ts_create ${op} 2000-01-01T02:00:00+02:00`)}`)
    assert.equal(JSON.parse(res.text).value?.length, count, res.text.slice(0, 300))
  }
})
