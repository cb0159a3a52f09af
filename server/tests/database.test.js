// The database layer renders a read or a create it rendered before in the same shape
// from what it kept: random reads and creates of the service's entities, each in
// several shapes and with values of every kind, come out as the framework renders
// them afresh, text and bound values alike.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const path = require('node:path')
const { text } = require('node:stream/consumers')

process.chdir(path.join(__dirname, '..'))
process.env.CDS_CONFIG = JSON.stringify({ requires: { db: { kind: 'sqlite', credentials: { url: ':memory:' } } }, log: { levels: { cds: 'warn', db: 'warn', sqlite: 'warn' } } })
const cds = require('@sap/cds')
const SQLiteService = require('@cap-js/sqlite')
const { mulberry32 } = require('./support')

let db
// The framework's own rendering, nothing kept.
const framework = query => new SQLiteService.CQN2SQL(db).render(SQLiteService.prototype.cqn4sql.call(db, query))
test.before(async () => {
  cds.model = cds.compile.for.nodejs(await cds.load(['db', 'srv']).then(cds.minify))
  db = await cds.connect.to('db')
  await cds.deploy(cds.model).to(db)
})
test.after(() => db?.disconnect())

const kEntities = ['QuorvelService.Guests', 'QuorvelService.Seatings', 'QuorvelService.Events', 'quorvel.Users', 'quorvel.GuestLogs',
                   'quorvel.Modiftrackers', 'QuorvelService.Tickets']
const kTexts = ['', ' ', "o'brien", '%_\\', 'ÄÖü ß', '1', 'null', 'true', '2024-05-01T10:00:00.000Z', 'upper(x)', '?']

test('reads and creates come out as the framework renders them', async () => {
  assert.equal(db.constructor.name, 'QuorvelDatabase', 'the service connects through its own database layer')
  const rnd = mulberry32(20240501)
  const pick = list => list[Math.floor(rnd() * list.length)]
  const value = () => {
    const r = rnd()
    return r < 0.5 ? pick(kTexts) + (rnd() < 0.5 ? crypto.randomUUID() : '') : r < 0.65 ? Math.floor(rnd() * 100) - 5
      : r < 0.8 ? rnd() < 0.5 : r < 0.9 ? null : pick(kTexts)
  }
  let kept = 0
  for (let shape = 0; shape < 150; shape++) {
    const name = pick(kEntities), entity = cds.model.definitions[name]
    const columns = Object.values(entity.elements).filter(e => !e.isAssociation && !e.virtual).map(e => e.name)
    const chosen = columns.filter(() => rnd() < 0.3)
    const compared = Array.from({ length: 1 + Math.floor(rnd() * 3) }, () => [pick(columns), pick(['=', '!=', '<>', '<', '>=', 'in', 'like'])])
    const joiner = pick(['and', 'or']), func = rnd() < 0.1, infix = rnd() < 0.3, one = rnd() < 0.5, limit = rnd() < 0.2 ? 1 + Math.floor(rnd() * 5) : 0
    const orderBy = rnd() < 0.3 ? [{ ref: [pick(columns)], sort: pick(['asc', 'desc']) }] : null
    // The same shape three times with other values of the same kinds (a string stays a
    // string, and an empty one empty), then once with values of any kind, perhaps for
    // one row or all.
    const kinds = compared.map(([, op]) => op === 'in' ? [value(), value()] : [value()])
    for (let round = 0; round < 4; round++) {
      const again = v => round === 3 ? value() : typeof v === 'string' ? (v === '' ? '' : v + round) : v
      const where = []
      compared.forEach(([column, op], i) => {
        if (i) where.push(joiner)
        const left = func ? { func: 'upper', args: [{ ref: [column] }] } : { ref: [column] }
        where.push(left, op, op === 'in' ? { list: kinds[i].map(v => ({ val: again(v) })) } : { val: again(kinds[i][0]) })
      })
      const single = round === 3 && rnd() < 0.5 ? !one : one
      const make = () => {
        const q = (single ? SELECT.one : SELECT).from(infix ? { ref: [{ id: name, where: structuredClone(where) }] } : name)
        if (chosen.length) q.columns(...chosen)
        if (!infix) q.SELECT.where = structuredClone(where)
        if (orderBy) q.SELECT.orderBy = structuredClone(orderBy)
        if (limit) q.SELECT.limit = { rows: { val: limit } }
        q.SELECT.expand = 'root'
        return q
      }
      const [mine, fresh] = [() => db.cqn2sql(make()), () => framework(make())].map(render => {
        try { return render() } catch (e) { return { failed: e.message } }
      })
      const what = r => r.failed ? r : { sql: r.sql, values: r.values }
      assert.deepEqual(what(mine), what(fresh), JSON.stringify(make()))
      kept += round && mine.constructor === Object ? 1 : 0
    }
    // A create of some of the entity's columns, twice with other rows.
    for (let round = 0; round < 2; round++) {
      const row = Object.fromEntries(columns.filter(() => rnd() < 0.4).map(c => [c, value()]))
      const make = () => INSERT.into(name).entries(structuredClone(row))
      const mine = db.cqn2sql(make())
      const fresh = framework(make())
      assert.equal(mine.sql, fresh.sql)
      assert.deepEqual(mine.columns, fresh.columns)
      assert.equal(await text(mine.entries[0].at(-1)), await text(fresh.entries[0].at(-1)), JSON.stringify(row))
    }
  }
  // Most reads of a shape seen before came from what was kept.
  assert.ok(kept > 100, `${kept} reads rendered from what was kept`)
})

