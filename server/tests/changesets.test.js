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

const part = (request, body, id) => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n${id ? `Content-ID: ${id}\r\n` : ''}\r\n${request} HTTP/1.1\r\n` +
  `Content-Type: application/json\r\nAccept: application/json\r\n\r\n${body === undefined ? '' : JSON.stringify(body)}\r\n`

// One random change set over the guests of one event: {body, parts: [{kind, id}]}.
// No guest is touched twice in one (see randomTouches for that).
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

// The parts of a change set take effect in the order they were sent, whatever they
// touch: random change sets that create, change, delete and create again the same
// guests are answered and stored as the parts run one after another (the model), and
// one the model refuses is refused for the first part it refuses. A change or removal
// of a guest the set created may name her by the create's Content-ID ($n), as a
// standard client does: the framework holds such a part until the one it names is
// answered, and the parts sent after it still wait for it.
function randomTouches(rnd, protocol, ev, stored) {
  const pick = list => list[Math.floor(rnd() * list.length)]
  const now = new Map(stored), parts = []
  // Half the sets name no part by its Content-ID: the service orders those itself.
  const refs = rnd() < 0.5
  const addressOf = id => {
    const created = parts.findLastIndex(p => p.kind === 'create' && p.id === id)
    return refs && created >= 0 && rnd() < 0.5 ? `$${created + 1}` : at(protocol, ev, id)
  }
  let refusal = null
  for (let n = 2 + Math.floor(rnd() * 24); n > 0; n--) {
    const r = rnd(), known = [...now.keys()], gone = [...stored.keys(), ...parts.map(p => p.id)].filter(id => !now.has(id))
    let p
    if (r < 0.3 || !known.length) {
      const id = gone.length && rnd() < 0.4 ? pick(gone) : guid()
      p = { kind: 'create', id, request: 'POST Guests', body: { FK_event_ID: ev, Person_ID: id, Firstname: `C${parts.length}` } }
    } else if (r < 0.7) {
      p = { kind: 'change', id: pick(known), body: { Firstname: `M${parts.length}` } }
      p.request = `${protocol === 'v4' ? 'PATCH' : 'MERGE'} ${addressOf(p.id)}`
    } else if (r < 0.97) {
      p = { kind: 'delete', id: pick(known) }
      p.request = `DELETE ${addressOf(p.id)}`
    } else if (r < 0.985 && gone.length) {
      p = { kind: 'change', id: pick(gone), body: { Firstname: 'late' } }
      p.request = `${protocol === 'v4' ? 'PATCH' : 'MERGE'} ${at(protocol, ev, p.id)}`
    } else {
      p = { kind: 'create', id: pick(known), request: 'POST Guests', body: { FK_event_ID: ev, Person_ID: pick(known), Firstname: 'twice' } }
      p.id = p.body.Person_ID
    }
    const exists = now.has(p.id)
    if (p.kind === 'create' ? exists : !exists) refusal ??= { index: parts.length, status: p.kind === 'create' ? null : 404 }
    else if (p.kind === 'delete') now.delete(p.id)
    else now.set(p.id, p.body.Firstname)
    p.after = now.get(p.id)
    parts.push(p)
  }
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts.map((p, i) => part(p.request, p.body, p.kind === 'create' ? i + 1 : undefined)).join('')}--cs--\r\n--b--\r\n`
  return { body, parts, now, refusal }
}

