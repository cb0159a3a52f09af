// Every write to an event's entity stamps the event's tracker for that entity
// type and the writing program run's session, so that other runs see it.
const cds = require('@sap/cds')
const { writeRefusal } = require('./rights')
const { checkEntity, Invalid } = require('./validate')
const { guardRoleTree } = require('./roletree')
const { partsInTurn } = require('./turns')
const { loginKey } = require('./accounts')

const LOG = cds.log('quorvel')

// A write the database's disk refused, by name: the writer is told to try later, the
// log says why.
function storageFailure(err) {
  const code = String(err?.code ?? '')
  if (/^SQLITE_FULL/.test(code) || /database or disk is full/.test(String(err?.message ?? '')))
    return { status: 507, message: 'the service cannot store the change: its disk is full' }
  if (/^SQLITE_IOERR/.test(code))
    return { status: 507, message: 'the service cannot store the change: its database cannot be written (a full disk or a file size limit)' }
  if (/^SQLITE_BUSY/.test(code))
    return { status: 503, message: 'the service cannot store the change now: other writes hold its database; try again' }
  return null
}

const kGuidText = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i
const kCompare = new Set(['=', '==', '!=', '<>', 'in', 'not in'])
const isGuidRef = (x, elements) => x?.ref?.length === 1 && elements[x.ref[0]]?.type === 'cds.UUID'
const lowerVal = x => { if (typeof x?.val === 'string' && kGuidText.test(x.val)) x.val = x.val.toLowerCase() }

// Lowers, in place, the GUID values a query compares with the target's GUID elements:
// in its where and having clauses, key predicates of its path and nested expressions.
// Only plain objects and arrays are query text: other objects link to the model.
function lowerGuidComparisons(node, elements, depth = 0) {
  if (!node || typeof node !== 'object' || depth > 64) return
  if (!Array.isArray(node) && ![Object.prototype, null].includes(Object.getPrototypeOf(node))) return
  if (Array.isArray(node)) {
    for (let i = 0; i + 2 < node.length; i++) {
      const [a, op, b] = [node[i], node[i + 1], node[i + 2]]
      if (typeof op !== 'string' || !kCompare.has(op.toLowerCase())) continue
      for (const [ref, val] of [[a, b], [b, a]]) if (isGuidRef(ref, elements)) {
        lowerVal(val)
        for (const item of val?.list ?? []) lowerVal(item)
      }
    }
  }
  for (const value of Array.isArray(node) ? node : Object.values(node)) lowerGuidComparisons(value, elements, depth + 1)
}

