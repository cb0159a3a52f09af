#!/usr/bin/env node
// Other logins' reads and writes while one login's large change set runs against the
// online service. The service is started as its tests start it (a scratch database,
// a free port, four workers), afresh for each case. While bob's change set runs, carol
// reads Events from two connections and alice creates guests from four, each request
// on a connection of its own as the desktop client makes them; a request still
// waiting when the change set ends counts with the time it waited.
//
//   node bench/server_write_latency.js [--server DIR] [--only TEXT] [--logs N]
//
// --server names the service's folder (default: this checkout's server/); --logs the
// rows of the guest log (deleted guests) the database holds before the change set
// (default 300000). Prints, per case, the change set's answer and time, and the other
// logins' reads and writes: count, median, maximum and failures, and the longest
// time the database's write lock was held (seen by a probe that asks for it every
// millisecond); the yardstick is 1 s for a read and for another login's write, and no
// failed write. The other logins' requests are sent as this checkout's tests send them.
'use strict'
const { arg, serverDir, median } = require('./support/serverbench')
const fs = require('node:fs')
const path = require('node:path')
const crypto = require('node:crypto')
const { execFileSync } = require('node:child_process')

const only = arg('only', '')
const logRows = Number(arg('logs', '300000'))
const { scratchDir, makeAccounts, startService, basic } = require(path.join(serverDir, 'tests', 'support.js'))
const { repeat, raw, lockProbe } = require(path.join(__dirname, '..', 'server', 'tests', 'support.js'))

const guid = () => crypto.randomUUID()
const ev = guid()
const changeSet = requests => {
  const body = requests.map(r => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
    `POST ${r.set} HTTP/1.1\r\nContent-Type: application/json\r\n\r\n${JSON.stringify(r.body)}\r\n`).join('')
  return `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${body}--cs--\r\n--b--\r\n`
}
const kCases = [
  ['1,000 guest creates', () => changeSet(Array.from({ length: 1000 }, (_, i) =>
    ({ set: 'Guests', body: { FK_event_ID: ev, Person_ID: guid(), Firstname: `G${i}` } })))],
  ['300 seatings of made-up seats and guests', () => changeSet(Array.from({ length: 300 }, () =>
    ({ set: 'Seatings', body: { FK_event_ID: ev, FK_seat_ID: guid(), FK_person_ID: guid() } })))],
]

async function measure([name, body]) {
  const dir = scratchDir()
  const accounts = makeAccounts(['bob', 'alice', 'carol'])
  const service = await startService({ dir, accounts, admin: 'bob', workers: 4 })
  try {
    const v2 = service.url
    const as = login => ({ Authorization: basic(login, accounts[login]), Accept: 'application/json' })
    // Deleted guests of other events, as a planner leaves them over a season.
    execFileSync('sqlite3', [path.join(dir, 'db.sqlite'),
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${logRows})
       INSERT INTO quorvel_GuestLogs (Logid, FK_event_ID, FK_person_ID, Action, Session_ID, Modified_by)
       SELECT i, lower(hex(randomblob(16))), lower(hex(randomblob(16))), 'DELETE', 'run', 'DAN' FROM n;`])
    for (let i = 0; i < 8; i++) await raw(v2, { path: 'Events', headers: as('carol') })
    const probe = lockProbe(path.join(dir, 'db.sqlite'))
    const big = raw(v2, { method: 'POST', path: '$batch', body: body(),
                          headers: { ...as('bob'), 'Content-Type': 'multipart/mixed; boundary=b' } })
    const reads = Array.from({ length: 2 }, () => repeat(v2, () => ({ path: 'Events', headers: as('carol') })))
    const writes = Array.from({ length: 4 }, () => repeat(v2, () => ({ method: 'POST', path: 'Guests',
      headers: { ...as('alice'), 'Content-Type': 'application/json' },
      body: JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), Firstname: 'A' }) })))
    const answer = await big
    for (const l of [...reads, ...writes]) await l.stop()
    const lock = await probe.stop()
    const all = ls => ({ ms: ls.flatMap(l => l.ms), failed: ls.flatMap(l => l.failed) })
    return { name, answer, reads: all(reads), writes: all(writes), lock }
  } finally {
    await service.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
}

async function main() {
  console.log(`service: ${serverDir}; guest log rows: ${logRows}; yardstick: another login's read and write within 1000 ms, no write failed`)
  console.log(['change set', 'answer', 'ms', 'reads', 'median ms', 'max ms', 'writes', 'median ms', 'max ms', 'failed', 'lock held ms', 'holds'].join(' | '))
  for (const c of kCases.filter(([name]) => name.includes(only))) {
    const r = await measure(c)
    const f = n => Math.round(n)
    const ok = Math.max(...r.reads.ms, ...r.writes.ms) < 1000 && r.writes.failed.length === 0
    console.log([r.name, r.answer.status, f(r.answer.ms), r.reads.ms.length, f(median(r.reads.ms)), f(Math.max(...r.reads.ms)),
                 r.writes.ms.length, f(median(r.writes.ms)), f(Math.max(...r.writes.ms)),
                 r.writes.failed.length ? [...new Set(r.writes.failed)].join('/') + ` x${r.writes.failed.length}` : 0,
                 f(r.lock.longest), ok ? 'no' : 'YES'].join(' | '))
  }
}
main().catch(e => { console.error(e); process.exit(1) })
