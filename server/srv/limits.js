// Bounds on what one request may make the service do, checked before the work:
// the address (its length, the query options and filter syntax the service takes,
// their nesting), the body's size raw and inflated, its kind, and the nesting of
// JSON. Every check is linear in what it looks at.
'use strict'
const zlib = require('node:zlib')

const kMaxBody = 10 * 1024 * 1024
const kMaxInflation = 100
const kMaxUrl = 8 * 1024
const kMaxDepth = 100

class Refusal extends Error {
  constructor(status, message) { super(message); this.status = status }
}

// An address, read once: percent-decoded as a whole (as the framework decodes it),
// then its path and each query option read by a small grammar of what the desktop
// client and ordinary OData reads send. What the grammar does not take answers 400
// at once; what it takes is handed on re-encoded, so that every later reader (the
// V2 adapter splits before it decodes, the framework decodes before it splits) reads
// the same options, values and nesting the checks read.

const kMaxFunctionDepth = 8 // the adapter rewrites each level of nested functions anew

const kOptions = new Map([
  ['$filter', value => readFilter(value)],
  ['$select', value => readList(value, '$select', item => item === '*' || kPath.test(item))],
  ['$expand', value => readList(value, '$expand', item => kPath.test(item))],
  ['$orderby', value => readList(value, '$orderby', item => kOrderItem.test(item) && !isLongText(item.split(' ')[0]))],
  ['$top', value => readMatch(value, '$top', /^\d{1,9}$/)],
  ['$skip', value => readMatch(value, '$skip', /^\d{1,9}$/)],
  // A page's position as the service writes it in a next link: a number or base64.
  ['$skiptoken', value => readMatch(value, '$skiptoken', /^[A-Za-z0-9+/=_-]{1,2048}$/)],
  ['$count', value => readMatch(value, '$count', /^(true|false)$/)],
  ['$inlinecount', value => readMatch(value, '$inlinecount', /^(allpages|none)$/)],
  ['$format', value => readMatch(value, '$format', /^json$/)],
])
const kPath = /^[A-Za-z_][A-Za-z0-9_]*(\/[A-Za-z_][A-Za-z0-9_]*)*$/
const kOrderItem = /^[A-Za-z_][A-Za-z0-9_]*(\/[A-Za-z_][A-Za-z0-9_]*)*( (asc|desc))?$/

const refuse = message => { throw new Refusal(400, message) }
const shown = text => JSON.stringify(text.length > 40 ? text.slice(0, 40) + '...' : text)

function readMatch(value, name, pattern) {
  if (!pattern.test(value)) refuse(`the query option ${name} does not take ${shown(value)}`)
}

function readList(value, name, fits) {
  for (const item of value.split(',')) if (!fits(item.trim())) refuse(`the query option ${name} does not take ${shown(item)}`)
}

// Literals, in the forms both OData versions write them (the V2 adapter hands the
// framework V4 forms of what a V2 client sent).
const kGuid = '[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}'
const kDateTime = '\\d{4}-\\d{2}-\\d{2}(?:T\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,12})?)?(?:Z|[+-]\\d{2}:\\d{2})?)?'
const kLiteral = new RegExp([
  `(?:guid|datetime|datetimeoffset|time|binary|X)'[^']*'`, // typed: no quote inside
  "'(?:[^']|'')*'", // text; '' is a quote inside it
  `${kGuid}(?![\\w-])`,
  `${kDateTime}(?![\\w:.-])`,
  '\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?[LlMmDdFf]?(?![\\w.])',
  '(?:true|false|null)(?![\\w/])',
].map(p => `(?:${p})`).join('|'), 'y')
const kIdentifier = /[A-Za-z_][A-Za-z0-9_]*(?:\/[A-Za-z_][A-Za-z0-9_]*)*/y
const kComparisons = new Set(['eq', 'ne', 'gt', 'ge', 'lt', 'le'])
const kArithmetic = new Set(['add', 'sub', 'mul', 'div', 'mod'])
const kFunctions = new Set(['substringof', 'startswith', 'endswith', 'contains', 'tolower', 'toupper', 'trim', 'length',
  'indexof', 'substring', 'concat', 'year', 'month', 'day', 'hour', 'minute', 'second', 'round', 'floor', 'ceiling'])

