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
    for (const name of ['QV_SERVICE_BATCH_ROWS', 'QV_SERVICE_BATCH_BYTES', 'QV_SERVICE_PAGE_BYTES']) {
      for (const [value, taken] of kValues) {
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
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true })
  }
})
