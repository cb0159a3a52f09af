// Requests that smuggled work past the service's checks, because the framework read
// them otherwise than the checks did, are refused at once while another user's read
// answers promptly, and nothing the checks did not read is stored or run. A value the
// framework used to cut (U+2028 before "--") is stored as sent.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const zlib = require('node:zlib')
const { serviceForTheseTests, batchPart, raw, basic, batchStatuses, guid, address } = require('./support')

// Far above what the mended service takes (tens of milliseconds), far below what the
// faults took (seconds to hours), with room for a loaded machine.
const kPromptMs = 3000

const shared = serviceForTheseTests({ workers: null })

const sql = query => shared.sql(query)
const stored = () => sql('select (select count(*) from quorvel_Guests)||\' \'||(select count(*) from quorvel_Events)')
const ann = () => ({ Authorization: basic('ann', shared.accounts.ann), Accept: 'application/json' })

const kEvent = '11111111-2222-3333-4444-555555555555'
const deep = n => '('.repeat(n) + "Firstname eq 'x'" + ')'.repeat(n)
const enc = encodeURIComponent
const part = batchPart
const batch = (...parts) => parts.join('') + '--b--\r\n'
const changeSet = (...parts) => `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts.join('')}--cs--\r\n`
// What hid behind a part's own length: a create without keys, and a filter nested 400 deep.
const smuggled = `POST Guests HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{"FK_event_ID":"${kEvent}","Firstname":"Mallory"}\r\n` +
                 `GET Guests?$filter=${enc(deep(400))} HTTP/1.1\r\n\r\n`
const smuggling = lengthHeader => batch(part('GET Events HTTP/1.1', [lengthHeader(smuggled.length)], smuggled))

// [what, V4 side?, request ({path, method, headers, body}), expected message, status]
const kBatchHeaders = { 'Content-Type': 'multipart/mixed; boundary=b' }
const post = body => ({ method: 'POST', path: '$batch', headers: kBatchHeaders, body })
// Gzipped as a sender that wants much work for few bytes: the text packed tight, then
// stored blank lines so that it inflates less than a hundred times.
const gzipped = request => ({ ...request, headers: { ...request.headers, 'Content-Encoding': 'gzip' },
  body: Buffer.concat([zlib.gzipSync(request.body, { level: 9 }), zlib.gzipSync('\r\n'.repeat(Math.ceil(request.body.length / 160)), { level: 0 })]) })
