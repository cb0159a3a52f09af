// The database layer: the framework's SQLite service, which infers and renders every
// query to SQL and prepares it anew. A change set's parts run inside one write
// transaction, and rendering took longer than running: a thousand creates rendered two
// queries of sixty columns a part while every other login's write waited. What the
// service infers, renders or prepares once is kept, by what decides the text, bounded
// in number.
'use strict'
const { Readable } = require('node:stream')
const SQLiteService = require('@cap-js/sqlite')
const SQLService = Object.getPrototypeOf(SQLiteService)

const kKept = 256

// A map that forgets its oldest entry past kKept.
function remember(map, key, value) {
  if (map.size >= kKept) map.delete(map.keys().next().value)
  map.set(key, value)
  return value
}

// The shape of a plain read: its text with every string value it compares with
// standing as "?" (an empty string stays apart: the framework reads it otherwise),
// the strings pushed to `strings` in order. Null where a query holds anything whose
// SQL may depend on a value's text (functions, expressions, searches, subqueries,
// nested expands, values of other kinds than text, numbers, truth values and null,
// texts the framework binds as another value).
const kWords = new Set(['=', '!=', '<>', '<', '<=', '>', '>=', 'and', 'or', 'not', 'in', 'is', 'null', '*'])
const kNames = new Set(['id', 'as', 'sort', 'nulls'])
const kFlags = new Set(['one', 'distinct', 'localized'])
const kNested = new Set(['SELECT', 'from', 'where', 'columns', 'orderBy', 'limit', 'rows', 'offset', 'list'])
function shapeOf(x, strings, inRef = false) {
  if (Array.isArray(x)) {
    let out = '['
    for (const e of x) {
      if (typeof e === 'string') {
        if (!inRef && !kWords.has(e.toLowerCase())) return null
        out += JSON.stringify(e) + ','
      } else {
        const inner = shapeOf(e, strings)
        if (inner === null) return null
        out += inner + ','
      }
    }
    return out + ']'
  }
  if (!x || typeof x !== 'object' || Object.getPrototypeOf(x) !== Object.prototype) return null
  let out = '{'
  for (const key of Object.keys(x)) {
    const v = x[key]
    let part
    if (key === 'val') {
      if (typeof v === 'string') {
        if (boundAs(v) !== v) return null // the framework binds another value (a date's text as UTC)
        if (v) strings.places?.push([x, key])
        strings.push(v); part = v ? '?' : '""'
      }
      else if (v === null || typeof v === 'boolean' || Number.isFinite(v)) part = JSON.stringify(v)
      else return null
    } else if (key === 'ref') {
      part = Array.isArray(v) ? shapeOf(v, strings, true) : null
    } else if (kNames.has(key) || (key === 'expand' && v === 'root')) {
      part = typeof v === 'string' ? JSON.stringify(v) : null
    } else if (kFlags.has(key)) {
      part = typeof v === 'boolean' ? String(v) : null
    } else if (kNested.has(key)) {
      part = shapeOf(v, strings)
    } else {
      return null
    }
    if (part === null) return null
    out += JSON.stringify(key) + ':' + part + ','
  }
  return out + '}'
}

// The shape of a change: its entity and filter as a read's, and the columns it sets,
// each with its value's kind (a text stands as "?", pushed to `strings` with its place).
// Null where anything in it may make its SQL depend on a value's text.
function updateShape(U, strings) {
  if (!U || typeof U !== 'object' || Object.getPrototypeOf(U) !== Object.prototype ||
      Object.keys(U).some(k => k !== 'entity' && k !== 'data' && k !== 'where')) return null
  const data = U.data
  if (!data || typeof data !== 'object' || Object.getPrototypeOf(data) !== Object.prototype) return null
  let out = '{"data":{'
  for (const key of Object.keys(data)) {
    const v = data[key]
    let part
    if (typeof v === 'string') {
      if (v && boundAs(v) !== v) return null
      if (v) { strings.places.push([data, key]); strings.push(v) }
      part = v ? '?' : '""'
    } else if (v === null || typeof v === 'boolean' || Number.isFinite(v)) part = JSON.stringify(v)
    else return null
    out += JSON.stringify(key) + ':' + part + ','
  }
  const entity = shapeOf(U.entity, strings)
  if (entity === null) return null
  out += '},"entity":' + entity
  if ('where' in U) {
    const where = shapeOf(U.where, strings)
    if (where === null) return null
    out += ',"where":' + where
  }
  return out + '}'
}

