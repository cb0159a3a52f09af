// The database layer: the framework's SQLite service, which renders every query to
// SQL and prepares it anew. A change set's parts run inside one write transaction,
// and rendering took longer than running: a thousand creates rendered two queries
// of sixty columns a part while every other login's write waited. What the service
// renders or prepares once is kept, by what decides the text, bounded in number.
'use strict'
const { Readable } = require('node:stream')
const SQLiteService = require('@cap-js/sqlite')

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
  // A read of the same shape as one rendered before is the same SQL with its strings
  // bound in the same places. A shape is kept only where rendering bound each of its
  // strings once, in order, besides values of the shape itself (a limit, a truth value).
  cqn2sql(query, values) {
    const strings = []
    const shape = query && typeof query === 'object' && Object.keys(query).length === 1 && query.SELECT
      ? shapeOf({ SELECT: query.SELECT }, strings) : null
    // Values given alongside are bound only where the query binds none of its own.
    const given = values !== undefined && values !== null && (typeof values !== 'object' || Object.keys(values).length > 0)
    if (shape === null || (given && !strings.length) || !this.model) return super.cqn2sql(query, values)
    let rendered = renderedReads.get(this.model)
    if (!rendered) renderedReads.set(this.model, rendered = new Map())
    const known = rendered.get(shape)
    if (known) return { sql: known.sql, values: known.bound.map(b => typeof b === 'number' ? strings[b] : b.value), cqn: known.cqn }
    const result = super.cqn2sql(query, values)
    const bound = boundFrom(result, strings)
    if (bound) remember(rendered, shape, { sql: result.sql, cqn: result.cqn, bound })
    return result
  }

  // A connection keeps the statements it prepared, by their text (values are bound,
  // so a part's statements are those of the part before). A statement read as a
  // stream is busy until read out and is prepared for that read alone.
  prepare(sql) {
    const dbc = this.dbc
    if (!dbc || typeof sql !== 'string') return super.prepare(sql)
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
    INSERT_entries(q) {
      const { INSERT } = q
      const elements = q.elements || q._target?.elements
      const rows = INSERT.entries
      if (!elements || !q._target || this.values?.length || !Array.isArray(rows) || !rows.length ||
          rows.some(r => !r || typeof r !== 'object' || Object.getPrototypeOf(r) !== Object.prototype))
        return super.INSERT_entries(q)
      let byTarget = renderedCreates.get(elements)
      if (!byTarget) renderedCreates.set(elements, byTarget = new Map())
      const key = `${this.cqn?.UPSERT ? 'UPSERT' : 'INSERT'}\u0000${q._target.name}\u0000${INSERT.into?.ref?.[0]}\u0000${INSERT.into?.as ?? ''}`
      const known = byTarget.get(key)
      if (!known) {
        const sql = super.INSERT_entries(q)
        remember(byTarget, key, { sql, columns: [...this.columns], managed: this._managed })
        return sql
      }
      this.columns = [...known.columns]
      this._managed = known.managed
      const stream = Readable.from(this.INSERT_entries_stream(rows), { objectMode: false })
      stream.type = 'json'
      stream._raw = rows
      this.entries = [[...this.values, stream]]
      return (this.sql = known.sql)
    }
  }
}

const renderedReads = new WeakMap() // model -> Map(shape -> {sql, cqn})
const renderedCreates = new WeakMap() // an entity's elements -> Map(kind and names -> {sql, columns, managed})
const preparedBy = new WeakMap() // connection -> Map(sql -> statement)

module.exports = QuorvelDatabase
module.exports.boundAs = boundAs
