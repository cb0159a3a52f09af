// A long batch takes its turns between the other requests of its worker: a read
// another login sends while the batch runs is answered before the batch's later
// parts run, on either side. Counted in parts, not in time: one worker serves both,
// and the batch's creates show how far it had come.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const os = require('node:os')
const { serviceForTheseTests, batchPart, raw, basic, batchStatuses, guid, repeat } = require('./support')

const shared = serviceForTheseTests({ workers: 1 })

const sql = query => shared.sql(query)
const part = batchPart
const create = (row, i) => `--b\r\nContent-Type: multipart/mixed; boundary=cs${i}\r\n\r\n` +
  part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify(row), `cs${i}`) + `--cs${i}--\r\n`

// Rounds of a create and nine reads: 1,000 parts, a create a round.
const kRounds = 100
// The parts a read may find ahead of it: the one running when it came, and those the
// test's own steps let run before it came (its process may wait for a core).
const kMostRoundsAhead = 10

test('another login\'s read is answered between a long batch\'s parts', async t => {
  for (const [side, root] of [['V2', () => shared.v2], ['V4', () => shared.v4]]) {
    await t.test(side, async () => {
      const event = guid()
      const rows = `select count(*) from quorvel_Guests where FK_event_ID = '${event}'`
      const body = Array.from({ length: kRounds }, (_, i) =>
        create({ FK_event_ID: event, Person_ID: guid(), Firstname: `R${i}` }, i) + part('GET Guests?$top=50 HTTP/1.1').repeat(9)).join('') + '--b--\r\n'
      const batch = raw(root(), { method: 'POST', path: '$batch', body,
                                  headers: { Authorization: basic('ann', shared.accounts.ann), 'Content-Type': 'multipart/mixed; boundary=b' } })
      let done = false, seen = 0
      batch.finally(() => { done = true }).catch(() => {})
      while ((seen = Number(sql(rows))) === 0 && !done) await new Promise(resolve => setTimeout(resolve, 2))
      if (seen === 0) assert.fail(`the batch's first create is not stored: ${(await batch).text.slice(0, 600)}`)
      const read = await raw(root(), { path: `Guests/$count?$filter=${encodeURIComponent(`FK_event_ID eq ${side === 'V2' ? `guid'${event}'` : event}`)}`,
                                       headers: { Authorization: basic('bob', shared.accounts.bob) } })
      assert.equal(read.status, 200, read.text.slice(0, 300))
      const answer = await batch
      assert.ok(answer.status === 200 || answer.status === 202, answer.text.slice(0, 300))
      const statuses = batchStatuses(answer.text)
      assert.equal(statuses.length, kRounds * 10)
      assert.ok(statuses.every(s => s < 300), answer.text.slice(0, 600))
      assert.equal(sql(rows), String(kRounds))
      const ahead = Number(read.text) - seen
      t.diagnostic(`${side}: ${seen} rounds done when the read was sent, ${ahead} more ran before it was answered (${Math.round(read.ms)} ms)`)
      assert.ok(ahead <= kMostRoundsAhead, `${ahead} rounds of the batch ran before another login's read`)
    })
  }
})

test('another login\'s read is answered while a long change set runs', async t => {
  const marker = guid(), event = guid()
  const rows = id => `select count(*) from quorvel_Guests where FK_event_ID = '${id}'`
  const set = Array.from({ length: 999 }, () => part('POST Guests HTTP/1.1', ['Content-Type: application/json'],
                                                         JSON.stringify({ FK_event_ID: event, Person_ID: guid(), Firstname: 'S' }), 'cs0')).join('')
  const body = create({ FK_event_ID: marker, Person_ID: guid(), Firstname: 'M' }, 1) +
               `--b\r\nContent-Type: multipart/mixed; boundary=cs0\r\n\r\n${set}--cs0--\r\n--b--\r\n`
  const batch = raw(shared.v2, { method: 'POST', path: '$batch', body,
                          headers: { Authorization: basic('ann', shared.accounts.ann), 'Content-Type': 'multipart/mixed; boundary=b' } })
  let done = false
  batch.finally(() => { done = true }).catch(() => {})
  while (Number(sql(rows(marker))) === 0 && !done) await new Promise(resolve => setTimeout(resolve, 2))
  const read = await raw(shared.v2, { path: `Guests/$count?$filter=${encodeURIComponent(`FK_event_ID eq guid'${event}'`)}`,
                               headers: { Authorization: basic('bob', shared.accounts.bob) } })
  assert.equal(read.status, 200, read.text.slice(0, 300))
  const answer = await batch
  assert.deepEqual([...new Set(batchStatuses(answer.text))], [201], answer.text.slice(0, 600))
  t.diagnostic(`the read took ${Math.round(read.ms)} ms, the batch ${Math.round(answer.ms)} ms`)
  assert.equal(read.text, '0', 'the change set ended before another login\'s read was answered')
})