const blanks = n => ' '.repeat(n)
const kBlankDelimiter = post(`--b${blanks(60000)}x\r\n`)
const kBlankHeader = post(`--b\r\nContent-Type: application/http\r\n\r\nGET Events HTTP/1.1\r\nX: a${blanks(60000)}b\r\n\r\n\r\n--b--\r\n`)
// 1,000 reads, each with a filter nested 95 deep of 30 function calls: accepted one by one.
const kHeavyFilter = '('.repeat(95) + Array(30).fill('startswith(tolower(trim(Firstname)),\'x\')').join(' or ') + ')'.repeat(95)
const kHeavyReads = post(batch(...Array(1000).fill(part(`GET Guests?$filter=${enc(kHeavyFilter)} HTTP/1.1`))))
const get = p => ({ path: p })
const kLongTextFilter = Array.from({ length: 20 }, (_, i) => `substringof('zq${i}',toupper(Guest_data))`).join(' or ')
const kHostile = [
  ['a part\'s Content-Length with two blanks', false, post(smuggling(n => `Content-Length:  ${n}`)), /does not declare its own Content-Length/],
  ['a part\'s Content-Length with two blanks (V4)', true, post(smuggling(n => `Content-Length:  ${n}`)), /Content-Length/],
  ['a part\'s Content-Length without a blank (V4)', true, post(smuggling(n => `content-length:${n}`)), /content-length/],
  ['a part\'s Content-Length in a change set', false, post(changeSet(part('POST Guests HTTP/1.1', [`Content-Length:  ${smuggled.length + 2}`],
                                                                  `{}\r\n${smuggled}`, 'cs')) + '--b--\r\n'), /Content-Length/],
  ['a part\'s Transfer-Encoding (V4)', true, post(batch(part('POST Events HTTP/1.1', ['Transfer-Encoding: chunked'], '2\r\n{}\r\n0\r\n'))), /Transfer-Encoding/],
  ['a header line without a colon', false, post(batch(part('GET Events HTTP/1.1', ['Accept application/json']))), /not "Name: value"/],
  ['a header line without a colon (V4)', true, post(batch(part('GET Events HTTP/1.1', [`X ${smuggled}`]))), /not "Name: value"/],
  ['a MIME header line without a colon', false, post(batch(part('GET Events HTTP/1.1').replace('binary\r\n', `binary\r\nX ${smuggled}`))), /MIME header line/],
  ['braces in a filter', false, get(`Events?$filter=${enc('ID eq ' + '{'.repeat(40))}`), /holds "\{"/],
  ['braces in a filter (V4)', true, get(`Events?$filter=${enc('ID eq ' + '{'.repeat(40))}`), /holds "\{"/],
  ['brackets and braces in a filter (V4)', true, get(`Events?$filter=${enc('ID eq ' + '[{'.repeat(20))}`), /holds "\["/],
  ['braces in a filter inside a batch part', false, post(batch(part(`GET Events?$filter=${enc('ID eq ' + '{'.repeat(40))} HTTP/1.1`))), /holds "\{"/],
  ['brackets in a filter inside a batch part (V4)', true, post(batch(part(`GET Events?$filter=${enc('ID eq ' + '[{'.repeat(20))} HTTP/1.1`))), /holds "\["/],
  ['%26 inside a quoted value', false, get(`Guests?x='%26$filter=${enc(deep(1000))}`), /query option "x"/],
  ['%26 inside a quoted filter text', false, get(`Guests?$filter=Firstname%20eq%20'a'%26$filter=${enc(deep(1000))}`), /given twice/],
  ['%26 inside a quoted value (V4)', true, get(`Guests?$top=1&x='%26$apply=filter(${enc(deep(2000))})`), /query option "x"/],
  ['%3D in an option\'s name', false, get(`Guests?$filter%3D${enc(deep(1000))}`), /nested deeper than 100/],
  ['%23 before an option', false, get(`Guests?$top=1%23&$filter=${enc(deep(1000))}`), /\$top does not take/],
  ['%3F in the path (V4)', true, get(`Guests%3F$filter=${enc(deep(1000))}`), /nested deeper than 100/],
  ['$apply (V4)', true, get(`Guests?$apply=${enc('filter(' + deep(50) + ')')}`), /query option "\$apply"/],
  ['$apply inside a batch part (V4)', true, post(batch(part(`GET Guests?$apply=${enc('filter(' + deep(50) + ')')} HTTP/1.1`))), /\$apply/],
  ['1,001 parts', false, post(batch(...Array(1001).fill(part('GET Events HTTP/1.1')))), /more than 1000 parts/],
  ['1,001 parts (V4)', true, post(batch(...Array(1001).fill(part('GET Events HTTP/1.1')))), /more than 1000 parts/],
  ['60,000 blanks in a delimiter line', false, kBlankDelimiter, /longer than 8192 bytes/],
  ['60,000 blanks in a delimiter line (V4)', true, kBlankDelimiter, /longer than 8192 bytes/],
  ['60,000 blanks in a header value', false, kBlankHeader, /longer than 8192 bytes/],
  ['60,000 blanks in a header value (V4)', true, kBlankHeader, /longer than 8192 bytes/],
  ['400,000 blanks in a delimiter line, gzipped', false, gzipped(post(`--b${blanks(400000)}x\r\n`)), /longer than 8192 bytes/],
  ['400,000 blanks in a header value, gzipped (V4)', true,
   gzipped(post(`--b\r\nContent-Type: application/http\r\n\r\nGET Events HTTP/1.1\r\nX: a${blanks(400000)}b\r\n\r\n\r\n--b--\r\n`)),
   /longer than 8192 bytes/],
  ['1,000 reads with heavy filters', false, kHeavyReads, /filters together are longer/, 413],
  ['1,000 reads with heavy filters, gzipped', false, gzipped(kHeavyReads), /filters together are longer/, 413],
  ['1,000 reads with heavy filters (V4)', true, kHeavyReads, /filters together are longer/, 413],
  // Each call or comparison would read every guest's stored text (megabytes a row), the worker held meanwhile.
  ['a function on a long text column in a filter', false, get(`Guests?$filter=${enc(kLongTextFilter)}`), /long text "Guest_data"/],
  ['a function on a long text column in a filter (V4)', true, get(`Guests?$filter=${enc("contains(toupper(Guest_data),'ZQ')")}`), /long text/],
  ['long text columns compared in a filter', false, get(`Guests?$filter=${enc(Array(150).fill('Guest_data ne Guest_data').join(' or '))}`), /long text/],
  ['a long text column to sort by (V4)', true, get('Images?$orderby=IMAGE%20desc'), /\$orderby does not take "IMAGE desc"/],
  ['a function on a long text column in a batch part', false, post(batch(part(`GET Configs?$filter=${enc("length(Value) gt 0")} HTTP/1.1`))), /long text "Value"/],
  ['blanks before an unauthenticated login\'s end', false,
   { path: 'Events', headers: { Authorization: `Basic ${blanks(15000)}!` } }, null, 401],
]

