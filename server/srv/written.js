// A create is answered with its stored row, which the framework reads back by its key
// in the create's transaction: inside a change set's write lock that read cost as much
// as the create itself. Where the stored row follows from what was written alone (each
// value of a kind its column stores unchanged; the rest filled in by the column's
// default or the transaction's time and user), the transaction keeps the row and a
// read of that row by its key is answered from it. A change is answered the same, with
// a read of its row after the write: a whole row read by its key is kept, and a change
// of a kept row by its key, of values stored as written, keeps the row it leaves once
// the database says it changed one row. Any other write in the transaction (a change
// of anything else, a deletion, a statement of its own) forgets what was kept, and so
// does the transaction's end; everything else is read from the database as before.
'use strict'
const { boundAs } = require('./database')

const kMaxKept = 5000

// How a column stores a value written as is: null where it may convert it (affinity,
// time zones, number kinds), so that such a row is read back.
const kStoresUnchanged = {
  'cds.String': v => typeof v === 'string',
  'cds.LargeString': v => typeof v === 'string',
  'cds.UUID': v => typeof v === 'string',
  'cds.Boolean': v => typeof v === 'boolean',
  'cds.Integer': v => Number.isSafeInteger(v),
}
// A text SQLite gives back as it was given: no NUL, no half of a surrogate pair.
const plainText = v => typeof v !== 'string' || (!v.includes('\u0000') && v.isWellFormed())

// The columns a read of the entity answers with, and how each is filled when a create
// leaves it out; null for an entity whose stored rows this cannot tell.
const columnsOf = new WeakMap()
function columns(entity) {
  if (columnsOf.has(entity)) return columnsOf.get(entity)
  const out = new Map()
  for (const e of Object.values(entity.elements ?? {})) {
    if (e.isAssociation || e.virtual) continue
    const onInsert = e['@cds.on.insert']?.['='] ?? e['@cds.on.insert']
    const fill = onInsert === '$now' && e.type === 'cds.Timestamp' ? { now: true }
      : onInsert === '$user' && e.type === 'cds.String' ? { user: true }
      : onInsert !== undefined ? null
      : e.default === undefined ? { value: null }
      : 'val' in e.default && e.default.val !== undefined && (e.default.val === null || kStoresUnchanged[e.type]?.(e.default.val)) ? { value: e.default.val }
      : null
    if (!fill || e.localized || e.value || e.elements || (!kStoresUnchanged[e.type] && !fill.now)) {
      columnsOf.set(entity, null)
      return null
    }
    out.set(e.name, { ...fill, key: Boolean(e.key) })
  }
  out.keyNames = [...out].filter(([, c]) => c.key).map(([name]) => name)
  columnsOf.set(entity, out)
  return out
}

// The stored row of a create of `row`, or null where it may differ from what follows here.
function storedRow(entity, row, session) {
  const cols = columns(entity)
  if (!cols || !row || typeof row !== 'object' || Object.getPrototypeOf(row) !== Object.prototype) return null
  for (const name of Object.keys(row)) if (!cols.has(name)) return null
  const stored = {}
  for (const [name, fill] of cols) {
    const v = row[name]
    if (v === undefined) {
      if (fill.now) {
        const now = session?.$now
        if (typeof now !== 'string') return null
        stored[name] = new Date(now).toISOString()
      } else if (fill.user) {
        const user = session?.['$user.id']
        if (typeof user !== 'string') return null
        stored[name] = user
      } else {
        stored[name] = fill.value
      }
      continue
    }
    if (fill.now || fill.user) return null
    if (v !== null && (!kStoresUnchanged[entity.elements[name].type](v) || !plainText(v))) return null
    stored[name] = v === 0 ? 0 : v
  }
  return stored
}

const keyText = (entity, values) => JSON.stringify([entity.name, ...values])

// The key a read asks for where it asks for exactly one row of the entity by its whole
// key and names plain columns: {names, key}; null otherwise. The key is the text the
// database compares: the framework binds a text that reads as a date and time as the
// instant it names, which finds no row stored under the text as it was written.
function rowRead(query, entity) {
  const S = query?.SELECT
  if (!S || !S.one || S.orderBy || S.groupBy || S.having || S.search || S.distinct || S.count || S.limit || S.forUpdate || S.lock) return null
  // The key stands in the read's filter or in the filter of its one path step.
  const from = S.from?.ref
  if (!Array.isArray(from) || from.length !== 1 || Object.keys(S.from).length !== 1) return null
  const step = from[0]
  const infix = step && typeof step === 'object'
  if (infix ? step.id !== entity.name || Object.keys(step).some(k => k !== 'id' && k !== 'where') || S.where : step !== entity.name) return null
  const w = infix ? step.where : S.where
  const cols = columns(entity)
  if (!cols || !Array.isArray(w)) return null
  // A read naming no columns reads each column of an entity that has nothing else.
  if (S.columns === undefined && plainEntity(entity)) return keyOf(w, cols, entity, [...cols.keys()])
  if (!Array.isArray(S.columns) || !S.columns.length) return null
  const names = []
  for (const c of S.columns) {
    if (!c || Object.keys(c).length !== 1 || !Array.isArray(c.ref) || c.ref.length !== 1 || !cols.has(c.ref[0])) return null
    names.push(c.ref[0])
  }
  return keyOf(w, cols, entity, names)
}

