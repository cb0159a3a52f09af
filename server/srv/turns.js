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
// request log) one after another, all in one go: each gives way there too. There a part
// of a change set also learns its turn (see changeSetPartsInOrder).
function batchPartsLetOthersPass(adapterClass) {
  const first = adapterClass.prototype.logger
  adapterClass.prototype.logger = function (req, res, next) {
    const turn = req._subrequest ? partTurns.get(req.headers) : undefined
    if (req._subrequest && readingParts.has(req.headers)) req.qvReadsOnly = true
    if (turn) {
      req.qvTurn = turn
      const end = res.end
      res.end = function (...args) { turn.answered(); return end.apply(this, args) }
    }
    const wait = req._subrequest ? othersPass() : undefined
    if (!wait) return first.call(this, req, res, next)
    wait.then(() => first.call(this, req, res, next), next)
  }
}

// The framework runs the parts of a change set side by side, and holds back only a
// part that names an earlier one ($1) until that one is answered: a change or removal
// of a row the set creates before it (or a create of one it removes) found the row or
// not by timing, and a part naming an earlier one ran after parts sent after it. The
// parts of a change set take effect in the order they were sent:
// - In a set without references each part enters the service (partsInTurn) once the part
//   sent before it is answered. Reading the parts' addresses and bodies still runs side
//   by side, before the set takes the write lock; read part after part, inside the lock,
//   a thousand creates held it 1.7 times as long.
// - In a set with a reference the framework holds parts back itself and answers some it
//   holds back without ever starting them (424), so no turn could wait for those: each
//   part is made to depend on the part sent before it, as a reference does, and is
//   refused with that part's refusal (the set's answer is its first refusal). A
//   reference is a Content-ID the reader resolved, and also any address beginning with
//   "$": the framework takes one naming a part by its number ($r1) or a change set by
//   its name for a reference too, after this reader.
// Called before the framework's batch handler is loaded: it keeps the reader it finds then.
const partTurns = new WeakMap() // a part's headers -> {before, answered, ready, entered}
// The headers of the parts whose transaction only reads: it takes no write turn.
const readingParts = new WeakSet()
// A part that neither comes to the service nor is answered (never seen) holds the
// set's first part no longer than this.
const kMostReadingMs = 10000
function changeSetPartsInOrder() {
  const reader = require.resolve('@sap/cds/libx/odata/parse/multipartToJson')
  if (require.cache[require.resolve('@sap/cds/libx/odata/middleware/batch')])
    throw new Error('the batch handler was loaded before its parts were put in order')
  const read = require(reader)
  const inOrder = async (body, boundary) => {
    const batch = await read(body, boundary)
    const sets = new Map()
    for (const request of batch.requests) {
      if (!request.atomicityGroup) {
        if (String(request.method).toUpperCase() === 'GET') readingParts.add(request.headers ??= {})
        continue
      }
      if (!sets.has(request.atomicityGroup)) sets.set(request.atomicityGroup, [])
      sets.get(request.atomicityGroup).push(request)
    }
    for (const parts of sets.values()) {
      if (parts.every(part => String(part.method).toUpperCase() === 'GET'))
        for (const part of parts) readingParts.add(part.headers ??= {})
      if (parts.some(part => part.dependsOn?.length || String(part.url ?? '').startsWith('$'))) {
        for (let i = 1; i < parts.length; i++) {
          parts[i].dependsOn ??= []
          if (!parts[i].dependsOn.includes(parts[i - 1].id)) parts[i].dependsOn.push(parts[i - 1].id)
        }
        continue
      }
      // The first part enters once every part is read (has come to the service or is
      // answered already): the set takes the write lock for its statements only.
      let left = parts.length, allRead
      const read = new Promise(resolve => { allRead = resolve })
      let before = Promise.race([read, new Promise(resolve => setTimeout(resolve, kMostReadingMs).unref())])
      for (const part of parts) {
        let answered, counted = false
        const ready = () => { if (!counted) { counted = true; if (--left === 0) allRead() } }
        const answer = new Promise(resolve => { answered = resolve })
        partTurns.set(part.headers ??= {}, { before, answered: () => { ready(); answered() }, ready, entered: false })
        before = answer
      }
    }
    return batch
  }
  require.cache[reader].exports = Object.assign(inOrder, read)
}

