// The database file and what SQLite leaves beside it must be writable before the
// service starts: a run on a read-only database leaves its -wal and -shm files with
// the database's mode, and SQLite then refuses every later start with a bare
// "attempt to write a readonly database".
'use strict'
const fs = require('node:fs')

const writable = file => {
  try {
    fs.accessSync(file, fs.constants.W_OK)
    return true
  } catch {
    return false
  }
}
const sizeOf = file => {
  try {
    return fs.statSync(file).size
  } catch {
    return -1 // none
  }
}
const modeOf = file => (fs.statSync(file).mode & 0o777).toString(8).padStart(4, '0')

// Removes leftovers that hold nothing (an empty -wal, and the -shm index beside an empty
// or missing -wal: it only indexes the -wal); throws naming each file that cannot be
// written and holds data.
function prepareDatabaseFiles(dbFile) {
  const wal = dbFile + '-wal', shm = dbFile + '-shm'
  const refused = []
  if (sizeOf(dbFile) >= 0 && !writable(dbFile)) refused.push(dbFile)
  const walEmpty = sizeOf(wal) <= 0
  for (const file of [wal, shm]) {
    if (sizeOf(file) < 0 || writable(file)) continue
    if (walEmpty) {
      fs.rmSync(file, { force: true })
      console.error(`start.js: removed ${file}, left read-only by an earlier run and holding no data`)
    } else {
      refused.push(file)
    }
  }
  if (refused.length)
    throw new Error(`the database cannot be written: ${refused.map(f => `${f} (mode ${modeOf(f)})`).join(', ')}; ` +
                    'make these files writable for the service and start it again')
}

module.exports = { prepareDatabaseFiles }
