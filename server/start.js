#!/usr/bin/env node
// Starts the online service on 127.0.0.1.
//   node start.js --db FILE --users FILE [--port N] [--admin LOGIN] [--workers N]
// --users names a JSON object {"login": "password", ...}: the only accounts that
// get in (a login holds no colon; a password may). An account gets a row in Users
// with a new planner's rights once: rows that exist are left as an administrator
// set them, and an account an administrator removed stays removed. Port 0 (default)
// takes a free port. --admin makes that account an administrator (who alone changes
// users) when its row is made, or when no administrator is left. The database keeps
// its data across restarts. What one request may make the service do is bounded
// (srv/limits.js, srv/batch.js), and requests are served by several worker processes
// sharing the port (--workers; by default one a core, 2 to 4), so that a heavy request holds one
// worker, not every user: the first process makes the tables and the accounts' rows,
// then starts the workers. SIGTERM ends them all within seconds.
// What one batch's reads answer together and a page of a list's long text are bounded
// too (srv/answers.js), by settings of the environment: QV_SERVICE_BATCH_ROWS (100000),
// QV_SERVICE_BATCH_BYTES (67108864) and QV_SERVICE_PAGE_BYTES (16777216), each a whole
// number from 1 to 999999999999999 (unset or empty: the default).
// Prints "QV_SERVICE_URL=<root of the OData V2 service>" once it listens.
'use strict'
const cluster = require('node:cluster')
const net = require('node:net')
const os = require('node:os')
const path = require('path')

function arg(name, fallback) {
  const i = process.argv.indexOf('--' + name)
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback
}
const dbFile = arg('db') && path.resolve(arg('db'))
const usersFile = arg('users') && path.resolve(arg('users'))
const port = Number(arg('port', '0'))
const workers = Number(arg('workers', String(Math.min(4, Math.max(2, os.availableParallelism())))))
if (!dbFile || !usersFile || !Number.isInteger(port) || !Number.isInteger(workers) || workers < 1 || workers > 64) {
  console.error('usage: start.js --db FILE --users FILE [--port N] [--admin LOGIN] [--workers N]')
  process.exit(2)
}
const { load: loadAccounts, login, refuseLogin, someCredentials, loginKey } = require('./srv/accounts')
const admin = loginKey(arg('admin', ''))
let logins
try {
  logins = loadAccounts(usersFile)
} catch (e) {
  console.error(`start.js: ${e.message}`)
  process.exit(2)
}

process.chdir(__dirname)
// A clone without its packages would otherwise end in a stack trace naming a module.
for (const name of ['@sap/cds', '@cap-js/sqlite', '@cap-js-community/odata-v2-adapter', 'express']) {
  try {
    require.resolve(name)
  } catch {
    console.error(`start.js: the package ${name} is not installed in ${path.join(__dirname, 'node_modules')}; ` +
                  'run "bash scripts/install-deps.sh" (or "npm ci" in server/) first')
    process.exit(2)
  }
}
process.env.CDS_CONFIG = JSON.stringify({
  requires: {
    // The driver's wait for a lock stops the whole process: a writer asks for the
    // write lock without waiting and tries again later (see writersBeginImmediate);
    // readers never wait (WAL). A connection for each request under way at once, so
    // that a read is not queued behind a change set of its worker.
    db: { kind: 'sqlite', credentials: { url: dbFile }, client: { timeout: 0 }, pool: { max: 8 } },
    // Every request, the adapter's own included, logs in with an account of the file.
    auth: { kind: 'basic', impl: 'srv/auth.js' },
  },
  // A change of an entity another run deleted must not bring it back.
  runtime: { put_as_upsert: false, patch_as_upsert: false },
  // A line for every request, a batch's parts each (a thousand while a change set
  // holds the write lock), written synchronously to a pipe, told nobody anything.
  log: { levels: { cds: 'warn', serve: 'warn', odata: 'warn', cov2ap: 'warn', db: 'warn', sqlite: 'warn' } },
})

const cds = require('@sap/cds')
const cov2ap = require('@cap-js-community/odata-v2-adapter')
const express = require('express')
const { requestBounds } = require('./srv/limits')
const { batchBodies, mapBatchAnswerBodies, serviceResource } = require('./srv/batch')
const { checkWrite, Invalid } = require('./srv/validate')
const { prepareDatabaseFiles } = require('./srv/dbfiles')
const { createsAnswerFromTheirRows } = require('./srv/written')
const { writeTurnsInRotation, askWriteTurn, underWayUntilAnswered, batchesGiveWay, batchesTakeTurns, batchStatementsLetOthersPass, batchPartsLetOthersPass, changeSetPartsInOrder } = require('./srv/turns')
const { boundReads, boundBatchReads, settingProblem } = require('./srv/answers')
if (settingProblem) {
  console.error(`start.js: ${settingProblem}`)
  process.exit(2)
}

