// A batch answers every part: a refused change set rolls back alone and what comes
// after it still runs; each part declares the length of the body it carries.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const { scratchDir, makeAccounts, startService, batchStatuses, guid, address, expectStatus, raw, basic } = require('./support')

let service, dir, boss, ann
const accounts = makeAccounts(['boss', 'ann'])
test.before(async () => {
  dir = scratchDir()
  service = await startService({ dir, accounts, admin: 'boss' })
  boss = service.client('boss')
  ann = service.client('ann')
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

// The inner HTTP answers of a batch answer: status, declared length, body bytes.
function answers(text) {
  const found = []
  const re = /^HTTP\/1\.1 (\d{3})[^\r\n]*\r\n((?:[^\r\n]+\r\n)*)\r\n([\s\S]*?)\r\n--/gm
  for (const m of text.matchAll(re)) {
    const declared = /^content-length: *(\d+)/im.exec(m[2])
    found.push({ status: Number(m[1]), declared: declared ? Number(declared[1]) : null, length: Buffer.byteLength(m[3]), body: m[3] })
  }
  return found
}

test('a refused change set leaves the later parts running', async () => {
  const ev = guid()
  const guest = (role = 0) => ({ FK_event_ID: ev, Person_ID: guid(), Firstname: 'Ann', Auth_role: role })
  const refused = guest(4), first = guest(), second = guest() // ann lacks category D
  const res = await ann.batchOf([
    [{ method: 'POST', resource: 'Guests', body: refused }, { method: 'POST', resource: 'Guests', body: guest() }],
    [{ method: 'POST', resource: 'Guests', body: first }],
    { method: 'GET', resource: `Guests?$filter=FK_event_ID eq guid'${ev}'` },
    [{ method: 'POST', resource: 'Guests', body: second }],
  ])
  assert.equal(res.status, 202, res.text)
  const parts = answers(res.text)
  assert.deepEqual(parts.map(p => p.status), [403, 201, 200, 201], res.text)
  for (const p of parts) assert.equal(p.declared, p.length, `declared length of ${p.body.slice(0, 80)}`)
  assert.match(parts[0].body, /Auth_seat_d/)
  assert.equal(JSON.parse(parts[1].body).d.__metadata.id.endsWith(`Person_ID=guid'${first.Person_ID}')`), true)
  const stored = (await boss.get(`Guests?$filter=FK_event_ID eq guid'${ev}'`)).json.d.results.map(g => g.Person_ID).sort()
  assert.deepEqual(stored, [first.Person_ID, second.Person_ID].sort(), 'the allowed guests are stored, the refused set not')
  expectStatus(await boss.get(address('Guests', { FK_event_ID: ev, Person_ID: second.Person_ID })), 200)
})

// Clients may name every change set's boundary alike: each is still a change set of
// its own, refused or stored alone, on both sides.
test('change sets that share a boundary name are each a change set of their own', async t => {
  for (const v4 of [false, true]) {
    await t.test(v4 ? 'V4' : 'V2', async () => {
      const ev = guid()
      const guest = (role = 0) => ({ FK_event_ID: ev, Person_ID: guid(), Firstname: 'Ann', Auth_role: role })
      const first = guest(), second = guest()
      const part = (method, resource, body) => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
        `${method} ${resource} HTTP/1.1\r\nContent-Type: application/json\r\nAccept: application/json\r\n\r\n${body ? JSON.stringify(body) : ''}\r\n`
      const set = body => `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${part('POST', 'Guests', body)}--cs--\r\n`
      const read = `--b\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nGET Events HTTP/1.1\r\nAccept: application/json\r\n\r\n\r\n`
      // ann lacks category D: the middle set is refused
      const body = set(first) + set(guest(4)) + read + set(second) + '--b--\r\n'
      const res = await raw(v4 ? new URL('/odata/', service.url).href : service.url, { method: 'POST', path: '$batch', body,
        headers: { Authorization: basic('ann', accounts.ann), Accept: 'application/json', 'Content-Type': 'multipart/mixed; boundary=b' } })
      assert.ok(res.status === 200 || res.status === 202, res.text.slice(0, 300))
      const statuses = v4 ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
      assert.deepEqual(statuses, [201, 403, 200, 201], res.text.slice(0, 600))
      const stored = (await boss.get(`Guests?$filter=FK_event_ID eq guid'${ev}'`)).json.d.results.map(g => g.Person_ID).sort()
      assert.deepEqual(stored, [first.Person_ID, second.Person_ID].sort(), 'the allowed sets are stored, the refused one not')
    })
  }
})