// A part's first request to the service waits for the part sent before it to be
// answered; undefined when there is nothing to wait for.
function partsInTurn(req) {
  const turn = req.req?.qvTurn
  if (!turn || turn.entered) return undefined
  turn.entered = true
  turn.ready()
  return turn.before
}

// The database's write lock is handed out in turns, across the worker processes that
// share it: a writer asks the first process for the lock and takes it once given it,
// and gives it back as its transaction ends. The logins waiting take turns in
// rotation: a login's turn serves its writes in the order they asked, until it has
// none waiting or has held the lock for kTurnMs, and the login goes behind the others
// waiting. So one login's change sets sent back to back keep another login's writes
// waiting for no more than the set under way, and a login's many small writes are
// served together between them, not one a set. A writer told the lock is free takes
// it at once, where one that polled for it came a while after it was free, often
// after the next change set.
const kTurn = 'qvWriteTurn'
const kTurnMs = 500

// In the first process: the queue of the workers' asks.
function writeTurnsInRotation(cluster) {
  const waiting = new Map() // login -> [{worker, id, login}], in the order they asked
  const rotation = [] // the logins waiting, other than the one whose turn it is
  let holder = null
  let turn = null // {login, since}: whose turn it is, since when
  const behind = login => { if (waiting.has(login) && !rotation.includes(login) && turn?.login !== login) rotation.push(login) }
  const next = () => {
    if (turn && waiting.has(turn.login) && performance.now() - turn.since < kTurnMs) return turn.login
    const ended = turn?.login
    turn = null
    if (ended !== undefined) behind(ended)
    if (!rotation.length) return undefined
    turn = { login: rotation.shift(), since: performance.now() }
    return turn.login
  }
  const grant = () => {
    for (let login; !holder && (login = next()) !== undefined;) {
      const queue = waiting.get(login), ask = queue.shift()
      if (!queue.length) waiting.delete(login)
      if (!ask.worker.isConnected()) continue
      holder = ask
      ask.worker.send({ [kTurn]: 'go', id: ask.id })
    }
  }
  const drop = keep => {
    for (const [login, queue] of waiting) {
      const left = queue.filter(keep)
      if (left.length) waiting.set(login, left)
      else {
        waiting.delete(login)
        if (rotation.includes(login)) rotation.splice(rotation.indexOf(login), 1)
      }
    }
  }
  cluster.on('message', (worker, message) => {
    const what = message?.[kTurn], id = message?.id
    if (!Number.isInteger(id)) return
    if (what === 'ask') {
      const login = String(message.login ?? '')
      if (!waiting.has(login)) waiting.set(login, [])
      waiting.get(login).push({ worker, id, login })
      behind(login)
    } else if (what === 'done') {
      if (holder?.worker === worker && holder.id === id) holder = null
      else drop(ask => ask.worker !== worker || ask.id !== id) // gave up waiting
    }
    grant()
  })
  cluster.on('exit', worker => {
    drop(ask => ask.worker !== worker)
    if (holder?.worker === worker) holder = null
    grant()
  })
}

// In a worker: asks for a turn of the write lock for login. turn resolves once it is
// this writer's; release gives it back, or withdraws the ask. Outside a cluster every
// turn is given at once.
let lastAsk = 0
const asked = new Map() // id -> resolve
function askWriteTurn(login) {
  if (typeof process.send !== 'function') return { turn: Promise.resolve(), release: () => {} }
  if (!lastAsk) process.on('message', message => {
    if (message?.[kTurn] !== 'go') return
    const go = asked.get(message.id)
    asked.delete(message.id)
    if (go) go()
    else process.send({ [kTurn]: 'done', id: message.id })
  })
  const id = ++lastAsk
  let released = false
  const turn = new Promise(resolve => asked.set(id, resolve))
  process.send({ [kTurn]: 'ask', id, login })
  return {
    turn,
    release: () => {
      if (released) return
      released = true
      asked.delete(id)
      if (process.connected) process.send({ [kTurn]: 'done', id })
    },
  }
}

module.exports = { writeTurnsInRotation, askWriteTurn, underWayUntilAnswered, batchesGiveWay, batchesTakeTurns, batchStatementsLetOthersPass, batchPartsLetOthersPass, changeSetPartsInOrder, partsInTurn, isBatch }