// What the framework binds for one string it compares with.
function boundAs(text) {
  const render = { values: [] }
  SQLiteService.CQN2SQL.prototype.val.call(render, { val: text })
  return render.values[0]
}

// What a rendered read bound, in order: the index of one of its strings, or a value
// that is no text ({value}). Null where it bound anything else.
function boundFrom(result, strings) {
  const values = result.values
  if (result._with?.length || result.entries || !Array.isArray(values)) return null
  const bound = []
  let next = 0
  for (const v of values) {
    if (typeof v === 'string') {
      if (next >= strings.length || v !== strings[next]) return null
      bound.push(next++)
    } else if (v === null || typeof v === 'boolean' || Number.isFinite(v)) {
      bound.push({ value: v })
    } else {
      return null
    }
  }
  return next === strings.length ? bound : null
}

class QuorvelDatabase extends SQLiteService {
  // Set, a connection takes the framework's own road alone, to compare with.
  frameworkRoad = false

  // A read of the same shape as one rendered before is the same SQL with its strings
  // bound in the same places. A shape is kept only where rendering bound each of its
  // strings once, in order, besides values of the shape itself (a limit, a truth value).
  cqn2sql(query, values) {
    if (query && typeof query === 'object' && Object.keys(query).length === 1 && query.UPDATE && this.model && !this.frameworkRoad)
      return this.renderUpdate(query, values)
    const strings = []
    const shape = query && typeof query === 'object' && Object.keys(query).length === 1 && query.SELECT
      ? shapeOf({ SELECT: query.SELECT }, strings) : null
    // Values given alongside are bound only where the query binds none of its own.
    const given = values !== undefined && values !== null && (typeof values !== 'object' || Object.keys(values).length > 0)
    if (shape === null || (given && !strings.length) || !this.model || this.frameworkRoad) return super.cqn2sql(query, values)
    let rendered = renderedReads.get(this.model)
    if (!rendered) renderedReads.set(this.model, rendered = new Map())
    const known = rendered.get(shape)
    if (known) return { sql: known.sql, values: known.bound.map(b => typeof b === 'number' ? strings[b] : b.value), cqn: known.cqn }
    const result = super.cqn2sql(query, values)
    const bound = boundFrom(result, strings)
    if (bound) remember(rendered, shape, { sql: result.sql, cqn: result.cqn, bound })
    return result
  }

  // A change of the same shape as one rendered before (the same entity, columns set
  // to values of the same kinds, the same filter) is the same SQL with its values bound
  // in the same places. Where each value goes is learnt from the shape rendered once
  // more with a marker for each text: the shape is kept only where the markers came out
  // as the texts did and everything else bound is of the shape itself.
  renderUpdate(query, values) {
    const strings = []
    strings.places = []
    const shape = updateShape(query.UPDATE, strings)
    const given = values !== undefined && values !== null && (typeof values !== 'object' || Object.keys(values).length > 0)
    if (shape === null) return super.cqn2sql(query, values)
    let rendered = renderedUpdates.get(this.model)
    if (!rendered) renderedUpdates.set(this.model, rendered = new Map())
    const known = rendered.get(shape)
    if (known && !(given && !known.bound.length))
      return { sql: known.sql, values: known.bound.map(b => typeof b === 'number' ? strings[b] : b.value) }
    const result = super.cqn2sql(query, values)
    if (!Array.isArray(result.values) || result.values === values || result.entries || result._with?.length) return result
    const markers = strings.map((_, i) => `\u0001qv${i}\u0001`)
    let marked = null
    try {
      for (const [i, [at, key]] of strings.places.entries()) at[key] = markers[i]
      marked = super.cqn2sql(query)
    } catch {
      marked = null
    } finally {
      for (const [i, [at, key]] of strings.places.entries()) at[key] = strings[i]
    }
    if (!marked || marked.sql !== result.sql || !Array.isArray(marked.values) || marked.values.length !== result.values.length) return result
    const bound = []
    for (const [i, v] of marked.values.entries()) {
      const slot = typeof v === 'string' ? markers.indexOf(v) : -1
      if (slot >= 0 ? result.values[i] !== strings[slot] : typeof v === 'string' || !(v === null || typeof v === 'boolean' || Number.isFinite(v)) || !Object.is(v, result.values[i]))
        return result
      bound.push(slot >= 0 ? slot : { value: v })
    }
    remember(rendered, shape, { sql: result.sql, bound })
    return result
  }

