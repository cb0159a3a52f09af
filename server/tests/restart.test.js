// A restart of the service keeps its data: the accounts file only adds the
// accounts that are missing, whatever an administrator changed stays.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, guid, address, expectStatus } = require('./support')

const sql = (db, query) => execFileSync('sqlite3', [db, query], { encoding: 'utf8' }).trim()

test('a restart keeps users, rights and data', async () => {
  const dir = scratchDir()
  const db = path.join(dir, 'db.sqlite')
  const accounts = makeAccounts(['boss', 'ann'])
  const ev = guid()
  const annChanges = { User_name: 'Ann Smith', USER_GROUP: 'HALL A', Auth_guest_modify: false, Auth_seat_b: true, Auth_admin: true }
  const userRow = id => sql(db, `select User_name||'|'||coalesce(USER_GROUP,'')||'|'||Auth_guest_modify||Auth_seat_b||Auth_admin from quorvel_Users where User_id='${id}'`)
  let service
  try {
    service = await startService({ dir, accounts, admin: 'boss' })
    const boss = service.client('boss')
    expectStatus(await boss.merge("Users('ANN')", annChanges), 'ok')
    expectStatus(await boss.post('Events', { Event_ID: ev, EVENTNAME: 'Gala' }), 201)
    // The new administrator takes the first one's right away.
    expectStatus(await service.client('ann').merge("Users('BOSS')", { Auth_admin: false }), 'ok')
    await service.stop()
    const before = userRow('ANN')
    assert.equal(before, 'Ann Smith|HALL A|011')

    // Started again from its own folder with the database named relative to it, and
    // one account more.
    service = await startService({ dir, accounts: { ...accounts, ...makeAccounts(['cleo']) }, admin: 'boss', db: 'db.sqlite' })
    assert.equal(userRow('ANN'), before, 'the administrator\'s changes stay')
    assert.equal(userRow('BOSS'), 'boss||100', 'the named administrator does not take its right back')
    assert.equal(userRow('CLEO'), 'cleo||100', 'a new account gets a new planner\'s rights')
    const event = await service.client('cleo').get(address('Events', { Event_ID: ev }))
    assert.equal(event.json?.d?.EVENTNAME, 'Gala', event.text)

    // With no administrator left, the named account is made one again: someone must
    // be able to change users.
    expectStatus(await service.client('ann').merge("Users('ANN')", { Auth_admin: false }), 'ok')
    await service.stop()
    service = await startService({ dir, accounts, admin: 'boss' })
    assert.equal(userRow('BOSS'), 'boss||101')
    assert.equal(userRow('ANN'), 'Ann Smith|HALL A|010')
    await service.stop()

    // A database without the service's record of its model (as made by a service that
    // made its tables afresh at every start) starts, and keeps its data from then on.
    sql(db, 'drop table cds_model')
    service = await startService({ dir, accounts, admin: 'boss' })
    expectStatus(await service.client('boss').post('Events', { Event_ID: ev, EVENTNAME: 'Again' }), 201)
    await service.stop()
    service = await startService({ dir, accounts, admin: 'boss' })
    assert.equal((await service.client('boss').get(address('Events', { Event_ID: ev }))).json.d.EVENTNAME, 'Again')
    await service.stop()
    assert.ok(!fs.existsSync(path.join(__dirname, '..', 'db.sqlite')), 'nothing was written beside the service')
  } finally {
    await service?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

test('an account the administrator removed stays removed across restarts', async () => {
  const dir = scratchDir()
  const db = path.join(dir, 'db.sqlite')
  const accounts = makeAccounts(['boss', 'ann'])
  const guest = () => ({ FK_event_ID: guid(), Person_ID: guid() })
  let service
  try {
    service = await startService({ dir, accounts, admin: 'boss' })
    expectStatus(await service.client('boss').del("Users('ANN')"), 204)
    for (let restart = 1; restart <= 2; restart++) {
      await service.stop()
      service = await startService({ dir, accounts, admin: 'boss' })
      assert.equal(sql(db, "select count(*) from quorvel_Users where User_id = 'ANN'"), '0', `restart ${restart}`)
      const refused = await service.client('ann').post('Guests', guest())
      assert.equal(refused.status, 403, refused.text)
    }
    // The administrator adds her back; she stays, with the rights given.
    expectStatus(await service.client('boss').post('Users', { User_id: 'ANN', User_name: 'Ann', Auth_room_modify: false }), 201)
    expectStatus(await service.client('ann').post('Guests', guest()), 201)
    await service.stop()
    service = await startService({ dir, accounts, admin: 'boss' })
    assert.equal(sql(db, "select User_name||Auth_room_modify from quorvel_Users where User_id = 'ANN'"), 'Ann0')
  } finally {
    await service?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

// A worker that ends is started again on the port the service announced, whether
// other workers still serve or all of them ended together.
test('a worker started again serves on the announced port', async t => {
  const workersOf = pid => execFileSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
    .split('\n').map(Number).filter(Boolean)
  for (const [what, workers, killed] of [['the only worker', 1, 1], ['one of two', 2, 1], ['all of three at once', 3, 3]]) {
    await t.test(what, async () => {
      const dir = scratchDir()
      const accounts = makeAccounts(['ann'])
      const service = await startService({ dir, accounts, workers })
      try {
        const ann = service.client('ann')
        expectStatus(await ann.get('Events'), 200)
        const before = workersOf(service.pid)
        assert.equal(before.length, workers)
        for (const pid of before.slice(0, killed)) process.kill(pid, 'SIGKILL')
        // Every worker ended is replaced (the log tells it), then each must answer here.
        while ((service.log().match(/another takes its place/g) ?? []).length < killed) await new Promise(resolve => setTimeout(resolve, 50))
        let answered = 0, refused = null
        for (const started = performance.now(); answered < 4 * workers && performance.now() - started < 120000;) {
          try {
            expectStatus(await ann.get('Events'), 200)
            answered++
          } catch (e) {
            refused = e
            await new Promise(resolve => setTimeout(resolve, 100))
          }
        }
        assert.ok(answered >= 4 * workers, `the announced port answers no more: ${refused?.cause?.code ?? refused}`)
        assert.equal(workersOf(service.pid).length, workers)
      } finally {
        await service.stop()
        fs.rmSync(dir, { recursive: true, force: true })
      }
    })
  }
})
