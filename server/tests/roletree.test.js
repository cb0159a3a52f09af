// The role tree as a transaction leaves it: a role the root reached stays reached, and
// no role written lies on a cycle.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const { treeRefusal, treeOf } = require('../srv/roletree')

const tree = text => treeOf(Object.entries(text).map(([id, m]) => ({ Role_ID: Number(id), MEMBER_ROLES: m })))

test('a change of the role tree is refused when it leaves a role outside it or in a cycle', () => {
  const start = { 0: '256|257', 256: '', 257: '' }
  const cases = [
    ['a move', { 0: '257', 256: '', 257: '256' }, [0, 257], null],
    ['a second parent', { 0: '256|257', 256: '', 257: '256' }, [257], null],
    ['a new role under the root', { 0: '256|257|258', 256: '', 257: '', 258: '' }, [0, 258], null],
    ['a new role not yet in a list', { ...start, 258: '' }, [258], null],
    ['a member without a row (a group role)', { 0: '256|257|2049', 256: '', 257: '' }, [0], null],
    ['two roles moved into each other', { 0: '', 256: '257', 257: '256' }, [0, 256], /256, 257 would no longer/],
    ['a cycle under the root', { 0: '256|257', 256: '257', 257: '256' }, [256], /257 would be a member of itself|256 would be/],
    ['a role a member of itself', { 0: '256|257', 256: '256', 257: '' }, [256], /256 would be a member of itself/],
    ['a role taken out of the root only', { 0: '256', 256: '', 257: '' }, [0], /257 would no longer/],
    ['a role removed with its list entry', { 0: '256', 256: '' }, [0], null],
  ]
  for (const [name, after, written, refused] of cases) {
    const why = treeRefusal(tree(start), tree(after), new Set(written))
    if (refused) assert.match(String(why), refused, name)
    else assert.equal(why, null, name)
  }
  // Without a root row only cycles are refused.
  assert.equal(treeRefusal(tree({ 256: '' }), tree({ 256: '', 257: '' }), new Set([257])), null)
  assert.match(treeRefusal(tree({ 256: '', 257: '' }), tree({ 256: '257', 257: '256' }), new Set([256, 257])), /member of itself/)
})

// The check runs on the service's one thread for every write of a role: a large tree
// whose roles list many members, and a batch that writes every role of it, is checked
// in time linear in the tree, not a walk per role.
test('a large dense role tree is checked in linear time', () => {
  const ids = Array.from({ length: 1792 }, (_, i) => 256 + i)
  const rows = { 0: ids.join('|') }
  for (const id of ids) rows[id] = ids.filter(j => j > id && j <= id + 200).join('|')
  const before = tree(rows)
  const after = tree({ ...rows, 300: '' })
  for (const written of [[300], ids]) {
    const started = performance.now()
    assert.equal(treeRefusal(before, after, new Set(written)), null)
    const ms = performance.now() - started
    assert.ok(ms < 2000, `${written.length} written roles took ${Math.round(ms)} ms`)
  }
  // A cycle deep in it is still found.
  assert.match(String(treeRefusal(before, tree({ ...rows, 2047: '256' }), new Set([2047]))), /member of itself/)
})

// Random small trees against the plain definition: a written role is refused for a cycle
// when a walk from its members comes back to it.
test('the roles found in a cycle are those a walk from their members reaches again', () => {
  let seed = 147
  const random = n => (seed = (seed * 1103515245 + 12345) % 2147483648) % n
  const comesBack = (t, start) => {
    const seen = new Set(), todo = [...t.get(start)]
    while (todo.length) {
      const id = todo.pop()
      if (id === start) return true
      if (seen.has(id) || !t.has(id)) continue
      seen.add(id)
      todo.push(...t.get(id))
    }
    return false
  }
  for (let round = 0; round < 500; round++) {
    const count = 1 + random(8), rows = {}
    for (let id = 0; id < count; id++)
      rows[id] = Array.from({ length: random(3) }, () => random(count + 1)).join('|')
    const t = tree(rows), written = new Set([...t.keys()].filter(() => random(2)))
    const expected = [...written].filter(id => comesBack(t, id))
    const why = treeRefusal(t, t, written)
    const named = /the roles? ([\d, ]+) would be a member of itself/.exec(String(why))?.[1]?.split(', ').map(Number) ?? []
    assert.deepEqual(named, expected, JSON.stringify(rows))
  }
})
