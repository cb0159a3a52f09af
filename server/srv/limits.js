// Bounds on what one request may make the service do, checked before the work:
// the address's length and its filter's nesting, the body's size raw and inflated,
// its kind, and the nesting of JSON. Every check is linear in what it looks at.
'use strict'
const zlib = require('node:zlib')

const kMaxBody = 10 * 1024 * 1024
const kMaxInflation = 100
const kMaxUrl = 8 * 1024
const kMaxDepth = 100

class Refusal extends Error {
  constructor(status, message) { super(message); this.status = status }
}

// The deepest nesting of a filter: parentheses and chained "not", outside quoted text.
function filterDepth(filter) {
  let depth = 0, deepest = 0, nots = 0
  const open = [] // the "not" chain in force before each open parenthesis
  for (let i = 0; i < filter.length; i++) {
    const c = filter[i]
    if (c === "'") { // a literal; '' is a quote inside it
      for (i++; i < filter.length; i++) if (filter[i] === "'" && filter[++i] !== "'") { i--; break }
      nots = 0
    } else if (c === '(') {
      open.push(nots); depth += 1 + nots; nots = 0
    } else if (c === ')') {
      const before = open.pop() ?? 0
      depth = Math.max(0, depth - 1 - before); nots = 0
    } else if (/[nN]/.test(c) && /^not[\s(]/i.test(filter.slice(i, i + 4)) && !/[\w.]/.test(filter[i - 1] ?? ' ')) {
      nots++; i += 2
    } else if (!/\s/.test(c)) {
      nots = 0
    }
    deepest = Math.max(deepest, depth + nots)
  }
  return deepest
}

// The address of a request (its own, or one inside a batch), checked as such. Not
// only $filter holds an expression ($apply, $orderby, $expand, aliases...): every
// query value is bounded alike.
function checkAddress(url) {
  if (url.length > kMaxUrl) throw new Refusal(414, `the address is longer than ${kMaxUrl} bytes`)
  const q = url.indexOf('?')
  if (q < 0) return
  for (const [name, value] of new URLSearchParams(url.slice(q + 1)))
    if (filterDepth(value) > kMaxDepth)
      throw new Refusal(400, `the ${name.toLowerCase() === '$filter' ? 'filter' : `query option ${name}`} is nested deeper than ${kMaxDepth} levels`)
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
    checkAddress(req.originalUrl)
  } catch (e) {
    return refuse(e)
  }
  if (!hasBody(req)) return next()
  readBody(req).then(body => {
    delete req.headers['content-encoding']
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

module.exports = { requestBounds, checkAddress, checkJsonDepth, parseJson, filterDepth, Refusal, kMaxDepth }