module.exports = class QuorvelService extends cds.ApplicationService {
  init() {
    const { Modiftrackers, SeatingLogs, GuestLogs, Seatings, Guests, Guestrelations, Users, Roomobjects, Tickets,
            AppliedCreates, Roles, Guestgroups } = cds.entities('quorvel')
    guardRoleTree(this, Roles)
    const truthy = v => v === true || v === 1 || v === '1' || v === 'true'
    const sessionOf = req => String(req.headers?.qv_sessionid ?? req.http?.req?.headers?.qv_sessionid ?? '')

    // Appends a log row with the next Logid of its log (inside the request's transaction).
    // Writes of this process under way at once would each read the same largest id:
    // the last id this process handed out counts too. Other worker
    // processes write in transactions of their own, which the database runs one
    // after another, so the largest stored id is the last they handed out.
    const handed = new Map()
    const nextLogid = async entity => {
      const stored = (await SELECT.one.from(entity).columns('max(Logid) as m'))?.m ?? 0
      const next = Math.max(stored, handed.get(entity.name) ?? 0) + 1
      handed.set(entity.name, next)
      return next
    }
    const log = async (entity, req, row) => {
      await INSERT.into(entity).entries({
        Logid: await nextLogid(entity),
        Session_ID: sessionOf(req),
        Ts_create: new Date().toISOString(),
        Modified_by: req.user?.id ?? '',
        ...row,
      })
    }
    const keyOf = (req, name) => req.data?.[name] ?? req.params?.[0]?.[name]

    // What a transaction (a change set, or one write) needs once, not once a part: the
    // writer's Users row and the trackers its writes stamp. A transaction sees no other
    // run's writes after it began, so only its own write of Users makes the row stale.
    const perTransaction = new WeakMap()
    const transactionOf = req => {
      const root = req.context ?? req
      let state = perTransaction.get(root)
      if (!state) perTransaction.set(root, state = { users: new Map(), trackers: null })
      return state
    }
    const writerRow = (req, id) => {
      const users = transactionOf(req).users, key = loginKey(id)
      if (!users.has(key)) users.set(key, (async () => SELECT.one.from(Users).where`upper(User_id) = ${key}`)())
      return users.get(key)
    }
    // A login's row is keyed as the program keys it: typed in another letter case it is
    // the same row (a key taken, 409), never a second one whose rights hold by chance.
    this.before('CREATE', 'Users', req => {
      if (typeof req.data?.User_id === 'string') req.data.User_id = loginKey(req.data.User_id)
    })
    this.after(['CREATE', 'UPDATE', 'DELETE'], 'Users', (_, req) => { transactionOf(req).users.clear() })

    // A poll is answered with the newest row of the runs other than the asking one:
    // the newest row of the entity type, or the newest after it when the asking run
    // wrote that one. The two newest rows answer every poll; older ones go.
    const pruneTrackers = (event, entity) => DELETE.from(Modiftrackers)
      .where({ FK_event_ID: event, Entity_name: entity, Session_ID: { 'not in': SELECT.from(Modiftrackers).columns('Session_ID')
        .where({ FK_event_ID: event, Entity_name: entity }).orderBy('Ts_modif desc', 'Session_ID desc').limit(2) } })

    // The trackers a transaction stamps are written as it commits, once each: a change
    // set that fails leaves none, and a poll never sees a tracker before its changes.
    let lastTrackerStamp = 0
    const stampTracker = (req, row) => {
      const state = transactionOf(req)
      if (!state.trackers) {
        state.trackers = new Map()
        const root = req.context ?? req
        root.before('commit', async () => {
          const rows = [...state.trackers.values()]
          state.trackers = null
          if (!rows.length) return
          // Later than every stamp a poll may have seen of these entity types, though
          // two commits come in one millisecond or this clock is behind a stored stamp:
          // a poll tells a newer write by a later stamp alone.
          const tx = cds.db.tx(root)
          let latest = Math.max(Date.now(), lastTrackerStamp + 1)
          for (const r of rows) {
            const stored = await tx.run(SELECT.one.from(Modiftrackers).columns('max(Ts_modif) as m')
              .where({ FK_event_ID: r.FK_event_ID, Entity_name: r.Entity_name }))
            latest = Math.max(latest, (versionOf(stored?.m) ?? 0) + 1)
          }
          lastTrackerStamp = latest
          const stamp = new Date(latest).toISOString()
          await tx.run(UPSERT.into(Modiftrackers).entries(rows.map(r => ({ ...r, Ts_modif: stamp }))))
          for (const key of new Set(rows.map(r => JSON.stringify([r.FK_event_ID, r.Entity_name]))))
            await tx.run(pruneTrackers(...JSON.parse(key)))
        })
      }
      state.trackers.set(`${row.FK_event_ID}\u0000${row.Entity_name}\u0000${row.Session_ID}`, row)
    }
    // The stored row a change or deletion works on, read once per request.
    const oldRow = req => (req._qvOld ??= req.event === 'CREATE' ? Promise.resolve(null) : (async () => SELECT.one.from(req.subject))())

    // A program names each create by an id of its own (X-QV-Create-ID, a GUID) and sends
    // it again under that id when the answer was lost. The service keeps the ids of the
    // creates it carried out, with the login, entity set and key, in the create's own
    // transaction: a create whose id it holds is answered 204 (stored, nothing written)
    // whatever became of the row since, so another planner's later removal or change
    // stays. A create without an id is served as before. Ids are kept kCreateIdDays
    // days, and a login's oldest go once it holds more than kMaxCreateIds: a program
    // sends a create again within its run, as soon as the service answers again.
    const kCreateId = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/
    const kCreateIdDays = 30, kMaxCreateIds = 50000, kPruneEveryMs = 60000
    const pruned = new Map() // login -> when this process last pruned its ids
    const keyText = req => {
      const keys = Object.values(req.target?.keys ?? {}).filter(k => !k.isAssociation && !k.virtual).map(k => k.name)
      const values = keys.map(k => req.data?.[k])
      return values.some(v => v === undefined || v === null) ? null : JSON.stringify(values.map(v => String(v).toLowerCase()))
    }
    const pruneCreateIds = async login => {
      const now = Date.now()
      if (now - (pruned.get(login) ?? 0) < kPruneEveryMs) return
      pruned.set(login, now)
      await DELETE.from(AppliedCreates).where({ Ts_create: { '<': new Date(now - kCreateIdDays * 86400000).toISOString() } })
      const held = (await SELECT.one.from(AppliedCreates).columns('count(*) as n').where({ Login: login }))?.n ?? 0
      if (held <= kMaxCreateIds) return
      // Cut at the stamp of the last id to go: a list of the ids would be one SQL
      // variable each, and past SQLite's limit every prune failed with its create and
      // the table only grew.
      const last = await SELECT.one.from(AppliedCreates).columns('Ts_create').where({ Login: login })
        .orderBy('Ts_create').limit(1, held - kMaxCreateIds - 1)
      if (last) await DELETE.from(AppliedCreates).where({ Login: login, Ts_create: { '<=': last.Ts_create } })
    }
    this.createOnce = async (req, create) => {
      const header = req.headers?.['x-qv-create-id']
      if (header === undefined || header === null || header === '') return create()
      const id = String(header)
      if (!kCreateId.test(id)) return req.reject(400, `the create id ${JSON.stringify(id.slice(0, 40))} is no GUID`)
      const entity = req.target?.name?.split('.').pop() ?? ''
      const login = loginKey(req.user?.id ?? '')
      const applied = await SELECT.one.from(AppliedCreates).where({ Create_ID: id.toLowerCase() })
      if (applied) {
        const key = keyText(req)
        if (applied.Login !== login || applied.Entity_name !== entity || (key !== null && key !== applied.Entity_key))
          return req.reject(400, `the create id ${id} names another create`)
        return null
      }
      const result = await create()
      await pruneCreateIds(login)
      await INSERT.into(AppliedCreates).entries({ Create_ID: id.toLowerCase(), Login: login, Entity_name: entity,
                                                  Entity_key: keyText(req) ?? '', Ts_create: new Date().toISOString() })
      return result
    }

    const lookup = {
      guest: (event, person) => event && person ? SELECT.one.from(Guests).columns('Auth_role').where({ FK_event_ID: event, Person_ID: person }) : null,
      seat: (event, seat) => event && seat ? SELECT.one.from(Roomobjects).columns('Seat_auth').where({ FK_event_ID: event, FK_object_ID: seat }) : null,
    }
    // A row the service removes as a follow-up of a write needs the writer's right to
    // remove it, as if the writer had sent its deletion: the write is refused whole
    // (403) otherwise, in its own transaction, so nothing of it stays.
    const removableBy = async (req, entity, rows) => {
      const id = String(req.user?.id ?? '')
      const me = id ? await writerRow(req, id) : null
      for (const old of rows) {
        const refusal = await writeRefusal({ entity, event: 'DELETE', me, data: {}, old, lookup })
        if (refusal) return req.reject(403, `the user ${id} may not change ${entity}, which this write would change too: ${refusal}`)
      }
    }

    // Writes need the writer's right (see rights.js). The stored row is read once
    // here: the rights look at it, and a change of a row that is gone (another run
    // deleted it) must not bring it back.
    this.before(['CREATE', 'UPDATE', 'DELETE'], '*', async req => {
      const entity = req.target?.name?.split('.').pop()
      if (!entity) return
      // A batch part the walk of the batch found not to fit (see batch.js).
      const refused = req.headers?.['x-qv-refused'] ?? req.http?.req?.headers?.['x-qv-refused']
      if (refused) return req.reject(400, String(refused))
      if (req.event !== 'DELETE') {
        try {
          checkEntity(entity, req.data, req.event === 'CREATE')
        } catch (e) {
          if (e instanceof Invalid) return req.reject(400, e.message)
          throw e
        }
      }
      const id = String(req.user?.id ?? '')
      const me = id ? await writerRow(req, id) : null
      const old = await oldRow(req)
      const refusal = await writeRefusal({ entity, event: req.event, me, data: req.data || {}, old, lookup })
      if (refusal) return req.reject(403, me ? `the user ${id} may not change ${entity}: ${refusal}`
                                             : `the login ${id} is no user of the service`)
      if (req.event === 'UPDATE' && !old) return req.reject(404, `${entity}: no such entity (deleted meanwhile?)`)
      if (req.event !== 'CREATE' && old) requireVersion(req, entity, old)
      if (req.event === 'UPDATE' && old) laterVersion(req, old)
      if (entity === 'Tickets' && req.event !== 'DELETE') await requireFreeNumber(req, old)
    })

    // A write the disk refused: SQLite has undone the transaction itself, so the
    // framework's ROLLBACK finds none; the write's own error is what the writer hears.
    const db = cds.db
    if (db) db.prepend(() => db.on('ROLLBACK', async (req, next) => {
      try {
        return await next()
      } catch (e) {
        if (/no transaction is active/.test(String(e?.message ?? ''))) return
        throw e
      }
    }))

    // A ticket number belongs to one ticket of the event: planners who number tickets
    // at the same time, or one of them offline, would give it twice.
    const requireFreeNumber = async (req, old) => {
      const number = req.data?.Ticket_number
      if (number === undefined || number === null || ['', '0'].includes(String(number).trim())) return
      const event = keyOf(req, 'FK_event_ID') ?? old?.FK_event_ID, person = keyOf(req, 'FK_person_ID') ?? old?.FK_person_ID
      const taken = await SELECT.one.from(Tickets).columns('FK_person_ID')
        .where({ FK_event_ID: event, Ticket_number: String(number), FK_person_ID: { '!=': person } })
      if (taken) return req.reject(409, `the ticket number ${number} is another ticket's of the event already`)
    }

    // A change or removal that names the version of the row it replaces (If-Match: the
    // row's Ts_modif, as milliseconds or as the stored text) is made only while the row
    // still holds that version: the write itself carries the condition, so a write of
    // another run between this check and the write is caught too (412). A write
    // without If-Match is served as before.
    const versionOf = text => {
      const t = String(text ?? '')
      const ms = /^\d{1,16}$/.test(t) ? Number(t) : Date.parse(t)
      return Number.isFinite(ms) ? ms : null
    }
    // If-None-Match: the write is made only while the row holds none of the versions
    // named ("*": any version).
    const tagsOf = header => header === undefined || header === null || header === '' ? null
      : String(header).split(',').map(t => t.trim().replace(/^W\//, '').replace(/^"(.*)"$/, '$1'))
    const requireVersion = (req, entity, old) => {
      if (!('Ts_modif' in old)) return
      const ifMatch = tagsOf(req._qvIfMatch ?? req.headers?.['if-match'] ?? req.http?.req?.headers?.['if-match'])
      const noneMatch = tagsOf(req.headers?.['if-none-match'] ?? req.http?.req?.headers?.['if-none-match'])
      if (!ifMatch && !noneMatch) return
      const stored = versionOf(old.Ts_modif)
      const names = tags => tags.includes('*') || (stored !== null && tags.some(t => versionOf(t) === stored))
      if (ifMatch && !names(ifMatch))
        return req.reject(412, `${entity}: another user changed it on the online service since this version`)
      if (noneMatch && names(noneMatch))
        return req.reject(412, `${entity}: it holds a version the write names in If-None-Match`)
      if (ifMatch?.includes('*') && !noneMatch) return
      req.query.where({ Ts_modif: old.Ts_modif })
      req._etagValidationType = 'if-match'
    }

    // The row's new version is later than the one it replaces, though two writes come
    // in one millisecond or the stored stamp is ahead of this clock: a version a client
    // saw is never that of a later row: each stamp this process hands out is later
    // than the one before (other processes write one transaction after another).
    let lastStamp = 0
    const laterVersion = (req, old) => {
      if (!('Ts_modif' in old) || !req.target?.elements?.Ts_modif) return
      const stored = versionOf(old.Ts_modif) ?? 0
      lastStamp = Math.max(Date.now(), stored + 1, lastStamp + 1)
      req.data.Ts_modif = new Date(lastStamp).toISOString()
    }

    // A second entity under a key that is taken: the writer's conflict, not a failure of the service.
    this.on('error', err => {
      const text = String(err?.message ?? '')
      const storage = storageFailure(err)
      if (storage) {
        LOG.error(`${storage.message} (${cds.requires?.db?.credentials?.url ?? 'database'}: ${err.code}: ${text})`)
        err.status = err.statusCode = storage.status
        err.code = String(storage.status)
        err.message = storage.message
        return
      }
      if (/SQLITE_CONSTRAINT_PRIMARYKEY|SQLITE_CONSTRAINT_UNIQUE/.test(err?.code ?? '') || /UNIQUE constraint failed/.test(text)) {
        err.status = err.statusCode = 409
        err.code = '409'
        err.message = `an entity with this key exists already (${text.replace(/^.*UNIQUE constraint failed: */, '')})`
      }
    })

    // The seat's guest before the write, to log what the write takes away.
    this.after(['CREATE', 'UPDATE', 'DELETE'], 'Seatings', async (result, req) => {
      const event = keyOf(req, 'FK_event_ID'), seat = keyOf(req, 'FK_seat_ID')
      const before = (await oldRow(req))?.FK_person_ID ?? null
      const after = req.event === 'DELETE' ? null : ('FK_person_ID' in (req.data || {}) ? req.data.FK_person_ID : before) ?? null
      if (before === after) return
      if (before) await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: before, Action: 'REMOVE' })
      if (after) await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: after, Action: 'INSERT' })
      // A guest holds one seat of the event: the seat she takes moves her, as in the
      // program. A run that seats her while its view lacks her other seat (its poll
      // failed) would else leave her on two, and another planner's removal of the
      // other seat would meet a row and leave her seated on this one unseen.
      if (after) {
        const others = await SELECT.from(Seatings).columns('FK_event_ID', 'FK_seat_ID', 'FK_person_ID')
          .where({ FK_event_ID: event, FK_person_ID: after, FK_seat_ID: { '!=': seat } })
        if (others.length) {
          await removableBy(req, 'Seatings', others)
          await DELETE.from(Seatings).where({ FK_event_ID: event, FK_person_ID: after, FK_seat_ID: { '!=': seat } })
          for (const r of others)
            await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: r.FK_seat_ID, FK_person_ID: after, Action: 'REMOVE' })
        }
      }
      // The guest's cancellation or deletion in the same change set may have looked for
      // her seats before this one was written: looked at again after the write, one of
      // the two writes sees the other.
      if (after && await guestRefusal(event, after, true)) await freeSeatsOf(req, event, after)
    })

    // The guest's names are kept in the log: the guest itself is gone.
    this.before('DELETE', 'Guests', async req => {
      const guest = await oldRow(req)
      if (guest)
        await log(GuestLogs, req, { FK_event_ID: guest.FK_event_ID, FK_person_ID: guest.Person_ID, Action: 'DELETE',
                                    Firstname: guest.Firstname, Lastname: guest.SURNAME })
    })

    // A deleted guest takes her seat, her ticket and her relations with her, and a cancelled guest
    // gives up her seat, in the write's own transaction: a seating another run made
    // meanwhile goes too, and every run's poll finds the seat free.
    const freeSeatsOf = async (req, event, person) => {
      const rows = await SELECT.from(Seatings).columns('FK_event_ID', 'FK_seat_ID', 'FK_person_ID')
        .where({ FK_event_ID: event, FK_person_ID: person })
      if (!rows.length) return
      await removableBy(req, 'Seatings', rows)
      await DELETE.from(Seatings).where({ FK_event_ID: event, FK_person_ID: person })
      for (const r of rows)
        await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: r.FK_seat_ID, FK_person_ID: person, Action: 'REMOVE' })
      stampTracker(req, { FK_event_ID: event, Entity_name: 'Seatings', Session_ID: sessionOf(req) })
    }
    this.after('DELETE', 'Guests', async (_, req) => {
      const guest = await oldRow(req)
      if (!guest) return
      const event = guest.FK_event_ID, person = guest.Person_ID
      await freeSeatsOf(req, event, person)
      const related = q => q.where`FK_event_ID = ${event} and (FK_guest_ID = ${person} or FK_linkedguest_ID = ${person})`
      await removableBy(req, 'Guestrelations', await related(SELECT.from(Guestrelations).columns('FK_event_ID', 'FK_guest_ID', 'FK_linkedguest_ID')))
      const gone = await related(DELETE.from(Guestrelations))
      if (gone) stampTracker(req, { FK_event_ID: event, Entity_name: 'Guestrelations', Session_ID: sessionOf(req) })
      const tickets = await SELECT.from(Tickets).columns('FK_event_ID', 'FK_person_ID').where({ FK_event_ID: event, FK_person_ID: person })
      if (!tickets.length) return
      await removableBy(req, 'Tickets', tickets)
      const ticket = await DELETE.from(Tickets).where({ FK_event_ID: event, FK_person_ID: person })
      if (ticket) stampTracker(req, { FK_event_ID: event, Entity_name: 'Tickets', Session_ID: sessionOf(req) })
    })
    this.after(['CREATE', 'UPDATE'], 'Guests', async (_, req) => {
      const row = { ...((await oldRow(req)) || {}), ...(req.data || {}) }
      const event = row.FK_event_ID ?? keyOf(req, 'FK_event_ID'), person = row.Person_ID ?? keyOf(req, 'Person_ID')
      if (event && person && truthy(row.Cancelled)) await freeSeatsOf(req, event, person)
    })

    // A guest names only a group the event holds. Checked as the transaction commits,
    // when every part has run: a change set may make the group after its member, or
    // remove it before its members' leaving. A guest written into a group another run
    // removed is stored without it, as that removal would have left her (refused, a
    // whole import would go); a removal of a group another run moved a guest into is
    // refused whole, and its planner sees the group again with her in it.
    const groupChecks = new WeakMap() // transaction -> {guests: keys, groups: keys}
    const checkGroupsAtCommit = req => {
      const root = req.context ?? req
      let checks = groupChecks.get(root)
      if (checks) return checks
      groupChecks.set(root, checks = { guests: [], groups: [] })
      root.before('commit', async () => {
        const tx = cds.db.tx(root)
        const refuse = why => {
          const e = new Error(`Guestgroups: ${why} on the online service; the change is refused whole`)
          e.status = e.statusCode = 409
          e.code = '409'
          throw e
        }
        for (const keys of checks.guests) {
          const guest = await tx.run(SELECT.one.from(Guests).columns('FK_guestgroup_ID', 'Ts_modif').where(keys))
          const group = guest?.FK_guestgroup_ID
          // The version stays the one the write answered: no other run saw the row between.
          if (group && !(await tx.run(SELECT.one.from(Guestgroups).columns('Guestgroup_ID').where({ FK_event_ID: keys.FK_event_ID, Guestgroup_ID: group }))))
            await tx.run(UPDATE(Guests).set({ FK_guestgroup_ID: null, Ts_modif: guest.Ts_modif }).where(keys))
        }
        for (const keys of checks.groups) {
          if (await tx.run(SELECT.one.from(Guestgroups).columns('Guestgroup_ID').where(keys))) continue
          const member = await tx.run(SELECT.one.from(Guests).columns('Person_ID').where({ FK_event_ID: keys.FK_event_ID, FK_guestgroup_ID: keys.Guestgroup_ID }))
          if (member) refuse(`the removed group ${keys.Guestgroup_ID} still holds the guest ${member.Person_ID}`)
        }
      })
      return checks
    }
    this.before(['CREATE', 'UPDATE'], 'Guests', req => {
      if (!req.data?.FK_guestgroup_ID) return
      const [event, person] = ['FK_event_ID', 'Person_ID'].map(k => String(keyOf(req, k) ?? '').toLowerCase())
      if (event && person) checkGroupsAtCommit(req).guests.push({ FK_event_ID: event, Person_ID: person })
    })
    this.before('DELETE', 'Guestgroups', req => {
      const [event, group] = ['FK_event_ID', 'Guestgroup_ID'].map(k => String(keyOf(req, k) ?? '').toLowerCase())
      if (event && group) checkGroupsAtCommit(req).groups.push({ FK_event_ID: event, Guestgroup_ID: group })
    })

    // A seating or relation naming a guest another run deleted, or a seating of a
    // cancelled guest, is refused (409): stored, it would outlive her or hold a seat
    // no program shows. A guest the service never held may still be on her way.
    const guestRefusal = async (event, person, seating) => {
      if (!event || !person) return null
      const guest = await SELECT.one.from(Guests).columns('Cancelled').where({ FK_event_ID: event, Person_ID: person })
      if (guest) return seating && truthy(guest.Cancelled) ? `the guest ${person} is cancelled` : null
      const deleted = await SELECT.one.from(GuestLogs).columns('Logid').where({ FK_event_ID: event, FK_person_ID: person, Action: 'DELETE' })
      return deleted ? `the guest ${person} was deleted` : null
    }
    this.before(['CREATE', 'UPDATE'], 'Seatings', async req => {
      if (!req.data || !('FK_person_ID' in req.data)) return
      const event = keyOf(req, 'FK_event_ID') ?? (await oldRow(req))?.FK_event_ID
      const refusal = await guestRefusal(event, req.data.FK_person_ID, true)
      if (refusal) return req.reject(409, `Seatings: ${refusal} on the online service`)
    })
    // A relation or a ticket naming a deleted guest is refused the same: her removal
    // took them, and stored later they would outlive her.
    for (const [name, entity, people] of [['Guestrelations', Guestrelations, ['FK_guest_ID', 'FK_linkedguest_ID']],
                                          ['Tickets', Tickets, ['FK_person_ID']]]) {
      this.before('CREATE', name, async req => {
        const event = keyOf(req, 'FK_event_ID')
        for (const field of people) {
          const refusal = await guestRefusal(event, keyOf(req, field), false)
          if (refusal) return req.reject(409, `${name}: ${refusal} on the online service`)
        }
      })
      // As for seatings: a deletion of her in the same change set may have run first.
      this.after('CREATE', name, async (_, req) => {
        const keys = { FK_event_ID: keyOf(req, 'FK_event_ID') }
        for (const field of people) keys[field] = keyOf(req, field)
        for (const field of people)
          if (await guestRefusal(keys.FK_event_ID, keys[field], false))
            return DELETE.from(entity).where(keys)
      })
    }
    this.after(['CREATE', 'UPDATE', 'DELETE'], '*', async (result, req) => {
      const target = req.target
      // The event's own row is keyed by its Event_ID: other runs read its name, plan
      // and budget again as they read its guests.
      const eventKey = target?.elements.FK_event_ID ? 'FK_event_ID' : target?.name.endsWith('.Events') ? 'Event_ID' : null
      if (!eventKey) return
      const row = { ...((await oldRow(req)) || {}), ...(req.data || {}), ...(typeof result === 'object' && result ? result : {}) }
      const event = row[eventKey] ?? req.params?.[0]?.[eventKey]
      if (!event) return
      stampTracker(req, { FK_event_ID: event, Entity_name: target.name.split('.').pop(), Session_ID: sessionOf(req) })
    })

    // A run asks for the trackers with its own session id: it is told, per entity type,
    // of the latest write of any other run. Its own writes are left out, so that they
    // never hide another run's earlier write that the asking run has not seen yet. The
    // query itself keeps one row per entity type, before any paging: a page cut from
    // all rows would drop entity types whose rows come late in it.
    this.before('READ', 'Modiftrackers', req => {
      const session = sessionOf(req)
      const select = req.query?.SELECT
      if (!select?.from?.ref) return
      const outer = select.from.as ??= 'asked'
      const mine = (...ref) => ({ ref: [outer, ...ref] }), newer = (...ref) => ({ ref: ['newer', ...ref] })
      const later = [newer('FK_event_ID'), '=', mine('FK_event_ID'), 'and', newer('Entity_name'), '=', mine('Entity_name'),
        'and', { xpr: [newer('Ts_modif'), '>', mine('Ts_modif'), 'or',
                       { xpr: [newer('Ts_modif'), '=', mine('Ts_modif'), 'and', newer('Session_ID'), '>', mine('Session_ID')] }] }]
      if (session) later.push('and', newer('Session_ID'), '<>', { val: session })
      const own = session ? [mine('Session_ID'), '<>', { val: session }, 'and'] : []
      const reduced = [...own, 'not', 'exists',
        { SELECT: { from: { ref: [Modiftrackers.name], as: 'newer' }, columns: [{ val: 1, as: 'one' }], where: later } }]
      select.where = select.where?.length ? [{ xpr: select.where }, 'and', ...reduced] : reduced
    })
    return super.init()
  }

  // Before every handler: a GUID is stored in lower case, as the program writes it, so
  // that every check that looks a guest up by her GUID (her other seat, her
  // cancellation, her deletion) finds a row another client wrote in upper case; a
  // create sent again runs none of them (see createOnce).
  // A key or filter value compared with a GUID is taken in lower case too, so that a
  // row is found by the GUID its creator sent in whatever letter case.
  async handle(req) {
    const elements = req.target?.elements ?? {}
    if ((req.event === 'CREATE' || req.event === 'UPDATE') && req.data && typeof req.data === 'object') {
      for (const [name, value] of Object.entries(req.data))
        if (typeof value === 'string' && elements[name]?.type === 'cds.UUID') req.data[name] = value.toLowerCase()
    }
    if (req.query && typeof req.query === 'object') lowerGuidComparisons({ ...req.query }, elements)
    // The row's version is published as its ETag (Ts_modif), and checked by the service
    // itself (see requireVersion), which also takes the version in milliseconds and
    // serves a write without one: the framework's own check would refuse both.
    if ((req.event === 'UPDATE' || req.event === 'DELETE') && req.target?._etag && req.headers) {
      req._qvIfMatch ??= req.headers['if-match'] ?? req.http?.req?.headers?.['if-match'] ?? ''
      req.headers['if-match'] = '*'
    }
    // A batch's reading part: its transaction begins without the write lock (start.js).
    if (req.req?.qvReadsOnly && req.event === 'READ' && req.context) req.context.qvReadsOnly = true
    const run = () => req.event === 'CREATE' && this.createOnce ? this.createOnce(req, () => super.handle(req)) : super.handle(req)
    const turn = partsInTurn(req)
    return turn ? turn.then(run) : run()
  }
}