const kMetadataUri = /"__metadata":\{("type":"[^"]*",)?"uri":("[^"]*")/g
const withId = text => text.replace(kMetadataUri, '"__metadata":{"id":$2,$1"uri":$2')
function withMetadataId(req, res, next) {
  if (req.path.endsWith('/$metadata')) return next()
  const chunks = []
  const write = res.write.bind(res), end = res.end.bind(res)
  res.write = (chunk, enc, cb) => { if (chunk) chunks.push(Buffer.from(chunk, typeof enc === 'string' ? enc : undefined)); if (typeof enc === 'function') enc(); else if (cb) cb(); return true }
  res.end = (chunk, enc, cb) => {
    if (chunk && typeof chunk !== 'function') chunks.push(Buffer.from(chunk, typeof enc === 'string' ? enc : undefined))
    let body = Buffer.concat(chunks)
    const type = String(res.getHeader('content-type') || '')
    if (/json|multipart/.test(type)) {
      body = Buffer.from(/multipart/.test(type) ? mapBatchAnswerBodies(body.toString('utf8'), withId) : withId(body.toString('utf8')), 'utf8')
      if (!res.headersSent) { res.removeHeader('transfer-encoding'); res.setHeader('content-length', body.length) }
    }
    if (body.length) write(body)
    return end(typeof chunk === 'function' ? chunk : typeof enc === 'function' ? enc : cb)
  }
  next()
}

// A write that does not fit the model is refused before the adapter converts its
// values (it would take "1 or 1=1" for 1 and "abc" for null) and before the framework
// makes up the keys a create left out. Batch parts are checked as the batch is walked.
function checkWrites(req, res, next) {
  if (typeof req.body === 'string') return next()
  try {
    checkWrite(String(req.headers['x-http-method'] ?? req.method), serviceResource(req.qvPath ?? req.path), req.body)
  } catch (e) {
    if (!(e instanceof Invalid)) return next(e)
    return res.status(400).json({ error: { code: '400', message: { lang: 'en', value: e.message } } })
  }
  next()
}

// A database made by this service keeps its data and follows model changes; one
// without the service's record of its model (left by a service that made its tables
// afresh at every start) gets its tables made once. An empty one gets its tables and
// the record in one go, the model compiled once instead of twice.
async function deploy(db) {
  const [known] = await db.run("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'cds_model'")
  const [any] = await db.run('SELECT 1 FROM sqlite_schema LIMIT 1')
  if (known || !any) return cds.deploy(cds.model).to(db, { schema_evolution: 'auto' })
  await cds.deploy(cds.model).to(db)
  await cds.deploy(cds.model).to(db, { 'model-only': true })
}

// Users are keyed by the login name in upper case, as the program keys them. A login
// gets its row once: one the service made before and an administrator removed is
// not made again (the administrator adds it back through Users). A login that has a
// row but no record yet (a database from before the record) is only recorded.
async function seedAccounts(db) {
  const Users = 'quorvel.Users', Seeded = 'quorvel.SeededLogins'
  await db.tx(async tx => {
    const ids = async entity => new Set((await tx.run(SELECT.from(entity).columns('User_id'))).map(r => r.User_id))
    const known = await ids(Users), seeded = await ids(Seeded)
    const fresh = [...new Map(logins.map(id => [loginKey(id), id])).entries()].filter(([key]) => !seeded.has(key))
    const rows = fresh.filter(([key]) => !known.has(key))
      .map(([key, id]) => ({ User_id: key, User_name: id, ...(key === admin ? { Auth_admin: true } : {}) }))
    if (rows.length) await tx.run(INSERT.into(Users).entries(rows))
    if (fresh.length) await tx.run(INSERT.into(Seeded).entries(fresh.map(([key]) => ({ User_id: key }))))
    if (admin && !(await tx.run(SELECT.one.from(Users).columns('User_id').where({ Auth_admin: true }))))
      await tx.run(UPDATE(Users).set({ Auth_admin: true }).where({ User_id: admin }))
  })
}

// What a write looks up by other columns than a table's key: without an index every
// such look-up reads the whole table (the guest log grows at each deletion) while the
// write holds the database's write lock.
const kIndexes = [
  ['quorvel_GuestLogs_person', 'quorvel_GuestLogs (FK_event_ID, FK_person_ID)'],
  ['quorvel_Seatings_person', 'quorvel_Seatings (FK_event_ID, FK_person_ID)'],
  ['quorvel_Guestrelations_linked', 'quorvel_Guestrelations (FK_event_ID, FK_linkedguest_ID)'],
  ['quorvel_Tickets_number', 'quorvel_Tickets (FK_event_ID, Ticket_number)'],
  ['quorvel_AppliedCreates_login', 'quorvel_AppliedCreates (Login, Ts_create)'],
  ['quorvel_AppliedCreates_made', 'quorvel_AppliedCreates (Ts_create)'],
  ['quorvel_Modiftrackers_newest', 'quorvel_Modiftrackers (FK_event_ID, Entity_name, Ts_modif)'],
]

// A poll needs the two newest trackers of each event and entity type (see the
// service): a database from before kept one for every program run that ever wrote.
const kPruneTrackers = `DELETE FROM quorvel_Modiftrackers WHERE rowid IN (SELECT rowid FROM (SELECT rowid, row_number()
  OVER (PARTITION BY FK_event_ID, Entity_name ORDER BY Ts_modif DESC, Session_ID DESC) AS newest FROM quorvel_Modiftrackers)
  WHERE newest > 2)`

// The tables and the accounts' rows, made once before any worker serves.
async function prepare() {
  const model = await cds.load(['db', 'srv']).then(cds.minify)
  cds.model = cds.compile.for.nodejs(model)
  // Before the first connection: read-only leftovers would make it fail without a name.
  prepareDatabaseFiles(dbFile)
  const db = await cds.connect.to('db')
  await deploy(db)
  for (const [name, on] of kIndexes) await db.run(`CREATE INDEX IF NOT EXISTS ${name} ON ${on}`)
  await db.run(kPruneTrackers)
  await seedAccounts(db)
  await db.disconnect()
}

// A free port of 127.0.0.1, taken here once: the workers share a port 0 socket only
// while one of them holds it, and a worker started after all had ended would listen
// on another port than the one announced.
async function freePort() {
  const server = net.createServer()
  await new Promise((resolve, reject) => server.once('error', reject).listen({ port: 0, host: '127.0.0.1' }, resolve))
  const { port: free } = server.address()
  await new Promise(resolve => server.close(resolve))
  return free
}

// Starts the workers once the database is ready; prints the address once every one
// of them listens. A worker that ends unasked is started again.
async function primary() {
  await prepare()
  const servedPort = port || await freePort()
  // Each worker takes connections itself: one busy with a heavy request takes none,
  // where handing them out in turn would queue every n-th user behind it.
  cluster.schedulingPolicy = cluster.SCHED_NONE
  // Paths as this process resolved them: the workers start in the service's folder.
  cluster.setupPrimary({ exec: __filename, args: ['--db', dbFile, '--users', usersFile, '--port', String(servedPort),
                                                  '--admin', admin, '--workers', String(workers)] })
  let stopping = false, listening = 0
  const start = () => cluster.fork()
  writeTurnsInRotation(cluster)
  // A worker says so once it serves on the shared port (its own port for the adapter
  // is no concern of the first process).
  cluster.on('message', (worker, message) => {
    if (worker.qvListening || !Number.isInteger(message?.qvServing)) return
    worker.qvListening = true
    if (++listening === workers) console.log(`QV_SERVICE_URL=http://127.0.0.1:${message.qvServing}/odata/v2/odata/`)
  })
  cluster.on('exit', (worker, code, signal) => {
    if (stopping) {
      if (Object.keys(cluster.workers).length === 0) process.exit(0)
      return
    }
    if (!worker.qvListening) {
      console.error(`start.js: a worker ended before it served (${signal ?? code})`)
      stop(1)
      return
    }
    console.error(`start.js: a worker ended (${signal ?? code}); another takes its place`)
    start()
  })
  const stop = (code = 0) => {
    if (stopping) return
    stopping = true
    const running = Object.values(cluster.workers)
    if (running.length === 0) process.exit(code)
    for (const worker of running) worker.process.kill('SIGTERM')
    setTimeout(() => {
      for (const worker of Object.values(cluster.workers)) worker.process.kill('SIGKILL')
      process.exit(code)
    }, 4000).unref()
  }
  process.on('SIGTERM', () => stop())
  process.on('SIGINT', () => stop())
  for (let i = 0; i < workers; i++) start()
}

// A write transaction takes the database's write lock when it begins: one that read
// first and wrote after another worker's commit would fail at once, never waiting.
// It waits for its turn first (see askWriteTurn), the process serving other requests
// meanwhile, and gives the turn back as it ends. While another connection holds the
// lock all the same (another program on the file), the attempt is made again a little
// later; only past kLockWaitMs does the write fail (503, see the service's error
// handler).
const kLockWaitMs = 60000
function writersBeginImmediate(db) {
  const exec = db.exec
  const turns = new WeakMap() // connection -> its transaction's turn
  const busy = () => Object.assign(new Error('SQLITE_BUSY: other writes held the database too long'), { code: 'SQLITE_BUSY' })
  db.exec = async function (sql) {
    if (sql === 'COMMIT' || sql === 'ROLLBACK') {
      try {
        return await exec.call(this, sql)
      } finally {
        turns.get(this.dbc)?.release()
        turns.delete(this.dbc)
      }
    }
    const method = cds.context?.http?.req?.method
    // A batch's reading parts come in a POST: their transactions are marked (see turns.js).
    if (sql !== 'BEGIN' || !method || method === 'GET' || method === 'HEAD' || cds.context?.qvReadsOnly) return exec.call(this, sql)
    const until = performance.now() + kLockWaitMs
    const turn = askWriteTurn(String(cds.context?.user?.id ?? '').toUpperCase())
    let timer
    const late = new Promise(resolve => { timer = setTimeout(resolve, kLockWaitMs, 'late') })
    const given = await Promise.race([turn.turn, late])
    clearTimeout(timer)
    if (given === 'late') {
      turn.release()
      throw busy()
    }
    try {
      for (let pause = 1; ; pause = Math.min(2 * pause, 20)) {
        try {
          const begun = await exec.call(this, 'BEGIN IMMEDIATE')
          turns.set(this.dbc, turn)
          return begun
        } catch (e) {
          if (!/^SQLITE_BUSY/.test(String(e?.code ?? '')) || performance.now() > until) throw e
        }
        await new Promise(resolve => setTimeout(resolve, pause))
      }
    } catch (e) {
      turn.release()
      throw e
    }
  }
}

// A worker's first request makes the framework and the adapter build what they keep
// (metadata, compiled queries): done before the worker takes users' requests, so
// that none of them waits for it.
async function warmUp(url) {
  const headers = { Authorization: someCredentials(), 'Accept-Language': 'en' }
  for (const path of ['/odata/v2/odata/$metadata', '/odata/v2/odata/Events?$top=1', '/odata/$metadata', '/odata/Events?$top=1']) {
    try {
      await (await fetch(url + path, { headers: path.endsWith('$metadata') ? headers : { ...headers, Accept: 'application/json' } })).arrayBuffer()
    } catch (e) {
      console.error(`start.js: a worker's first request failed: ${e.message}`)
    }
  }
}

async function worker() {
  const app = express()
  cds.app = app
  // Nothing of a request is read before its login is known.
  app.use((req, res, next) => login(req.headers.authorization) === null ? refuseLogin(res) : next())
  app.use(requestBounds, underWayUntilAnswered, batchBodies, batchesGiveWay, checkWrites)
  // Entities name their address in __metadata.id as well as uri.
  app.use('/odata/v2', withMetadataId)
  // A refused change set rolls back alone; the later parts still run.
  app.use(cov2ap({ path: 'odata/v2', targetPath: '', jsonDateOffset: false, continueOnError: true }))
  const model = await cds.load(['db', 'srv']).then(cds.minify)
  cds.model = cds.compile.for.nodejs(model)
  prepareDatabaseFiles(dbFile)
  const db = await cds.connect.to('db')
  writersBeginImmediate(db)
  createsAnswerFromTheirRows(db)
  batchStatementsLetOthersPass(db)
  batchPartsLetOthersPass(require('@sap/cds/libx/odata/ODataAdapter'))
  changeSetPartsInOrder()
  await cds.serve('all').in(app)
  // A long batch would otherwise hold the requests this worker took behind all its parts.
  for (const srv of Object.values(cds.services)) if (srv instanceof cds.ApplicationService) {
    batchesTakeTurns(srv)
    boundReads(srv)
    boundBatchReads(srv)
  }
  // The adapter sends each OData V2 request on to the framework over HTTP: to this
  // worker's own port, so that the request stays with the worker that took it.
  const own = app.listen({ port: 0, host: '127.0.0.1', exclusive: true })
  own.qvAdapterPort = true
  await new Promise(resolve => own.once('listening', resolve))
  const ownUrl = `http://127.0.0.1:${own.address().port}`
  cds.emit('listening', { server: own, url: ownUrl })
  await warmUp(ownUrl)
  const server = app.listen(port, '127.0.0.1', () => process.send({ qvServing: server.address().port }))
  // Open connections (a client that keeps a request half sent) do not hold the stop.
  const stop = () => {
    let open = 2
    const closed = () => { if (--open === 0) process.exit(0) }
    server.close(closed)
    own.close(closed)
    server.closeAllConnections()
    own.closeAllConnections()
    setTimeout(() => process.exit(0), 3000).unref()
  }
  process.on('SIGTERM', stop)
  process.on('SIGINT', stop)
  // The first process is gone: nobody would stop this one.
  process.on('disconnect', () => process.exit(0))
}

(cluster.isPrimary ? primary() : worker()).catch(e => { console.error(e); process.exit(1) })
