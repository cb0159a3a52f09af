// One login's large change set holds no other login: while it runs, other logins'
// reads are answered and their writes are made, on every worker, though the guest
// log has grown long.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const os = require('node:os')
const path = require('node:path')
const { serviceForTheseTests, repeat, raw, basic, guid, batchStatuses, lockProbe } = require('./support')

const shared = serviceForTheseTests({ workers: 4 })
const kLogRows = 300000

test('another login\'s reads and writes go on while a change set of seatings runs', async t => {
  const ev = guid()
  // Guests deleted over a season, as one login leaves them by creating and deleting.
  shared.sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${kLogRows})
    INSERT INTO quorvel_GuestLogs (Logid, FK_event_ID, FK_person_ID, Action, Session_ID, Modified_by)
    SELECT i, lower(hex(randomblob(16))), lower(hex(randomblob(16))), 'DELETE', 'run', 'ANN' FROM n`)
  const as = login => ({ Authorization: basic(login, shared.accounts[login]), Accept: 'application/json' })
  // Seatings of seats and guests the service does not hold yet (their creates are on their way).
  const parts = Array.from({ length: 300 }, () =>
    `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nPOST Seatings HTTP/1.1\r\n` +
    `Content-Type: application/json\r\n\r\n${JSON.stringify({ FK_event_ID: ev, FK_seat_ID: guid(), FK_person_ID: guid() })}\r\n`).join('')
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts}--cs--\r\n--b--\r\n`
  const big = raw(shared.v2, { method: 'POST', path: '$batch', body, headers: { ...as('ann'), 'Content-Type': 'multipart/mixed; boundary=b' } })
  const reads = Array.from({ length: 2 }, () => repeat(shared.v2, () => ({ path: 'Events', headers: as('bob') })))
  const writes = Array.from({ length: 4 }, () => repeat(shared.v2, () => ({ method: 'POST', path: 'Guests',
    headers: { ...as('bob'), 'Content-Type': 'application/json' }, body: JSON.stringify({ FK_event_ID: ev, Person_ID: guid() }) })))
  const answer = await big
  for (const l of [...reads, ...writes]) await l.stop()
  const readMs = reads.flatMap(l => l.ms), writeMs = writes.flatMap(l => l.ms), failed = writes.flatMap(l => l.failed)
  const round = list => list.map(Math.round).sort((a, b) => b - a).slice(0, 10).join(', ')
  t.diagnostic(`change set: ${answer.status} after ${Math.round(answer.ms)} ms; slowest reads ${round(readMs)} ms (of ${readMs.length}); ` +
               `slowest writes ${round(writeMs)} ms (of ${writeMs.length})`)
  assert.equal(answer.status, 202)
  assert.ok(batchStatuses(answer.text).every(s => s === 201), answer.text.slice(0, 300))
  assert.deepEqual(failed, [], 'no other write failed')
  assert.ok(readMs.length > 1 && writeMs.length > 1)
  // A machine loaded past its cores serves everything later by as much.
  const bound = 1000 * Math.max(1, os.loadavg()[0] / os.availableParallelism())
  assert.ok(Math.max(...readMs) < bound, `a read waited ${Math.round(Math.max(...readMs))} ms (bound ${Math.round(bound)} ms)`)
})