  // A create of rows into an entity named alone is inferred as the create into that
  // entity before: the same target and sources around the query's own rows.
  cqn4sql(q, useTechnicalAlias = true) {
    const into = plainInsertInto(q)
    if (!into || !this.model || this.frameworkRoad) return super.cqn4sql(q, useTechnicalAlias)
    let inferred = inferredCreates.get(this.model)
    if (!inferred) inferredCreates.set(this.model, inferred = new Map())
    const key = `${useTechnicalAlias}\u0000${into.ref[0]}\u0000${into.as ?? ''}`
    const known = inferred.get(key)
    if (!known) {
      const out = super.cqn4sql(q, useTechnicalAlias)
      if (out === q) remember(inferred, key, { same: true })
      else if (Object.getPrototypeOf(Object.getPrototypeOf(out)) === q && plainInsertInto(out) && !out.INSERT.into.as === !into.as)
        remember(inferred, key, {
          sources: out.sources, target: out._target, name: out.INSERT.into.ref[0],
          links: Object.getOwnPropertyNames(into).filter(n => n !== 'ref' && n !== 'as').map(n => [n, into[n]]),
        })
      return out
    }
    if (known.same) return q
    // As the framework leaves them: the query and its inferred copy know their target,
    // the create's target names the entity's own, and its path the steps it resolved.
    // The copy holds what the query holds rather than inheriting it: an object made a
    // prototype costs V8 a map of its own, twice a create.
    const sources = {}
    for (const alias in known.sources) sources[alias] = { ...known.sources[alias] }
    for (const [name, value] of known.links)
      Object.defineProperty(into, name, { value: Array.isArray(value) ? value.map(l => ({ ...l })) : value, writable: true, configurable: true })
    const found = { sources: { value: sources, writable: true }, _target: { value: known.target, writable: true, configurable: true } }
    Object.defineProperties(q, found)
    const out = Object.create(Object.getPrototypeOf(q), Object.getOwnPropertyDescriptors(q))
    const I = Object.create(Object.getPrototypeOf(q.INSERT), Object.getOwnPropertyDescriptors(q.INSERT))
    I.into = { ref: [known.name] }
    if (into.as) I.into.as = into.as
    out.INSERT = I
    return out
  }

  // A connection keeps the statements it prepared, by their text (values are bound,
  // so a part's statements are those of the part before). A statement read as a
  // stream is busy until read out and is prepared for that read alone.
  prepare(sql) {
    const dbc = this.dbc
    if (!dbc || typeof sql !== 'string' || this.frameworkRoad) return super.prepare(sql)
    let statements = preparedBy.get(dbc)
    if (!statements) preparedBy.set(dbc, statements = new Map())
    let stmt = statements.get(sql)
    if (!stmt) {
      try {
        stmt = dbc.prepare(sql)
      } catch {
        return super.prepare(sql) // fails again, naming the statement
      }
      remember(statements, sql, stmt)
    }
    return {
      run: (...args) => this._run(stmt, ...args),
      get: (...args) => stmt.get(...args),
      all: (...args) => stmt.all(...args),
      stream: (...args) => super.prepare(sql).stream(...args),
    }
  }

