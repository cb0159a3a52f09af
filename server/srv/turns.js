// A batch's parts take turns with the worker's other requests. The framework runs a
// batch's parts one after another without ever going back to the event loop, so a
// request the worker took meanwhile (another login's read) would wait for the whole
// batch. Before each of its parts (a change set counts as one: its transaction is not
// held open across a wait, which would hold the write lock) a batch lets the worker
// read what came in, then waits until the requests that came before its turn are
// answered. Not those that come later: a stream of reads does not stop the batch. Nor
// a request waiting longer than kMostWaitMs: it waits for something other than this
// worker's time.
'use strict'
const cds = require('@sap/cds')

const kMostWaitMs = 1000

// Requests under way, in the order they came: token -> {seq, came}.
const underWay = new Map()
let lastSeq = 0
// Turns waiting: {seq (the last request they wait for), resolve}.
const turns = new Set()

const isBatch = req => /\/\$batch\/?$/i.test(req.qvPath ?? String(req.originalUrl ?? req.url ?? '').split('?')[0])

// Whether a request that came at or before seq is still under way and not yet waited
// for as long as a turn waits.
function holdsTurn(seq, now) {
  for (const { seq: s, came } of underWay.values()) {
    if (s > seq) return false
    if (now - came < kMostWaitMs) return true
  }
  return false
}

function settle() {
  const now = performance.now()
  for (const turn of turns) if (!holdsTurn(turn.seq, now)) turn.resolve()
}

// Middleware: a request other than a batch is under way from here until its answer
// is written whole (or its client goes away), whether or not the client reads it.
function underWayUntilAnswered(req, res, next) {
  if (isBatch(req)) return next()
  const token = {}
  underWay.set(token, { seq: ++lastSeq, came: performance.now() })
  let done = false
  const answered = () => {
    if (done) return
    done = true
    underWay.delete(token)
    settle()
  }
  const end = res.end
  res.end = function (...args) { answered(); return end.apply(this, args) }
  res.once('close', answered)
  next()
}

// Resolves when the batch may run its next part.
async function nextTurn() {
  await new Promise(resolve => setImmediate(resolve))
  const seq = lastSeq, now = performance.now()
  if (!holdsTurn(seq, now)) return
  await new Promise(resolve => {
    const timer = setTimeout(() => turn.resolve(), kMostWaitMs)
    const turn = { seq, resolve: () => { clearTimeout(timer); turns.delete(turn); resolve() } }
    turns.add(turn)
  })
}

// The framework opens each part's (or change set's) transaction with srv.tx(fn):
// a batch's waits for its turn first.
function batchesTakeTurns(srv) {
  const tx = srv.tx
  srv.tx = function (ctx, fn) {
    const req = cds.context?.http?.req
    if (this !== srv || typeof ctx !== 'function' || fn !== undefined || !req || !isBatch(req)) return tx.apply(this, arguments)
    return nextTurn().then(() => tx.call(this, ctx))
  }
}

module.exports = { underWayUntilAnswered, batchesTakeTurns }
