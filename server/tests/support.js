// Starts the service on a free port with a scratch database, as the program's
// tests do, and talks to it as an OData V2 client.
'use strict'
const { spawn } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const crypto = require('node:crypto')
const http = require('node:http')

const kStart = path.join(__dirname, '..', 'start.js')
const kStartLimitS = 600

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qv-service-'))
}

// Logins with made-up passwords.
const makeAccounts = logins => Object.fromEntries(logins.map(l => [l, 'pw-' + crypto.randomBytes(6).toString('hex')]))

// nobody: run as user "nobody" when the tests run as root (file permissions hold then).
// start: another copy of the service (an earlier one) instead of this.
// workers: one unless a test is about requests served side by side (null: the service's
// own choice); each worker loads and compiles the whole framework again, most of a
// start's processor time.
// env: settings of the environment the service starts in, besides this process's.
async function startService({ dir, accounts, admin, db = path.join(dir, 'db.sqlite'), cwd, nobody = false, start = kStart,
                              workers = 1, env = {} }) {
  fs.writeFileSync(path.join(dir, 'users.json'), typeof accounts === 'string' ? accounts : JSON.stringify(accounts))
  const args = [start, '--db', db, '--users', path.join(dir, 'users.json')]
  if (workers) args.push('--workers', String(workers))
  if (admin) args.push('--admin', admin)
  const drop = nobody && process.getuid() === 0
  const child = drop
    ? spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, ...args],
            { cwd: cwd ?? dir, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(process.execPath, args, { cwd: cwd ?? dir, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  let out = ''
  // Waits for the start line or the end of the service, however long a loaded machine
  // takes to load the framework; the limit only ends a service that hangs.
  const url = await new Promise((resolve, reject) => {
    const limit = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`the service did not start in ${kStartLimitS} s: ${out}`)) },
                             kStartLimitS * 1000)
    const take = chunk => {
      out += chunk
      const m = /^QV_SERVICE_URL=(\S+)$/m.exec(out)
      if (m) { clearTimeout(limit); resolve(m[1]) }
    }
    child.stdout.on('data', take)
    child.stderr.on('data', take)
    child.on('exit', code => { clearTimeout(limit); reject(new Error(`the service ended (${code}): ${out}`)) })
  })
  // SIGTERM; resolves with the milliseconds the service took to end (killed after 20 s).
  const stop = () => new Promise(resolve => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve(0)
    const started = performance.now()
    const kill = setTimeout(() => child.kill('SIGKILL'), 20000)
    child.once('exit', () => { clearTimeout(kill); resolve(performance.now() - started) })
    child.kill('SIGTERM')
  })
  return { url, stop, pid: child.pid, client: login => client(url, login, accounts[login]), log: () => out }
}

