// A create is answered with its stored row, which the framework reads back by its key
// in the create's transaction: inside a change set's write lock that read cost as much
// as the create itself. Where the stored row follows from what was written alone (each
// value of a kind its column stores unchanged; the rest filled in by the column's
// default or the transaction's time and user), the transaction keeps the row and a
// read of that row by its key is answered from it. Any write in the transaction but a
// create (a change, a deletion, a statement of its own) forgets what was kept, and so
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
  if (!Array.isArray(S.columns) || !S.columns.length || !Array.isArray(w)) return null
  const cols = columns(entity)
  if (!cols) return null
  const names = []
  for (const c of S.columns) {
    if (!c || Object.keys(c).length !== 1 || !Array.isArray(c.ref) || c.ref.length !== 1 || !cols.has(c.ref[0])) return null
    names.push(c.ref[0])
  }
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

// Installs the keeping on the database service.
function createsAnswerFromTheirRows(db) {
  const kept = new WeakMap() // connection -> Map(key -> stored row)
  // The values a transaction's statements fill in ($now, $user.id), as it set them.
  const sessions = new WeakMap() // connection -> session variables
  const set = db.set
  db.set = function (variables) {
    if (this.dbc) {
      sessions.set(this.dbc, variables)
      kept.delete(this.dbc)
    }
    return set.apply(this, arguments)
  }
  // A transaction's start and end, and every statement but a read or a create, forget
  // what it kept; a create cannot change a row it did not write.
  db.prepend(() => db.on('*', async function (req, next) {
    const q = req.query, dbc = this.dbc
    if (!dbc || !q || typeof q !== 'object' || !(q.SELECT || q.INSERT)) {
      if (dbc) kept.delete(dbc)
      return next()
    }
    const map = kept.get(dbc)
    if (q.SELECT) {
      const read = map?.size && req.target ? rowRead(q, req.target) : null
      const stored = read && map.get(read.key)
      if (!stored) return next()
      const answer = {}
      for (const name of read.names) answer[name] = stored[name]
      return answer
    }
    const result = await next()
    keep(dbc, map, req.target, q.INSERT)
    return result
  }))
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

module.exports = { createsAnswerFromTheirRows, storedRow, rowRead }
