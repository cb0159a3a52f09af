// A change set answers what it did: random change sets (creates, changes, deletions,
// refused parts and parts the database refuses; OData V2 and V4) over the guests of one
// event, each guest touched once a change set, are answered part for part as a read
// afterwards finds the row (a deleted one not at all), and one that fails leaves the
// rows as they were.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const { serviceForTheseTests, raw, basic, guid, address, mulberry32 } = require('./support')

const shared = serviceForTheseTests({ workers: 1 })
const auth = () => ({ Authorization: basic('ann', shared.accounts.ann), Accept: 'application/json' })
const root = protocol => protocol === 'v4' ? shared.v4 : shared.v2
const at = (protocol, ev, id) => protocol === 'v4' ? `Guests(FK_event_ID=${ev},Person_ID=${id})` : address('Guests', { FK_event_ID: ev, Person_ID: id })

const part = (request, body) => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${request} HTTP/1.1\r\n` +
  `Content-Type: application/json\r\nAccept: application/json\r\n\r\n${body === undefined ? '' : JSON.stringify(body)}\r\n`

// One random change set over the guests of one event: {body, parts: [{kind, id}]}.
// The parts of a change set run side by side, so no guest is touched twice in one.
function randomChangeSet(rnd, protocol, ev, guests) {
  const pick = list => list[Math.floor(rnd() * list.length)]
  const free = new Set(guests), parts = []
  const take = () => { const id = pick([...free]); free.delete(id); return id }
  for (let n = 1 + Math.floor(rnd() * 30); n > 0; n--) {
    const r = rnd()
    if (r < 0.45 || !free.size) {
      const id = guid()
      parts.push({ kind: 'create', id, request: 'POST Guests',
                   body: { FK_event_ID: ev, Person_ID: id, Firstname: pick(['Jürgen', 'Ann', '', null, "o'brien"]), CITY: pick([undefined, 'Köln']) } })
    } else if (r < 0.7) {
      const id = take()
      parts.push({ kind: 'change', id, request: `${protocol === 'v4' ? 'PATCH' : 'MERGE'} ${at(protocol, ev, id)}`, body: { Firstname: `M${Math.floor(rnd() * 100)}` } })
    } else if (r < 0.85) {
      const id = take()
      parts.push({ kind: 'delete', id, request: `DELETE ${at(protocol, ev, id)}` })
    } else if (r < 0.93) {
      // A key taken already: the database refuses the create.
      const id = take()
      parts.push({ kind: 'refused', id, request: 'POST Guests', body: { FK_event_ID: ev, Person_ID: id, Firstname: 'again' } })
    } else {
      // No column of that name: the service refuses the part before it runs.
      parts.push({ kind: 'refused', id: null, request: 'POST Guests', body: { FK_event_ID: ev, Person_ID: guid(), Nickname: 'x' } })
    }
  }
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts.map(p => part(p.request, p.body)).join('')}--cs--\r\n--b--\r\n`
  return { body, parts }
}

// The parts' answers: [{status, text}]; V4 answers a batch asked for as JSON in JSON.
function answersOf(res) {
  return /json/.test(res.headers['content-type'])
    ? JSON.parse(res.text).responses.map(r => ({ status: r.status, text: r.body === undefined ? '' : JSON.stringify(r.body) }))
    : [...res.text.matchAll(/^HTTP\/1\.1 (\d{3})[^]*?\r\n\r\n(\{[^\r\n]*\}|)\r\n/gm)].map(m => ({ status: Number(m[1]), text: m[2] }))
}
const entityOf = text => {
  const body = JSON.parse(text)
  const row = body.d ?? body
  delete row['@odata.context']
  return row
}
const rowsOf = ev => shared.sql(`select Person_ID, Firstname, CITY, Ts_modif from quorvel_Guests where FK_event_ID = '${ev}' order by Person_ID`)

test('a change set answers each part as a read finds its row afterwards, or stores nothing', async t => {
  const rnd = mulberry32(14407)
  const seen = new Set(), counts = { stored: 0, failed: 0, parts: 0 }
  for (let round = 0; round < 16; round++) {
    const protocol = rnd() < 0.5 ? 'v2' : 'v4', ev = guid(), guests = new Set()
    for (let set = 0; set < 4; set++) {
      const what = `${protocol} round ${round}, change set ${set}`
      const before = rowsOf(ev)
      const { body, parts } = randomChangeSet(rnd, protocol, ev, [...guests])
      const res = await raw(root(protocol), { method: 'POST', path: '$batch', body, headers: { ...auth(), 'Content-Type': 'multipart/mixed; boundary=b' } })
      assert.ok(res.status === 200 || res.status === 202, `${what}: ${res.text.slice(0, 300)}`)
      const answers = answersOf(res)
      const failed = answers.some(a => a.status >= 400)
      seen.add(failed ? 'failed' : 'stored')
      counts[failed ? 'failed' : 'stored']++
      if (failed) {
        assert.ok(parts.some(p => p.kind === 'refused' || p.kind !== 'create' && !guests.has(p.id)), `${what}: ${JSON.stringify(answers).slice(0, 500)}`)
        assert.equal(rowsOf(ev), before, `${what}: a failed change set stored nothing`)
        continue
      }
      assert.equal(answers.length, parts.length, what)
      for (const [i, p] of parts.entries()) {
        counts.parts++
        assert.notEqual(p.kind, 'refused', `${what}: part ${i + 1} was stored`)
        const read = await raw(root(protocol), { path: at(protocol, ev, p.id), headers: auth() })
        if (p.kind === 'delete') {
          assert.deepEqual([answers[i].status, read.status], [204, 404], `${what}: part ${i + 1}`)
          guests.delete(p.id)
          continue
        }
        assert.equal(read.status, 200, `${what}: part ${i + 1}`)
        guests.add(p.id)
        if (answers[i].status === 204 && p.kind === 'change' && protocol === 'v2') continue
        assert.equal(answers[i].status, p.kind === 'create' ? 201 : 200, `${what}: part ${i + 1} ${answers[i].text.slice(0, 200)}`)
        assert.deepEqual(entityOf(answers[i].text), entityOf(read.text), `${what}: part ${i + 1} (${p.kind})`)
      }
    }
  }
  t.diagnostic(`change sets stored ${counts.stored}, failed ${counts.failed}; parts compared ${counts.parts}`)
  assert.deepEqual([...seen].sort(), ['failed', 'stored'])
})
