// A batch's work takes turns with the worker's other requests. The framework runs a
// batch's parts one after another without ever going back to the event loop, so a
// request the worker took meanwhile (another login's read) would wait for the whole
// batch. A batch's steps (reading it into parts, each of its parts, its answer's end)
// each wait for a turn: turns go to the waiting batches in the order they asked, one
// a pass of the event loop, so that the worker reads what came in between them, and
// a turn waits until the requests that came before it are answered. Not those that
// come later: a stream of reads does not stop the batch. Nor a request under way
// longer than kMostWaitMs: it waits for something other than this worker's time. A
// change set is one step.
'use strict'
const cds = require('@sap/cds')

const kMostWaitMs = 1000

// Requests under way, in the order they came: token -> {seq, came}.
const underWay = new Map()
let lastSeq = 0
// The steps waiting for a turn, in the order they asked (their resolve functions).
const steps = []
let granting = false
// The turn waiting for earlier requests to be answered: {seq, go}.
let held = null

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

function grant() {
  steps.shift()()
  if (steps.length) grantNext()
  else granting = false
}

// The next turn, in a later pass of the event loop than the last.
function grantNext() {
  granting = true
  setImmediate(() => {
    const seq = lastSeq
    if (!holdsTurn(seq, performance.now())) return grant()
    const timer = setTimeout(() => held.go(), kMostWaitMs)
    held = { seq, go: () => { clearTimeout(timer); held = null; grant() } }
  })
}

const nextTurn = () => new Promise(resolve => {
  steps.push(resolve)
  if (!granting) grantNext()
})

function answered() {
  if (held && !holdsTurn(held.seq, performance.now())) held.go()
}

// Middleware: a request other than a batch is under way from here until its answer
// is written whole (or its client goes away), whether or not the client reads it. A
// batch is read into parts at its turn, and ends its answer at a turn (the OData V2
// side converts the whole answer when it ends).
function underWayUntilAnswered(req, res, next) {
  if (isBatch(req)) {
    const end = res.end
    res.end = function (...args) { nextTurn().then(() => end.apply(this, args)); return this }
    return nextTurn().then(() => next(), next)
  }
  const token = {}
  underWay.set(token, { seq: ++lastSeq, came: performance.now() })
  let done = false
  const over = () => {
    if (done) return
    done = true
    underWay.delete(token)
    answered()
  }
  const end = res.end
  res.end = function (...args) { over(); return end.apply(this, args) }
  res.once('close', over)
  next()
}

// Middleware: a batch's walk and what reads it next (the OData V2 adapter converting
// it, or the framework splitting it into parts) each take a turn of their own.
function batchesGiveWay(req, res, next) {
  if (!isBatch(req)) return next()
  nextTurn().then(() => next(), next)
}

// The framework opens each part's (or change set's) transaction with srv.tx(fn):
// a batch's waits for its turn first, and its parts' first slice starts with it.
function batchesTakeTurns(srv) {
  const tx = srv.tx
  srv.tx = function (ctx, fn) {
    const req = cds.context?.http?.req
    if (this !== srv || typeof ctx !== 'function' || fn !== undefined || !req || !isBatch(req)) return tx.apply(this, arguments)
    return nextTurn().then(() => { sliceStart = performance.now(); return tx.call(this, ctx) })
  }
}

// Within a step (a change set above all) the framework runs part after part without
// going back to the event loop: a batch's parts give way, where each part starts and
// before each of their statements, once the event loop has run kSliceMs of them in
// one turn, so that this worker's other requests (another login's read) go on
// meanwhile. They wait in the order they came, and each later turn lets the first
// kWokenTogether of them go on: all of them at once ran a thousand parts' work in one go. A
// change set's write lock is no reason to run on: another write waits for it without
// stopping the process (start.js).
const kSliceMs = 10
const kWokenTogether = 16
let sliceStart = performance.now()
const waiting = []
let scheduled = false
function wakeLater() {
  if (scheduled) return
  scheduled = true
  setImmediate(() => {
    scheduled = false
    sliceStart = performance.now()
    for (const go of waiting.splice(0, kWokenTogether)) go()
    if (waiting.length) wakeLater()
  })
}
function othersPass() {
  if (!waiting.length && performance.now() - sliceStart < kSliceMs) return undefined
  return new Promise(resolve => {
    waiting.push(resolve)
    wakeLater()
  })
}
const inBatch = () => {
  const req = cds.context?.http?.req
  return req && isBatch(req)
}
function batchStatementsLetOthersPass(db) {
  db.before('*', () => inBatch() ? othersPass() : undefined)
}
// The framework's OData router takes a batch's parts through its first handler (the
// request log) one after another, all in one go: each gives way there too.
// And the framework would run the parts of a change set side by side, so that a part
// changing or deleting a row the set creates before it (or creating one it deleted)
// found the row or not by timing: each part of a change set enters the service (see
// partsInTurn) once the part before it is answered, so the parts take effect in the
// order they were sent. What comes before (reading the part's address and body) still
// runs side by side, before the set takes the write lock.
const lastPartOf = new WeakMap() // a change set's context -> the answer of its last part
function batchPartsLetOthersPass(adapterClass) {
  const first = adapterClass.prototype.logger
  adapterClass.prototype.logger = function (req, res, next) {
    if (!req._subrequest) return first.call(this, req, res, next)
    const set = cds.context
    if (set) {
      const end = res.end
      req.qvTurn = { before: lastPartOf.get(set), entered: false }
      lastPartOf.set(set, new Promise(answered => {
        res.end = function (...args) { answered(); return end.apply(this, args) }
      }))
    }
    const wait = othersPass()
    if (!wait) return first.call(this, req, res, next)
    wait.then(() => first.call(this, req, res, next), next)
  }
}

// A part's first request to the service waits for the part before it to be answered;
// undefined when there is nothing to wait for.
function partsInTurn(req) {
  const turn = req.req?.qvTurn
  if (!turn || turn.entered) return undefined
  turn.entered = true
  return turn.before
}

module.exports = { underWayUntilAnswered, batchesGiveWay, batchesTakeTurns, batchStatementsLetOthersPass, batchPartsLetOthersPass, partsInTurn, isBatch }