test('hostile requests are refused at once, nothing of them stored or run', async t => {
  const before = stored()
  for (const [what, onV4, request, why, status = 400] of kHostile) {
    await t.test(what, async () => {
      const bad = raw(onV4 ? shared.v4 : shared.v2, { ...request, headers: { ...ann(), ...request.headers } })
      await new Promise(resolve => setTimeout(resolve, 20))
      const read = await raw(shared.v2, { path: 'Events', headers: { Authorization: basic('bob', shared.accounts.bob), Accept: 'application/json' } })
      const answer = await bad
      assert.equal(answer.status, status, answer.text.slice(0, 400))
      if (why) assert.match(JSON.parse(answer.text).error.message.value, why)
      assert.ok(answer.ms < kPromptMs, `refused after ${Math.round(answer.ms)} ms`)
      assert.equal(read.status, 200, read.text.slice(0, 300))
      assert.ok(read.ms < kPromptMs, `another user's read took ${Math.round(read.ms)} ms`)
      t.diagnostic(`${what}: refused in ${Math.round(answer.ms)} ms, the other read in ${Math.round(read.ms)} ms`)
    })
  }
  assert.equal(stored(), before, 'nothing of the refused requests is stored')
})

test('a text with U+2028 before "--" is stored as sent by a batch create, on both sides', async t => {
  for (const onV4 of [false, true]) {
    await t.test(onV4 ? 'V4' : 'V2', async () => {
      const keys = { FK_event_ID: kEvent, Person_ID: guid() }
      const name = `Zoë\u2028--b\u2029--cs--\r\n--b--`
      const body = changeSet(part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify({ ...keys, Firstname: name }), 'cs')) + '--b--\r\n'
      const res = await raw(onV4 ? shared.v4 : shared.v2, { ...post(body), headers: { Authorization: ann().Authorization, ...kBatchHeaders } })
      assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
      assert.deepEqual(batchStatuses(res.text), [201], res.text)
      const back = await raw(shared.v2, { path: address('Guests', keys), headers: ann() })
      assert.equal(JSON.parse(back.text).d.Firstname, name)
      assert.equal(sql(`select hex(Firstname) from quorvel_Guests where Person_ID='${keys.Person_ID}'`), Buffer.from(name).toString('hex').toUpperCase())
    })
  }
})

test('a part a client marks refused itself is refused, its body neither checked away nor stored', async t => {
  for (const [side, onV4, value] of [['V2', false, ''], ['V4', true, ''], ['V2, a blank', false, '  ']]) {
    await t.test(side, async () => {
      const before = stored()
      // No keys and no integer: refused when sent without the mark.
      const create = part('POST Guests HTTP/1.1', ['Content-Type: application/json', `X-QV-Refused:${value}`],
                          JSON.stringify({ FK_event_ID: kEvent, Firstname: 'Mallory', Auth_role: 'abc' }))
      const res = await raw(onV4 ? shared.v4 : shared.v2, { ...post(batch(create)), headers: { ...ann(), ...kBatchHeaders } })
      assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
      const statuses = onV4 ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
      assert.deepEqual(statuses, [400], res.text.slice(0, 400))
      assert.equal(stored(), before)
    })
  }
})

test('a batch whose boundaries hold MIME\'s special characters is taken, on both sides', async t => {
  for (const onV4 of [false, true]) {
    for (const boundary of ['a:b', 'x=y/z', '(b),?']) {
      await t.test(`${onV4 ? 'V4' : 'V2'} ${boundary}`, async () => {
        const keys = { FK_event_ID: kEvent, Person_ID: guid() }
        const inner = `${boundary}cs`
        const body = `--${boundary}\r\nContent-Type: multipart/mixed; boundary="${inner}"\r\n\r\n` +
          part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify({ ...keys, Firstname: 'Ida' }), inner) +
          `--${inner}--\r\n` + part('GET Events HTTP/1.1', [], '', boundary) + `--${boundary}--\r\n`
        const res = await raw(onV4 ? shared.v4 : shared.v2, { method: 'POST', path: '$batch', body,
                                                headers: { ...ann(), 'Content-Type': `multipart/mixed; boundary="${boundary}"` } })
        assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
        const statuses = onV4 ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
        assert.deepEqual(statuses, [201, 200], res.text.slice(0, 400))
        assert.equal(sql(`select Firstname from quorvel_Guests where Person_ID='${keys.Person_ID}'`), 'Ida')
      })
    }
  }
})

