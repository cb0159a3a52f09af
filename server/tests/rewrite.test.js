// What the framework parses of a batch is exactly what the service's walk read: the
// framework's own multipart reader, given the written batch, finds the same parts
// (method, address, headers, body, change set), for the desktop client's batches
// and for random framings, which are either refused with 400 or read alike.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const multipartToJson = require('@sap/cds/libx/odata/parse/multipartToJson')
const { readBatch, writeBatch, kMaxParts } = require('../srv/batch')
const { readAddress, Refusal } = require('../srv/limits')
const { mulberry32 } = require('./support')

const kEvent = '11111111-2222-3333-4444-555555555555'
const kPeople = ['6f9619ff-8b86-d011-b42d-00c04fc964ff', 'aaaaaaaa-0000-0000-0000-000000000001']
const guestAt = person => `Guests(FK_event_ID=guid'${kEvent}',Person_ID=guid'${person}')`

// A batch as the desktop client writes it: one change set, every line ending in CR LF,
// JSON with every character outside ASCII escaped.
function clientBatch(parts, batch = 'batch_7b1e', changeset = 'changeset_9c2f') {
  const lines = [`--${batch}`, `Content-Type: multipart/mixed; boundary=${changeset}`, '']
  for (const [method, resource, json] of parts) {
    lines.push(`--${changeset}`, 'Content-Type: application/http', 'Content-Transfer-Encoding: binary', '',
               `${method} ${resource} HTTP/1.1`, 'Content-Type: application/json; charset=utf-8', 'Accept: application/json', '',
               json === undefined ? '' : JSON.stringify(json).replace(/[^\x20-\x7e]/g, c => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`))
  }
  lines.push(`--${changeset}--`, `--${batch}--`, '')
  return lines.join('\r\n')
}

// The parts of a read batch, flat, with the change set each stands in.
const partsOf = batch => batch.items.flatMap(item => item.parts ? item.parts.map(p => ({ ...p, set: item.boundary })) : [{ ...item, set: null }])

// Asserts that the framework reads the written batch as the walk's parts.
async function assertFrameworkReads(batch, label) {
  const written = writeBatch(batch)
  const { requests } = await multipartToJson(written, batch.boundary)
  const parts = partsOf(batch)
  const seen = requests.map(r => ({ method: r.method, url: r.url.replace(/^\//, ''), body: r.body, set: r.atomicityGroup ?? null,
                                    headers: Object.keys(r.headers).filter(h => h !== 'content-length').sort() }))
  const expected = parts.map(p => ({ method: p.method, url: p.url.replace(/^\//, ''), body: p.body === null ? undefined : JSON.parse(p.body),
                                     set: p.set, headers: [...new Set(p.headers.map(([n]) => n.toLowerCase()).filter(n => n !== 'content-id')
                                                                       .concat(p.body === null ? [] : ['content-type']))].sort() }))
  assert.deepEqual(seen, expected, `${label}\n${JSON.stringify(written)}`)
  return requests
}

test('the framework receives exactly the parts of a client batch of creates, merges and deletes', async () => {
  const text = clientBatch([
    ['POST', 'Guests', { FK_event_ID: kEvent, Person_ID: kPeople[0], Firstname: 'Zoë', SURNAME: 'line\u2028--batch_7b1e--' }],
    ['PATCH', guestAt(kPeople[1]), { Firstname: 'O\'Brien & Co', Confirmed: true, Auth_role: 2 }],
    ['DELETE', guestAt(kPeople[1])],
    ['POST', 'Seatings', { FK_event_ID: kEvent, FK_seat_ID: kPeople[1], FK_person_ID: kPeople[0] }],
  ])
  const batch = readBatch(text, 'batch_7b1e')
  const requests = await assertFrameworkReads(batch, 'client batch')
  assert.deepEqual(requests.map(r => `${r.method} ${r.url}`), [
    'POST /Guests', `PATCH /${guestAt(kPeople[1])}`, `DELETE /${guestAt(kPeople[1])}`, 'POST /Seatings'])
  assert.equal(requests[0].body.SURNAME, 'line\u2028--batch_7b1e--', 'the value is handed on as sent')
  assert.equal(requests[1].body.Firstname, 'O\'Brien & Co')
  assert.ok(requests.every(r => r.atomicityGroup === 'changeset_9c2f'))
  // The same batch on the V2 side, where a change is a MERGE, also one tunnelled in X-HTTP-Method.
  const tunnelled = text.replace(`PATCH ${guestAt(kPeople[1])} HTTP/1.1`, `POST ${guestAt(kPeople[1])} HTTP/1.1\r\nX-HTTP-Method: MERGE`)
  const v2 = readBatch(tunnelled, 'batch_7b1e', { v2: true })
  assert.deepEqual(partsOf(v2).map(p => p.method), ['POST', 'MERGE', 'DELETE', 'POST'])
  assert.doesNotMatch(writeBatch(v2, { v2: true }), /content-length|X-HTTP-Method/i, 'the adapter computes lengths; the tunnel has done its work')
})

// A small generator of batch framings: well-formed parts mixed with what smuggled
// requests past the walk before (a part's own length in any spelling, header lines
// without a colon, bare line feeds, U+2028 or "--" in JSON, text between the parts).
function randomBatch(random) {
  const pick = list => list[Math.floor(random() * list.length)]
  const chance = p => random() < p
  const eol = () => chance(0.05) ? '\n' : '\r\n'
  const mimeHeaders = ['Content-Type: application/http', 'Content-Transfer-Encoding: binary', 'Content-ID: 1', 'X-Note: a',
                       'Content-Length: 40', 'NoColon']
  const methods = ['GET', 'POST', 'PUT', 'PATCH', 'MERGE', 'DELETE', 'HEAD', 'get']
  const addresses = ['Guests', guestAt(kPeople[0]), "Guests?$filter=Firstname eq 'x'", 'Guests?$filter=ID eq {{{{{{{{{{',
                     '/odata/Guests', '$metadata', 'Guests?$top=1&$skip=2', 'Guests?x=1', "Guests?$filter=Firstname eq '%26$top=1'",
                     'http://127.0.0.1/odata/Guests', 'Users(\'ANN\')', 'Guests?$orderby=SURNAME desc']
  const headers = ['Content-Type: application/json', 'Accept: application/json', 'Content-Length: 12', 'Content-Length:  12',
                   'content-length:5', 'Transfer-Encoding: chunked', 'X-Foo: content-length: 5', 'NoColon', 'Prefer: return=minimal',
                   ' Leading: blank', 'DataServiceVersion: 2.0', 'Content-ID: 7', 'QV_SESSIONID: run-1', 'Accept: x: y']
  const values = ['plain', 'line\u2028--b', 'x\u2029--cs\r\n--b--', '\r\nPOST /Guests HTTP/1.1\r\n\r\n{}', 'HEAD /b HTTP/1.1', 'Group ID', 'ü€😀']
  const body = method => {
    if (chance(0.1)) return pick(['{"a":', 'GET /Guests HTTP/1.1', '{"Guest_data":' + '['.repeat(120) + ']'.repeat(120) + '}'])
    if (!['POST', 'PUT', 'PATCH', 'MERGE'].includes(method) && chance(0.8)) return ''
    return JSON.stringify({ FK_event_ID: kEvent, Person_ID: pick(kPeople), Firstname: pick(values) }) +
           (chance(0.1) ? `${eol()}--b${eol()}` : '')
  }
  const part = boundary => {
    const lines = [`--${boundary}`]
    const mime = chance(0.9) ? ['Content-Type: application/http', 'Content-Transfer-Encoding: binary'] : []
    if (chance(0.15)) mime.push(pick(mimeHeaders))
    lines.push(...mime, '')
    const method = pick(methods)
    lines.push(`${method} ${pick(addresses)} HTTP/1.1`)
    for (let n = Math.floor(random() * 3); n > 0; n--) lines.push(pick(headers))
    lines.push('', body(method))
    return lines.join(eol()) + eol()
  }
  let text = chance(0.05) ? `GET /Guests HTTP/1.1${eol()}` : ''
  for (let n = Math.floor(random() * 5); n > 0; n--) {
    if (chance(0.4)) {
      text += `--b${eol()}Content-Type: multipart/mixed; boundary=cs${eol()}${eol()}`
      for (let m = Math.floor(random() * 4); m > 0; m--) text += part('cs')
      text += `--cs--${eol()}`
      if (chance(0.05)) text += `DELETE ${guestAt(kPeople[0])} HTTP/1.1${eol()}${eol()}`
    } else {
      text += part('b')
    }
  }
  return text + `--b--${eol()}` + (chance(0.05) ? `POST /Guests HTTP/1.1${eol()}${eol()}{}` : '')
}

test('random batch framings are refused or read by the framework as the walk read them', async t => {
  const random = mulberry32(20261215)
  let refused = 0, read = 0
  for (let n = 0; n < 1500; n++) {
    const text = randomBatch(random)
    let batch
    try {
      batch = readBatch(text, 'b')
    } catch (e) {
      assert.ok(e instanceof Refusal && e.status === 400, `${e.stack}\n${JSON.stringify(text)}`)
      refused++
      continue
    }
    await assertFrameworkReads(batch, `case ${n}: ${JSON.stringify(text)}`)
    read++
  }
  // The generator reaches both sides of the oracle.
  t.diagnostic(`${refused} refused, ${read} read`)
  assert.ok(refused > 100 && read > 100, `${refused} refused, ${read} read`)
})

test('a batch of more than the most parts is refused before any part runs', () => {
  const part = 'Content-Type: application/http\r\n\r\nGET Guests HTTP/1.1\r\n\r\n\r\n'
  const batch = n => `--b\r\n${Array(n).fill(part).join('--b\r\n')}--b--\r\n`
  assert.equal(partsOf(readBatch(batch(kMaxParts), 'b')).length, kMaxParts)
  assert.throws(() => readBatch(batch(kMaxParts + 1), 'b'), e => e.status === 400 && /more than 1000 parts/.test(e.message))
})

test('a batch whose addresses or filters together cost more than the bounds is refused before any part runs', () => {
  const batch = addresses => `--b\r\n${addresses.map(a => `Content-Type: application/http\r\n\r\nGET ${a} HTTP/1.1\r\n\r\n\r\n`).join('--b\r\n')}--b--\r\n`
  // The desktop client's longest change: a setting's three keys of 255 letters outside ASCII.
  const key = encodeURIComponent('Ü'.repeat(255))
  const merges = Array(kMaxParts).fill(`Configs(Context='${key}',Entry='${key}',Section='${key}')`)
  assert.equal(partsOf(readBatch(batch(merges), 'b', { v2: true })).length, kMaxParts)
  const longReads = Array(kMaxParts).fill(`Guests?$orderby=${Array(110).fill('Firstname').join(',')}`)
  assert.throws(() => readBatch(batch(longReads), 'b'), e => e.status === 413 && /addresses together/.test(e.message))
  const filter = n => `Guests?$filter=${encodeURIComponent(Array(n).fill("Firstname eq 'x'").join(' or '))}`
  const filtered = count => Array(count).fill(filter(50))
  assert.equal(partsOf(readBatch(batch(filtered(60)), 'b')).length, 60)
  assert.throws(() => readBatch(batch(filtered(90)), 'b'), e => e.status === 413 && /filters together/.test(e.message))
})

test('addresses: what the client and ordinary reads send is taken and handed on re-encoded, the rest refused', () => {
  const guid = `guid'${kEvent}'`
  const taken = [
    [`Guests?$filter=FK_event_ID eq ${guid}`, `Guests?$filter=FK_event_ID%20eq%20${guid}`],
    [`SeatingLogs?$filter=FK_event_ID eq ${guid} and Ts_create ge datetime'2026-03-01T08:30:00.250'&$orderby=Logid asc`,
     `SeatingLogs?$filter=FK_event_ID%20eq%20${guid}%20and%20Ts_create%20ge%20datetime'2026-03-01T08:30:00.250'&$orderby=Logid%20asc`],
    [`GuestLogs?$filter=FK_event_ID eq ${guid} and Action eq 'DELETE'`, null],
    ["Configs?$filter=Context eq 'HALL A'", null],
    ["Configs(Context='O''Brien #1',Entry='x',Section='y')", "Configs(Context='O''Brien%20%231',Entry='x',Section='y')"],
    ['Guests?$filter=Lastname%20eq%20\'A%2BB\'&$top=1', "Guests?$filter=Lastname%20eq%20'A%2BB'&$top=1"],
    ["Guests?$filter=Lastname eq 'A&$top=1'&$top=2", "Guests?$filter=Lastname%20eq%20'A%26$top%3D1'&$top=2"],
    ['Guests?$skiptoken=1000', null], ['Guests?$inlinecount=allpages&$top=10&$skip=20', null], ['Guests/$count', null],
    ["Users('ANN')", null], ['$metadata', null], ['$1/Firstname', null], ['', null], ['Guests?$format=json&$select=Firstname,SURNAME', null],
    [`Guests?$filter=substringof('an',tolower(Firstname)) and (Auth_role le 2 or not Confirmed)`, null],
    // The V4 forms the adapter hands the framework.
    [`Guests?$filter=FK_event_ID eq ${kEvent} and Ts_create ge 2026-03-01T08:30:00.250Z&$count=true`, null],
    [`/odata/Guests(FK_event_ID=${kEvent},Person_ID=${kPeople[0]})`, null],
  ]
  for (const [url, canonical] of taken) {
    const read = readAddress(url)
    if (canonical) assert.equal(read.url, canonical, url)
    assert.equal(readAddress(read.url).url, read.url, `${url}: read again, the same`)
  }
  assert.equal(readAddress("Guests?$filter=Firstname+eq+'a+b'", { formQuery: true }).options.get('$filter'), "Firstname eq 'a b'")
  const deep = n => '('.repeat(n) + "Firstname eq 'x'" + ')'.repeat(n)
  const refused = [
    ['Guests?$filter=ID eq ' + '{'.repeat(40), /holds "\{"/],
    ['Guests?$filter=ID eq ' + '[{'.repeat(20), /holds "\["/],
    [`Guests?x='%26$filter=${deep(150)}'`, /query option "x"/],
    [`Guests?$filter=Firstname eq '%26$filter=${deep(150)}`, /text that does not end/],
    [`Guests?$filter=Firstname eq 'a'%26$filter=${deep(150)}`, /given twice/],
    [`Guests?$filter%3D${deep(150)}`, /nested deeper than 100/],
    [`Guests?$top=1%23&$filter=${deep(150)}`, /\$top does not take/],
    [`Guests?$apply=filter(${deep(150)})`, /query option "\$apply"/],
    [`Guests%3F$filter=${deep(150)}`, /nested deeper than 100/],
    ['Guests?$filter=' + 'not '.repeat(101) + 'Confirmed', /nested deeper than 100/],
    ['Guests?$filter=' + 'tolower('.repeat(9) + 'Firstname' + ')'.repeat(9) + " eq 'x'", /functions deeper/],
    ["Guests?$filter=Firstname eq 'x", /does not end/], ['Guests?$filter=Firstname eq', /value/],
    ['Guests?$filter=cast(Firstname)', /calls "cast"/], ['Guests?$search=x', /\$search/], ['Guests?@p=1', /"@p"/],
    ['Guests?$top=1&$top=2', /given twice/], ['Guests?$expand=a($select=b)', /\$expand does not take/],
    ['Guests?$filter=%E0%A4%A', /malformed percent/], ['Guests?$filter=a%0Aeq 1', /control character/],
    ['Guests(FK_event_ID=((((1))))', /key/], ['Guests//x', /empty segment/], ['http://x/odata/Guests', /segment/],
  ]
  for (const [url, why] of refused)
    assert.throws(() => readAddress(url), e => e.status === 400 && why.test(e.message), url)
})

test('random addresses are refused or read by the framework with the options the checks read', t => {
  const cds = require('@sap/cds')
  const random = mulberry32(107)
  const pick = list => list[Math.floor(random() * list.length)]
  const fragments = ['(', ')', '{', '[', "'", "''", '%26', '%3D', '%23', '%3F', '%25', '%2B', '+', ' ', '%20', ' and ', ' or ', 'not ',
                     ' eq ', 'Firstname', "'x'", '1', `guid'${kEvent}'`, '&', '&$filter=', '&$top=', '&$skip=2', '&$orderby=SURNAME desc',
                     '&x=', '&$apply=', 'tolower(', ',', '%', 'datetime\'2026-03-01T08:30:00\'', ' gt ', '-', '$']
  const values = ["'x'", "'a&b'", "'it''s #1'", "'100%'", '1', '-2', `guid'${kEvent}'`, "datetime'2026-03-01T08:30:00'", 'null', 'true']
  const expression = depth => {
    const r = random()
    if (depth > 3 || r < 0.3) return `${pick(['Firstname', 'SURNAME', 'Auth_role', 'FK_event_ID'])} ${pick(['eq', 'ne', 'gt', 'le'])} ${pick(values)}`
    if (r < 0.5) return `(${expression(depth + 1)})`
    if (r < 0.6) return `not ${expression(depth + 1)}`
    if (r < 0.7) return `tolower(Firstname) eq ${pick(values)}`
    return `${expression(depth + 1)} ${pick(['and', 'or'])} ${expression(depth + 1)}`
  }
  // Encoded as a client would (blanks and some others escaped), then spoilt in a few places.
  const encoded = text => text.replace(/[ #%&+]/g, c => random() < 0.8 ? encodeURIComponent(c) : c)
  let refused = 0, read = 0
  for (let n = 0; n < 3000; n++) {
    let url = 'Guests?$filter=' + encoded(expression(0))
    for (let k = Math.floor(random() * 3); k > 0; k--) {
      const at = Math.floor(random() * (url.length + 1))
      url = url.slice(0, at) + pick(fragments) + url.slice(at)
    }
    if (random() < 0.3) url += pick(['&$top=3', '&$skip=2', '&$orderby=SURNAME%20desc', '&$top=1&$skip=1'])
    let address
    try {
      address = readAddress(url)
    } catch (e) {
      assert.ok(e instanceof Refusal && (e.status === 400 || e.status === 414), `${url}: ${e.stack}`)
      refused++
      continue
    }
    read++
    assert.equal(readAddress(address.url).url, address.url, `${url}: read again, the same`)
    let cqn
    try {
      cqn = cds.odata.parse('/' + address.url)
    } catch (e) {
      assert.ok(e.statusCode >= 400 && e.statusCode < 500, `${url}: ${e.stack}`) // the framework's own refusal
      continue
    }
    const top = address.options.get('$top'), skip = address.options.get('$skip')
    assert.equal(cqn.SELECT.limit?.rows?.val, top === undefined ? undefined : Number(top), `${url} -> ${address.url}: $top`)
    assert.equal(cqn.SELECT.limit?.offset?.val, skip === undefined ? undefined : Number(skip), `${url} -> ${address.url}: $skip`)
    assert.equal(cqn.SELECT.where !== undefined, address.options.has('$filter') && address.options.get('$filter').trim() !== '',
                 `${url} -> ${address.url}: $filter`)
    assert.equal(cqn.SELECT.orderBy !== undefined, address.options.has('$orderby'), `${url} -> ${address.url}: $orderby`)
  }
  t.diagnostic(`${refused} refused, ${read} read`)
  assert.ok(refused > 100 && read > 100, `${refused} refused, ${read} read`)
})
