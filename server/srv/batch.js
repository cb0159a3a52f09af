// A $batch body as it comes in, walked once line by line (time linear in its
// length), and written anew from what the walk read: the framework parses the
// written text, never the one that came in, so no line the walk took for one thing
// can be another thing to the framework. Parts must be whole (a delimiter of the
// declared boundary, a request line, headers as "Name: value" that end, a body where
// the method takes one); each part's address and JSON are bounded like a request of
// their own; on the OData V2 side a POST that names its method in X-HTTP-Method
// becomes that method (the adapter takes the header on a request of its own, but not
// on one inside a batch).
'use strict'
const crypto = require('node:crypto')
const { readAddress, isV2, keysOf, parseJson, Refusal } = require('./limits')
const { checkWrite, Invalid } = require('./validate')

const kMaxParts = 1000
// MERGE is OData V2's: the adapter sends it on as PATCH, the framework's batch reader
// does not know it.
const kMethods = new Set(['GET', 'POST', 'PUT', 'PATCH', 'DELETE'])
const kMethodsV2 = new Set([...kMethods, 'MERGE'])
const kTakesBody = new Set(['POST', 'PUT', 'PATCH', 'MERGE'])
const kRequestLine = /^([A-Z]+) (.+) HTTP\/1\.[01]$/
const kHeaderName = /^[A-Za-z][A-Za-z0-9_-]*$/
const kHeaderText = /^[\x20-\x7e]*$/
// A header, delimiter or request line longer than this is no line a client writes.
const kMaxLine = 8 * 1024
// What one batch may make the framework do, summed over its parts, before any part
// runs: the length of their addresses and of their filters (the client sends short
// filters, if any, and addresses of a few hundred bytes).
const kMaxAddresses = 1024 * 1024
const kMaxFilters = 64 * 1024
// A Content-ID the framework or the adapter could take for a name of its own.
const kReservedIds = new Set(['batch', 'metadata', 'count', 'value', 'crossjoin', 'all', 'entity', 'root', 'id'])
// The boundary characters of MIME, without the blank: the framework reads a
// delimiter as the address of a request line.
const kBoundary = /^[0-9A-Za-z'()+_,\-./:=?]{1,70}$/

// The headers of a part that are handed on, by their name in lower case: the name
// written and the values taken. Other headers are not handed on.
const kPartHeaders = new Map([
  ['accept', ['Accept', /^[A-Za-z0-9*/+.;=, -]{1,200}$/]],
  ['accept-language', ['Accept-Language', /^[A-Za-z0-9*,;=. -]{1,100}$/]],
  ['content-id', ['Content-ID', /^[A-Za-z0-9_.~-]{1,64}$/]],
  ['if-match', ['If-Match', /^[\x20-\x7e]{1,200}$/]],
  ['if-none-match', ['If-None-Match', /^[\x20-\x7e]{1,200}$/]],
  ['dataserviceversion', ['DataServiceVersion', /^[0-9.]{1,8}(;[A-Za-z0-9]{0,20})?$/]],
  ['maxdataserviceversion', ['MaxDataServiceVersion', /^[0-9.]{1,8}(;[A-Za-z0-9]{0,20})?$/]],
  ['odata-version', ['OData-Version', /^[0-9.]{1,8}$/]],
  ['odata-maxversion', ['OData-MaxVersion', /^[0-9.]{1,8}$/]],
  ['prefer', ['Prefer', /^[A-Za-z0-9=,; -]{1,100}$/]],
  ['qv_sessionid', ['QV_SESSIONID', /^[\x21-\x7e]{1,255}$/]],
  ['x-qv-refused', ['X-QV-Refused', /^[\x20-\x7e]{0,500}$/]],
  ['x-qv-create-id', ['X-QV-Create-ID', /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/]],
])
// Blanks and tabs at the end of text cut off, by a walk from its end (a pattern
// would retry the blanks at every position).
function trimEnd(text) {
  let end = text.length
  while (end > 0 && (text.charCodeAt(end - 1) === 0x20 || text.charCodeAt(end - 1) === 0x09)) end--
  return text.slice(0, end)
}
const trimStart = text => {
  let start = 0
  while (start < text.length && (text.charCodeAt(start) === 0x20 || text.charCodeAt(start) === 0x09)) start++
  return text.slice(start)
}

// A header line as [name, value], split at its first colon and trimmed; null when it
// is not "Name: value" in printable ASCII.
function headerLine(line) {
  const colon = line.indexOf(':')
  if (colon < 0) return null
  const name = line.slice(0, colon), value = trimEnd(trimStart(line.slice(colon + 1)))
  return kHeaderName.test(name) && kHeaderText.test(value) ? [name, value] : null
}

// Headers that frame a part's body: the service computes its length itself.
const kFraming = new Set(['content-length', 'transfer-encoding'])

// The boundary parameter of a multipart/mixed content type, or null.
function boundaryOf(type) {
  const m = /;\s*boundary=(?:"([^"]+)"|([^\s;]+))/i.exec(String(type ?? ''))
  return m ? m[1] ?? m[2] : null
}

