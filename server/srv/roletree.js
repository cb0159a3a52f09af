// An event's roles form a tree under role 0 through their member lists. Each writes
// its own row, so two administrators moving two roles into each other at once would
// each be stored and leave both in a cycle no longer under the root. A transaction
// that changes roles is checked as a whole, on the rows as it would leave them: it
// may not leave a role the root reached before unreached (while the role is still
// stored), nor a role it wrote in a cycle. Refused, nothing of it is stored (422).
// Removals are checked too: a role removed while another planner gave its member a
// member of its own would leave that member outside the tree. The program removes a
// role's members that no other role holds first, each with a removal of its own, so
// that each removal leaves the rest under the root.
'use strict'
const cds = require('@sap/cds')

const kRoot = 0
// A member list as the program writes and reads it: role numbers in decimal, "|"
// between them, a number 1 to 2047 (the program passes over others, and so does the
// check). Any other form is refused: one the program read otherwise than the check
// (a fraction, an exponent, a blank it does not trim, members past a count) would let
// a role out of the tree as the programs show it.
const kMaxRoleId = 2047
const kMaxMembers = kMaxRoleId + 1
const kMember = /^\d{1,10}$/

// Why text is no member list, or null.
function listMisfit(text) {
  if (text === null || text === undefined || text === '') return null
  if (typeof text !== 'string') return 'is no text'
  let pieces = 1
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 0x7c && ++pieces > kMaxMembers) return `names more than ${kMaxMembers} roles`
  return text.split('|').every(p => kMember.test(p)) ? null : 'is no list of role numbers ("256|257")'
}

const members = text => {
  const out = []
  for (const piece of String(text ?? '').split('|', kMaxMembers)) {
    const id = kMember.test(piece) ? Number(piece) : 0
    if (id >= 1 && id <= kMaxRoleId) out.push(id)
  }
  return out
}

// Role number -> its members, of the rows stored.
const treeOf = rows => new Map(rows.map(r => [Number(r.Role_ID), members(r.MEMBER_ROLES)]))

function reached(tree) {
  const seen = new Set()
  if (!tree.has(kRoot)) return seen
  const todo = [kRoot]
  seen.add(kRoot)
  while (todo.length) {
    for (const m of tree.get(todo.pop()) ?? [])
      if (tree.has(m) && !seen.has(m)) {
        seen.add(m)
        todo.push(m)
      }
  }
  return seen
}

// The roles of `from` that lie on a cycle: those in a strongly connected part of more
// than one role, or members of themselves. One walk of the whole tree (Tarjan's, kept
// on a stack of its own): a walk per role would make a batch over a dense tree quadratic.
function inCycle(tree, from) {
  if (!from.size) return []
  const index = new Map(), low = new Map(), onStack = new Set(), stack = [], cycled = new Set()
  let next = 0
  for (const start of tree.keys()) {
    if (index.has(start)) continue
    const walk = [[start, 0]]
    index.set(start, next); low.set(start, next); next++
    stack.push(start); onStack.add(start)
    while (walk.length) {
      const top = walk[walk.length - 1], [id] = top
      const list = tree.get(id)
      if (top[1] < list.length) {
        const m = list[top[1]++]
        if (m === id) cycled.add(id)
        if (!tree.has(m)) continue
        if (!index.has(m)) {
          index.set(m, next); low.set(m, next); next++
          stack.push(m); onStack.add(m)
          walk.push([m, 0])
        } else if (onStack.has(m)) low.set(id, Math.min(low.get(id), index.get(m)))
        continue
      }
      walk.pop()
      if (walk.length) { const up = walk[walk.length - 1][0]; low.set(up, Math.min(low.get(up), low.get(id))) }
      if (low.get(id) !== index.get(id)) continue
      const part = []
      let m
      do { m = stack.pop(); onStack.delete(m); part.push(m) } while (m !== id)
      if (part.length > 1) for (const p of part) cycled.add(p)
    }
  }
  return [...from].filter(id => cycled.has(id))
}

// Why the tree as the transaction leaves it is refused, or null.
function treeRefusal(before, after, written) {
  const now = reached(after)
  const lost = [...reached(before)].filter(id => after.has(id) && !now.has(id))
  if (lost.length) return `the role${lost.length > 1 ? 's' : ''} ${lost.join(', ')} would no longer be under the role tree's root`
  const cycled = inCycle(after, written)
  if (cycled.length) return `the role${cycled.length > 1 ? 's' : ''} ${cycled.join(', ')} would be a member of itself`
  return null
}

// Registers the check on the service: srv the application service, Roles its entity.
function guardRoleTree(srv, Roles) {
  if (!Roles?.elements?.MEMBER_ROLES) return // a schema that keeps no member lists has no tree
  const byTransaction = new WeakMap() // transaction -> event -> {before, written}
  const eventOf = req => req.data?.FK_event_ID ?? req.params?.[0]?.FK_event_ID
  srv.before(['CREATE', 'UPDATE', 'DELETE'], 'Roles', async req => {
    const root = req.context ?? req
    const event = eventOf(req) ?? (req.event === 'CREATE' ? null : (await SELECT.one.from(req.subject).columns('FK_event_ID'))?.FK_event_ID)
    if (!event) return
    let events = byTransaction.get(root)
    if (!events) {
      byTransaction.set(root, events = new Map())
      // Checked once every part of the transaction has run: a move is whole only once
      // both member lists are written.
      root.before('commit', async () => {
        const tx = cds.db.tx(root)
        for (const [id, state] of events) {
          const after = treeOf(await tx.run(SELECT.from(Roles).columns('Role_ID', 'MEMBER_ROLES').where({ FK_event_ID: id })))
          const refusal = treeRefusal(await state.before, after, state.written)
          if (refusal) {
            const e = new Error(`Roles: ${refusal}; the change is refused whole`)
            e.status = e.statusCode = 422
            e.code = '422'
            throw e
          }
        }
      })
    }
    let state = events.get(event)
    // Read before any write of the transaction reaches the event's roles.
    if (!state) events.set(event, state = {
      before: SELECT.from(Roles).columns('Role_ID', 'MEMBER_ROLES').where({ FK_event_ID: event }).then(treeOf),
      written: new Set(),
    })
    await state.before
    if (req.data && 'MEMBER_ROLES' in req.data) {
      const why = listMisfit(req.data.MEMBER_ROLES)
      if (why) return req.reject(400, `Roles: MEMBER_ROLES ${why}`)
    }
    const role = req.data?.Role_ID ?? req.params?.[0]?.Role_ID
    if (req.event !== 'DELETE' && role !== undefined && req.data && 'MEMBER_ROLES' in req.data) state.written.add(Number(role))
  })
}

module.exports = { guardRoleTree, treeRefusal, treeOf }
