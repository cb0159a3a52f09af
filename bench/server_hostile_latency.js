#!/usr/bin/env node
// Another login's read latency while one hostile or heavy request runs against the
// online service. The service is started as its tests start it (a scratch database,
// a free port), afresh for each request, so that one request's leftovers never meet
// the next. While the request runs, the other login reads Events again and again,
// each read on a connection of its own as the desktop client makes them; a read still
// waiting when the request ends or the limit passes counts with the time it waited.
//
//   node bench/server_hostile_latency.js [--server DIR] [--limit SECONDS] [--only TEXT]
//
// --server names the service's folder (default: this checkout's server/), so that
// another checkout's service can be measured beside it. Prints, per request, its
// answer and time, and the reads' count, median and maximum; the yardstick is 1 s.
'use strict'
const { arg, serverDir, median } = require('./support/serverbench')
const fs = require('node:fs')
const http = require('node:http')
const path = require('node:path')
const zlib = require('node:zlib')

const limitMs = Number(arg('limit', '60')) * 1000
const only = arg('only', '')
const { scratchDir, makeAccounts, startService, basic } = require(path.join(serverDir, 'tests', 'support.js'))

const enc = encodeURIComponent
const part = request => `--b\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n${request}\r\n\r\n\r\n`
const batch = parts => parts.join('') + '--b--\r\n'
const post = (body, more = {}) => ({ method: 'POST', path: '$batch', body, headers: { 'Content-Type': 'multipart/mixed; boundary=b', ...more } })
// Packed tight, then stored blank lines, so that it inflates less than a hundred times.
const gzipped = request => ({ ...request, headers: { ...request.headers, 'Content-Encoding': 'gzip' },
  body: Buffer.concat([zlib.gzipSync(request.body, { level: 9 }), zlib.gzipSync('\r\n'.repeat(Math.ceil(request.body.length / 160)), { level: 0 })]) })
const blanks = n => ' '.repeat(n)
const heavyFilter = '('.repeat(95) + Array(30).fill("startswith(tolower(trim(Firstname)),'x')").join(' or ') + ')'.repeat(95)
const heavyReads = batch(Array(1000).fill(part(`GET Guests?$filter=${enc(heavyFilter)} HTTP/1.1`)))

// [name, V4 side?, request, copies sent at once]
const kRequests = [
  ['60,000 blanks in a delimiter line', false, post(`--b${blanks(60000)}x\r\n`), 1],
  ['60,000 blanks in a header value', false,
   post(`--b\r\nContent-Type: application/http\r\n\r\nGET Events HTTP/1.1\r\nX: a${blanks(60000)}b\r\n\r\n\r\n--b--\r\n`), 1],
  ['400,000 blanks in a delimiter line, gzipped', false, gzipped(post(`--b${blanks(400000)}x\r\n`)), 1],
  ['1,000 reads with heavy filters (V2)', false, post(heavyReads), 1],
  ['1,000 reads with heavy filters, gzipped (V2)', false, gzipped(post(heavyReads)), 1],
  ['1,000 reads with heavy filters (V4)', true, post(heavyReads), 1],
  ['1,000 plain reads (allowed)', false, post(batch(Array(1000).fill(part('GET Guests?$top=50 HTTP/1.1')))), 1],
  ['8 logins of 15,000 blanks at once, no account', false, { path: 'Events', headers: { Authorization: `Basic ${blanks(15000)}!` } }, 8],
]

// One request on a connection of its own: {status, ms}; abort() ends it unanswered.
function send(root, { method = 'GET', path: p = '', headers = {}, body } = {}) {
  const url = new URL(root)
  const started = performance.now()
  let req
  const done = new Promise(resolve => {
    req = http.request({ host: url.hostname, port: url.port, method, path: url.pathname + p, headers, agent: false }, res => {
      res.resume()
      res.on('end', () => resolve({ status: res.statusCode, ms: performance.now() - started }))
      res.on('close', () => resolve({ status: res.statusCode, ms: performance.now() - started }))
    })
    req.on('error', () => resolve({ status: 'aborted', ms: performance.now() - started }))
    req.end(body)
  })
  return { done, abort: () => req.destroy(), started }
}

async function measure([name, onV4, request, copies]) {
  const dir = scratchDir()
  const accounts = makeAccounts(['ann', 'bob'])
  const service = await startService({ dir, accounts, admin: 'ann' })
  try {
    const v2 = service.url, v4 = new URL('/odata/', service.url).href
    const readHeaders = { Authorization: basic('bob', accounts.bob), Accept: 'application/json' }
    for (let i = 0; i < 8; i++) await send(v2, { path: 'Events', headers: readHeaders }).done // every worker has served once
    const bad = Array.from({ length: copies }, () =>
      send(onV4 ? v4 : v2, { ...request, headers: { Authorization: basic('ann', accounts.ann), ...request.headers } }))
    let finished = false
    const answers = Promise.all(bad.map(b => b.done)).then(r => { finished = true; return r })
    const limit = new Promise(resolve => setTimeout(resolve, limitMs))
    await new Promise(resolve => setTimeout(resolve, 5))
    // The first read is sent beside the request however soon it answers; more follow
    // while it runs.
    const reads = []
    let open = null
    do {
      open = send(v2, { path: 'Events', headers: readHeaders })
      const read = await Promise.race([open.done, ...(reads.length ? [answers.then(() => null)] : []), limit.then(() => null)])
      if (read === null) break
      reads.push(read.ms)
      open = null
    } while (!finished)
    if (open) { // still waiting: counted with what it waited so far
      const read = await Promise.race([open.done, new Promise(resolve => setTimeout(() => resolve(null), 50))])
      reads.push(read ? read.ms : performance.now() - open.started)
      open.abort()
    }
    const ended = finished ? await answers : null
    for (const b of bad) b.abort()
    const status = ended ? [...new Set(ended.map(a => a.status))].join('/') : `none within ${limitMs / 1000} s`
    const ms = ended ? Math.max(...ended.map(a => a.ms)) : limitMs
    return { name, status, ms, reads: reads.length, median: median(reads), max: Math.max(...reads) }
  } finally {
    await service.stop()
    fs.rmSync(dir, { recursive: true, force: true })
  }
}

async function main() {
  console.log(`service: ${serverDir}; yardstick: another login's read within 1000 ms`)
  console.log(['request', 'answer', 'answered after ms', 'reads', 'median ms', 'max ms', 'within 1 s'].join(' | '))
  for (const request of kRequests.filter(([name]) => name.includes(only))) {
    const r = await measure(request)
    console.log([r.name, r.status, Math.round(r.ms), r.reads, Math.round(r.median), Math.round(r.max), r.max < 1000 ? 'yes' : 'NO'].join(' | '))
  }
}
main().catch(e => { console.error(e); process.exit(1) })