// A header value as written: printable, and never a length the framework would take
// for a part's own.
const headerValue = text => text.replace(/[^\x20-\x7e]/g, '?').replace(/content-length/gi, 'content length')
// JSON as written: one line, and no character a line-based reader takes for a line end.
const jsonText = value => JSON.stringify(value).replace(/[\u2028\u2029]/g, c => `\\u${c.charCodeAt(0).toString(16)}`)

// Reads a batch body: {boundary, items}, where an item is a part {method, url, path,
// headers: [[name, value]], body: JSON text or null, refused} or a change set
// {boundary, parts}. Throws a Refusal (400) for a body that is no whole batch, a
// malformed line, a part's own length, more than kMaxParts parts, or a part's address
// the service does not take. A part whose body does not fit (too deep, not JSON,
// values not of their type) keeps its place, refused: the service answers it 400.
function readBatch(body, boundary, { v2 = false, keys = null } = {}) {
  const refuse = message => { throw new Refusal(400, `the batch ${message}`) }
  if (!kBoundary.test(boundary)) refuse(`boundary ${JSON.stringify(boundary.slice(0, 80))} is not one the service takes`)
  const lines = body.split('\n')
  const strip = line => line.endsWith('\r') ? line.slice(0, -1) : line
  const top = { boundary, items: [] }
  const open = [top] // the batch, then the change set being read
  let state = 'preamble', count = 0, closed = false
  let mime = null, part = null, bodyStart = -1
  const where = i => `part ${count} (line ${i + 1})`
  // A part's resource, with a reference to an earlier part ($1) put as that part's:
  // the body of a change addressed so is checked as one addressed by its keys. Null
  // for a reference to no earlier part.
  const ids = new Map()
  const resourceOf = p => {
    const resource = serviceResource(p.path)
    const m = /^\$([^/]+)(.*)$/s.exec(resource)
    if (!m) return resource
    // A Content-ID goes before a name of the protocol, as the framework resolves it.
    if (!ids.has(m[1])) return kReservedIds.has(m[1].toLowerCase()) ? resource : null
    const earlier = ids.get(m[1])
    return earlier === null ? null : earlier + m[2]
  }
  let addresses = 0, filters = 0

  const finishPart = end => {
    const text = lines.slice(bodyStart, end).map(strip).join('\n')
    if (text.trim() === '') {
      if (kTakesBody.has(part.method)) refuse(`part ${count}: ${part.method} without a body`)
    } else if (!kTakesBody.has(part.method)) {
      refuse(`part ${count}: ${part.method} with a body`)
    } else {
      let data, why = null
      try {
        data = parseJson(text)
        const resource = resourceOf(part)
        if (resource === null) throw new Refusal(400, `part ${count} refers to no earlier part's Content-ID`)
        if (!part.refused) checkWrite(part.method, resource, data)
      } catch (e) {
        if (!(e instanceof Refusal) && !(e instanceof Invalid)) throw e
        why = e.message
      }
      if (why !== null) {
        part.refused = true
        part.headers.push(['X-QV-Refused', why])
        data = {}
      }
      part.body = jsonText(data)
    }
    open.at(-1).items.push(part)
    const id = part.headers.find(([name]) => name === 'content-id')
    if (id && kReservedIds.has(id[1].toLowerCase())) refuse(`part ${count}: the Content-ID "${id[1]}" is a name of the protocol`)
    if (id) ids.set(id[1], resourceOf(part))
    part = null
  }
  const endPart = i => {
    if (state === 'mime' && mime.lines) refuse(`part ${count}: its MIME headers do not end with a blank line`)
    if (state === 'request' || (state === 'mime' && !mime.lines)) refuse(`part ${count} holds no request line`)
    if (state === 'headers') refuse(`part ${count}: its headers do not end with a blank line`)
    if (state === 'body') finishPart(i)
  }

  let i = 0
  for (; i < lines.length && !closed; i++) {
    const line = strip(lines[i])
    const current = open.at(-1).boundary
    if (state !== 'body' && line.length > kMaxLine) refuse(`${where(i)}: a line is longer than ${kMaxLine} bytes`)
    if (line.startsWith('--' + current)) {
      if (line.length > kMaxLine) refuse(`${where(i)}: a delimiter line is longer than ${kMaxLine} bytes`)
      const rest = trimEnd(line.slice(2 + current.length))
      if (rest === '' || rest === '--') {
        endPart(i)
        if (rest === '--') {
          open.pop()
          closed = open.length === 0
          state = 'preamble'
        } else {
          if (++count > kMaxParts) refuse(`holds more than ${kMaxParts} parts`)
          state = 'mime'
          mime = { lines: 0, type: '', id: null }
        }
        continue
      }
    }
    if (state === 'preamble') {
      // The framework's parser would run a request line it found between the parts.
      if (line.trim() !== '') refuse(`holds text outside its parts (line ${i + 1})`)
      continue
    }
    if (state === 'mime') {
      if (line !== '') {
        const m = headerLine(line)
        if (!m) refuse(`${where(i)}: a MIME header line that is not "Name: value"`)
        mime.lines++
        const name = m[0].toLowerCase()
        if (name === 'content-type') mime.type = m[1]
        else if (name === 'content-id') mime.id = m[1]
        else if (kFraming.has(name)) refuse(`${where(i)}: a part does not declare its own ${m[0]}`)
        continue
      }
      if (/^multipart\/mixed/i.test(mime.type)) {
        if (open.length > 1) refuse(`${where(i)}: a change set inside a change set`)
        const inner = boundaryOf(mime.type)
        if (!inner) refuse(`${where(i)}: a change set without a boundary`)
        if (!kBoundary.test(inner) || inner === boundary) refuse(`${where(i)}: a change set boundary the service does not take`)
        count-- // the change set is no request of its own
        const set = { boundary: inner, parts: [], items: null }
        set.items = set.parts
        open.at(-1).items.push(set)
        open.push(set)
        state = 'preamble'
      } else {
        state = 'request'
      }
      continue
    }
    if (state === 'request') {
      if (line === '') continue
      const m = kRequestLine.exec(line)
      if (!m || !(v2 ? kMethodsV2 : kMethods).has(m[1])) refuse(`part ${count} holds no request line the service takes`)
      // Measured as read (decoded): an honest key of non-ASCII letters is no dearer.
      const address = readAddress(m[2], { formQuery: v2, keys })
      if ((addresses += address.path.length + [...address.options].reduce((n, [k, v]) => n + k.length + v.length + 2, 0)) > kMaxAddresses)
        throw new Refusal(413, `the batch's addresses together are longer than ${kMaxAddresses} characters`)
      if ((filters += address.options.get('$filter')?.length ?? 0) > kMaxFilters)
        throw new Refusal(413, `the batch's filters together are longer than ${kMaxFilters} characters`)
      part = { method: m[1], url: address.url, path: address.path, headers: [], body: null, refused: false }
      if (mime.id !== null) part.headers.push(['content-id', mime.id])
      state = 'headers'
      continue
    }
    if (state === 'headers') {
      if (line === '') {
        state = 'body'
        bodyStart = i + 1
        continue
      }
      const m = headerLine(line)
      if (!m) refuse(`${where(i)}: a header line that is not "Name: value"`)
      const name = m[0].toLowerCase(), value = m[1]
      if (kFraming.has(name)) refuse(`${where(i)}: a part does not declare its own ${m[0]}`)
      if (name === 'x-http-method' && v2 && part.method === 'POST') {
        const method = value.toUpperCase()
        if (!kMethodsV2.has(method)) refuse(`${where(i)}: X-HTTP-Method names no method the service takes`)
        part.method = method
        continue
      }
      if (name === 'x-qv-refused') {
        // Marked on the OData V2 side already, or by the sender: the part is refused
        // either way, and handed on with a mark the service reads as one.
        part.refused = true
        part.headers.push([name, value || 'the part is marked refused'])
        continue
      }
      if (!kPartHeaders.has(name)) continue
      if (!kPartHeaders.get(name)[1].test(value)) refuse(`${where(i)}: the header ${m[0]} does not take ${JSON.stringify(value.slice(0, 40))}`)
      part.headers.push([name, value])
    }
    // state 'body': its lines are read when the part ends
  }
  if (!closed) refuse(count ? `does not end with --${boundary}--` : `holds no part delimited by --${boundary}`)
  // The epilogue: blank text, which the framework is not given.
  for (; i < lines.length; i++) if (strip(lines[i]).trim() !== '') refuse(`holds text outside its parts (line ${i + 1})`)
  return top
}