test('the parts of a change set take effect in the order they were sent, one guest touched many times', async t => {
  const rnd = mulberry32(5521)
  const counts = { stored: 0, refused: 0, parts: 0 }
  for (let round = 0; round < 12; round++) {
    const protocol = round % 2 ? 'v2' : 'v4', ev = guid()
    let stored = new Map()
    for (let set = 0; set < 5; set++) {
      const what = `${protocol} round ${round}, change set ${set}`
      const before = rowsOf(ev)
      const { body, parts, now, refusal } = randomTouches(rnd, protocol, ev, stored)
      const res = await raw(root(protocol), { method: 'POST', path: '$batch', body, headers: { ...auth(), 'Content-Type': 'multipart/mixed; boundary=b' } })
      assert.ok(res.status === 200 || res.status === 202, `${what}: ${res.text.slice(0, 300)}`)
      const answers = answersOf(res)
      const plan = parts.map(p => `${p.kind} ${p.id.slice(0, 4)}`).join(', ')
      if (refusal) {
        counts.refused++
        const first = answers.find(a => a.status >= 400)
        assert.ok(first, `${what}: [${plan}] refused at part ${refusal.index + 1}, answered ${JSON.stringify(answers).slice(0, 300)}`)
        if (refusal.status) assert.equal(first.status, refusal.status, `${what}: [${plan}] part ${refusal.index + 1}: ${first.text.slice(0, 200)}`)
        assert.equal(rowsOf(ev), before, `${what}: a refused change set stored nothing`)
        continue
      }
      counts.stored++
      assert.deepEqual(answers.filter(a => a.status >= 400), [], `${what}: [${plan}]`)
      assert.equal(answers.length, parts.length, what)
      for (const [i, p] of parts.entries()) {
        counts.parts++
        const expected = p.kind === 'create' ? [201] : p.kind === 'delete' ? [204] : protocol === 'v2' ? [204, 200] : [200]
        assert.ok(expected.includes(answers[i].status), `${what}: [${plan}] part ${i + 1} answered ${answers[i].status}`)
        if (answers[i].text) assert.equal(entityOf(answers[i].text).Firstname, p.after, `${what}: [${plan}] part ${i + 1}`)
      }
      const rows = shared.sql(`select Person_ID || '=' || Firstname from quorvel_Guests where FK_event_ID = '${ev}' order by Person_ID`)
      assert.equal(rows, [...now].sort().map(([id, name]) => `${id}=${name}`).join('\n'), `${what}: [${plan}] stored as the parts ran in turn`)
      stored = now
    }
  }
  t.diagnostic(`change sets stored ${counts.stored}, refused ${counts.refused}; parts ${counts.parts}`)
  assert.ok(counts.stored > 10 && counts.refused > 5, JSON.stringify(counts))
})

// A part may name an earlier part by the number the framework gives it ($r1) or a
// change set by its name: the framework then holds it back as for a Content-ID, and
// answers it 424 without starting it when the part it names was refused. The parts
// sent after it still get their turn: the set is refused whole and stores nothing, as
// those parts sent one after another are, and the write lock it held is given back.
test('a change set naming a refused part by its number or name is refused, not left waiting', async () => {
  const kWaitMs = 20000
  const within = (promise, what) => Promise.race([promise, new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`${what}: no answer in ${kWaitMs / 1000} s`)), kWaitMs).unref())])
  const send = (protocol, sets) => raw(root(protocol), { method: 'POST', path: '$batch', headers: { ...auth(), 'Content-Type': 'multipart/mixed; boundary=b' },
    body: sets.map(([name, parts]) => `--b\r\nContent-Type: multipart/mixed; boundary=${name}\r\n\r\n${parts.join('').replaceAll('--cs\r\n', `--${name}\r\n`)}--${name}--\r\n`).join('') + '--b--\r\n' })
  for (const protocol of ['v2', 'v4']) {
    const ev = guid()
    const create = body => part('POST Guests', { FK_event_ID: ev, Person_ID: guid(), Firstname: 'Ann', ...body })
    const refused = create({ Nickname: 'x' })
    const cases = [
      ['a refused part by its number', [['cs', [refused, part('DELETE $r1'), create()]]]],
      ['after a write, a refused part by its number', [['cs', [create(), refused, part('DELETE $r2'), create()]]]],
      ['a refused change set by its name', [['first', [refused]], ['second', [create(), part('DELETE $first'), create()]]]],
    ]
    for (const [name, sets] of cases) {
      const what = `${protocol}: ${name}`
      const res = await within(send(protocol, sets), what)
      assert.ok(res.status === 200 || res.status === 202, `${what}: ${res.text.slice(0, 300)}`)
      assert.ok(answersOf(res).some(a => a.status >= 400), `${what}: ${res.text.slice(0, 300)}`)
      assert.equal(rowsOf(ev), '', `${what}: the refused sets stored nothing`)
      const other = await within(raw(shared.v2, { method: 'POST', path: 'Guests', headers: { Authorization: basic('bob', shared.accounts.bob), Accept: 'application/json', 'Content-Type': 'application/json' },
        body: JSON.stringify({ FK_event_ID: guid(), Person_ID: guid(), Firstname: 'Bob' }) }), `${what}: another login's write`)
      assert.ok(other.status < 500, `${what}: another login's write: ${other.status} ${other.text.slice(0, 200)}`)
    }
  }
})