// The tokens of a filter: literals, names, keywords, ( ) , and the sign of a number.
function filterTokens(text) {
  const tokens = []
  for (let i = 0; i < text.length;) {
    const c = text[i]
    if (c === ' ') { i++; continue }
    if (c === '(' || c === ')' || c === ',') { tokens.push({ kind: c, at: i }); i++; continue }
    kLiteral.lastIndex = i
    let m = kLiteral.exec(text)
    if (m) { tokens.push({ kind: 'literal', text: m[0], at: i }); i += m[0].length; continue }
    kIdentifier.lastIndex = i
    m = kIdentifier.exec(text)
    if (m) { tokens.push({ kind: 'name', text: m[0], at: i }); i += m[0].length; continue }
    if (c === '-') { tokens.push({ kind: '-', at: i }); i++; continue }
    refuse(c === "'" ? `the filter holds a text that does not end (at ${i + 1})`
                     : `the filter holds ${JSON.stringify(c)} (at ${i + 1}), which the service does not take`)
  }
  return tokens
}

// The columns of long text (pictures, layouts, settings' values: megabytes a row). A
// filter or an order that reads one makes the database read (and a function copy) the
// whole text of every row, the worker held meanwhile: no client filters or sorts by them.
let longText = null
function longTextColumns() {
  if (longText) return longText
  const definitions = require('@sap/cds').model?.definitions
  if (!definitions) return new Set()
  longText = new Set()
  for (const definition of Object.values(definitions)) {
    if (definition.kind !== 'entity') continue
    for (const [name, element] of Object.entries(definition.elements ?? {}))
      if (element.type === 'cds.LargeString') longText.add(name)
  }
  return longText
}
const isLongText = path => longTextColumns().has(path.split('/').pop())

// Reads a filter by recursive descent (no backtracking: time linear in its length);
// parentheses, function calls and each "not" count as a level of nesting.
function readFilter(text) {
  const tokens = filterTokens(text)
  let at = 0, depth = 0, functions = 0
  const peek = () => tokens[at]
  const word = w => peek()?.kind === 'name' && peek().text === w
  const fail = what => refuse(`the filter ${what} (at ${peek() ? peek().at + 1 : text.length + 1})`)
  const enter = () => { if (++depth > kMaxDepth) refuse(`the filter is nested deeper than ${kMaxDepth} levels`) }
  const expect = kind => { if (peek()?.kind !== kind) fail(`lacks "${kind}"`); at++ }
  const or = () => { and(); while (word('or')) { at++; and() } }
  const and = () => { unary(); while (word('and')) { at++; unary() } }
  const unary = () => {
    if (!word('not')) return comparison()
    at++; enter(); unary(); depth--
  }
  const comparison = () => {
    sum()
    if (peek()?.kind === 'name' && kComparisons.has(peek().text)) { at++; sum() }
  }
  const sum = () => {
    operand()
    while (peek()?.kind === 'name' && kArithmetic.has(peek().text)) { at++; operand() }
  }
  const operand = () => {
    const t = peek()
    if (!t) fail('ends where a value belongs')
    if (t.kind === '-') { at++; return operand() }
    if (t.kind === 'literal') { at++; return }
    if (t.kind === '(') { at++; enter(); or(); expect(')'); depth--; return }
    if (t.kind !== 'name' || ['and', 'or', 'not'].includes(t.text) || kComparisons.has(t.text) || kArithmetic.has(t.text))
      fail('holds no value where one belongs')
    at++
    if (peek()?.kind !== '(') { // a property
      if (isLongText(t.text)) refuse(`the filter reads the long text ${shown(t.text)}, which the service does not take`)
      return
    }
    if (!kFunctions.has(t.text.toLowerCase())) refuse(`the filter calls ${shown(t.text)}, which the service does not take`)
    if (++functions > kMaxFunctionDepth) refuse(`the filter nests functions deeper than ${kMaxFunctionDepth} levels`)
    at++; enter()
    or()
    while (peek()?.kind === ',') { at++; or() }
    expect(')'); depth--; functions--
  }
  if (!tokens.length) refuse('the filter is empty')
  or()
  if (at < tokens.length) fail('holds more than one expression')
}

