// A create is answered with the row the service stored, on OData V2 and V4, alone and
// in a change set, whatever its values: random creates of every entity set a program
// writes (values left out, nulls, defaults, umlauts, truth values, numbers where text
// is stored) answer what a read of the row answers afterwards.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const path = require('node:path')
const { serviceForTheseTests, raw, basic, guid, address, mulberry32 } = require('./support')

const shared = serviceForTheseTests({ workers: 1 })
const kSets = ['Events', 'Guests', 'Guestgroups', 'Guestrelations', 'Tickets', 'EventRoomlayouts', 'Roomobjects', 'Seatings',
               'Seatinfos', 'Reports', 'Images', 'Configs', 'Cardformats', 'Cardlayouts']
const kTexts = ['', ' ', 'Jürgen Größe', "o'brien", 'ÄÖÜ äöü ß', '0', 'true', 'null', '2024-05-01T10:00:00Z', '😀', '  x  ']

let entities
test.before(async () => {
  process.chdir(path.join(__dirname, '..'))
  const cds = require('@sap/cds')
  const model = cds.compile.for.nodejs(await cds.load(['db', 'srv']).then(cds.minify))
  entities = Object.fromEntries(kSets.map(set => [set, model.definitions[`QuorvelService.${set}`]]))
})

// A row of random values for the entity: keys always, other columns often left out.
function randomRow(rnd, entity) {
  const pick = list => list[Math.floor(rnd() * list.length)]
  const row = {}
  for (const e of Object.values(entity.elements)) {
    if (e.isAssociation || e.virtual || e['@cds.on.insert']) continue
    // A guest naming a group the event lacks is stored without it when the write commits,
    // after its answer: writes.test.js holds that rule.
    if (e.name === 'FK_guestgroup_ID') continue
    const type = e.type
    if (e.key) {
      row[e.name] = type === 'cds.UUID' ? (rnd() < 0.2 ? guid().toUpperCase() : guid()) : type === 'cds.Integer' ? Math.floor(rnd() * 1e6) : `K-${guid()}`
      continue
    }
    const r = rnd()
    if (r < 0.4) continue
    if (r < 0.5) { row[e.name] = null; continue }
    if (type === 'cds.Boolean') row[e.name] = rnd() < 0.5
    else if (type === 'cds.Integer') row[e.name] = pick([0, 1, -7, 2147483647, 42])
    else if (type === 'cds.UUID') row[e.name] = rnd() < 0.3 ? guid().toUpperCase() : guid()
    else if (type === 'cds.DateTime') row[e.name] = pick(['2024-05-01T10:00:00Z', '2026-12-31T23:59:59Z'])
    else if (type === 'cds.Timestamp') row[e.name] = pick(['2024-05-01T10:00:00.123Z', '2026-12-31T23:59:59.000Z'])
    else row[e.name] = rnd() < 0.02 ? 12 : pick(kTexts) + (rnd() < 0.3 ? ' ' + guid() : '')
  }
  return row
}

// The entity an answer carries, without the context's address (a create's and a
// read's name the same entity in other words).
function entityOf(text) {
  const body = JSON.parse(text)
  const row = body.d ?? body
  delete row['@odata.context']
  return row
}

const kV4Key = (entity, row) => Object.values(entity.elements).filter(e => e.key && !e.isAssociation)
  .map(e => `${e.name}=${typeof row[e.name] === 'number' || e.type === 'cds.UUID' ? row[e.name] : `'${String(row[e.name]).replace(/'/g, "''")}'`}`).join(',')
const v2Key = (entity, row) => address('', Object.fromEntries(Object.values(entity.elements).filter(e => e.key && !e.isAssociation)
  .map(e => [e.name, row[e.name]])))

