// The service's database on a disk that takes no more, and beside files an earlier run
// on a read-only database left: the writer and the log are told what happened, by name,
// nothing is half stored, and the service goes on once the cause is gone.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, batchStatuses, guid, address, expectStatus } = require('./support')

const sql = (db, query) => execFileSync('sqlite3', [db, query], { encoding: 'utf8' }).trim()
const sizeOf = file => { try { return fs.statSync(file).size } catch { return 0 } }
const event = name => ({ Event_ID: guid(), EVENTNAME: name })
// The service's first process and its workers, which write the database.
const processesOf = pid => {
  let children = ''
  try { children = execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }) } catch {}
  return [String(pid), ...children.split(/\s+/).filter(Boolean)]
}
const limitFiles = (pid, value) => {
  for (const p of processesOf(pid)) execFileSync('prlimit', ['--pid', p, `--fsize=${value}:`])
}

// Sends change sets of new events until one is refused; its answer.
async function fillUp(boss) {
  for (let i = 0; i < 2000; i++) {
    const res = await boss.batch([0, 1].map(() => ({ method: 'POST', resource: 'Events', body: event('x'.repeat(250)) })))
    if (batchStatuses(res.text).some(s => s >= 300)) return res
  }
  return null
}

async function fullDisk(dir, limit, says) {
  const db = path.join(dir, 'db.sqlite')
  const accounts = makeAccounts(['boss'])
  let service
  try {
    service = await startService({ dir, accounts, admin: 'boss' })
    const boss = service.client('boss')
    const kept = event('Kept')
    expectStatus(await boss.post('Events', kept), 201)
    limit?.(service.pid, db)
    const refused = await fillUp(boss)
    assert.ok(refused, 'the disk never filled up')
    assert.deepEqual([...new Set(batchStatuses(refused.text))], [507], refused.text)
    assert.match(refused.text, says)
    assert.doesNotMatch(refused.text, /cannot rollback/)
    assert.match(service.log(), new RegExp(`${says.source}.*${db.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}`))
    return { service, boss, kept, db }
  } catch (e) {
    await service?.stop()
    throw e
  }
}

test('a file size limit on the database answers 507 by name and the service goes on without it', async () => {
  const dir = scratchDir()
  let service
  try {
    let boss, kept, db
    ;({ service, boss, kept, db } = await fullDisk(dir, (pid, db) => {
      const limit = Math.max(...['', '-wal', '-journal'].map(s => sizeOf(db + s))) + 8192
      limitFiles(pid, limit)
    }, /cannot store the change: its database cannot be written/))
    limitFiles(service.pid, 'unlimited')
    const after = event('After')
    expectStatus(await boss.post('Events', after), 201)
    for (const e of [kept, after])
      assert.equal((await boss.get(address('Events', { Event_ID: e.Event_ID }))).json?.d?.EVENTNAME, e.EVENTNAME)
    await service.stop()
    service = null
    assert.equal(sql(db, 'PRAGMA integrity_check'), 'ok')
  } finally {
    await service?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

// A small file system of its own, where the test may mount one (as root).
const mountable = (() => {
  if (process.getuid?.() !== 0) return false
  const probe = scratchDir()
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', probe], { stdio: 'ignore' })
    execFileSync('umount', [probe], { stdio: 'ignore' })
    return true
  } catch {
    return false
  } finally {
    fs.rmSync(probe, { recursive: true, force: true })
  }
})()

test('a full disk answers 507 "its disk is full" and is logged', { skip: !mountable && 'cannot mount a tmpfs' }, async () => {
  const dir = scratchDir()
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', dir])
  let service
  try {
    ;({ service } = await fullDisk(dir, null, /cannot store the change: its disk is full/))
  } finally {
    await service?.stop()
    execFileSync('umount', [dir])
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

test('read-only leftovers of the database are removed when empty and named when not', async () => {
  const dir = scratchDir()
  fs.chmodSync(dir, 0o777)
  const db = path.join(dir, 'db.sqlite')
  const accounts = makeAccounts(['boss'])
  const start = () => startService({ dir, accounts, admin: 'boss', nobody: true })
  let service
  try {
    service = await start()
    const kept = event('Kept')
    expectStatus(await service.client('boss').post('Events', kept), 201)
    await service.stop()
    // Written through and closed: the database alone, in WAL mode.
    sql(db, 'PRAGMA wal_checkpoint(TRUNCATE)')
    assert.ok(!fs.existsSync(db + '-wal') && !fs.existsSync(db + '-shm'), fs.readdirSync(dir).join())

    // A start on the read-only database is refused by name, and leaves nothing.
    fs.chmodSync(db, 0o444)
    await assert.rejects(start(), /db\.sqlite \(mode 0444\)/)
    assert.ok(!fs.existsSync(db + '-wal') && !fs.existsSync(db + '-shm'), fs.readdirSync(dir).join())
    // A reader of the read-only database (an earlier service, the sqlite3 program)
    // leaves its -wal and -shm read-only.
    const asNobody = process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : []
    execFileSync(asNobody[0] ?? 'sqlite3', [...asNobody.slice(1), ...(asNobody.length ? ['sqlite3'] : []), db,
                                            'select count(*) from sqlite_master'])
    const left = ['-wal', '-shm'].filter(s => fs.existsSync(db + s))
    assert.ok(left.length > 0 && left.every(s => (fs.statSync(db + s).mode & 0o222) === 0), left.join())

    // Writable again: the empty leftovers go and the service starts with its data.
    fs.chmodSync(db, 0o644)
    service = await start()
    assert.match(service.log(), /removed .*db\.sqlite-(wal|shm)/)
    const boss = service.client('boss')
    assert.equal((await boss.get(address('Events', { Event_ID: kept.Event_ID }))).json?.d?.EVENTNAME, 'Kept')
    expectStatus(await boss.post('Events', event('In the log')), 201)
    // Stopped without writing its log through: the -wal holds data.
    await service.stop()
    service = null
    assert.ok(sizeOf(db + '-wal') > 0)
    fs.chmodSync(db + '-wal', 0o444)
    await assert.rejects(start(), /db\.sqlite-wal \(mode 0444\)/)
    assert.ok(sizeOf(db + '-wal') > 0, 'a -wal with data is never removed')
    fs.chmodSync(db + '-wal', 0o644)
    service = await start()
    assert.equal((await service.client('boss').get(address('Events', { Event_ID: kept.Event_ID }))).json?.d?.EVENTNAME, 'Kept')
  } finally {
    await service?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})
