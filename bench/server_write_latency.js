#!/usr/bin/env node
// Other logins' reads and writes while one login's large change sets run against the
// online service. The service is started as its tests start it (a scratch database,
// a free port, four workers), afresh for each case. While bob sends his change sets
// (one at a time, or several kept in flight), carol reads Events from two connections
// and alice creates guests from four, each request on a connection of its own as the
// desktop client makes them; a request still waiting when the last set ends counts
// with the time it waited.
//
//   node bench/server_write_latency.js [--server DIR] [--only TEXT] [--logs N] [--burn N]
//
// --server names the service's folder (default: this checkout's server/); --logs the
// rows of the guest log (deleted guests) the database holds before the change sets
// (default 300000); --burn N keeps N more processes busy beside the service (a loaded
// machine; default 0). Prints, per case, the change sets' answers and their longest
// time, the other logins' reads and writes: count, median, 90th percentile, maximum
// and failures, and how long the database's write lock was held at once (seen by a
// probe that asks for it every millisecond): the longest and the median of the holds
// over 100 ms (one a change set; the probe sees writes the service hands the lock on
// to straight away as one hold, so the longest is an upper bound). The yardstick is 1 s for another login's read and
// write, and no failed write. The machine's load (1 min average) is printed with each
// case. The other logins' requests are sent as this checkout's tests send them.
'use strict'
const { arg, serverDir, median } = require('./support/serverbench')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const crypto = require('node:crypto')
const { execFileSync, spawn } = require('node:child_process')

const only = arg('only', '')
const logRows = Number(arg('logs', '300000'))
const burn = Number(arg('burn', '0'))
const { scratchDir, makeAccounts, startService, basic } = require(path.join(serverDir, 'tests', 'support.js'))
const { repeat, raw, lockProbe } = require(path.join(__dirname, '..', 'server', 'tests', 'support.js'))