// Sends the creates ({set, row}) alone (one) or as one change set: [{status, text}] a part.
async function create(protocol, creates) {
  const headers = { Authorization: basic('ann', shared.accounts.ann), Accept: 'application/json' }
  const root = protocol === 'v4' ? shared.v4 : shared.v2
  if (creates.length === 1 && !creates.batched) {
    const [{ set, row }] = creates
    const res = await raw(root, { method: 'POST', path: set, body: JSON.stringify(row), headers: { ...headers, 'Content-Type': 'application/json' } })
    return [{ status: res.status, text: res.text }]
  }
  const parts = creates.map(({ set, row }) => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
    `POST ${set} HTTP/1.1\r\nContent-Type: application/json\r\nAccept: application/json\r\n\r\n${JSON.stringify(row)}\r\n`).join('')
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts}--cs--\r\n--b--\r\n`
  const res = await raw(root, { method: 'POST', path: '$batch', body, headers: { ...headers, 'Content-Type': 'multipart/mixed; boundary=b' } })
  assert.ok(res.status === 200 || res.status === 202, res.text.slice(0, 300))
  // V4 answers a batch asked for as JSON in JSON, V2 as multipart.
  return /json/.test(res.headers['content-type'])
    ? JSON.parse(res.text).responses.map(r => ({ status: r.status, text: r.body === undefined ? '' : JSON.stringify(r.body) }))
    : [...res.text.matchAll(/^HTTP\/1\.1 (\d{3})[^]*?\r\n\r\n(\{[^\r\n]*\}|)\r\n/gm)].map(m => ({ status: Number(m[1]), text: m[2] }))
}

// A read of the row the create of `row` in `set` stored, by its key.
function read(protocol, set, row) {
  const entity = entities[set]
  const at = protocol === 'v4' ? `${set}(${kV4Key(entity, row)})` : set + v2Key(entity, row)
  return raw(protocol === 'v4' ? shared.v4 : shared.v2, { path: at.replace(/\+/g, '%2B'), headers: { Authorization: basic('ann', shared.accounts.ann), Accept: 'application/json' } })
}

test('a create answers the row a read of it answers, on both protocols, alone and in a change set', async () => {
  const rnd = mulberry32(7100)
  let compared = 0
  for (let round = 0; round < 60; round++) {
    const protocol = rnd() < 0.5 ? 'v2' : 'v4', batched = rnd() < 0.5
    const creates = Array.from({ length: batched ? 1 + Math.floor(rnd() * 12) : 1 }, () => {
      const set = kSets[Math.floor(rnd() * kSets.length)]
      return { set, row: randomRow(rnd, entities[set]) }
    })
    creates.batched = batched
    const answers = await create(protocol, creates)
    // A refused part (a key taken, a value out of place) refuses its change set whole.
    if (answers.some(a => a.status !== 201)) continue
    assert.equal(answers.length, creates.length, JSON.stringify(answers).slice(0, 2000))
    for (const [i, { set, row }] of creates.entries()) {
      const res = await read(protocol, set, row)
      assert.equal(res.status, 200, `${set} ${JSON.stringify(row)}: ${res.text.slice(0, 300)}`)
      assert.deepEqual(entityOf(answers[i].text), entityOf(res.text), `${protocol} ${batched ? 'change set' : 'single'} create of ${JSON.stringify(row)}`)
      compared++
    }
  }
  assert.ok(compared > 50, `${compared} creates compared`)
})

// The framework compares a text that reads as a date and time as the instant it names
// (in its own writing), not as the text: a row stored under such a key is found by no
// read of that key, and its create is answered without a row, as before.
test('a create under a key text a read takes as an instant answers the row only where a read of that key finds it', async () => {
  let n = 0
  for (const Context of ['2024-05-01T10:00:00Z', '2024-05-01T10:00+01:00', '2024-05-01T10:00:00.5-0200', '2024-05-01T10:00:00.000Z'])
    for (const protocol of ['v2', 'v4'])
      for (const batched of [false, true]) {
        const creates = [{ set: 'Configs', row: { Context, Entry: `instant-${n++}`, Section: 's', Value: 'v' } }]
        creates.batched = batched
        const [answer] = await create(protocol, creates)
        const res = await read(protocol, 'Configs', creates[0].row)
        const what = `${protocol} ${batched ? 'change set' : 'single'} create under ${Context}: ${answer.status} ${answer.text.slice(0, 200)}, read ${res.status}`
        assert.ok([200, 404].includes(res.status), what)
        if (res.status === 404) assert.ok(answer.status === 204 && answer.text === '', what)
        else assert.deepEqual(entityOf(answer.text), entityOf(res.text), what)
      }
})

// Sends the changes ({set, row, data}: the row by its key, the values it sets) alone
// (one) or as one change set: [{status, etag, text}] a part.
async function change(protocol, changes) {
  const headers = { Authorization: basic('ann', shared.accounts.ann), Accept: 'application/json' }
  const root = protocol === 'v4' ? shared.v4 : shared.v2
  const method = protocol === 'v4' ? 'PATCH' : 'MERGE'
  const at = ({ set, row }) => (protocol === 'v4' ? `${set}(${kV4Key(entities[set], row)})` : set + v2Key(entities[set], row)).replace(/\+/g, '%2B')
  if (changes.length === 1 && !changes.batched) {
    const version = changes[0].ifMatch ? { 'If-Match': changes[0].ifMatch } : {}
    const res = await raw(root, { method, path: at(changes[0]), body: JSON.stringify(changes[0].data), headers: { ...headers, ...version, 'Content-Type': 'application/json' } })
    return [{ status: res.status, etag: res.headers.etag, text: res.text }]
  }
  const parts = changes.map(c => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
    `${method} ${at(c)} HTTP/1.1\r\nContent-Type: application/json\r\nAccept: application/json\r\n${c.ifMatch ? `If-Match: ${c.ifMatch}\r\n` : ''}` +
    `\r\n${JSON.stringify(c.data)}\r\n`).join('')
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts}--cs--\r\n--b--\r\n`
  const res = await raw(root, { method: 'POST', path: '$batch', body, headers: { ...headers, 'Content-Type': 'multipart/mixed; boundary=b' } })
  assert.ok(res.status === 200 || res.status === 202, res.text.slice(0, 300))
  return /json/.test(res.headers['content-type'])
    ? JSON.parse(res.text).responses.map(r => ({ status: r.status, etag: r.headers?.etag, text: r.body === undefined ? '' : JSON.stringify(r.body) }))
    : res.text.split(/^--.*\r\n/m).filter(p => /^HTTP\/1\.1 /m.test(p)).map(p => ({
      status: Number(/^HTTP\/1\.1 (\d{3})/m.exec(p)[1]), etag: /^etag: *(.*?)\r$/mi.exec(p)?.[1],
      text: /\r\n\r\n(\{[^\r\n]*\}|)\r\n/.exec(p.slice(p.search(/^HTTP/m)))[1] }))
}