// The path of an address: segments of a name with an optional key, or $name.
const kKeyValue = new RegExp(`^(?:${kLiteral.source})$`)
function readPath(path) {
  const segments = splitOutsideQuotes(path, '/')
  segments.forEach((segment, i) => {
    if (segment === '') {
      if (i === 0 || i === segments.length - 1) return
      refuse('the address holds an empty segment')
    }
    if (/^\$[A-Za-z0-9_.~-]+$/.test(segment)) return // $metadata, $count, a change set's $1
    const m = /^([A-Za-z_][A-Za-z0-9_.-]*)(?:\((.*)\))?$/s.exec(segment)
    if (!m) refuse(`the address holds the segment ${shown(segment)}, which the service does not take`)
    if (m[2] === undefined) return
    // Key values: one literal, or name=literal pairs.
    for (const pair of splitKeys(m[2])) {
      const eq = /^[A-Za-z_][A-Za-z0-9_]*=/.exec(pair)
      const value = eq ? pair.slice(eq[0].length) : pair
      if (!kKeyValue.test(value) || (!eq && m[2] !== pair))
        refuse(`the address holds the key ${shown(m[2])}, which the service does not take`)
    }
  })
}

// Splits text at each separator outside quoted text.
function splitOutsideQuotes(text, separator) {
  const parts = []
  let start = 0, quoted = false
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "'") quoted = !quoted
    else if (text[i] === separator && !quoted) { parts.push(text.slice(start, i)); start = i + 1 }
  }
  parts.push(text.slice(start))
  return parts
}
const splitKeys = text => splitOutsideQuotes(text, ',')

// Splits a decoded query at each "&" outside quoted text, as the framework's grammar
// reads a filter; only a filter takes quotes, and an option that is not taken is
// refused whole, wherever its quotes end.
function splitOptions(query) {
  const pieces = []
  let start = 0, quoted = false
  for (let i = 0; i < query.length; i++) {
    if (query[i] === "'") quoted = !quoted
    else if (query[i] === '&' && !quoted) { pieces.push(query.slice(start, i)); start = i + 1 }
  }
  pieces.push(query.slice(start))
  return pieces
}