const plainEntities = new WeakMap()
const plainEntity = entity => {
  let plain = plainEntities.get(entity)
  if (plain === undefined) plainEntities.set(entity, plain = Object.values(entity.elements).every(e => !e.isAssociation && !e.virtual))
  return plain
}

// The read of `names` by the whole key its filter names ({names, key}); null where the
// filter holds anything else.
function keyOf(w, cols, entity, names) {
  const given = new Map()
  for (let i = 0; i < w.length; i += 4) {
    const [ref, op, val, and] = [w[i], w[i + 1], w[i + 2], w[i + 3]]
    if (i + 3 < w.length && and !== 'and') return null
    if (op !== '=' || !ref?.ref || ref.ref.length !== 1 || Object.keys(ref).length !== 1 || !val || Object.keys(val).length !== 1 ||
        typeof val.val !== 'string' || given.has(ref.ref[0]) || !cols.get(ref.ref[0])?.key) return null
    const bound = boundAs(val.val)
    if (typeof bound !== 'string') return null
    given.set(ref.ref[0], bound)
  }
  const keys = cols.keyNames
  if (!keys.length || given.size !== keys.length) return null
  return { names, key: keyText(entity, keys.map(k => given.get(k))) }
}

// The row a change sets by its whole key, and what it sets: {key, data}; null where it
// may change another row or set anything but plain values. Further comparisons (the
// row's version) only decide whether the row changes.
function rowChange(query, entity) {
  const U = query?.UPDATE
  if (!U || Object.keys(query).length !== 1 || Object.keys(U).some(k => k !== 'entity' && k !== 'data' && k !== 'where')) return null
  const data = U.data, ref = U.entity?.ref
  if (!data || typeof data !== 'object' || Object.getPrototypeOf(data) !== Object.prototype) return null
  if (!Array.isArray(ref) || ref.length !== 1 || Object.keys(U.entity).length !== 1) return null
  const step = ref[0], infix = step && typeof step === 'object'
  if (infix ? step.id !== entity.name || Object.keys(step).some(k => k !== 'id' && k !== 'where') : step !== entity.name) return null
  const terms = []
  for (const w of [infix ? step.where : undefined, U.where]) {
    if (w === undefined) continue
    if (!Array.isArray(w)) return null
    if (!andedTerms(w, terms)) return null
  }
  // A row changed through a view that filters may leave it.
  const S = entity.query?.SELECT
  const cols = columns(entity)
  if (!cols || (entity.query && (!S || S.where || S.having || S.groupBy || S.limit || S.distinct))) return null
  const given = new Map()
  for (const [ref, val] of terms) {
    const name = ref.ref[0]
    if (!cols.get(name)?.key) continue
    const bound = typeof val.val === 'string' ? boundAs(val.val) : null
    if (typeof bound !== 'string' || given.has(name)) return null
    given.set(name, bound)
  }
  const keys = cols.keyNames
  if (!keys.length || given.size !== keys.length) return null
  return { key: keyText(entity, keys.map(k => given.get(k))), data }
}

// Pushes the comparisons "column = value" that `w` joins by "and" (also inside a
// bracket of its own) to `terms`; false where it holds anything else.
function andedTerms(w, terms, depth = 0) {
  let i = 0
  while (i < w.length) {
    if (i && w[i++] !== 'and') return false
    const x = w[i]
    if (x && typeof x === 'object' && Array.isArray(x.xpr) && Object.keys(x).length === 1) {
      if (depth > 4 || !andedTerms(x.xpr, terms, depth + 1)) return false
      i++
      continue
    }
    const [ref, op, val] = [w[i], w[i + 1], w[i + 2]]
    if (op !== '=' || !ref?.ref || ref.ref.length !== 1 || Object.keys(ref).length !== 1 || typeof ref.ref[0] !== 'string' ||
        !val || Object.keys(val).length !== 1 || !('val' in val)) return false
    terms.push([ref, val])
    i += 3
  }
  return true
}

