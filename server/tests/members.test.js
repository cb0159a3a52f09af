// The service keeps each role's member roles, so the role tree read back is the one sent;
// a database made by the service before it kept them starts and keeps its rows.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const { scratchDir, makeAccounts, startService, guid, address, expectStatus } = require('./support')

const kServer = path.join(__dirname, '..')
const sql = (db, query) => execFileSync('sqlite3', [db, query], { encoding: 'utf8' }).trim()

// The service as it was before roles kept their members: this one without that column.
function earlierService(dir) {
  const copy = path.join(dir, 'earlier')
  fs.mkdirSync(path.join(copy, 'db'), { recursive: true })
  fs.cpSync(path.join(kServer, 'srv'), path.join(copy, 'srv'), { recursive: true })
  for (const f of ['start.js', 'package.json']) fs.copyFileSync(path.join(kServer, f), path.join(copy, f))
  fs.symlinkSync(path.join(kServer, 'node_modules'), path.join(copy, 'node_modules'))
  const schema = fs.readFileSync(path.join(kServer, 'db', 'schema.cds'), 'utf8')
  const earlier = schema.split('\n').filter(l => !/MEMBER_ROLES|member roles' numbers/.test(l)).join('\n')
  assert.notEqual(earlier, schema)
  fs.writeFileSync(path.join(copy, 'db', 'schema.cds'), earlier)
  return path.join(copy, 'start.js')
}

test('roles keep their members, also in a database the earlier service made', async () => {
  const dir = scratchDir()
  const db = path.join(dir, 'db.sqlite')
  const accounts = makeAccounts(['boss'])
  const ev = guid()
  const role = id => address('Roles', { FK_event_ID: ev, Role_ID: id })
  let service
  try {
    service = await startService({ dir, accounts, admin: 'boss', start: earlierService(dir) })
    let boss = service.client('boss')
    expectStatus(await boss.post('Events', { Event_ID: ev, EVENTNAME: 'Gala' }), 201)
    for (const [id, name] of [[0, 'root'], [300, 'Band'], [301, 'Band junior']])
      expectStatus(await boss.post('Roles', { FK_event_ID: ev, Role_ID: id, ROLENAME: name }), 201)
    await service.stop()
    assert.doesNotMatch(sql(db, 'pragma table_info(quorvel_Roles)'), /MEMBER_ROLES/)

    service = await startService({ dir, accounts, admin: 'boss' })
    boss = service.client('boss')
    assert.equal(sql(db, 'select group_concat(ROLENAME, \'|\') from (select ROLENAME from quorvel_Roles order by Role_ID)'),
                 'root|Band|Band junior', 'the earlier rows stay')
    const band = await boss.get(role(300))
    assert.equal(band.json?.d?.ROLENAME, 'Band', band.text)
    assert.equal(band.json.d.MEMBER_ROLES, null, 'no members were kept then')
    expectStatus(await boss.merge(role(0), { MEMBER_ROLES: '300' }), 'ok')
    expectStatus(await boss.merge(role(300), { MEMBER_ROLES: '301' }), 'ok')
    expectStatus(await boss.post('Roles', { FK_event_ID: ev, Role_ID: 302, ROLENAME: 'Ushers', MEMBER_ROLES: '' }), 201)
    await service.stop()

    // Started again, the members are read back as sent.
    service = await startService({ dir, accounts, admin: 'boss' })
    const all = await service.client('boss').get(`Roles?$filter=FK_event_ID eq guid'${ev}'&$orderby=Role_ID`)
    assert.deepEqual(all.json?.d?.results?.map(r => [r.Role_ID, r.ROLENAME, r.MEMBER_ROLES ?? null]),
                     [[0, 'root', '300'], [300, 'Band', '301'], [301, 'Band junior', null], [302, 'Ushers', '']], all.text)
  } finally {
    await service?.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})
