// The bounds on what a batch's reads and a page of a list answer are settings of
// the environment the service starts in: a wrong one stops the start with its name,
// and at the least bounds (one row, one byte) every list still reads whole page by
// page and every change of a batch is stored.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { spawnSync, execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, raw, basic, guid, batchStatuses } = require('./support')

const kStart = path.join(__dirname, '..', 'start.js')

// [value, taken]: a setting holds a whole number in the range its message names, or stops the start.
const kValues = [
  ['0', false], ['-1', false], [' 5', false], ['5 ', false], ['5\n', false], ['+5', false], ['1e3', false], ['0x10', false],
  ['007', false], ['5.0', false], ['1000000000000000', false], ['9007199254740993', false], ['1', true], ['999999999999999', true], ['', true],
]

test('a wrong setting stops the start and names it; a right one is taken', async t => {
  const dir = scratchDir()
  try {
    fs.writeFileSync(path.join(dir, 'users.json'), JSON.stringify(makeAccounts(['ann'])))
    // The settings are read alike: each value tried on one of them in turn.
    const names = ['QV_SERVICE_BATCH_ROWS', 'QV_SERVICE_BATCH_BYTES', 'QV_SERVICE_PAGE_BYTES']
    for (const [i, [value, taken]] of kValues.entries()) {
      const name = names[i % names.length]
      await t.test(`${name}=${JSON.stringify(value)}`, () => {
        // Checked before the database is touched: a folder that is none makes a taken value fail later, elsewhere.
        const run = spawnSync(process.execPath, [kStart, '--db', path.join(dir, 'none', 'db.sqlite'), '--users', path.join(dir, 'users.json'),
                                                 '--workers', '1'],
                              { env: { ...process.env, [name]: value }, encoding: 'utf8', timeout: 120000 })
        const named = run.stderr.includes(`the setting ${name} is ${JSON.stringify(value)}`)
        assert.equal(named, !taken, run.stderr)
        if (taken) return
        assert.equal(run.status, 2)
        // One line, the value as sent (a space or line break shows), and what belongs there.
        assert.match(run.stderr, /^start\.js: [^\n]*, where a whole number from 1 to 999999999999999 belongs\n$/)
      })
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

// The least bounds, on two workers started with them: a page holds one row of long
// text, a batch answers one read.
test('at the least bounds every list reads whole and every change is stored', async t => {
  const dir = scratchDir()
  const accounts = makeAccounts(['ann'])
  const service = await startService({ dir, accounts, admin: 'ann', workers: 2,
                                       env: { QV_SERVICE_BATCH_ROWS: '1', QV_SERVICE_BATCH_BYTES: '1', QV_SERVICE_PAGE_BYTES: '1' } })
  t.after(async () => { await service.stop(); fs.rmSync(dir, { recursive: true, force: true }) })
  const auth = { Authorization: basic('ann', accounts.ann), Accept: 'application/json' }
  const sql = query => execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()
  // Rows with long text and rows without, mixed in key order.
  const event = guid()
  sql(`with recursive n(i) as (select 1 union all select i + 1 from n where i < 30) ` +
      'insert into quorvel_Guests (FK_event_ID, Person_ID, Firstname, Guest_data) ' +
      `select '${event}', printf('00000000-0000-4000-8000-%012d', i), 'G'||i, case when i % 3 = 0 then null else printf('%.' || i || 'c', 'x') end from n`)
  const all = sql(`select Person_ID from quorvel_Guests where FK_event_ID = '${event}' order by Person_ID`).split('\n')

  for (const [side, root, nextOf, rowsOf, countOf, filter] of [
    ['V2', service.url, j => j.d.__next, j => j.d.results, j => j.d.__count, `FK_event_ID eq guid'${event}'`],
    ['V4', new URL('/odata/', service.url).href, j => j['@odata.nextLink'], j => j.value, j => j['@odata.count'], `FK_event_ID eq ${event}`]]) {
    const f = encodeURIComponent(filter)
    const count = side === 'V2' ? '$inlinecount=allpages' : '$count=true'
    // [what, first address, the rows expected in order, whether in any order]
    const cases = [
      ['whole rows', `Guests?$filter=${f}`, all],
      ['whole rows, counted', `Guests?${count}&$filter=${f}`, all],
      ['$top', `Guests?$top=7&$filter=${f}`, all.slice(0, 7)],
      ['$skip and $top', `Guests?$skip=4&$top=9&$filter=${f}`, all.slice(4, 13)],
      ['$orderby', `Guests?$orderby=Person_ID desc&$filter=${f}`, [...all].reverse()],
      // Ties in any order, but each row once across the pages.
      ['$orderby of a column all alike', `Guests?$orderby=SURNAME&$filter=${f}`, all, 'any order'],
      ['$orderby of a column all alike, descending', `Guests?$orderby=SURNAME desc&$filter=${f}`, all, 'any order'],
      ['no long text', `Guests?$select=Person_ID&$filter=${f}`, all],
    ]
    for (const [what, first, expected, anyOrder] of cases) {
      await t.test(`${what}, ${side}`, async () => {
        const ids = []
        let pages = 0
        for (let at = first.replace(/ /g, '%20'); at; pages++) {
          assert.ok(pages <= expected.length, `${pages} pages for ${expected.length} rows`)
          const res = await raw(root, { path: at, headers: auth })
          assert.equal(res.status, 200, res.text.slice(0, 300))
          const json = JSON.parse(res.text)
          if (what.endsWith('counted')) assert.equal(Number(countOf(json)), all.length)
          ids.push(...rowsOf(json).map(r => r.Person_ID))
          const next = nextOf(json)
          at = next && next.slice(next.indexOf('Guests'))
        }
        assert.deepEqual(anyOrder ? [...ids].sort() : ids, expected)
        // A page of long text holds one row with text, besides rows without.
        if (what === 'no long text') assert.equal(pages, 1)
        else assert.ok(pages >= expected.filter(id => Number(id.slice(-12)) % 3 !== 0).length - 1, `${pages} pages`)
      })
    }
  }

  // Reads first, then the program's own kind: a change set of creates, changes and deletes.
  for (const [side, root, change] of [['V2', service.url, 'MERGE'], ['V4', new URL('/odata/', service.url).href, 'PATCH']]) {
    await t.test(`a batch, ${side}`, async () => {
      const key = i => side === 'V2' ? `Guests(FK_event_ID=guid'${event}',Person_ID=guid'${all[i]}')` : `Guests(FK_event_ID=${event},Person_ID=${all[i]})`
      const fresh = [guid(), guid(), guid()]
      const part = (r, b) => `--${b}\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${r.method} ${r.resource} HTTP/1.1\r\n` +
        'Content-Type: application/json\r\nAccept: application/json\r\n\r\n' + (r.body ? JSON.stringify(r.body) : '') + '\r\n'
      const changes = [
        ...fresh.map(id => ({ method: 'POST', resource: 'Guests', body: { FK_event_ID: event, Person_ID: id, Firstname: `New ${side}` } })),
        ...[1, 2, 3, 4].map(i => ({ method: change, resource: key(i), body: { Firstname: `Changed ${side}` } })),
        { method: 'DELETE', resource: key(side === 'V2' ? 28 : 29) },
      ]
      const body = [0, 1, 2].map(() => part({ method: 'GET', resource: key(0) }, 'b')).join('') +
        '--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n' + changes.map(r => part(r, 'cs')).join('') + '--cs--\r\n--b--\r\n'
      const res = await raw(root, { method: 'POST', path: '$batch', body,
                                    headers: { ...auth, 'Content-Type': 'multipart/mixed; boundary=b', Prefer: 'odata.continue-on-error' } })
      assert.ok(res.status === 200 || res.status === 202, `${res.status} ${res.text.slice(0, 300)}`)
      const statuses = side === 'V4' && res.text.startsWith('{') ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
      assert.deepEqual(statuses.slice(0, 3), [200, 413, 413], res.text.slice(0, 600))
      assert.deepEqual(statuses.slice(3, 6), [201, 201, 201])
      assert.ok(statuses.slice(6).every(s => s === 200 || s === 204), statuses.join(' '))
      assert.equal(sql(`select count(*) from quorvel_Guests where FK_event_ID = '${event}' and Firstname = 'New ${side}'`), '3')
      assert.equal(sql(`select count(*) from quorvel_Guests where FK_event_ID = '${event}' and Firstname = 'Changed ${side}'`), '4')
    })
  }
  assert.equal(sql(`select count(*) from quorvel_Guests where FK_event_ID = '${event}'`), String(all.length + 6 - 2))
  // Both workers still answer: each of a few reads on a connection of its own.
  for (let i = 0; i < 8; i++) assert.equal((await raw(service.url, { path: `Guests?$top=1&$filter=${encodeURIComponent(`FK_event_ID eq guid'${event}'`)}`, headers: auth })).status, 200)
})

// Unset (empty), the bounds are 100,000 rows and 64 MiB a batch, 16 MiB of long text a
// page: each crossed by exact counts of reads and rows, so that a default other than
// these would show. Long rows of 4 MiB, as a login may store them one by one.
test('empty settings take the defaults', async t => {
  const dir = scratchDir()
  const accounts = makeAccounts(['ann'])
  const service = await startService({ dir, accounts, admin: 'ann',
                                       env: { QV_SERVICE_BATCH_ROWS: '', QV_SERVICE_BATCH_BYTES: '', QV_SERVICE_PAGE_BYTES: '' } })
  t.after(async () => { await service.stop(); fs.rmSync(dir, { recursive: true, force: true }) })
  const v4 = new URL('/odata/', service.url).href
  const auth = { Authorization: basic('ann', accounts.ann), Accept: 'application/json' }
  const sql = query => execFileSync('sqlite3', [path.join(dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()
  const guests = (count, data) => { // data: the SQL of Guest_data, by i
    const event = guid()
    sql(`with recursive n(i) as (select 1 union all select i + 1 from n where i < ${count}) ` +
        'insert into quorvel_Guests (FK_event_ID, Person_ID, Firstname, Guest_data) ' +
        `select '${event}', printf('00000000-0000-4000-8000-%012d', i), 'G'||i, ${data} from n`)
    return encodeURIComponent(`FK_event_ID eq ${event}`)
  }
  const statuses = async reads => {
    const body = reads.map(r => `--b\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nGET ${r} HTTP/1.1\r\n` +
                                'Accept: application/json\r\n\r\n\r\n').join('') + '--b--\r\n'
    const res = await raw(v4, { method: 'POST', path: '$batch', body,
                                headers: { ...auth, 'Content-Type': 'multipart/mixed; boundary=b', Prefer: 'odata.continue-on-error' } })
    assert.equal(res.status, 200, res.text.slice(0, 300))
    return res.text.startsWith('{') ? JSON.parse(res.text).responses.map(r => r.status) : batchStatuses(res.text)
  }
  const kMiB = 1024 * 1024
  // Four rows of 4 MiB as JSON text (quotes and all) fill a page but two bytes, a fifth
  // of one character ("x") passes it by one.
  const short = guests(1000, 'null')
  const long = guests(6, `case i when 1 then printf('%.${4 * kMiB - 4}c', 'x') when 5 then 'x' else printf('%.${4 * kMiB - 2}c', 'x') end`)

  await t.test('a batch answers 100,000 rows', async () => {
    assert.deepEqual(await statuses(Array(102).fill(`Guests?$select=Person_ID&$filter=${short}`)), [...Array(100).fill(200), 413, 413])
  })
  await t.test('a batch answers 64 MiB', async () => {
    // Four reads of 16 MiB and a little: the fourth passes the bound.
    assert.deepEqual(await statuses(Array(6).fill(`Guests?$top=4&$select=Guest_data&$filter=${long}`)), [200, 200, 200, 200, 413, 413])
  })
  await t.test('a page holds 16 MiB of long text', async () => {
    const pages = []
    for (let at = `Guests?$select=Person_ID,Guest_data&$filter=${long}`; at;) {
      const res = await raw(v4, { path: at, headers: auth })
      assert.equal(res.status, 200, res.text.slice(0, 300))
      const json = JSON.parse(res.text)
      pages.push(json.value.length)
      at = json['@odata.nextLink']
    }
    assert.deepEqual(pages, [4, 2])
  })
})