// The worker's own reads while it reads in a change set of a thousand creates and runs
// it: none waits for more than a slice of it, whatever step the change set is at.
test('another login\'s reads are answered while the worker reads in and runs a large change set', async t => {
  const event = guid()
  const set = Array.from({ length: 1000 }, (_, i) => part('POST Guests HTTP/1.1', ['Content-Type: application/json'],
                                                          JSON.stringify({ FK_event_ID: event, Person_ID: guid(), Firstname: `L${i}` }), 'cs0')).join('')
  const body = `--b\r\nContent-Type: multipart/mixed; boundary=cs0\r\n\r\n${set}--cs0--\r\n--b--\r\n`
  const batch = raw(shared.v2, { method: 'POST', path: '$batch', body,
                                 headers: { Authorization: basic('ann', shared.accounts.ann), 'Content-Type': 'multipart/mixed; boundary=b' } })
  const reads = repeat(shared.v2, () => ({ path: 'Events', headers: { Authorization: basic('bob', shared.accounts.bob), Accept: 'application/json' } }))
  const answer = await batch
  await reads.stop()
  t.diagnostic(`change set ${Math.round(answer.ms)} ms; slowest reads ${reads.ms.map(Math.round).sort((a, b) => b - a).slice(0, 5).join(', ')} ms (of ${reads.ms.length})`)
  assert.deepEqual([...new Set(batchStatuses(answer.text))], [201], answer.text.slice(0, 600))
  assert.deepEqual(reads.failed, [])
  // A machine loaded past its cores serves everything later by as much.
  const bound = 1000 * Math.max(1, os.loadavg()[0] / os.availableParallelism())
  assert.ok(Math.max(...reads.ms) < bound, `a read waited ${Math.round(Math.max(...reads.ms))} ms (bound ${Math.round(bound)} ms)`)
})

// Reads sent in a batch take no write lock: answered while another program on the
// database file holds it, on either side; a change set beside them waits for it.
test('a batch\'s reads are answered while the write lock is held', async t => {
  const { spawn, execFileSync } = require('node:child_process')
  const path = require('node:path')
  const as = { Authorization: basic('bob', shared.accounts.bob), 'Content-Type': 'multipart/mixed; boundary=b' }
  const reads = part('GET Events?$top=1 HTTP/1.1') + part('GET Guests?$top=1 HTTP/1.1')
  const write = () => `--b\r\nContent-Type: multipart/mixed; boundary=cs\r\n\r\n` +
    part('POST Guests HTTP/1.1', ['Content-Type: application/json'], JSON.stringify({ FK_event_ID: guid(), Person_ID: guid() }), 'cs') + '--cs--\r\n'
  const file = path.join(shared.dir, 'db.sqlite')
  const locked = () => {
    try { execFileSync('sqlite3', [file, 'BEGIN IMMEDIATE; ROLLBACK;'], { stdio: 'ignore' }); return false } catch { return true }
  }
  for (const [side, root] of [['V2', () => shared.v2], ['V4', () => shared.v4]]) {
    await t.test(side, async () => {
      const holder = spawn('sqlite3', [file], { stdio: ['pipe', 'ignore', 'inherit'] })
      let held = true
      const released = new Promise(resolve => holder.once('exit', () => { held = false; resolve() }))
      holder.stdin.write('BEGIN IMMEDIATE;\nSELECT 1;\n')
      try {
        for (let i = 0; i < 200 && !locked(); i++) await new Promise(resolve => setTimeout(resolve, 10))
        assert.ok(locked())
        const alone = await raw(root(), { method: 'POST', path: '$batch', headers: as, body: reads + '--b--\r\n' })
        assert.ok(held, 'the reads waited for the write lock')
        assert.deepEqual(batchStatuses(alone.text), [200, 200], alone.text.slice(0, 300))
        const mixed = raw(root(), { method: 'POST', path: '$batch', headers: as, body: reads + write() + '--b--\r\n' })
        await new Promise(resolve => setTimeout(resolve, 200))
        holder.stdin.end('ROLLBACK;\n')
        assert.deepEqual(batchStatuses((await mixed).text), [200, 200, 201])
      } finally {
        holder.stdin.end()
        await released
      }
    })
  }
})