// Percent-encodes what any reader could take for structure: only letters, digits and
// -._~!$'()*,;:@/ stay as they are ("=" too in a value, after the first).
const encodePart = (text, keep) => text.replace(keep, c => encodeURIComponent(c))
const kEncodePath = /[^A-Za-z0-9\-._~!$'()*,;:@/=]/gu
const kEncodeKey = /[^A-Za-z0-9\-._~!$'()*,;:@=]/gu
const kEncodeQuery = /[^A-Za-z0-9\-._~!$'()*,;:@/]/gu

// Applies change to the text inside the quotes of an address's path (key values;
// a doubled quote splits a text in two, which no change here minds).
function mapQuoted(path, change, outside = text => text) {
  let out = '', start = 0, quoted = false
  for (let i = 0; i < path.length; i++) {
    if (path[i] !== "'") continue
    out += (quoted ? change(path.slice(start, i)) : outside(path.slice(start, i))) + "'"
    start = i + 1
    quoted = !quoted
  }
  return out + (quoted ? change(path.slice(start)) : outside(path.slice(start)))
}
// The V2 adapter decodes a key predicate before it splits it at "," and "=" (and the
// path at "/"): those characters of a key value, and "%", go to it encoded twice, and
// the framework's request the adapter makes of it is decoded once more.
const kKeyTwice = /[%=,/]/g
const kKeyOnceMore = /%(25|3D|2C|2F)/gi
const encodeKeyTwice = text => text.replace(kKeyTwice, c => encodeURIComponent(c))
const decodeKeyOnceMore = text => text.replace(kKeyOnceMore, (_, hex) => String.fromCharCode(parseInt(hex, 16)))

// The address read once: {url (re-encoded), path, options (a Map of name to value)}.
// Throws a Refusal for what the service does not take. formQuery: a "+" in the query
// is a blank, as the V2 adapter reads it (the framework of the V4 side does not).
// keys: 'encode' on the V2 side, 'decode' for the adapter's requests (see above).
function readAddress(url, { formQuery = false, keys = null } = {}) {
  if (url.length > kMaxUrl) throw new Refusal(414, `the address is longer than ${kMaxUrl} bytes`)
  let decoded
  try {
    const q = url.indexOf('?')
    decoded = decodeURIComponent(formQuery && q >= 0 ? url.slice(0, q) + url.slice(q).replace(/\+/g, ' ') : url)
  } catch {
    refuse('the address holds a malformed percent escape')
  }
  if (/[\x00-\x1f\x7f]/.test(decoded)) refuse('the address holds a control character')
  // The query begins at the first "?" outside a key value.
  const q = splitOutsideQuotes(decoded, '?')[0].length
  let path = decoded.slice(0, q)
  if (keys === 'decode') path = mapQuoted(path, decodeKeyOnceMore)
  readPath(path)
  const options = new Map()
  for (const piece of q < 0 ? [] : splitOptions(decoded.slice(q + 1))) {
    if (piece === '') continue
    const eq = piece.indexOf('=')
    const name = eq < 0 ? piece : piece.slice(0, eq), value = eq < 0 ? '' : piece.slice(eq + 1)
    const read = kOptions.get(name)
    if (!read) refuse(`the service does not take the query option ${shown(name)}`)
    if (options.has(name)) refuse(`the query option ${name} is given twice`)
    read(value)
    options.set(name, value)
  }
  const query = [...options].map(([name, value]) => `${encodePart(name, kEncodeQuery)}=${encodePart(value, kEncodeQuery)}`)
  // A "/" in a key value is no segment's end to any reader.
  const written = mapQuoted(path, text => encodePart(keys === 'encode' ? encodeKeyTwice(text) : text, kEncodeKey),
                            text => encodePart(text, kEncodePath))
  return { url: written + (query.length ? '?' + query.join('&') : ''), path, options }
}

// Throws when JSON text nests arrays and objects deeper than kMaxDepth. Returns the
// state to go on with (a JSON string never spans a line, so text may come in lines).
function checkJsonDepth(text, state = { depth: 0 }) {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c === 0x22) { // "..." with \ escapes
      for (i++; i < text.length && text.charCodeAt(i) !== 0x22; i++) if (text.charCodeAt(i) === 0x5c) i++
    } else if (c === 0x5b || c === 0x7b) {
      if (++state.depth > kMaxDepth) throw new Refusal(400, `the JSON is nested deeper than ${kMaxDepth} levels`)
    } else if (c === 0x5d || c === 0x7d) {
      state.depth = Math.max(0, state.depth - 1)
    }
  }
  return state
}

// JSON text as a value, bounded in nesting; a "__proto__" member is refused, so that
// no copy of the value can take it for the prototype of an object.
function parseJson(text) {
  checkJsonDepth(text)
  try {
    return JSON.parse(text, (key, value) => {
      if (key === '__proto__') throw new Refusal(400, 'a JSON member is named "__proto__"')
      return value
    })
  } catch (e) {
    if (e instanceof Refusal) throw e
    throw new Refusal(400, `the body is no JSON: ${e.message}`)
  }
}

// By the Content-Encoding a client names: a Map, so that no name finds a member
// every object carries.
const kDecoders = new Map([
  ['gzip', zlib.gunzipSync], ['x-gzip', zlib.gunzipSync], ['deflate', zlib.inflateSync], ['br', zlib.brotliDecompressSync],
])

// Reads the body within its bounds: the raw bytes, then the inflated ones.
function readBody(req) {
  const encoding = String(req.headers['content-encoding'] ?? 'identity').trim().toLowerCase()
  if (encoding !== 'identity' && !kDecoders.has(encoding)) return Promise.reject(new Refusal(415, `the body's encoding "${encoding}" is not taken`))
  const declared = Number(req.headers['content-length'])
  if (declared > kMaxBody) return Promise.reject(new Refusal(413, `the body is larger than ${kMaxBody} bytes`))
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    const fail = err => { req.off('data', take); req.off('end', done); reject(err) }
    const take = chunk => {
      size += chunk.length
      if (size > kMaxBody) return fail(new Refusal(413, `the body is larger than ${kMaxBody} bytes`))
      chunks.push(chunk)
    }
    const done = () => {
      const body = Buffer.concat(chunks)
      if (encoding === 'identity') return resolve(body)
      const bound = Math.min(kMaxBody, kMaxInflation * body.length)
      try {
        resolve(kDecoders.get(encoding)(body, { maxOutputLength: bound + 1 }))
      } catch (e) {
        if (e.code === 'ERR_BUFFER_TOO_LARGE') return reject(new Refusal(413, `the body inflates beyond ${kMaxBody} bytes or ${kMaxInflation} times its size`))
        reject(new Refusal(400, `the body is not ${encoding}: ${e.message}`))
      }
    }
    req.on('data', take)
    req.on('end', done)
    req.on('error', fail)
  })
}

