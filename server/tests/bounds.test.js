// One request of an outsider or a planner cannot hold the service: the login comes
// before the body, bodies and their inflation are bounded, a batch is read in
// linear time, deep filters and long addresses are refused at once, and SIGTERM
// ends the service even while a client keeps a request open.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const net = require('node:net')
const zlib = require('node:zlib')
const { scratchDir, makeAccounts, startService, raw, basic, batchStatuses } = require('./support')

// Generous for a loaded machine, far below what the faults took (seconds to minutes).
const kPromptMs = 3000
const kStopMs = 5000

// Runs scenario(service, auth) against a service of its own, then stops the service
// while a client holds a half-sent request open: it must end within kStopMs.
async function withService(scenario) {
  const dir = scratchDir()
  const accounts = makeAccounts(['ann'])
  const service = await startService({ dir, accounts })
  let hanging
  try {
    await scenario(service, basic('ann', accounts.ann))
    const { port } = new URL(service.url)
    hanging = net.connect(Number(port), '127.0.0.1')
    hanging.on('error', () => {})
    await new Promise(resolve => hanging.once('connect', resolve))
    hanging.write(`POST ${new URL(service.url).pathname}Guests HTTP/1.1\r\nHost: x\r\nAuthorization: ${basic('ann', accounts.ann)}\r\n` +
                  'Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"Firstname":')
    await new Promise(resolve => setTimeout(resolve, 200))
    const ms = await service.stop()
    assert.ok(ms < kStopMs, `SIGTERM took ${Math.round(ms)} ms`)
  } finally {
    hanging?.destroy()
    await service.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
}

// Sends the bad request and, while it runs, a logged-in read: both answer promptly.
async function promptly(service, auth, request, status) {
  const bad = raw(service.url, request)
  await new Promise(resolve => setTimeout(resolve, 50))
  const read = await raw(service.url, { path: 'Events', headers: { Authorization: auth, Accept: 'application/json' } })
  const answer = await bad
  assert.equal(answer.status, status, answer.text.slice(0, 300))
  assert.ok(answer.ms < kPromptMs, `answered after ${Math.round(answer.ms)} ms`)
  assert.equal(read.status, 200, read.text.slice(0, 300))
  assert.ok(read.ms < kPromptMs, `the read meanwhile took ${Math.round(read.ms)} ms`)
  return answer
}

const batchHeaders = (auth, more = {}) => ({ ...(auth ? { Authorization: auth } : {}),
  'Content-Type': 'multipart/mixed; boundary=batch_1', ...more })
// Request lines without a blank line between them: what made the batch rewrite quadratic.
const requestLines = kib => 'POST a HTTP/1.1\r\n'.repeat(Math.ceil(kib * 1024 / 17))

test('a batch body of request lines', async t => {
  const body = requestLines(265)
  await t.test('without a login: 401', () => withService(async (service, auth) => {
    await promptly(service, auth, { method: 'POST', path: '$batch', headers: batchHeaders(null), body }, 401)
  }))
  await t.test('logged in: refused', () => withService(async (service, auth) => {
    await promptly(service, auth, { method: 'POST', path: '$batch', headers: batchHeaders(auth), body }, 400)
  }))
})

test('bodies beyond their bounds answer 413', async t => {
  const bomb = zlib.gzipSync(requestLines(3 * 1024), { level: 9 }) // 3 MB in a few KB
  assert.ok(bomb.length < 16 * 1024, `${bomb.length} bytes`)
  const cases = [
    ['gzip inflating over 100 times, without a login', null, 'gzip', bomb, 401],
    ['gzip inflating over 100 times', true, 'gzip', bomb, 413],
    ['deflate inflating over 100 times', true, 'deflate', zlib.deflateSync(requestLines(3 * 1024)), 413],
    ['over 10 MB inflated', true, 'gzip', zlib.gzipSync(Buffer.alloc(11 * 1024 * 1024, 'a'.charCodeAt(0))), 413],
    ['over 10 MB raw', true, undefined, Buffer.alloc(10 * 1024 * 1024 + 1, 'a'.charCodeAt(0)), 413],
    ['an encoding the service does not know', true, 'compress', Buffer.from('x'), 415],
    ['an encoding named like a member of every object', true, 'constructor', Buffer.from('x'), 415],
  ]
  await withService(async (service, auth) => {
    for (const [what, login, encoding, body, status] of cases) {
      await t.test(what, async () => {
        const headers = batchHeaders(login && auth, encoding ? { 'Content-Encoding': encoding } : {})
        await promptly(service, auth, { method: 'POST', path: '$batch', headers, body }, status)
      })
    }
    await t.test('a small gzip body is taken', async () => {
      const guest = JSON.stringify({ FK_event_ID: '11111111-2222-3333-4444-555555555555', Person_ID: '6f9619ff-8b86-d011-b42d-00c04fc964ff', Firstname: 'Ann' })
      const headers = { Authorization: auth, 'Content-Type': 'application/json', 'Content-Encoding': 'gzip', Accept: 'application/json' }
      const res = await raw(service.url, { method: 'POST', path: 'Guests', headers, body: zlib.gzipSync(guest) })
      assert.equal(res.status, 201, res.text)
      assert.equal(JSON.parse(res.text).d.Firstname, 'Ann')
    })
  })
})

test('bodies sent in chunks are taken on the OData V2 side', async t => {
  const kEvent = '11111111-2222-3333-4444-555555555555'
  const guest = (id, name) => JSON.stringify({ FK_event_ID: kEvent, Person_ID: id, Firstname: name })
  const part = body => '--batch_1\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n--cs\r\nContent-Type: application/http\r\n' +
    `Content-Transfer-Encoding: binary\r\n\r\nPOST Guests HTTP/1.1\r\nContent-Type: application/json\r\n\r\n${body}\r\n--cs--\r\n--batch_1--\r\n`
  await withService(async (service, auth) => {
    const cases = [
      ['a create', 'Guests', { 'Content-Type': 'application/json' }, guest('6f9619ff-8b86-d011-b42d-00c04fc964f1', 'Ann'), 201],
      ['a create, gzip', 'Guests', { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' },
       zlib.gzipSync(guest('6f9619ff-8b86-d011-b42d-00c04fc964f2', 'Bea')), 201],
      ['a batch', '$batch', batchHeaders(null), part(guest('6f9619ff-8b86-d011-b42d-00c04fc964f3', 'Cem')), 202],
    ]
    for (const [what, path, headers, body, status] of cases) {
      await t.test(what, async () => {
        const res = await raw(service.url, { method: 'POST', path, body,
                                             headers: { Authorization: auth, Accept: 'application/json', 'Transfer-Encoding': 'chunked', ...headers } })
        assert.equal(res.status, status, res.text.slice(0, 300))
        if (path === '$batch') assert.deepEqual(batchStatuses(res.text), [201], res.text.slice(0, 300))
      })
    }
    const read = await raw(service.url, { path: 'Guests?$orderby=Firstname&$select=Firstname', headers: { Authorization: auth, Accept: 'application/json' } })
    assert.deepEqual(JSON.parse(read.text).d.results.map(g => g.Firstname), ['Ann', 'Bea', 'Cem'])
  })
})

test('deep filters and long addresses are refused at once', async t => {
  const nested = depth => `Events?$filter=${encodeURIComponent('('.repeat(depth) + "EVENTNAME eq 'x'" + ')'.repeat(depth))}`
  const deep = depth => '('.repeat(depth) + "EVENTNAME eq 'x'" + ')'.repeat(depth)
  // [what, address, status, V4 address?]
  const cases = [
    ['a filter nested 2,000 deep', nested(2000), 400],
    ['an aggregation\'s filter nested 2,000 deep (V4)', `Events?$apply=${encodeURIComponent(`filter(${deep(2000)})`)}`, 400, true],
    ['a filter nested 101 deep', nested(101), 400],
    ['a filter of 1,000 "not"', `Events?$filter=${encodeURIComponent('not '.repeat(1000) + "(EVENTNAME eq 'x')")}`, 400],
    ['an address over 8 KB', `Events?$filter=${encodeURIComponent(`EVENTNAME eq '${'x'.repeat(8200)}'`)}`, 414],
    ['a filter nested 100 deep', nested(100), 200],
    ['a filter of 30 conditions', `Events?$filter=${encodeURIComponent(Array(30).fill("EVENTNAME eq 'x'").join(' or '))}`, 200],
  ]
  await withService(async (service, auth) => {
    const v4 = { url: new URL('/odata/', service.url).href }
    for (const [what, path, status, onV4] of cases) {
      await t.test(what, async () => {
        const res = await promptly(onV4 ? v4 : service, auth, { path, headers: { Authorization: auth, Accept: 'application/json' } }, status)
        if (status === 400) assert.match(res.text, onV4 ? /does not take the query option \\"\$apply/ : /nested deeper than 100/)
      })
    }
    await t.test('a filter nested 2,000 deep inside a batch', async () => {
      const body = '--batch_1\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n' +
                   `GET ${nested(2000)} HTTP/1.1\r\nAccept: application/json\r\n\r\n\r\n--batch_1--\r\n`
      await promptly(service, auth, { method: 'POST', path: '$batch', headers: batchHeaders(auth), body }, 400)
    })
    await t.test('an aggregation\'s filter nested 2,000 deep inside a batch (V4)', async () => {
      const body = '--batch_1\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n' +
                   `GET ${cases[1][1]} HTTP/1.1\r\nAccept: application/json\r\n\r\n\r\n--batch_1--\r\n`
      await promptly(v4, auth, { method: 'POST', path: '$batch', headers: batchHeaders(auth), body }, 400)
    })
  })
})

test('text outside a batch\'s parts is refused before it runs', async t => {
  const deep = `Guests?$filter=${encodeURIComponent('('.repeat(2000) + "Firstname eq 'x'" + ')'.repeat(2000))}`
  const part = (line, boundary = 'batch_1') =>
    `--${boundary}\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${line} HTTP/1.1\r\nAccept: application/json\r\n\r\n\r\n`
  const changeSet = then => '--batch_1\r\nContent-Type: multipart/mixed; boundary=cs_1\r\n\r\n' + part('GET Events', 'cs_1') + `--cs_1--\r\n${then}`
  const event = '11111111-2222-3333-4444-555555555555'
  const create = `POST Guests HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{"FK_event_ID":"${event}","Firstname":"Mallory"}\r\n`
  // [what, V4 address?, body]
  const cases = [
    ['a deep read after the closing delimiter', false, part('GET Events') + `--batch_1--\r\nGET ${deep} HTTP/1.1\r\n\r\n`],
    ['a deep read after the closing delimiter (V4)', true, part('GET Events') + `--batch_1--\r\nGET /${deep} HTTP/1.1\r\n\r\n`],
    ['a deep read after a change set', false, changeSet(`GET ${deep} HTTP/1.1\r\n\r\n--batch_1--\r\n`)],
    ['a deep read after a change set (V4)', true, changeSet(`GET /${deep} HTTP/1.1\r\n\r\n--batch_1--\r\n`)],
    ['a read before the first delimiter (V4)', true, `GET /${deep} HTTP/1.1\r\n\r\n` + part('GET Events') + '--batch_1--\r\n'],
    ['a create after the closing delimiter (V4)', true, part('GET Events') + `--batch_1--\r\n${create}`],
    ['a create after the closing delimiter', false, part('GET Events') + `--batch_1--\r\n${create}`],
  ]
  await withService(async (service, auth) => {
    const v4 = new URL('/odata/', service.url).href
    for (const [what, onV4, body] of cases) {
      await t.test(what, async () => {
        const answer = await promptly({ url: onV4 ? v4 : service.url }, auth, { method: 'POST', path: '$batch', headers: batchHeaders(auth), body }, 400)
        assert.ok(answer.ms < 1000, `answered after ${Math.round(answer.ms)} ms`)
        assert.match(answer.text, /outside its parts/)
      })
    }
    await t.test('a batch that is not multipart (V4)', async () => {
      const json = JSON.stringify({ requests: [{ id: '1', method: 'POST', url: '/Guests', headers: { 'content-type': 'application/json' },
                                                 body: { FK_event_ID: event, Firstname: 'Mallory' } }] })
      for (const path of ['$batch', '%24batch']) {
        const res = await raw(v4, { method: 'POST', path, headers: { Authorization: auth, 'Content-Type': 'application/json', Accept: 'application/json' }, body: json })
        assert.equal(res.status, 400, `${path}: ${res.text.slice(0, 300)}`)
      }
    })
    await t.test('nothing of the refused creates is stored', async () => {
      const res = await raw(service.url, { path: `Guests?$filter=${encodeURIComponent(`FK_event_ID eq guid'${event}'`)}`,
                                           headers: { Authorization: auth, Accept: 'application/json' } })
      assert.equal(res.status, 200, res.text)
      assert.deepEqual(JSON.parse(res.text).d.results, [])
    })
    await t.test('blank lines outside the parts are taken', async () => {
      for (const url of [service.url, v4]) {
        const body = '\r\n' + changeSet(' \r\n') + part('GET Events') + '--batch_1--\r\n\r\n \t\r\n'
        const res = await raw(url, { method: 'POST', path: '$batch', headers: batchHeaders(auth), body })
        assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
        assert.deepEqual(batchStatuses(res.text), [200, 200], res.text)
      }
    })
  })
})
