// What one batch's reads answer together is bounded, in rows and in bytes: once a
// batch's reads have answered either bound, its later reads are refused in their own
// places (413) and its other parts still run, on either side. Counted in rows and
// bytes answered, not in time. The service runs with lower bounds set (the defaults
// are crossed the same way, with sixteen times the data and its time).
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, raw, basic, guid } = require('./support')

const kMaxBatchRows = 10000, kMaxBatchBytes = 4 * 1024 * 1024, kMaxPageBytes = 1024 * 1024
// Long rows: ten of them a sixteenth of a batch's bytes (long against what the OData V2
// side adds to each row); a sixteenth; a quarter of a page.
const kLongRow = Math.floor(kMaxBatchBytes / 160), kLongerRow = kMaxBatchBytes / 16, kLongestRow = kMaxPageBytes / 4
// What an answer may hold past a bound: the part (or page row) that passed it.
const past = row => 1.125 * row

let service, dir, accounts, v2, v4
test.before(async () => {
  dir = scratchDir()
  accounts = makeAccounts(['ann'])
  service = await startService({ dir, accounts, admin: 'ann',
                                 env: { QV_SERVICE_BATCH_ROWS: String(kMaxBatchRows), QV_SERVICE_BATCH_BYTES: String(kMaxBatchBytes),
                                        QV_SERVICE_PAGE_BYTES: String(kMaxPageBytes) } })
  v2 = service.url
  v4 = new URL('/odata/', service.url).href
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

const sql = query => execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()
// count guests of a new event, each with a Guest_data of the given length in
// characters (the SQL of one); the event.
function guests(count, dataLength = 0, char = "'x'") {
  const event = guid()
  sql(`with recursive n(i) as (select 1 union all select i + 1 from n where i < ${count}) ` +
      'insert into quorvel_Guests (FK_event_ID, Person_ID, Firstname, Guest_data) ' +
      `select '${event}', lower(hex(randomblob(4))||'-'||hex(randomblob(2))||'-4'||substr(hex(randomblob(2)),2)||'-a'||` +
      `substr(hex(randomblob(2)),2)||'-'||hex(randomblob(6))), 'G'||i, ${dataLength ? `printf('%.${dataLength}c', ${char})` : 'null'} from n`)
  return event
}

const part = request => `--b\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${request} HTTP/1.1\r\n` +
  'Accept: application/json\r\n\r\n\r\n'
const create = (event, boundary) => `--b\r\nContent-Type: multipart/mixed; boundary=${boundary}\r\n\r\n--${boundary}\r\n` +
  'Content-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nPOST Guests HTTP/1.1\r\nContent-Type: application/json\r\n\r\n' +
  `${JSON.stringify({ FK_event_ID: event, Person_ID: guid(), Firstname: 'Last' })}\r\n--${boundary}--\r\n`

// The parts of a batch answer, either side's: [{status, rows, bytes, message}].
function parts(side, text) {
  const one = (status, body) => {
    let json = null
    try { json = JSON.parse(body) } catch { json = null }
    const rows = json?.d?.results ?? json?.value ?? null
    return { status, rows: rows ? rows.length : 0, bytes: Buffer.byteLength(body), message: json?.error?.message?.value ?? json?.error?.message ?? '' }
  }
  if (side === 'V4' && text.startsWith('{')) return JSON.parse(text).responses.map(r => one(r.status, JSON.stringify(r.body ?? null)))
  const re = /^HTTP\/1\.1 (\d{3})[^\r\n]*\r\n(?:[^\r\n]+\r\n)*\r\n([\s\S]*?)\r\n--/gm
  return [...text.matchAll(re)].map(m => one(Number(m[1]), m[2]))
}

// On the V4 side a batch goes on after a refused part when its sender asks so.
async function sendBatch(root, body) {
  const res = await raw(root, { method: 'POST', path: '$batch', body,
                                headers: { Authorization: basic('ann', accounts.ann), 'Content-Type': 'multipart/mixed; boundary=b',
                                           Prefer: 'odata.continue-on-error' } })
  assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
  return res.text
}

// [what, rows in the table, Guest_data length, columns read, reads of the whole
// table]: each over one bound by a few reads, short of the other.
// A character is counted in the bytes of its answer: three for a euro sign, six for
// a control character written escaped.
const kCases = [
  ['rows', 1000, 0, '&$select=Person_ID', Math.ceil(kMaxBatchRows / 1000) + 3],
  ['bytes', 10, kLongRow, '', Math.ceil(kMaxBatchBytes / (10 * kLongRow)) + 3],
  ['bytes of euro signs', 10, kLongRow / 3, '', Math.ceil(kMaxBatchBytes / (10 * kLongRow)) + 3, "'€'"],
  ['bytes of control characters', 10, kLongRow / 6, '', Math.ceil(kMaxBatchBytes / (10 * kLongRow)) + 3, 'char(1)'],
]

test('a batch\'s reads answer no more than the bounds together', async t => {
  for (const [what, count, dataLength, select, reads, char] of kCases) {
    const event = guests(count, Math.floor(dataLength), char)
    const filter = side => encodeURIComponent(`FK_event_ID eq ${side === 'V2' ? `guid'${event}'` : event}`)
    for (const [side, root] of [['V2', v2], ['V4', v4]]) {
      await t.test(`${what}, ${side}`, async () => {
        const read = part(`GET Guests?$top=1000&$filter=${filter(side)}${select}`)
        const text = await sendBatch(root, read.repeat(reads) + create(event, `cs_${side}`) + '--b--\r\n')
        const answers = parts(side, text)
        assert.equal(answers.length, reads + 1, text.slice(0, 600))
        const taken = answers.slice(0, reads).filter(a => a.status === 200)
        const refused = answers.slice(0, reads).filter(a => a.status !== 200)
        const rows = taken.reduce((n, a) => n + a.rows, 0), bytes = taken.reduce((n, a) => n + a.bytes, 0)
        // Up to the bound, and the read that passed it (the V2 side's create adds a row).
        assert.ok(taken.length > 0 && taken.every(a => a.rows === taken[0].rows && a.rows >= count), `${taken.length} reads answered whole`)
        assert.ok(what !== 'rows' || rows - taken[0].rows < kMaxBatchRows, `${rows} rows answered`)
        assert.ok(what !== 'bytes' || bytes - bytes / taken.length < kMaxBatchBytes, `${bytes} bytes answered`)
        // The later reads refused in their places, the change set after them still run.
        assert.ok(refused.length > 0, `${rows} rows, ${bytes} bytes answered, no read refused`)
        assert.deepEqual(answers.slice(0, reads).map(a => a.status),
                         [...Array(taken.length).fill(200), ...Array(refused.length).fill(413)])
        for (const a of refused) assert.match(a.message, /the batch's reads have answered .* together/)
        assert.equal(answers[reads].status, 201)
      })
    }
  }
})

test('a batch below the bounds is answered whole', async () => {
  const rows = kMaxBatchRows / 2000
  const event = guests(rows)
  const text = await sendBatch(v2, part(`GET Guests?$filter=${encodeURIComponent(`FK_event_ID eq guid'${event}'`)}`).repeat(1000) + '--b--\r\n')
  const answers = parts('V2', text)
  assert.deepEqual([...new Set(answers.map(a => `${a.status} ${a.rows}`))], [`200 ${rows}`])
  assert.equal(answers.length, 1000)
})

test('a wrong bound stops the start with its name', async () => {
  const scratch = scratchDir()
  try {
    await assert.rejects(startService({ dir: scratch, accounts, env: { QV_SERVICE_PAGE_BYTES: '16M' } }),
                         /the setting QV_SERVICE_PAGE_BYTES is "16M", where a whole number from 1 to 999999999999999 belongs/)
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true })
  }
})

// A read of a list pages at the framework's 1,000 rows, and a page holds no more
// long text than kMaxPageBytes besides its first row: the next links read the rest,
// as the program follows them. Long rows, stored as a login may store them one by one.
test('a read of a list answers one bounded page at a time', async t => {
  const long = guests(12, kLongestRow), short = guests(1300), few = guests(3, 1000)
  const euros = guests(12, Math.floor(kLongestRow / 3), "'€'"), controls = guests(12, Math.floor(kLongestRow / 6), 'char(1)')
  for (const [side, root, nextOf, rowsOf] of [['V2', v2, j => j.d.__next, j => j.d.results],
                                              ['V4', v4, j => j['@odata.nextLink'], j => j.value]]) {
    const filter = event => encodeURIComponent(`FK_event_ID eq ${side === 'V2' ? `guid'${event}'` : event}`)
    const read = async first => {
      const pages = []
      for (let at = first; at && pages.length < 50;) {
        const res = await raw(root, { path: at, headers: { Authorization: basic('ann', accounts.ann), Accept: 'application/json' } })
        assert.equal(res.status, 200, res.text.slice(0, 300))
        const json = JSON.parse(res.text)
        pages.push({ rows: rowsOf(json), bytes: Buffer.byteLength(res.text) })
        const next = nextOf(json)
        at = next && next.slice(next.indexOf('Guests'))
      }
      return pages
    }
    // [what, first address, rows in all, most rows a page, most bytes a page, pages (when known)]
    const cases = [
      ['long texts', `Guests?$filter=${filter(long)}`, 12, 1000, kMaxPageBytes + past(kLongestRow)],
      ['long texts, $top', `Guests?$top=10&$filter=${filter(long)}`, 10, 1000, kMaxPageBytes + past(kLongestRow)],
      // Counted in the bytes they answer, not in characters.
      ['long texts of euro signs', `Guests?$filter=${filter(euros)}`, 12, 1000, kMaxPageBytes + past(kLongestRow)],
      ['long texts of control characters', `Guests?$filter=${filter(controls)}`, 12, 1000, kMaxPageBytes + past(kLongestRow)],
      ['short rows, $top over the page size', `Guests?$top=5000&$select=Person_ID&$filter=${filter(short)}`, 1300, 1000, Infinity, 2],
      // A last page shorter than the page size is the last: no link sends the client for nothing.
      ['a few rows with some text', `Guests?$filter=${filter(few)}`, 3, 1000, Infinity, 1],
    ]
    for (const [what, first, all, mostRows, mostBytes, pageCount] of cases) {
      await t.test(`${what}, ${side}`, async () => {
        const pages = await read(first)
        const ids = pages.flatMap(p => p.rows.map(r => r.Person_ID))
        assert.equal(ids.length, all, pages.map(p => p.rows.length).join(' '))
        assert.equal(new Set(ids).size, all)
        if (pageCount) assert.equal(pages.length, pageCount)
        for (const p of pages) {
          assert.ok(p.rows.length <= mostRows, `a page of ${p.rows.length} rows`)
          assert.ok(p.bytes <= mostBytes, `a page of ${p.bytes} bytes`)
        }
      })
    }
  }
})

// Changes of one field of a long row, each answered with the whole row, past the
// bytes a batch answers: the later ones answer 204, every change stored, and a
// create after them is answered with its row.
test('a batch\'s changes answer their rows up to the bounds', async t => {
  const event = guests(1, kLongerRow)
  const person = sql(`select Person_ID from quorvel_Guests where FK_event_ID = '${event}'`)
  const changes = Math.ceil(kMaxBatchBytes / kLongerRow) + 5
  const change = (method, key, boundary, i) => `--${boundary}\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
    `${method} ${key} HTTP/1.1\r\nContent-Type: application/json\r\nAccept: application/json\r\n\r\n{"Firstname":"N${i}"}\r\n`
  for (const [side, root, method, key] of [['V2', v2, 'MERGE', `Guests(FK_event_ID=guid'${event}',Person_ID=guid'${person}')`],
                                           ['V4', v4, 'PATCH', `Guests(FK_event_ID=${event},Person_ID=${person})`]]) {
    await t.test(side, async () => {
      const body = '--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n' +
        Array.from({ length: changes }, (_, i) => change(method, key, 'cs', i)).join('') + '--cs--\r\n' + create(event, `c_${side}`) + '--b--\r\n'
      const text = await sendBatch(root, body)
      const answers = parts(side, text)
      assert.equal(answers.length, changes + 1, text.slice(0, 300))
      const bytes = answers.reduce((n, a) => n + a.bytes, 0)
      assert.ok(bytes < kMaxBatchBytes + 2 * past(kLongerRow), `${bytes} bytes answered`)
      assert.ok(answers.slice(0, changes).every(a => a.status === 200 || a.status === 204), answers.map(a => a.status).join(' '))
      assert.ok(answers.slice(0, changes).some(a => a.status === 204), 'every change answered its row')
      assert.equal(answers[changes].status, 201)
      assert.equal(sql(`select Firstname from quorvel_Guests where Person_ID = '${person}'`), `N${changes - 1}`)
    })
  }
})

// A login's batches under way at once share the bounds: side by side, each would
// hold an answer up to the bounds in the worker's memory at the same time. The first
// batch reads its long rows first and then stays under way with short reads; the
// second runs meanwhile; a third, after both, answers whole.
test('a login\'s batches under way together answer no more than the bounds', async t => {
  const event = guests(10, kLongRow)
  const longReads = Math.ceil(kMaxBatchBytes / (10 * kLongRow)) - 4
  for (const [side, root] of [['V2', v2], ['V4', v4]]) {
    await t.test(side, async () => {
      const marker = guid()
      const filter = encodeURIComponent(`FK_event_ID eq ${side === 'V2' ? `guid'${event}'` : event}`)
      const long = part(`GET Guests?$filter=${filter}`).repeat(longReads)
      const first = sendBatch(root, create(marker, `m_${side}`) + long + part('GET Guests?$top=1&$select=Person_ID').repeat(600) + '--b--\r\n')
      let done = false
      first.finally(() => { done = true }).catch(() => {})
      while (!done && sql(`select count(*) from quorvel_Guests where FK_event_ID = '${marker}'`) === '0') await new Promise(resolve => setTimeout(resolve, 2))
      assert.ok(!done, 'the first batch ended before the second was sent')
      const second = parts(side, await sendBatch(root, long + '--b--\r\n'))
      const firstParts = parts(side, await first)
      const longAnswers = [...firstParts.slice(1, 1 + longReads), ...second]
      const bytes = longAnswers.filter(a => a.status === 200).reduce((n, a) => n + a.bytes, 0)
      assert.ok(bytes < kMaxBatchBytes + 2 * past(10 * kLongRow), `${bytes} bytes of long rows answered by the two batches`)
      assert.ok(longAnswers.some(a => a.status === 413), longAnswers.map(a => a.status).join(' '))
      // Their answers ended, the bounds are the next batch's again.
      assert.deepEqual([...new Set(parts(side, await sendBatch(root, long + '--b--\r\n')).map(a => a.status))], [200])
    })
  }
})