// Whether an address is one of the OData V2 side (the adapter's).
const isV2 = url => /^\/odata\/v2(\/|$)/i.test(url)
// How a request's key values are read (see readAddress): the adapter's requests come
// in on the port a worker keeps for them (marked by the server).
const keysOf = (req, path) => isV2(path) ? 'encode' : req.socket?.server?.qvAdapterPort ? 'decode' : null

const hasBody = req => req.headers['transfer-encoding'] !== undefined || Number(req.headers['content-length'] ?? 0) > 0

// Refuses a request to the service that oversteps a bound; a body it keeps is read
// here, inflated and (JSON) parsed, and later parsers take it as it is.
function requestBounds(req, res, next) {
  const refuse = err => {
    if (!(err instanceof Refusal)) return next(err)
    // What is left of a refused body is not read: the connection goes with the answer.
    if (!req.complete) res.set('Connection', 'close')
    res.status(err.status).json({ error: { code: String(err.status), message: { lang: 'en', value: err.message } } })
  }
  try {
    // Every later reader gets the address as the checks read it.
    let path = req.originalUrl.split('?')[0]
    try { path = decodeURIComponent(path) } catch { /* refused as it is read */ }
    const address = readAddress(req.originalUrl, { formQuery: isV2(path), keys: keysOf(req, path) })
    req.url = req.originalUrl = address.url
    req.query = Object.fromEntries(address.options)
    req.qvPath = address.path
  } catch (e) {
    return refuse(e)
  }
  if (!hasBody(req)) return next()
  readBody(req).then(body => {
    // The body is handed on whole with its length: a chunked framing kept beside the
    // length makes the adapter's request to the framework one no HTTP parser takes.
    delete req.headers['content-encoding']
    delete req.headers['transfer-encoding']
    req.headers['content-length'] = String(body.length)
    req._body = true // the body parsers further on take req.body as it is
    if (body.length === 0) return next()
    const type = String(req.headers['content-type'] ?? '').toLowerCase()
    const text = body.toString('utf8')
    if (/^application\/json\s*(;|$)/.test(type)) {
      req.body = parseJson(text)
    } else if (/^multipart\/mixed\s*;/.test(type)) {
      req.body = text
    } else {
      throw new Refusal(415, `the service takes JSON bodies and multipart/mixed batches, not "${type || 'a body without a type'}"`)
    }
    next()
  }).catch(refuse)
}

module.exports = { requestBounds, readAddress, isV2, keysOf, checkJsonDepth, parseJson, Refusal, kMaxDepth }
