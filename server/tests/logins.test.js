// Only an account of the accounts file gets in, with its password: names the
// language's objects carry are no accounts, and a password may hold colons.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const crypto = require('node:crypto')
const { scratchDir, startService, raw, basic } = require('./support')

const accounts = { boss: 'pw-boss', colon: 'a:b::c:', Ben: 'pw-ben' }
let service, dir
test.before(async () => {
  dir = scratchDir()
  service = await startService({ dir, accounts, admin: 'boss' })
})
test.after(async () => {
  await service?.stop()
  fs.rmSync(dir, { recursive: true, force: true })
})

test('a login is an account of the accounts file with its password', async t => {
  const builtins = [...Object.getOwnPropertyNames(Object.prototype), '*', 'prototype']
  const cases = [
    ...builtins.flatMap(name => [[`${name}, any password`, basic(name, 'x'), 401],
                                 [`${name}, no password`, basic(name, ''), 401]]),
    ['unknown login', basic('nobody', 'pw-boss'), 401],
    ['wrong password', basic('boss', 'pw-bos'), 401],
    ['login in other letter case, wrong password', basic('BOSS', 'pw-Boss'), 401],
    ['no colon at all', 'Basic ' + Buffer.from('boss').toString('base64'), 401],
    ['no credentials', undefined, 401],
    ['not Basic', 'Bearer pw-boss', 401],
    ['password up to its first colon', basic('colon', 'a'), 401],
    ['password without its last colon', basic('colon', 'a:b::c'), 401],
    ['account', basic('boss', 'pw-boss'), 200],
    ['password holding colons', basic('colon', 'a:b::c:'), 200],
    // The program sends logins in lower case; the file may spell them as it likes.
    ...['boss', 'BOSS', 'Boss', 'ben', 'BEN', 'Ben', 'bEn'].map(name =>
      [`login "${name}" in any letter case`, basic(name, name.toLowerCase() === 'ben' ? 'pw-ben' : 'pw-boss'), 200]),
  ]
  // The OData V2 address the program uses, and the service the adapter forwards to.
  const v4 = new URL('../../', service.url).href
  for (const [what, authorization, status] of cases) {
    await t.test(what, async () => {
      const headers = authorization ? { Authorization: authorization, Accept: 'application/json' } : {}
      for (const [root, path] of [[service.url, 'Events'], [service.url, 'Configs'], [v4, 'Users']]) {
        const res = await raw(root, { path, headers })
        assert.equal(res.status, status, `${root}${path}: ${res.text.slice(0, 200)}`)
        if (status === 401) assert.match(res.headers['www-authenticate'] ?? '', /^Basic /)
      }
    })
  }
})

test('an account that could never log in stops the start', async t => {
  for (const [what, bad, message] of [['a login holding a colon', { 'ann:x': 'pw' }, /login "ann:x".*colon/],
    ['an empty password', { ann: '' }, /account "ann" has no password/],
    ['a password that is no text', { ann: 7 }, /account "ann" has no password/],
    ['two logins differing only in letter case', { Ann: 'pw1', ann: 'pw2' }, /users\.json: the logins "Ann" and "ann" differ only in letter case/],
    ['a file that is no JSON', '{"boss": "pw", ann: "x"}', /users\.json: the users file is no valid JSON \(.+\)/],
    ['a file that is no object', '["boss", "pw"]', /users\.json: not an object of accounts/]]) {
    await t.test(what, async () => {
      const scratch = scratchDir()
      try {
        await assert.rejects(startService({ dir: scratch, accounts: typeof bad === 'string' ? bad : { boss: 'pw', ...bad } }), message)
      } finally {
        fs.rmSync(scratch, { recursive: true, force: true })
      }
    })
  }
})

test('a copy of the service without its packages stops the start with what to run', async () => {
  const scratch = scratchDir()
  try {
    const copy = path.join(scratch, 'server')
    fs.mkdirSync(copy)
    fs.copyFileSync(path.join(__dirname, '..', 'start.js'), path.join(copy, 'start.js'))
    fs.cpSync(path.join(__dirname, '..', 'srv'), path.join(copy, 'srv'), { recursive: true })
    await assert.rejects(startService({ dir: scratch, accounts, start: path.join(copy, 'start.js') }),
                         /package @sap\/cds is not installed.*install-deps\.sh/)
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true })
  }
})

// Logins fold in ASCII alone, as the program folds them: accounts whose names other
// folds would join (ß and SS, dotless ı and I) each keep a row of rights of their own,
// keyed as the program keys them, and a letter beyond ASCII is matched as written.
test('a login beyond ASCII keeps its own row of rights', async () => {
  const scratch = scratchDir()
  const people = { boss: 'pw-boss', 'straße': 'pw-1', STRASSE: 'pw-2', 'kadır': 'pw-3', KADIR: 'pw-4', 'Jürgen': 'pw-5' }
  const own = await startService({ dir: scratch, accounts: people, admin: 'boss' })
  try {
    const as = (login, password) => ({ Authorization: basic(login, password), Accept: 'application/json', 'Content-Type': 'application/json' })
    const writes = async (login, password) =>
      (await raw(own.url, { method: 'POST', path: 'Guests', headers: as(login, password),
                            body: JSON.stringify({ FK_event_ID: crypto.randomUUID(), Person_ID: crypto.randomUUID() }) })).status
    const users = await raw(own.url, { path: 'Users?$orderby=User_id', headers: as('boss', 'pw-boss') })
    assert.deepEqual(JSON.parse(users.text).d.results.map(u => [u.User_id, u.User_name]),
                     [['BOSS', 'boss'], ['JüRGEN', 'Jürgen'], ['KADIR', 'KADIR'], ['KADıR', 'kadır'], ['STRASSE', 'STRASSE'], ['STRAßE', 'straße']])
    // The right taken from one is the other's still.
    for (const who of ['STRASSE', 'KADIR'])
      assert.ok((await raw(own.url, { method: 'MERGE', path: `Users('${who}')`, headers: as('boss', 'pw-boss'),
                                      body: JSON.stringify({ Auth_guest_modify: false }) })).status < 300)
    for (const [login, password, status] of [['STRASSE', 'pw-2', 403], ['strasse', 'pw-2', 403], ['straße', 'pw-1', 201],
                                             ['KADIR', 'pw-4', 403], ['kadır', 'pw-3', 201], ['KADıR', 'pw-3', 201],
                                             ['jürgen', 'pw-5', 201], ['JüRGEN', 'pw-5', 201], ['JÜRGEN', 'pw-5', 401]])
      assert.equal(await writes(login, password), status, login)
  } finally {
    await own.stop()
    fs.rmSync(scratch, { recursive: true, force: true })
  }
})