// The batch as the framework reads it: every line ends with CR LF, headers by their
// own names, one Content-ID at most (among the MIME headers, where the framework looks
// for it), JSON bodies on one line, and on the V4 side addresses from the service's
// root and each body's length (the V2 adapter reads relative addresses and computes
// lengths itself).
function writeBatch(batch, { v2 = false } = {}) {
  const out = []
  const writePart = (part, boundary) => {
    const id = part.headers.find(([name]) => name === 'content-id')
    out.push(`--${boundary}`, 'Content-Type: application/http', 'Content-Transfer-Encoding: binary')
    if (id) out.push(`Content-ID: ${headerValue(id[1])}`)
    out.push('', `${part.method} ${v2 || part.url.startsWith('/') ? '' : '/'}${part.url} HTTP/1.1`)
    for (const [name, value] of part.headers) {
      if (name === 'content-id') continue
      out.push(`${kPartHeaders.get(name.toLowerCase())?.[0] ?? name}: ${headerValue(value)}`)
    }
    if (part.body !== null) {
      out.push('Content-Type: application/json')
      if (!v2) out.push(`Content-Length: ${Buffer.byteLength(part.body)}`)
    }
    out.push('', part.body ?? '')
  }
  for (const item of batch.items) {
    if (!item.parts) { writePart(item, batch.boundary); continue }
    out.push(`--${batch.boundary}`, `Content-Type: multipart/mixed; boundary=${item.boundary}`, '')
    for (const part of item.parts) writePart(part, item.boundary)
    out.push(`--${item.boundary}--`)
  }
  out.push(`--${batch.boundary}--`, '')
  return out.join('\r\n')
}

