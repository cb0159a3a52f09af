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
