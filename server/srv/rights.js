// Who may write what. Each entity set names the right its writers need, and for
// guests, groups, relations and seatings also the seat categories the program
// checks before it lets a user change a guest or a seat. A login without a row in
// Users has no right at all; a set not named here is for administrators only.
'use strict'

// Seat category k (stored as Auth_role of a guest or group, Seat_auth of a seat)
// is open to users holding the k-th of these.
const kCategoryRights = ['Auth_seat_all', 'Auth_seat_a', 'Auth_seat_b', 'Auth_seat_c', 'Auth_seat_d']

// The settings that decide where mail goes and how its servers are trusted.
const kMailSections = new Set(['MAILCONFIG', 'DOCXCONFIG'])
const kMailEntry = /^SYS_(MAIL|SMTP|MAILAPI|DOCXAPI)_|(^|_)(TLS|CAFILE)(_|$)/

const upper = s => String(s ?? '').toUpperCase()

function categoryRefusal(me, category) {
  const k = Number(category ?? 0)
  const right = Number.isInteger(k) ? kCategoryRights[k] : undefined
  return right && me[right] ? null : `seat category ${category ?? 0} needs ${right ?? 'a category right'}`
}

// The value a write leaves in a column: what it sends, else what is stored.
const after = (ctx, name) => name in ctx.data ? ctx.data[name] : ctx.old?.[name]
const keyValue = (ctx, name) => ctx.data[name] ?? ctx.old?.[name]

// The categories of the stored row and of the row the write leaves.
function rowCategories(field) {
  return ctx => {
    const cats = []
    if (ctx.old) cats.push(ctx.old[field])
    if (ctx.event !== 'DELETE') cats.push(after(ctx, field))
    return cats
  }
}

async function guestCategory(ctx, person) {
  const guest = person ? await ctx.lookup.guest(keyValue(ctx, 'FK_event_ID'), person) : null
  return guest ? [guest.Auth_role] : []
}

const rules = {
  Users: { right: 'Auth_admin' },
  Guests: { right: 'Auth_guest_modify', categories: rowCategories('Auth_role') },
  Guestgroups: { right: 'Auth_guest_modify', categories: rowCategories('Auth_role') },
  Guestrelations: { right: 'Auth_guest_modify', categories: ctx => guestCategory(ctx, keyValue(ctx, 'FK_guest_ID')) },
  EventRoomlayouts: { right: 'Auth_room_modify' },
  Seatinfos: { right: 'Auth_room_modify' },
  // A seat is made and removed only in the user's categories; its category is the
  // designer's to change only where the user holds both.
  Roomobjects: {
    right: 'Auth_room_modify',
    categories: ctx => {
      if (ctx.event === 'CREATE') return [ctx.data.Seat_auth]
      if (ctx.event === 'DELETE') return ctx.old ? [ctx.old.Seat_auth] : []
      return 'Seat_auth' in ctx.data && ctx.old && Number(ctx.data.Seat_auth ?? 0) !== Number(ctx.old.Seat_auth ?? 0)
        ? [ctx.old.Seat_auth, ctx.data.Seat_auth] : []
    },
  },
  // The seat and the guests it holds before and after the write.
  Seatings: {
    right: 'Auth_seating_modify',
    categories: async ctx => {
      const seat = await ctx.lookup.seat(keyValue(ctx, 'FK_event_ID'), keyValue(ctx, 'FK_seat_ID'))
      const cats = seat ? [seat.Seat_auth] : []
      const people = new Set([ctx.old?.FK_person_ID, ctx.event === 'DELETE' ? null : after(ctx, 'FK_person_ID')])
      for (const person of people) cats.push(...await guestCategory(ctx, person))
      return cats
    },
  },
  Reports: { right: 'Auth_report_modify' },
  // Seeing tickets is no licence to print, mail or change them.
  Tickets: { right: 'Auth_ticket_print' },
  Events: { right: 'Auth_admin' },
  Roles: { right: 'Auth_admin' },
  Images: { right: 'Auth_admin' },
  Cardformats: { right: 'Auth_admin' },
  Cardlayouts: { right: 'Auth_admin' },
  // Settings of the writer's own group; mail and trust settings and other groups'
  // settings by administrators.
  Configs: {
    check: ctx => {
      if (ctx.me.Auth_admin) return null
      const section = upper(keyValue(ctx, 'Section')), entry = upper(keyValue(ctx, 'Entry'))
      if (kMailSections.has(section) || kMailEntry.test(entry)) return `the mail setting ${section}/${entry} needs Auth_admin`
      const context = upper(keyValue(ctx, 'Context'))
      if (context !== upper(ctx.me.USER_GROUP)) return `the settings of group "${context}" are not the user's own (Auth_admin)`
      return null
    },
  },
}

// Why the write described by ctx ({entity, event, me, data, old, lookup}) is refused,
// or null when it is allowed. me is the writer's row in Users (null without one).
async function writeRefusal(ctx) {
  if (!ctx.me) return 'no user'
  const rule = Object.hasOwn(rules, ctx.entity) ? rules[ctx.entity] : { right: 'Auth_admin' }
  if (rule.right) {
    const rights = [].concat(rule.right)
    if (!rights.some(r => ctx.me[r])) return `needs ${rights.join(' or ')}`
  }
  if (rule.check) {
    const refusal = rule.check(ctx)
    if (refusal) return refusal
  }
  for (const category of rule.categories ? await rule.categories(ctx) : []) {
    const refusal = categoryRefusal(ctx.me, category)
    if (refusal) return refusal
  }
  return null
}

module.exports = { writeRefusal, rules }