// Boundaries as written: the sender's where every reader takes it bare in a
// Content-Type (a token), else one of the service's own (the V2 adapter reads the
// boundary up to ";" without unquoting, the header parsers before it refuse a bare
// ":" "=" "/" "," "?" or parenthesis).
const kTokenBoundary = /^[0-9A-Za-z'+_.-]+$/
const tokenBoundary = boundary => kTokenBoundary.test(boundary) ? boundary : `batch_${crypto.randomUUID()}`

// The body written anew from its walk (see readBatch and writeBatch): {body, boundary}.
// The framework takes a change set's boundary for its name: change sets named alike
// would be one (side by side) or refuse the batch, so each gets a name of its own.
function rewriteBatch(body, boundary, options = {}) {
  const batch = readBatch(body, boundary, options)
  batch.boundary = tokenBoundary(batch.boundary)
  const named = new Set([batch.boundary])
  for (const item of batch.items) if (item.parts) {
    item.boundary = tokenBoundary(item.boundary)
    if (named.has(item.boundary)) item.boundary = `changeset_${crypto.randomUUID()}`
    named.add(item.boundary)
  }
  return { body: writeBatch(batch, options), boundary: batch.boundary }
}

// The body written anew from its walk.
function walkBatch(body, boundary, options = {}) {
  return rewriteBatch(body, boundary, options).body
}

// A part's address relative to the service's root (either side's).
function serviceResource(url) {
  const path = url.replace(/^https?:\/\/[^/]*/i, '')
  const m = /^\/odata\/(?:v2\/odata\/)?/i.exec(path)
  return m ? path.slice(m[0].length) : path.replace(/^\//, '')
}

// Takes every multipart/mixed body (the bounds read it before) through the walk; on
// the OData V2 side puts tunnelled methods in place.
function batchBodies(req, res, next) {
  const type = String(req.headers['content-type'] ?? '')
  try {
    const path = req.qvPath ?? req.path
    // A batch in another form (JSON on the V4 side) would carry its requests past the walk.
    if (/\/\$batch\/?$/i.test(path) && req.body !== undefined && typeof req.body !== 'string')
      throw new Refusal(400, 'a batch is a multipart/mixed body')
    if (typeof req.body !== 'string' || !/^multipart\/mixed/i.test(type)) return next()
    const boundary = boundaryOf(type)
    if (!boundary) throw new Refusal(400, 'the batch names no boundary')
    const v2 = isV2(path)
    const written = rewriteBatch(req.body, boundary, { v2, keys: keysOf(req, path) })
    req.body = written.body
    req.headers['content-type'] = `multipart/mixed; boundary=${written.boundary}`
    req.headers['content-length'] = String(Buffer.byteLength(req.body))
  } catch (e) {
    if (!(e instanceof Refusal)) return next(e)
    if (!req.complete) res.set('Connection', 'close')
    return res.status(e.status).json({ error: { code: String(e.status), message: { lang: 'en', value: e.message } } })
  }
  next()
}

// A batch answer with each part's body passed through change(text), and the length
// the part declares set to what it then carries.
function mapBatchAnswerBodies(text, change) {
  const lines = text.split('\r\n')
  const out = []
  let headers = null, body = null
  const flush = () => {
    if (body === null) return
    const changed = change(body.join('\r\n'))
    for (let i = 0; i < headers.length; i++)
      if (/^content-length:/i.test(headers[i])) headers[i] = `content-length: ${Buffer.byteLength(changed)}`
    out.push(...headers, '', changed)
    headers = body = null
  }
  for (const line of lines) {
    if (body !== null) {
      if (!line.startsWith('--')) { body.push(line); continue }
      // The line break before a delimiter belongs to the delimiter.
      flush()
    } else if (headers !== null) {
      if (line === '') body = []
      else headers.push(line)
      continue
    }
    if (/^HTTP\/1\.[01] \d{3}/.test(line)) headers = [line]
    else out.push(line)
  }
  if (headers !== null) out.push(...headers, ...(body === null ? [] : ['', ...body]))
  return out.join('\r\n')
}

module.exports = { readBatch, writeBatch, walkBatch, batchBodies, boundaryOf, mapBatchAnswerBodies, serviceResource, kMaxParts, kMaxLine, kMaxFilters }
