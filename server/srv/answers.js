// What one batch's reads answer together is bounded: a batch of a thousand reads of
// a full page each would make the worker build an answer of hundreds of megabytes
// (the OData V2 side converts the whole of it again when it ends). The rows and bytes
// each read answers are counted as it runs, the reads of one batch one at a time;
// once either bound is reached, the batch's later reads are refused in their own
// places (413), its other parts still run. A
// login's batches under way at once share the bounds. The
// program reads lists page by page outside batches, and sends only changes in them.
// A page of a list is bounded in its long text as well as in its rows.
'use strict'
const cds = require('@sap/cds')
const { isBatch } = require('./turns')

// Each bound is a setting of the environment the service starts in (a whole number of
// 1 to 15 digits, exact as a double), the default when unset or empty; a wrong one is
// named and the service does not start.
let settingProblem = null
function setting(name, fallback) {
  const text = process.env[name]
  if (text === undefined || text === '') return fallback
  if (/^[1-9][0-9]{0,14}$/.test(text)) return Number(text)
  // Quoted as JSON: a space or line break in the value shows, on one line.
  settingProblem ??= `the setting ${name} is ${JSON.stringify(text)}, where a whole number from 1 to 999999999999999 belongs`
  return fallback
}
// A hundred of the framework's full pages; the bytes as the values' text.
const kMaxBatchRows = setting('QV_SERVICE_BATCH_ROWS', 100000)
const kMaxBatchBytes = setting('QV_SERVICE_BATCH_BYTES', 64 * 1024 * 1024)
// The long text (pictures, layouts: megabytes a row) one page of a list holds besides
// its first row: the framework pages at 1,000 rows, which a login could fill with
// gigabytes of text stored one row at a time.
const kMaxPageBytes = setting('QV_SERVICE_PAGE_BYTES', 16 * 1024 * 1024)

// By the batch's HTTP request (the V2 adapter's own request for an OData V2 batch):
// {rows, bytes, last (the read before, settled), sum (its login's), released}.
const answered = new WeakMap()
// By login, what its batches under way have answered: {rows, bytes, batches}. Batches
// take turns, so a login's batches sent side by side would each hold an answer up to
// the bounds at once; they share them until their answers end.
const byLogin = new Map()

function batchState(req, http) {
  let state = answered.get(http)
  if (state) return state
  const login = String(req.user?.id ?? '')
  const sum = byLogin.get(login) ?? { rows: 0, bytes: 0, batches: 0 }
  byLogin.set(login, sum)
  sum.batches++
  answered.set(http, state = { rows: 0, bytes: 0, last: Promise.resolve(), sum, released: false })
  const release = () => {
    if (state.released) return
    state.released = true
    sum.rows -= state.rows
    sum.bytes -= state.bytes
    if (--sum.batches === 0) byLogin.delete(login)
  }
  // Released when the batch's answer is written or its client goes away.
  const res = http.res
  if (res && !res.destroyed && !res.writableFinished) res.once('close', release)
  else release()
  return state
}

// A character JSON text writes escaped, or one that takes more than a byte.
const kNotOneByte = /[^\x20-\x21\x23-\x5b\x5d-\x7e]/
// The length of a value as JSON text in bytes, about: names, quotes and separators
// counted. A text's in full: a character answers up to six bytes (a control
// character escaped), so that one of its length would let a login's text pass the
// bounds six times.
function sizeOf(value) {
  if (typeof value === 'string') return kNotOneByte.test(value) ? Buffer.byteLength(JSON.stringify(value)) : value.length + 2
  if (value === null || typeof value !== 'object') return 8
  if (Buffer.isBuffer(value)) return value.length
  let n = 2
  if (Array.isArray(value)) for (const v of value) n += sizeOf(v) + 1
  else for (const k in value) n += k.length + 4 + sizeOf(value[k])
  return n
}
const rowsOf = result => Array.isArray(result) ? result.length : result && typeof result === 'object' ? 1 : 0

// The long text columns a read of a list returns, by name.
function longColumnsRead(query, target) {
  const long = Object.values(target?.elements ?? {}).filter(e => e.type === 'cds.LargeString').map(e => e.name)
  const columns = query.SELECT.columns
  if (!columns || columns.some(c => c === '*' || c.ref?.[0] === '*')) return long
  return long.filter(name => columns.some(c => c.ref?.length === 1 && c.ref[0] === name))
}

// Cuts a page of a list short where its long text passes kMaxPageBytes, measured by
// the database before the rows are read (as the bytes of its JSON text: a text's
// length counts characters, of up to six bytes each): the framework then writes the
// next link to the first row left out.
async function boundPage(req) {
  const query = req.query
  const rows = query?.SELECT?.limit?.rows?.val
  if (!query.SELECT || query.SELECT.one || !Number.isInteger(rows) || rows < 2) return
  const long = longColumnsRead(query, req.target)
  if (!long.length) return
  const sizes = query.clone()
  sizes.SELECT.columns = long.map(name => ({ func: 'octet_length', args: [{ func: 'json_quote', args: [{ ref: [name] }] }], as: name }))
  delete sizes.SELECT.count
  let bytes = 0, keep = 0
  for (const row of await cds.db.run(sizes)) {
    for (const name of long) bytes += row[name] ?? 0
    // Only a page cut short gets a shorter limit: a last page shorter than its limit
    // would otherwise look full, and its next link would send the client for nothing.
    if (keep > 0 && bytes > kMaxPageBytes) {
      query.SELECT.limit.rows = { val: keep }
      return
    }
    keep++
  }
}

function boundReads(srv) {
  srv.prepend(() => srv.on('READ', '*', async (req, next) => {
    if (req.req?.method === 'GET') await boundPage(req)
    return next()
  }))
}

// The framework reads back what a part wrote to answer with the row: a change of
// one field of a row of megabytes would answer the megabytes, a batch of them the
// gigabytes. Those rows count too; past the bounds a change answers without its row
// (204, as asked with return=minimal; the program reads the row again then). A
// create's row is what its sender sent (bounded with the request's body): it is
// always answered, as the program takes a create answered 204 for one stored earlier.
// A create's read-back names its columns, a change's does not.
const isChangeReadBack = req => !req.req && !req.query?.SELECT?.columns

function boundBatchReads(srv) {
  srv.prepend(() => srv.on('READ', '*', (req, next) => {
    const http = req.http?.req
    // A part's own read, or the read back of what a part wrote.
    if (!http || !isBatch(http) || (req.req && req.req.method !== 'GET')) return next()
    const state = batchState(req, http)
    const read = state.last.then(async () => {
      // A batch whose client went away is bounded alone.
      const sum = state.released ? state : state.sum
      if (sum.rows >= kMaxBatchRows || sum.bytes >= kMaxBatchBytes) {
        if (isChangeReadBack(req)) return null
        if (req.req)
          return req.reject(413, `the batch's reads have answered ${sum.rows} rows (${sum.bytes} bytes) together with ` +
                                 `this login's other batches under way, the most one batch answers (${kMaxBatchRows} rows, ` +
                                 `${kMaxBatchBytes} bytes): read the rest in another request`)
      }
      const result = await next()
      const rows = rowsOf(result), bytes = sizeOf(result)
      state.rows += rows
      state.bytes += bytes
      if (!state.released) { sum.rows += rows; sum.bytes += bytes }
      return result
    })
    state.last = read.catch(() => {})
    return read
  }))
}

module.exports = { boundReads, boundBatchReads, settingProblem, kMaxBatchRows, kMaxBatchBytes, kMaxPageBytes }