// The client's largest change set (a thousand creates): another login's writes made
// meanwhile wait for the write lock without failing, and are all stored. How long the
// lock is held and how long they wait is measured in bench/server_write_latency.js
// (yardstick: a second on a quiet machine); here it is printed.
test('another login\'s writes are all made while a change set of a thousand creates runs', async t => {
  const ev = guid()
  const as = login => ({ Authorization: basic(login, shared.accounts[login]), Accept: 'application/json' })
  const parts = Array.from({ length: 1000 }, (_, i) =>
    `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nPOST Guests HTTP/1.1\r\n` +
    `Content-Type: application/json\r\n\r\n${JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), Firstname: `C${i}` })}\r\n`).join('')
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n${parts}--cs--\r\n--b--\r\n`
  const probe = lockProbe(path.join(shared.dir, 'db.sqlite'))
  const big = raw(shared.v2, { method: 'POST', path: '$batch', body, headers: { ...as('ann'), 'Content-Type': 'multipart/mixed; boundary=b' } })
  const writes = Array.from({ length: 4 }, () => repeat(shared.v2, () => ({ method: 'POST', path: 'Guests',
    headers: { ...as('bob'), 'Content-Type': 'application/json' }, body: JSON.stringify({ FK_event_ID: ev, Person_ID: guid() }) })))
  const answer = await big
  for (const l of writes) await l.stop()
  const lock = await probe.stop()
  const writeMs = writes.flatMap(l => l.ms), failed = writes.flatMap(l => l.failed)
  t.diagnostic(`change set: ${answer.status} after ${Math.round(answer.ms)} ms; write lock held at most ${Math.round(lock.longest)} ms; ` +
               `slowest writes ${writeMs.map(Math.round).sort((a, b) => b - a).slice(0, 10).join(', ')} ms (of ${writeMs.length})`)
  assert.equal(answer.status, 202)
  assert.deepEqual([...new Set(batchStatuses(answer.text))], [201], answer.text.slice(0, 300))
  assert.equal(shared.sql(`select count(*) from quorvel_Guests where FK_event_ID = '${ev}'`), String(1000 + writeMs.length - failed.length))
  assert.deepEqual(failed, [], 'no other write failed')
  assert.ok(writeMs.length > 1)
})

// One login keeping several change sets in flight takes the write lock in turn with
// another login's writes: each of the other's writes waits for at most the set under
// way when it came, never for the sets queued behind it (a login's turn ends with the
// write that holds the lock longer than half a second, as a thousand creates do).
// Told by the order the rows were stored in (SQLite numbers rows in the order they
// are written).
test('another login\'s write waits for at most one change set of a login that keeps sets in flight', async t => {
  const ev = guid(), kSets = 6, kParts = 1000
  const as = login => ({ Authorization: basic(login, shared.accounts[login]), Accept: 'application/json' })
  const set = n => `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n` + Array.from({ length: kParts }, (_, i) =>
    `--cs\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\nPOST Guests HTTP/1.1\r\n` +
    `Content-Type: application/json\r\n\r\n${JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), Firstname: `set${n}` })}\r\n`).join('') +
    '--cs--\r\n--b--\r\n'
  let next = 0, done = false
  const sender = async () => {
    const answers = []
    while (next < kSets) answers.push(await raw(shared.v2, { method: 'POST', path: '$batch', body: set(next++),
                                                              headers: { ...as('ann'), 'Content-Type': 'multipart/mixed; boundary=b' } }))
    return answers
  }
  const sets = Promise.all(Array.from({ length: 3 }, sender)).then(a => { done = true; return a.flat() })
  const failed = []
  let writes = 0
  while (!done) {
    const res = await raw(shared.v2, { method: 'POST', path: 'Guests', headers: { ...as('bob'), 'Content-Type': 'application/json' },
                                       body: JSON.stringify({ FK_event_ID: ev, Person_ID: guid(), Firstname: 'bob' }) })
    writes++
    if (res.status !== 201) failed.push(res.status)
  }
  for (const answer of await sets) assert.deepEqual([...new Set(batchStatuses(answer.text))], [201], answer.text.slice(0, 300))
  assert.deepEqual(failed, [], 'no other write failed')
  const order = shared.sql(`select Firstname from quorvel_Guests where FK_event_ID = '${ev}' order by rowid`).split('\n')
  assert.equal(order.length, kSets * kParts + writes)
  // The sets stored between one of bob's writes and his next.
  const between = []
  let since = new Set()
  for (const name of order) {
    if (name !== 'bob') since.add(name)
    else {
      between.push(since.size)
      since = new Set()
    }
  }
  const counts = between.reduce((c, n) => ({ ...c, [n]: (c[n] ?? 0) + 1 }), {})
  t.diagnostic(`${writes} writes of another login; how many had 0, 1, ... sets stored before them: ${JSON.stringify(counts)}`)
  assert.ok(writes >= 3, `${writes} writes`)
  assert.ok(between.slice(1).every(n => n <= 1), between.join(' '))
})