  // A create of plain rows: its SQL and columns follow from the entity alone.
  static CQN2SQL = class extends SQLiteService.CQN2SQL {
    // The framework binds any text that looks like a date and time as that instant,
    // whatever it is compared with: a key text such as "2024-05-01T10:00:00Z" then never
    // found its row. A text compared with a text column is bound as it stands.
    xpr(x) {
      const { xpr } = x
      if (Array.isArray(xpr))
        for (let i = 0; i < xpr.length; i++) {
          const v = xpr[i]
          if (v && typeof v === 'object' && (typeof v.val === 'string' || Array.isArray(v.list)) &&
              (comparedWithText(xpr, i, -1) || comparedWithText(xpr, i, 1)))
            for (const e of v.list ?? [v]) if (typeof e?.val === 'string') keptAsText.add(e)
        }
      return super.xpr(x)
    }

    val(v) {
      return keptAsText.has(v) ? SQLService.CQN2SQL.prototype.val.call(this, v) : super.val(v)
    }

    // A change binds its values as it binds a comparison's: a text column set to such a
    // text (a key sent along with the change, a setting's value) is set to the text.
    UPDATE(q) {
      const data = q.UPDATE?.data, elements = q._target?.elements
      if (!data || typeof data !== 'object' || !elements) return super.UPDATE(q)
      let kept = null
      for (const c in data)
        if (typeof data[c] === 'string' && kTextTypes.has(elements[c]?.type) && boundAs(data[c]) !== data[c]) {
          const v = { val: data[c] }
          keptAsText.add(v)
          ;(kept ??= {})[c] = v
        }
      if (!kept) return super.UPDATE(q)
      const rest = { ...data }
      for (const c in kept) delete rest[c]
      return super.UPDATE({ __proto__: q, UPDATE: { __proto__: q.UPDATE, data: rest, with: { ...q.UPDATE.with, ...kept } } })
    }

    INSERT_entries(q) {
      const { INSERT } = q
      const elements = q.elements || q._target?.elements
      const rows = INSERT.entries
      if (!elements || !q._target || this.values?.length || this.srv?.frameworkRoad || !Array.isArray(rows) || !rows.length ||
          rows.some(r => !r || typeof r !== 'object' || Object.getPrototypeOf(r) !== Object.prototype))
        return super.INSERT_entries(q)
      let byTarget = renderedCreates.get(elements)
      if (!byTarget) renderedCreates.set(elements, byTarget = new Map())
      const key = `${this.cqn?.UPSERT ? 'UPSERT' : 'INSERT'}\u0000${q._target.name}\u0000${INSERT.into?.ref?.[0]}\u0000${INSERT.into?.as ?? ''}`
      const known = byTarget.get(key)
      const values = [...this.values]
      let sql
      if (!known) {
        sql = super.INSERT_entries(q)
        remember(byTarget, key, { sql, columns: [...this.columns], managed: this._managed })
      } else {
        this.columns = [...known.columns]
        this._managed = known.managed
        sql = this.sql = known.sql
      }
      // The rows' JSON text is bound as it stands; the framework streams it, for rows
      // whose values may be streams themselves.
      const text = this.entriesText(rows)
      if (text !== null) this.entries = [[...values, text]]
      else if (known) {
        const stream = Readable.from(this.INSERT_entries_stream(rows), { objectMode: false })
        stream.type = 'json'
        stream._raw = rows
        this.entries = [[...values, stream]]
      }
      return sql
    }

    // The text the framework's stream of the rows reads out to, or null where a value
    // is a stream.
    entriesText(rows) {
      const elements = this.cqn._target?.elements || {}
      let out = '['
      let sep = ''
      for (const row of rows) {
        out += `${sep}{`
        sep = ','
        let sepsub = ''
        for (const key in row) {
          let val = row[key]
          if (val === undefined) continue
          if (val instanceof Readable) return null
          if (val != null && elements[key]?.type in this.BINARY_TYPES) val = Buffer.from(val, 'base64').toString('base64')
          out += `${sepsub}${JSON.stringify(key)}:${JSON.stringify(val)}`
          sepsub = ','
        }
        out += '}'
      }
      return out + ']'
    }
  }
}

// Whether the operand beside xpr[at] (before it: step -1, after it: 1), past the
// comparison between them, is a column of text.
const kTextTypes = new Set(['cds.String', 'cds.LargeString', 'cds.UUID'])
function comparedWithText(xpr, at, step) {
  let i = at + step
  while (typeof xpr[i] === 'string' && !/^(and|or)$/i.test(xpr[i])) i += step
  if (i === at + step) return false // no comparison between them
  return kTextTypes.has(xpr[i]?.ref && xpr[i].element?.type)
}
const keptAsText = new WeakSet()

// The `into` of a create of rows into one entity named by its name alone (perhaps with
// an alias), or null.
function plainInsertInto(q) {
  if (!q || typeof q !== 'object' || Object.keys(q).length !== 1) return null
  const I = q.INSERT
  if (!I || typeof I !== 'object' || !Array.isArray(I.entries) || Object.keys(I).some(k => k !== 'into' && k !== 'entries')) return null
  const into = I.into
  if (!into || typeof into !== 'object' || Object.getPrototypeOf(into) !== Object.prototype ||
      Object.keys(into).some(k => k !== 'ref' && k !== 'as') || !Array.isArray(into.ref) || into.ref.length !== 1 ||
      typeof into.ref[0] !== 'string' || (into.as !== undefined && typeof into.as !== 'string')) return null
  return into
}

const inferredCreates = new WeakMap() // model -> Map(alias kind and names -> {sources, target, name, links} or {same})
const renderedReads = new WeakMap() // model -> Map(shape -> {sql, cqn})
const renderedUpdates = new WeakMap() // model -> Map(shape -> {sql, bound})
const renderedCreates = new WeakMap() // an entity's elements -> Map(kind and names -> {sql, columns, managed})
const preparedBy = new WeakMap() // connection -> Map(sql -> statement)

module.exports = QuorvelDatabase
module.exports.boundAs = boundAs