// The framework binds a string that reads as a date and time as that instant in UTC,
// whatever it is compared with; compared with a text column it is bound as it stands,
// also where a shape was kept from a plain string.
test('a string that reads as a date and time is bound as an instant only where compared with a time', () => {
  const kCases = [
    ['QuorvelService.Guests', 'Ts_modif', '<', false],
    ['QuorvelService.Guests', 'Firstname', '=', true],
    ['quorvel.Users', 'User_id', '=', true],
  ]
  for (const [name, column, op, text] of kCases)
    for (const v of ['plain', '2024-05-01T10:00:00.000Z', '2024-05-01T12:00:00+02:00', '2024-05-01T10:00:00Z', '2024-05-01T10:00:00.1234567890Z']) {
      const make = () => SELECT.one.from(name).where([{ ref: [column] }, op, { val: v }])
      const mine = db.cqn2sql(make()), fresh = framework(make())
      const expected = text ? [v, ...fresh.values.slice(1)] : fresh.values
      assert.deepEqual([mine.sql, mine.values], [fresh.sql, expected], `${name} ${column} ${op} ${v}`)
    }
})

// Random creates into every entity, each run on the service's road and on the
// framework's own road alike: the stored rows (read by sqlite3) and what each create
// answers are the same.
test('creates store and answer what the framework\'s own road stores and answers', async () => {
  const { execFileSync } = require('node:child_process')
  const os = require('node:os'), fs = require('node:fs')
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-creates-'))
  const connect = async (name, frameworkRoad) => {
    const srv = await cds.connect.to(name, { kind: 'sqlite', impl: 'srv/database.js', credentials: { url: path.join(dir, `${name}.sqlite`) } })
    await cds.deploy(cds.model).to(srv)
    srv.frameworkRoad = frameworkRoad
    return srv
  }
  const [mine, theirs] = [await connect('kept', false), await connect('framework', true)]
  try {
    const rnd = mulberry32(20240502)
    const pick = list => list[Math.floor(rnd() * list.length)]
    const entities = Object.values(cds.model.definitions).filter(d => d.kind === 'entity' && !d.query?.SELECT?.where &&
      /^(quorvel|QuorvelService)\./.test(d.name) && !d['@cds.persistence.skip'])
    const valueOf = e => {
      const r = rnd()
      if (r < 0.08) return null
      if (r < 0.12) return pick([1, true, 'x', '', ' '])
      switch (e.type) {
        case 'cds.UUID': return rnd() < 0.2 ? pick(['a', 'b']) : crypto.randomUUID()
        case 'cds.Integer': case 'cds.Int32': case 'cds.Int64': return Math.floor(rnd() * 2000) - 1000
        case 'cds.Boolean': return rnd() < 0.5
        case 'cds.Timestamp': case 'cds.DateTime': return pick(['2024-05-01T10:00:00.000Z', '2024-05-01T12:00:00+02:00', '2024-05-01T10:00:00Z'])
        default: return pick(['', "o'brien", 'ÄÖü ß', '"{[', '1', 'null', '\u2028']) + (rnd() < 0.5 ? String(Math.floor(rnd() * 50)) : '')
      }
    }
    for (let round = 0; round < 6; round++) {
      const creates = Array.from({ length: 60 }, () => {
        const entity = pick(entities)
        const columns = Object.values(entity.elements).filter(e => !e.isAssociation && !e.virtual)
        const rows = Array.from({ length: rnd() < 0.8 ? 1 : 2 + Math.floor(rnd() * 3) }, () =>
          Object.fromEntries(columns.filter(e => e.key || rnd() < 0.4).map(e => [e.name, valueOf(e) || (e.key ? crypto.randomUUID() : null)])))
        return { name: entity.name, rows, as: rnd() < 0.1 ? 'x' : undefined }
      })
      const run = db => db.tx(async tx => {
        const answers = []
        for (const c of creates) {
          const q = INSERT.into(c.name).entries(structuredClone(c.rows))
          if (c.as) q.INSERT.into.as = c.as
          try {
            const result = await tx.run(q)
            answers.push({ keys: [...result], rows: result.affectedRows ?? result.results?.map(r => r.changes) })
          } catch (e) {
            answers.push({ failed: e.message })
          }
        }
        return answers
      })
      // Both in one context: the same user and time fill in the same managed columns.
      const [a, b] = await cds.tx({ user: new cds.User({ id: 'ann' }) }, async () => [await run(mine), await run(theirs)])
      assert.deepEqual(a, b)
      assert.ok(a.filter(x => !x.failed).length > 20, 'most creates were stored')
    }
    const tables = execFileSync('sqlite3', [path.join(dir, 'kept.sqlite'), "select name from sqlite_master where type = 'table' order by name"], { encoding: 'utf8' }).trim().split('\n')
    assert.ok(tables.length > 15)
    let stored = 0
    for (const table of tables) {
      // Each transaction fills in its own time; every time given above lies in 2024.
      const dump = file => execFileSync('sqlite3', ['-json', path.join(dir, file), `select * from "${table}" order by rowid`], { encoding: 'utf8' })
        .replace(/"(?!2024-)\d{4}-\d\d-\d\dT[\d:.]+Z"/g, '"now"')
      const rows = dump('kept.sqlite')
      assert.equal(rows, dump('framework.sqlite'), table)
      stored += rows ? JSON.parse(rows).length : 0
    }
    assert.ok(stored > 200, `${stored} rows stored`)
  } finally {
    await mine.disconnect()
    await theirs.disconnect()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})

// Random changes of the service's entities, each shape several times with other values
// (a text stays a text, an empty one empty), by key as a request names its row or by
// a filter, perhaps on the row's version: rendered from what was kept they come out as
// rendered afresh, and run on the service's road and on the framework's own road the
// stored rows and the rows changed are the same.
test('changes render, store and answer as on the framework\'s own road', async () => {
  const { execFileSync } = require('node:child_process')
  const os = require('node:os'), fs = require('node:fs')
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-changes-'))
  const connect = async (name, frameworkRoad) => {
    const srv = await cds.connect.to(name, { kind: 'sqlite', impl: 'srv/database.js', credentials: { url: path.join(dir, `${name}.sqlite`) } })
    await cds.deploy(cds.model).to(srv)
    srv.frameworkRoad = frameworkRoad
    return srv
  }
  const [mine, theirs] = [await connect('changed', false), await connect('changedFramework', true)]
  try {
    const rnd = mulberry32(20240503)
    const pick = list => list[Math.floor(rnd() * list.length)]
    const names = ['QuorvelService.Guests', 'QuorvelService.Seatings', 'QuorvelService.Tickets', 'QuorvelService.Events', 'quorvel.Users']
    const keysOf = entity => Object.values(entity.elements).filter(e => e.key && !e.isAssociation).map(e => e.name)
    const columnsOf = entity => Object.values(entity.elements).filter(e => !e.isAssociation && !e.virtual)
    // Rows to change, the same in both stores; keys of few values, so that filters meet several.
    const stored = {}
    const keyValue = (e, i) => e.type === 'cds.UUID' ? `00000000-0000-4000-8000-00000000000${i}` : `K${i}`
    for (const name of names) {
      const entity = cds.model.definitions[name]
      stored[name] = Array.from({ length: 9 }, (_, i) => Object.fromEntries(keysOf(entity).map((k, j) =>
        [k, keyValue(entity.elements[k], j ? Math.floor(i / 3) : keysOf(entity).length > 1 ? i % 3 : i)])))
      for (const db of [mine, theirs]) await db.run(INSERT.into(name).entries(structuredClone(stored[name])))
    }
    const valueOf = e => {
      const r = rnd()
      if (r < 0.1) return null
      if (r < 0.15) return pick([1, true, '', ' ', 'x'])
      switch (e.type) {
        case 'cds.UUID': return rnd() < 0.3 ? keyValue(e, Math.floor(rnd() * 3)) : crypto.randomUUID()
        case 'cds.Integer': case 'cds.Int32': case 'cds.Int64': return Math.floor(rnd() * 2000) - 1000
        case 'cds.Boolean': return rnd() < 0.5
        case 'cds.Timestamp': case 'cds.DateTime': return pick(['2024-05-01T10:00:00.000Z', '2024-05-01T12:00:00+02:00', '2024-05-01T10:00:00Z'])
        default: return pick(kTexts) + (rnd() < 0.5 ? String(Math.floor(rnd() * 50)) : '')
      }
    }
    const again = (v, round) => typeof v === 'string' && v && round < 3 ? (kTexts.includes(v) ? pick(kTexts.filter(Boolean)) : v.slice(0, -1) + round) : v
    let kept = 0, changed = 0
    for (let shape = 0; shape < 120; shape++) {
      const name = pick(names), entity = cds.model.definitions[name]
      const keys = keysOf(entity), columns = columnsOf(entity)
      const set = columns.filter(e => !e.key && rnd() < 0.3)
      if (!set.length || rnd() < 0.2) set.push(pick(columns))
      const byKey = rnd() < 0.6, infix = byKey && rnd() < 0.7, onVersion = entity.elements.Ts_modif && rnd() < 0.3
      const filter = byKey ? [] : Array.from({ length: 1 + Math.floor(rnd() * 2) }, () => [pick(columns).name, pick(['=', '!=', '<>', '<', '>=', 'like'])])
      const first = { data: set.map(valueOf), row: pick(stored[name]), filter: filter.map(([c]) => valueOf(entity.elements[c])) }
      for (let round = 0; round < 4; round++) {
        // The shape again with other values of the same kinds; last, values of any kind.
        const data = Object.fromEntries(set.map((e, i) => [e.name, round === 3 ? valueOf(e) : again(first.data[i], round)]))
        if (byKey && rnd() < 0.5) Object.assign(data, first.row)
        const row = round ? pick(stored[name]) : first.row
        const version = pick([null, '2024-05-01T10:00:00.000Z', 'x'])
        const compared = filter.map(([c], i) => round === 3 ? valueOf(entity.elements[c]) : again(first.filter[i], round))
        const make = () => {
          const where = byKey ? keys.flatMap((k, i) => [...(i ? ['and'] : []), { ref: [k] }, '=', { val: row[k] }])
            : filter.flatMap(([c, op], i) => [...(i ? ['and'] : []), { ref: [c] }, op, { val: compared[i] }])
          const q = UPDATE.entity(infix ? { ref: [{ id: name, where }] } : name).with(structuredClone(data))
          if (!q.UPDATE.entity.ref[0].where) q.where(where)
          if (onVersion) q.where({ Ts_modif: version })
          return q
        }
        const render = frameworkRoad => {
          db.frameworkRoad = frameworkRoad
          try { const r = db.cqn2sql(make()); return { sql: r.sql, values: r.values, kept: r.constructor === Object } }
          catch (e) { return { failed: e.message } } finally { db.frameworkRoad = false }
        }
        const a = render(false), b = render(true)
        kept += a.kept ? 1 : 0
        delete a.kept; delete b.kept
        assert.deepEqual(a, b, JSON.stringify(make()))
        const outcome = async srv => { try { return await srv.run(make()) } catch (e) { return { failed: e.message } } }
        const [x, y] = await cds.tx({ user: new cds.User({ id: 'ann' }) }, async () => [await outcome(mine), await outcome(theirs)])
        assert.deepEqual(x, y, JSON.stringify(make()))
        changed += typeof x === 'number' ? x : 0
      }
    }
    assert.ok(kept > 50, `${kept} changes rendered from what was kept`)
    assert.ok(changed > 100, `${changed} rows changed`)
    for (const name of names) {
      const table = name.replace('QuorvelService.', 'quorvel.').replace('.', '_')
      const dump = file => execFileSync('sqlite3', ['-json', path.join(dir, file), `select * from "${table}" order by rowid`], { encoding: 'utf8' })
        .replace(/"(?!2024-)\d{4}-\d\d-\d\dT[\d:.]+Z"/g, '"now"')
      assert.equal(dump('changed.sqlite'), dump('changedFramework.sqlite'), table)
    }
  } finally {
    await mine.disconnect()
    await theirs.disconnect()
    fs.rmSync(dir, { recursive: true, force: true })
  }
})