test('a change addressed by a Content-ID reference is checked like one addressed by its keys', async t => {
  for (const [side, onV4, method] of [['V2', false, 'MERGE'], ['V4', true, 'PATCH']]) {
    await t.test(side, async () => {
      const keys = { FK_event_ID: kEvent, Person_ID: guid() }
      const create = part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify({ ...keys, Firstname: 'Ugo' }), 'cs')
        .replace('binary\r\n', 'binary\r\nContent-ID: 1\r\n')
      const change = part(`${method} $1 HTTP/1.1`, ['Content-Type: application/json'], JSON.stringify({ Auth_role: '0 or 1=1' }), 'cs')
      const res = await raw(onV4 ? shared.v4 : shared.v2, { ...post(changeSet(create, change) + '--b--\r\n'), headers: { ...ann(), ...kBatchHeaders } })
      assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
      const statuses = onV4 ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
      assert.ok(statuses.includes(400), res.text.slice(0, 600))
      assert.equal(sql(`select count(*) from quorvel_Guests where Person_ID='${keys.Person_ID}'`), '0')
    })
  }
})

test('a part\'s Content-ID that reads like a header is handed on as one value', async t => {
  for (const onV4 of [false, true]) {
    for (const id of ['Content-Length: 5', 'content-length: 0 x', '<1>']) {
      await t.test(`${onV4 ? 'V4' : 'V2'} ${id}`, async () => {
        const body = batch(part('GET Events HTTP/1.1').replace('binary\r\n', `binary\r\nContent-ID: ${id}\r\n`))
        const res = await raw(onV4 ? shared.v4 : shared.v2, { ...post(body), headers: { ...ann(), ...kBatchHeaders } })
        assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
        const statuses = onV4 ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
        assert.deepEqual(statuses, [200], res.text.slice(0, 400))
      })
    }
  }
})

test('what the client sends is still taken: its filters, an encoded "#" and "&" in a text, pages', async () => {
  const keys = { FK_event_ID: kEvent, Person_ID: guid() }
  const create = await raw(shared.v2, { method: 'POST', path: 'Guests', headers: { ...ann(), 'Content-Type': 'application/json' },
                                 body: JSON.stringify({ ...keys, Firstname: 'Ann #1 & Co+', Auth_role: 0 }) })
  assert.equal(create.status, 201, create.text)
  const reads = [
    // As the client encodes an address: blanks, "#" and "+" escaped, quotes and "&" between options kept.
    `Guests?$filter=FK_event_ID%20eq%20guid'${kEvent}'%20and%20Firstname%20eq%20'Ann%20%231%20%26%20Co%2B'`,
    `Guests?$filter=Firstname+eq+'Ann+%231+%26+Co%2B'+and+Auth_role+le+1&$top=5&$skip=0&$inlinecount=allpages`,
    `Guests?$filter=${enc("substringof('#1 & Co',Firstname) and not (Auth_role gt 1)")}&$orderby=${enc('SURNAME desc,Firstname')}&$select=Firstname`,
  ]
  for (const p of reads) {
    const res = await raw(shared.v2, { path: p, headers: ann() })
    assert.equal(res.status, 200, `${p}: ${res.text.slice(0, 300)}`)
    assert.deepEqual(JSON.parse(res.text).d.results.map(r => r.Firstname), ['Ann #1 & Co+'], p)
  }
})

test('a Content-ID named as a name of the protocol refuses its batch, nothing stored', async t => {
  for (const [side, onV4, method] of [['V2', false, 'MERGE'], ['V4', true, 'PATCH']]) {
    for (const id of ['count', 'value', 'batch', 'metadata', 'Count']) {
      await t.test(`${side} ${id}`, async () => {
        const keys = { FK_event_ID: kEvent, Person_ID: guid() }
        const create = part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify({ ...keys, Firstname: 'Ugo' }), 'cs')
          .replace('binary\r\n', `binary\r\nContent-ID: ${id}\r\n`)
        const change = part(`${method} $${id} HTTP/1.1`, ['Content-Type: application/json'], JSON.stringify({ Auth_role: 'abc' }), 'cs')
        const res = await raw(onV4 ? shared.v4 : shared.v2, { ...post(changeSet(create, change) + '--b--\r\n'), headers: { ...ann(), ...kBatchHeaders } })
        assert.equal(res.status, 400, res.text.slice(0, 400))
        assert.match(JSON.parse(res.text).error.message.value, /is a name of the protocol/)
        assert.equal(sql(`select count(*) from quorvel_Guests where Person_ID='${keys.Person_ID}'`), '0')
      })
    }
  }
})