const guid = () => crypto.randomUUID()
const ev = guid()
const changeSet = requests => {
  const body = requests.map(r => `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
    `${r.method ?? 'POST'} ${r.set} HTTP/1.1\r\nContent-Type: application/json\r\n\r\n${JSON.stringify(r.body)}\r\n`).join('')
  return `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${body}--cs--\r\n--b--\r\n`
}
const guestAt = person => `Guests(FK_event_ID=guid'${ev}',Person_ID=guid'${person}')`

// A case: its name, how many change sets bob sends and keeps in flight, the guests it
// needs stored before (per set), and set n's body.
const kKinds = [
  ['creates', 0, () => changeSet(Array.from({ length: 1000 }, (_, i) =>
    ({ set: 'Guests', body: { FK_event_ID: ev, Person_ID: guid(), Firstname: `G${i}` } })))],
  ['V2 MERGEs', 1000, (n, people) => changeSet(people.slice(n * 1000, (n + 1) * 1000).map((p, i) =>
    ({ method: 'MERGE', set: guestAt(p), body: { Firstname: `M${n}-${i}` } })))],
  ['seatings', 0, () => changeSet(Array.from({ length: 1000 }, () =>
    ({ set: 'Seatings', body: { FK_event_ID: ev, FK_seat_ID: guid(), FK_person_ID: guid() } })))],
]
const kCases = [
  ...kKinds.flatMap(([kind, stored, body]) => [
    { name: `1,000 ${kind}, 2 sets one at a time`, sets: 2, inFlight: 1, stored, body },
    { name: `1,000 ${kind}, 6 sets 3 in flight`, sets: 6, inFlight: 3, stored, body },
  ]),
  { name: '300 seatings of made-up seats and guests', sets: 1, inFlight: 1, stored: 0, body: () => changeSet(Array.from({ length: 300 }, () =>
    ({ set: 'Seatings', body: { FK_event_ID: ev, FK_seat_ID: guid(), FK_person_ID: guid() } }))) },
]

const percentile = (list, p) => { const s = [...list].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN }

async function measure({ name, sets, inFlight, stored, body }) {
  const dir = scratchDir()
  const accounts = makeAccounts(['bob', 'alice', 'carol'])
  const service = await startService({ dir, accounts, admin: 'bob', workers: 4 })
  try {
    const v2 = service.url
    const as = login => ({ Authorization: basic(login, accounts[login]), Accept: 'application/json' })
    // Deleted guests of other events, as a planner leaves them over a season, and the
    // guests the change sets change.
    const people = Array.from({ length: stored * sets }, guid)
    execFileSync('sqlite3', [path.join(dir, 'db.sqlite')], { input:
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${logRows})
       INSERT INTO quorvel_GuestLogs (Logid, FK_event_ID, FK_person_ID, Action, Session_ID, Modified_by)
       SELECT i, lower(hex(randomblob(16))), lower(hex(randomblob(16))), 'DELETE', 'run', 'DAN' FROM n;` +
      (people.length ? `INSERT INTO quorvel_Guests (FK_event_ID, Person_ID, Firstname) VALUES ${people.map(p => `('${ev}', '${p}', 'S')`).join(',')};` : '') })
    const bodies = Array.from({ length: sets }, (_, n) => body(n, people))
    for (let i = 0; i < 8; i++) await raw(v2, { path: 'Events', headers: as('carol') })
    const load = os.loadavg()[0]
    const probe = lockProbe(path.join(dir, 'db.sqlite'))
    const reads = Array.from({ length: 2 }, () => repeat(v2, () => ({ path: 'Events', headers: as('carol') })))
    const writes = Array.from({ length: 4 }, () => repeat(v2, () => ({ method: 'POST', path: 'Guests',
      headers: { ...as('alice'), 'Content-Type': 'application/json' },
      body: JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), Firstname: 'A' }) })))
    const answers = []
    let next = 0
    const sender = async () => {
      while (next < sets) {
        const b = bodies[next++]
        answers.push(await raw(v2, { method: 'POST', path: '$batch', body: b,
                                     headers: { ...as('bob'), 'Content-Type': 'multipart/mixed; boundary=b' } }))
      }
    }
    await Promise.all(Array.from({ length: inFlight }, sender))
    for (const l of [...reads, ...writes]) await l.stop()
    const lock = await probe.stop()
    const all = ls => ({ ms: ls.flatMap(l => l.ms), failed: ls.flatMap(l => l.failed) })
    const ok = answers.every(a => a.status === 202 && !/^HTTP\/1\.1 [45]/m.test(a.text))
    return { name, load, ok, answers, reads: all(reads), writes: all(writes), lock }
  } finally {
    await service.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
}

async function main() {
  const burners = Array.from({ length: burn }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }))
  try {
    console.log(`service: ${serverDir}; guest log rows: ${logRows}; ${os.availableParallelism()} cores, ${burn} busy processes beside; ` +
                'yardstick: another login\'s read and write within 1000 ms, no write failed')
    console.log(['change sets', 'load', 'all stored', 'slowest set ms', 'reads', 'median ms', 'max ms', 'writes', 'median ms', 'p90 ms', 'max ms',
                 'failed', 'lock held max ms', 'median hold ms', 'holds'].join(' | '))
    for (const c of kCases.filter(({ name }) => name.includes(only))) {
      const r = await measure(c)
      const f = n => Math.round(n)
      const holds = r.lock.long.filter(ms => ms > 100)
      const held = Math.max(...r.reads.ms, ...r.writes.ms) >= 1000 || r.writes.failed.length > 0
      console.log([r.name, r.load.toFixed(1), r.ok ? 'yes' : 'NO', f(Math.max(...r.answers.map(a => a.ms))),
                   r.reads.ms.length, f(median(r.reads.ms)), f(Math.max(...r.reads.ms)),
                   r.writes.ms.length, f(median(r.writes.ms)), f(percentile(r.writes.ms, 0.9)), f(Math.max(...r.writes.ms)),
                   r.writes.failed.length ? [...new Set(r.writes.failed)].join('/') + ` x${r.writes.failed.length}` : 0,
                   f(r.lock.longest), f(median(holds)), held ? 'YES' : 'no'].join(' | '))
    }
  } finally {
    for (const b of burners) b.kill('SIGKILL')
  }
}
main().catch(e => { console.error(e); process.exit(1) })