function client(url, login, password) {
  const auth = basic(login, password)
  const call = async (method, resource, body, headers = {}) => {
    const res = await fetch(url + resource, {
      method,
      headers: { Authorization: auth, Accept: 'application/json',
                 ...(body === undefined ? {} : { 'Content-Type': 'application/json' }), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    let json = null
    try { json = text ? JSON.parse(text) : null } catch { json = null }
    return { status: res.status, text, json }
  }
  return {
    get: (resource, headers) => call('GET', resource, undefined, headers),
    post: (resource, body, headers) => call('POST', resource, body, headers),
    put: (resource, body, headers) => call('PUT', resource, body, headers),
    merge: (resource, body, headers) => call('MERGE', resource, body, headers),
    del: (resource, headers) => call('DELETE', resource, undefined, headers),
    // One change set of requests {method, resource, body (JSON text or a value), headers}; the answer's text.
    batch: requests => sendBatch([requests]),
    // Change sets (arrays of requests) and reads ({method: 'GET', resource}) in order.
    batchOf: items => sendBatch(items),
  }
  async function sendBatch(items) {
    const request = (r, boundary) =>
      `--${boundary}\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n` +
      `${r.method} ${r.resource} HTTP/1.1\r\n` +
      Object.entries({ 'Content-Type': 'application/json', ...(r.headers || {}) }).map(([k, v]) => `${k}: ${v}\r\n`).join('') +
      '\r\n' + (r.body === undefined ? '' : typeof r.body === 'string' ? r.body : JSON.stringify(r.body)) + '\r\n'
    const text = items.map((item, i) => Array.isArray(item)
      ? `--batch_1\r\nContent-Type: multipart/mixed; boundary=changeset_${i}\r\n\r\n` +
        item.map(r => request(r, `changeset_${i}`)).join('') + `--changeset_${i}--\r\n`
      : request(item, 'batch_1')).join('') + '--batch_1--\r\n'
    const res = await fetch(url + '$batch', {
      method: 'POST', body: text,
      headers: { Authorization: auth, 'Content-Type': 'multipart/mixed; boundary=batch_1' },
    })
    return { status: res.status, text: await res.text() }
  }
}

// One request as an outsider sends it, byte for byte: {status, headers, text, ms}.
// path is taken as it is (the service's root is the url's path).
function raw(url, { method = 'GET', path = '', headers = {}, body } = {}) {
  const root = new URL(url)
  const started = performance.now()
  return new Promise((resolve, reject) => {
    let answered = false
    // A connection of its own: a kept one the service closed while this process was
    // busy (reading a long answer) would fail the request before the service saw it.
    const req = http.request({ host: root.hostname, port: root.port, method, path: root.pathname + path, headers, agent: false }, res => {
      answered = true
      const chunks = []
      const done = () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8'),
                                   ms: performance.now() - started })
      res.on('data', c => chunks.push(c))
      res.on('end', done)
      res.on('close', done) // a refused body: the service closes while the rest is sent
    })
    req.on('error', err => { if (!answered) reject(err) })
    // A large body goes in pieces, and no further once the service has answered.
    const data = typeof body === 'string' ? Buffer.from(body) : body
    if (!data || data.length < 1024 * 1024) return req.end(data)
    const send = async () => {
      for (let at = 0; at < data.length && !answered && !req.destroyed; at += 64 * 1024)
        if (!req.write(data.subarray(at, at + 64 * 1024))) await new Promise(resolve => req.once('drain', resolve))
      if (!answered) req.end()
    }
    send().catch(() => {})
  })
}
const basic = (login, password) => 'Basic ' + Buffer.from(`${login}:${password}`).toString('base64')

// The status lines of the parts of a $batch answer, in order.
const batchStatuses = text => [...text.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map(m => Number(m[1]))

const guid = () => crypto.randomUUID()
const kGuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i
const literal = v => typeof v === 'number' ? String(v) : kGuid.test(v) ? `guid'${v}'` : `'${String(v).replace(/'/g, "''")}'`
// The OData V2 address of one entity of a set, by its key values in key order.
const address = (set, keys) => {
  const values = Object.entries(keys)
  return `${set}(${values.length === 1 ? literal(values[0][1]) : values.map(([k, v]) => `${k}=${literal(v)}`).join(',')})`
}

// The answer's status is the one expected; 'ok' takes any success.
function expectStatus(res, expected) {
  const ok = expected === 'ok' ? res.status >= 200 && res.status < 300 : res.status === expected
  if (!ok) throw new Error(`status ${res.status}, expected ${expected}: ${res.text.slice(0, 500)}`)
}

// The service the tests of one file share, started before them and stopped after:
// ann (who administers) and bob log in; workers as startService takes them.
function serviceForTheseTests({ workers }) {
  const test = require('node:test')
  const { execFileSync } = require('node:child_process')
  const shared = {}
  test.before(async () => {
    shared.dir = scratchDir()
    shared.accounts = makeAccounts(['ann', 'bob'])
    shared.service = await startService({ dir: shared.dir, accounts: shared.accounts, admin: 'ann', workers })
    shared.v2 = shared.service.url
    shared.v4 = new URL('/odata/', shared.service.url).href
  })
  test.after(async () => {
    await shared.service?.stop()
    fs.rmSync(shared.dir, { recursive: true, force: true })
  })
  shared.sql = query => execFileSync('sqlite3', [path.join(shared.dir, 'db.sqlite'), query], { encoding: 'utf8' }).trim()
  return shared
}

// One part of a multipart batch: the request line and its header lines as given.
const batchPart = (request, headers = [], body = '', boundary = 'b') =>
  `--${boundary}\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${request}\r\n` +
  headers.map(h => h + '\r\n').join('') + `\r\n${body}\r\n`

// Sends one request after another, each on a connection of its own, until stop() is
// called and the last one is answered: {ms, failed, stop}, the time of each answer and
// the statuses of those that failed.
function repeat(url, request) {
  const ms = [], failed = []
  let stopped = false
  const running = (async () => {
    while (!stopped) {
      const started = performance.now()
      const res = await raw(url, request()).catch(e => ({ status: e.code ?? 'failed' }))
      ms.push(performance.now() - started)
      if (!(res.status >= 200 && res.status < 300)) failed.push(res.status)
    }
  })()
  return { ms, failed, stop: async () => { stopped = true; await running } }
}

// How long the database's write lock is held, seen from outside: a thread of its own
// asks for the lock every millisecond without waiting and gives it back at once.
// stop() resolves with the longest stretch (ms) it was refused and all stretches
// longer than 5 ms.
function lockProbe(dbFile) {
  const { Worker } = require('node:worker_threads')
  const sab = new Int32Array(new SharedArrayBuffer(4))
  const thread = new Worker(`
    const { workerData, parentPort } = require('node:worker_threads')
    const Database = require(${JSON.stringify(require.resolve('better-sqlite3'))})
    const db = new Database(workerData.file, { timeout: 0 })
    const stop = workerData.stop
    const held = []
    let since = null
    while (Atomics.load(stop, 0) === 0) {
      try {
        db.exec('BEGIN IMMEDIATE')
        db.exec('ROLLBACK')
        if (since !== null) held.push(performance.now() - since)
        since = null
      } catch (e) {
        if (!/^SQLITE_BUSY/.test(String(e.code))) throw e
        if (since === null) since = performance.now()
      }
      Atomics.wait(stop, 0, 0, 1)
    }
    if (since !== null) held.push(performance.now() - since)
    db.close()
    parentPort.postMessage(held)
  `, { eval: true, workerData: { file: dbFile, stop: sab } })
  const result = new Promise((resolve, reject) => { thread.once('message', resolve); thread.once('error', reject) })
  return {
    stop: async () => {
      Atomics.store(sab, 0, 1)
      Atomics.notify(sab, 0)
      const held = await result
      return { longest: held.length ? Math.max(...held) : 0, long: held.filter(ms => ms > 5) }
    },
  }
}

// A small generator of numbers in [0, 1) from a fixed seed, so that a failure comes again.
function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

module.exports = { mulberry32, lockProbe, repeat, serviceForTheseTests, batchPart, raw, basic, expectStatus, scratchDir, makeAccounts, startService, batchStatuses, guid, literal, address }
