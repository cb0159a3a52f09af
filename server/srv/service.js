// Every write to an event's entity stamps the event's tracker for that entity
// type with the writing program run's session id, so that other runs see it.
const cds = require('@sap/cds')

module.exports = class QuorvelService extends cds.ApplicationService {
  init() {
    const { Modiftrackers, SeatingLogs, GuestLogs, Seatings, Guests, Users } = cds.entities('quorvel')
    const sessionOf = req => String(req.headers?.qv_sessionid ?? req.http?.req?.headers?.qv_sessionid ?? '')

    // Appends a log row with the next Logid of its log (inside the request's transaction).
    // The ids are handed out here: the writes of one batch run side by side, and each
    // reading the largest id would take the same one.
    const counters = new Map()
    const nextLogid = async entity => {
      if (!counters.has(entity.name)) {
        const read = SELECT.one.from(entity).columns('max(Logid) as m').then(r => ({ last: r?.m ?? 0 }))
        counters.set(entity.name, read)
        read.catch(() => counters.delete(entity.name))
      }
      const counter = await counters.get(entity.name)
      return ++counter.last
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

    // The seat's guest before the write, to log what the write takes away.
    this.before(['CREATE', 'UPDATE', 'DELETE'], 'Seatings', async req => {
      const event = keyOf(req, 'FK_event_ID'), seat = keyOf(req, 'FK_seat_ID')
      const old = event && seat ? await SELECT.one.from(Seatings).where({ FK_event_ID: event, FK_seat_ID: seat }) : null
      req._qvOldPerson = old?.FK_person_ID ?? null
    })
    this.after(['CREATE', 'UPDATE', 'DELETE'], 'Seatings', async (result, req) => {
      const event = keyOf(req, 'FK_event_ID'), seat = keyOf(req, 'FK_seat_ID')
      const before = req._qvOldPerson
      const after = req.event === 'DELETE' ? null : ('FK_person_ID' in (req.data || {}) ? req.data.FK_person_ID : before) ?? null
      if (before === after) return
      if (before) await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: before, Action: 'REMOVE' })
      if (after) await log(SeatingLogs, req, { FK_event_ID: event, FK_seat_ID: seat, FK_person_ID: after, Action: 'INSERT' })
    })

    // The guest's names are kept in the log: the guest itself is gone.
    this.before('DELETE', 'Guests', async req => {
      const event = keyOf(req, 'FK_event_ID'), person = keyOf(req, 'Person_ID')
      const guest = event && person ? await SELECT.one.from(Guests).where({ FK_event_ID: event, Person_ID: person }) : null
      if (guest)
        await log(GuestLogs, req, { FK_event_ID: event, FK_person_ID: person, Action: 'DELETE',
                                    Firstname: guest.Firstname, Lastname: guest.SURNAME })
    })
    this.after(['CREATE', 'UPDATE', 'DELETE'], '*', async (result, req) => {
      const target = req.target
      if (!target || !target.elements.FK_event_ID) return
      const row = { ...(req.data || {}), ...(typeof result === 'object' && result ? result : {}) }
      const event = row.FK_event_ID ?? req.params?.[0]?.FK_event_ID
      if (!event) return
      const session = sessionOf(req)
      await UPSERT.into(Modiftrackers).entries({
        FK_event_ID: event,
        Entity_name: target.name.split('.').pop(),
        Ts_modif: new Date().toISOString(),
        Session_ID: String(session),
      })
    })
    // Writes need the writer's right: users only by administrators, an event's
    // guests, rooms, seating and reports by who may change them. A login without a
    // row in Users has no right at all.
    const rightOf = {
      Users: 'Auth_admin',
      Guests: 'Auth_guest_modify', Guestgroups: 'Auth_guest_modify', Guestrelations: 'Auth_guest_modify',
      EventRoomlayouts: 'Auth_room_modify', Roomobjects: 'Auth_room_modify', Seatinfos: 'Auth_room_modify',
      Seatings: 'Auth_seating_modify',
      Reports: 'Auth_report_modify',
    }
    for (const [entity, right] of Object.entries(rightOf)) {
      this.before(['CREATE', 'UPDATE', 'DELETE'], entity, async req => {
        const id = String(req.user?.id ?? '')
        const me = id ? await SELECT.one.from(Users).where`upper(User_id) = ${id.toUpperCase()}` : null
        if (!me?.[right]) req.reject(403, entity === 'Users' ? 'only administrators may change users'
                                                              : `the user ${id} may not change ${entity} (${right})`)
      })
    }
    return super.init()
  }
}