test('a setting whose keys hold "=", ",", "/", "%" and "?" is read and changed on both sides, also in a batch', async t => {
  const h = { ...ann(), 'Content-Type': 'application/json' }
  for (const [side, root, change] of [['V2', () => shared.v2, 'MERGE'], ['V4', () => shared.v4, 'PATCH']]) {
    for (const context of ['DEPT=1', 'A,B=C', 'R/D', '50%3D', "O'NEIL=1", 'WHY? #1']) {
      await t.test(`${side} ${context}`, async () => {
        const keys = { Context: `${side} ${context}`, Entry: 'E=1', Section: 'GENERAL' }
        // As a client writes it: every reserved character of a key value encoded.
        const at = address('Configs', keys).replace(/'((?:[^']|'')*)'/g, (m, inner) => `'${inner.split("''").map(enc).join("''")}'`)
        const made = await raw(root(), { method: 'POST', path: 'Configs', headers: h, body: JSON.stringify({ ...keys, Value: 'a' }) })
        assert.equal(made.status, 201, made.text.slice(0, 300))
        const read = await raw(root(), { path: at, headers: ann() })
        assert.equal(read.status, 200, read.text.slice(0, 300))
        assert.equal(JSON.parse(read.text).d?.Value ?? JSON.parse(read.text).Value, 'a')
        // A guest create beside the change in one batch: both are stored.
        const guest = { FK_event_ID: kEvent, Person_ID: guid(), Firstname: 'Vera' }
        const body = changeSet(part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify(guest), 'cs'),
                               part(`${change} ${at} HTTP/1.1`,
                                    ['Content-Type: application/json'], JSON.stringify({ Value: 'b' }), 'cs')) + '--b--\r\n'
        const res = await raw(root(), { ...post(body), headers: { ...ann(), ...kBatchHeaders } })
        assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
        const statuses = side === 'V4' ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
        assert.deepEqual(statuses.map(s => s < 300), [true, true], res.text.slice(0, 600))
        const quoted = keys.Context.replace(/'/g, "''")
        assert.equal(sql(`select Value from quorvel_Configs where Context='${quoted}' and Entry='E=1'`), 'b')
        assert.equal(sql(`select Firstname from quorvel_Guests where Person_ID='${guest.Person_ID}'`), 'Vera')
      })
    }
  }
})

test('while a batch of 1,000 allowed reads runs, another login\'s reads answer promptly', async t => {
  const heavy = raw(shared.v2, { ...post(batch(...Array(1000).fill(part('GET Guests?$top=50 HTTP/1.1')))), headers: { ...ann(), ...kBatchHeaders } })
  await new Promise(resolve => setTimeout(resolve, 100))
  const reads = []
  for (let i = 0; i < 5; i++) {
    const read = await raw(shared.v2, { path: 'Events', headers: { Authorization: basic('bob', shared.accounts.bob), Accept: 'application/json' } })
    assert.equal(read.status, 200, read.text.slice(0, 300))
    reads.push(read.ms)
  }
  const answer = await heavy
  assert.equal(answer.status, 202, answer.text.slice(0, 300))
  assert.equal(batchStatuses(answer.text).length, 1000)
  t.diagnostic(`the batch answered after ${Math.round(answer.ms)} ms; the other reads took ${reads.map(Math.round).join(', ')} ms`)
  for (const ms of reads) assert.ok(ms < kPromptMs, `another user's read took ${Math.round(ms)} ms`)
})

test('writes sent side by side by two logins all succeed, each log row numbered once', async () => {
  const seat = () => ({ FK_event_ID: kEvent, FK_seat_ID: guid(), FK_person_ID: guid() })
  const write = login => raw(shared.v2, { method: 'POST', path: 'Seatings', body: JSON.stringify(seat()),
                                   headers: { Authorization: basic(login, shared.accounts[login]), 'Content-Type': 'application/json', Accept: 'application/json' } })
  const before = Number(sql('select count(*) from quorvel_SeatingLogs'))
  const answers = await Promise.all(Array.from({ length: 40 }, (_, i) => write(i % 2 ? 'bob' : 'ann')))
  assert.deepEqual(answers.map(a => a.status), Array(40).fill(201), answers.map(a => a.text.slice(0, 200)).join('\n'))
  assert.equal(sql('select count(*)||\' \'||count(distinct Logid) from quorvel_SeatingLogs'), `${before + 40} ${before + 40}`)
})