// The stored row after a change that set `data` in the row `before`, or null where it
// may differ from what follows here.
const kIsoInstant = v => typeof v === 'string' && !Number.isNaN(Date.parse(v)) && new Date(v).toISOString() === v
function changedRow(entity, before, data, session) {
  const cols = columns(entity)
  if (!cols) return null
  const after = { ...before }
  for (const name of Object.keys(data)) {
    const v = data[name], e = entity.elements[name]
    if (!cols.has(name) || v === undefined) return null
    if (v !== null && !(e.type === 'cds.Timestamp' ? kIsoInstant(v) : kStoresUnchanged[e.type]?.(v) && plainText(v))) return null
    after[name] = v === 0 ? 0 : v
  }
  for (const name of cols.keys()) {
    const e = entity.elements[name]
    const onUpdate = e['@cds.on.update']?.['='] ?? e['@cds.on.update']
    if (onUpdate === undefined || name in data) continue
    if (onUpdate === '$now' && e.type === 'cds.Timestamp' && typeof session?.$now === 'string') after[name] = new Date(session.$now).toISOString()
    else if (onUpdate === '$user' && e.type === 'cds.String' && typeof session?.['$user.id'] === 'string') after[name] = session['$user.id']
    else return null
  }
  return cols.keyNames.every(k => typeof after[k] === 'string') ? after : null
}

// Installs the keeping on the database service.
function createsAnswerFromTheirRows(db) {
  const kept = new WeakMap() // connection -> Map(key -> stored row)
  // A statement of a connection may run while another of its statements is awaited:
  // what a read or write found is kept only where no other write came between.
  const writesOn = new WeakMap() // connection -> its writes but creates, counted
  const forget = dbc => {
    kept.delete(dbc)
    writesOn.set(dbc, (writesOn.get(dbc) ?? 0) + 1)
  }
  // The values a transaction's statements fill in ($now, $user.id), as it set them.
  const sessions = new WeakMap() // connection -> session variables
  const set = db.set
  db.set = function (variables) {
    if (this.dbc) {
      sessions.set(this.dbc, variables)
      forget(this.dbc)
    }
    return set.apply(this, arguments)
  }
  // A transaction's start and end, and every statement but a read or a create, forget
  // what it kept; a create cannot change a row it did not write.
  db.prepend(() => db.on('*', async function (req, next) {
    const q = req.query, dbc = this.dbc
    if (dbc && q?.UPDATE && req.target) return changeOne(dbc, req.target, q, next)
    if (!dbc || !q || typeof q !== 'object' || !(q.SELECT || q.INSERT)) {
      if (dbc) forget(dbc)
      return next()
    }
    const map = kept.get(dbc)
    if (q.SELECT) {
      const read = req.target ? rowRead(q, req.target) : null
      const stored = read && map?.get(read.key)
      if (!stored) {
        const before = writesOn.get(dbc)
        const result = await next()
        if (read && writesOn.get(dbc) === before) keepRead(dbc, req.target, read, result)
        return result
      }
      const answer = {}
      for (const name of read.names) answer[name] = stored[name]
      return answer
    }
    const before = writesOn.get(dbc)
    const result = await next()
    if (writesOn.get(dbc) === before) keep(dbc, map, req.target, q.INSERT)
    return result
  }))
  // A whole row read by its key stays as read until the transaction writes.
  const keepRead = (dbc, entity, read, row) => {
    const cols = columns(entity)
    if (!row || typeof row !== 'object' || Array.isArray(row) || read.names.length !== cols.size) return
    const stored = {}
    for (const name of cols.keys()) {
      if (!(name in row)) return
      stored[name] = row[name]
    }
    let map = kept.get(dbc)
    if (!map) kept.set(dbc, map = new Map())
    if (map.size >= kMaxKept) map.delete(map.keys().next().value)
    map.set(read.key, stored)
  }
  // A change of one row by its key, of a row kept: the row it leaves is kept instead of
  // everything, once the database says it changed that one row.
  const changeOne = async (dbc, entity, q, next) => {
    const change = rowChange(q, entity)
    const before = change && kept.get(dbc)?.get(change.key)
    forget(dbc)
    const writes = writesOn.get(dbc)
    const result = await next()
    if (!before || result !== 1 || writesOn.get(dbc) !== writes) return result
    const after = changedRow(entity, before, change.data, sessions.get(dbc))
    if (after) {
      const map = new Map()
      map.set(keyText(entity, columns(entity).keyNames.map(k => after[k])), after)
      kept.set(dbc, map)
    }
    return result
  }
  const keep = (dbc, map, entity, I) => {
    const rows = I.entries
    const keys = entity && columns(entity)?.keyNames
    if (!keys || !Array.isArray(rows) || I.rows || I.values || I.as || I.from || rows.length > kMaxKept) return
    const session = sessions.get(dbc)
    for (const row of rows) {
      const stored = storedRow(entity, row, session)
      if (!stored || !keys.every(k => typeof stored[k] === 'string')) continue
      if (!map) kept.set(dbc, map = new Map())
      if (map.size >= kMaxKept) map.delete(map.keys().next().value)
      map.set(keyText(entity, keys.map(k => stored[k])), stored)
    }
  }
}

module.exports = { createsAnswerFromTheirRows, storedRow, rowRead, rowChange, changedRow }