// A change is answered with the row the service stored, on both protocols, alone and
// in a change set, also where a change set changes one row twice: random values of
// every kind, keys sent along or not, the row's version named or not.
test('a change answers the row a read of it answers, on both protocols, alone and in a change set', async () => {
  const rnd = mulberry32(7200)
  let compared = 0
  for (let round = 0; round < 40; round++) {
    const protocol = rnd() < 0.5 ? 'v2' : 'v4', batched = rnd() < 0.6
    const rows = Array.from({ length: batched ? 1 + Math.floor(rnd() * 4) : 1 }, () => {
      const set = kSets[Math.floor(rnd() * kSets.length)]
      return { set, row: randomRow(rnd, entities[set]) }
    })
    const made = await create(protocol, Object.assign(rows.map(r => ({ ...r })), { batched: rows.length > 1 }))
    if (made.some(a => a.status !== 201)) continue
    const changes = []
    for (const { set, row } of rows)
      for (let n = rnd() < 0.3 ? 2 : 1; n > 0; n--) {
        const values = randomRow(rnd, entities[set])
        const keys = Object.values(entities[set].elements).filter(e => e.key).map(e => e.name)
        const data = Object.fromEntries(Object.entries(values).filter(([k]) => !keys.includes(k) && rnd() < 0.6))
        if (rnd() < 0.3) for (const k of keys) data[k] = row[k]
        changes.push({ set, row, data })
      }
    // The version the row holds, named by some changes of a row changed once.
    for (const c of changes)
      if (changes.filter(o => o.row === c.row).length === 1 && rnd() < 0.4) c.ifMatch = (await read(protocol, c.set, c.row)).headers.etag
    changes.batched = batched
    const answers = await change(protocol, changes)
    if (answers.some(a => a.status !== 200)) continue
    assert.equal(answers.length, changes.length, JSON.stringify(answers).slice(0, 2000))
    // Each row as its last change left it.
    for (const [i, { set, row, data }] of changes.entries()) {
      if (changes.slice(i + 1).some(c => c.row === row)) continue
      const res = await read(protocol, set, row)
      assert.equal(res.status, 200, `${set} ${JSON.stringify(row)}: ${res.text.slice(0, 300)}`)
      const what = `${protocol} ${batched ? 'change set' : 'single'} change of ${JSON.stringify(row)} by ${JSON.stringify(data)}`
      assert.deepEqual(entityOf(answers[i].text), entityOf(res.text), what)
      assert.equal(answers[i].etag, res.headers.etag, what)
      compared++
    }
  }
  assert.ok(compared > 30, `${compared} changes compared`)
})
