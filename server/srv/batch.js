// A $batch body as it comes in, walked once line by line (time linear in its
// length): its parts must be whole (a delimiter of the declared boundary, a request
// line, headers that end, a body where the method takes one), each part's address
// and JSON are bounded like a request of its own, and on the OData V2 side a POST
// that names its method in X-HTTP-Method becomes that method (the adapter takes the
// header on a request of its own, but not on one inside a batch).
'use strict'
const { checkAddress, parseJson, Refusal } = require('./limits')
const { checkWrite, Invalid } = require('./validate')

const kRequestLine = /^([A-Za-z]+) (.+) HTTP\/1\.[01]$/
const kMethodHeader = /^X-HTTP-Method: *([A-Za-z]+)[ \t]*$/i
const kContentType = /^Content-Type:\s*(.*)$/i
const kTakesBody = new Set(['POST', 'PUT', 'PATCH', 'MERGE'])

// The boundary parameter of a multipart/mixed content type, or null.
function boundaryOf(type) {
  const m = /;\s*boundary=(?:"([^"]+)"|([^\s;]+))/i.exec(String(type ?? ''))
  return m ? m[1] ?? m[2] : null
}

// The body, with tunnelled methods put in place when tunnel is set (the OData V2
// side); throws a Refusal for a body that is no whole batch or a part's address over
// its bounds. A part whose body does not fit (too deep, not JSON, values not of
// their type) keeps its place: it carries the reason in X-QV-Refused instead of its
// body, and the service answers it 400.
function walkBatch(body, boundary, { tunnel = false } = {}) {
  const refuse = message => { throw new Refusal(400, `the batch ${message}`) }
  const lines = body.split('\n')
  const boundaries = [boundary]
  let state = 'preamble', partType = '', mimeLines = 0, request = -1, method = '', url = '', start = -1
  let parts = 0, closed = false, changed = false, refused = false
  const strip = line => line.endsWith('\r') ? line.slice(0, -1) : line
  // The part's body is lines start .. end-1; the line break before a delimiter is the delimiter's.
  const checkBody = end => {
    const text = lines.slice(start, end).map(strip).join('\n')
    if (text.trim() === '' && !kTakesBody.has(method)) return
    if (text.trim() === '') refuse(`part ${parts}: ${method} without a body`)
    let why = null
    try {
      const data = parseJson(text)
      if (!refused) checkWrite(method, serviceResource(url), data)
    } catch (e) {
      if (!(e instanceof Refusal) && !(e instanceof Invalid)) throw e
      why = e.message
    }
    if (why === null) return
    changed = true
    const cr = lines[request].endsWith('\r') ? '\r' : ''
    lines[request] += `\nX-QV-Refused: ${why.replace(/[^\x20-\x7e]/g, '?')}${cr}`
    lines[start] = (kTakesBody.has(method) ? '{}' : '') + cr
    for (let i = start + 1; i < end; i++) lines[i] = null
  }
  // An empty part is left to the service to answer.
  const endPart = end => {
    if (state === 'mime' && mimeLines) refuse(`part ${parts}: its MIME headers do not end with a blank line`)
    if (state === 'headers') refuse(`part ${parts}: its headers do not end with a blank line`)
    if (state === 'body') checkBody(end)
  }
  // Text between the parts is no part, but the framework's parser would run a request
  // line it finds there past every check here: only blank lines may stand there.
  const outside = i => {
    if (strip(lines[i]).trim() !== '') refuse(`holds text outside its parts (line ${i + 1})`)
    if (strip(lines[i]) !== '') { lines[i] = lines[i].endsWith('\r') ? '\r' : ''; changed = true }
  }
  let end = lines.length
  for (let i = 0; i < lines.length && !closed; i++) {
    const line = strip(lines[i])
    const top = boundaries.at(-1)
    if (line.startsWith('--' + top)) {
      const rest = line.slice(2 + top.length).trimEnd()
      if (rest === '' || rest === '--') {
        endPart(i)
        if (rest === '--') {
          boundaries.pop()
          closed = boundaries.length === 0
          if (closed) end = i + 1
          state = 'preamble'
        } else {
          parts++
          state = 'mime'
          partType = ''
          mimeLines = 0
        }
        continue
      }
    }
    if (state === 'preamble') { outside(i); continue }
    if (state === 'mime') {
      if (line !== '') {
        mimeLines++
        partType = kContentType.exec(line)?.[1] ?? partType
      } else if (/^multipart\/mixed/i.test(partType)) {
        const inner = boundaryOf(partType)
        if (!inner) refuse(`part ${parts}: a change set without a boundary`)
        boundaries.push(inner)
        state = 'preamble'
      } else {
        state = 'request'
      }
    } else if (state === 'request') {
      if (line === '') continue
      const m = kRequestLine.exec(line)
      if (!m) refuse(`part ${parts} holds no request line`)
      checkAddress(m[2])
      method = m[1].toUpperCase()
      url = m[2]
      request = i
      refused = false
      state = 'headers'
    } else if (state === 'headers') {
      if (line === '') {
        state = 'body'
        start = i + 1
        continue
      }
      if (/^X-QV-Refused:/i.test(line)) refused = true // marked on the OData V2 side already
      const m = tunnel && method === 'POST' ? kMethodHeader.exec(line) : null
      if (m) {
        changed = true
        method = m[1].toUpperCase()
        lines[request] = lines[request].replace(/^[A-Za-z]+/, method)
        lines[i] = null // the header has done its work
      }
    }
  }
  if (!closed) refuse(parts ? `does not end with --${boundary}--` : `holds no part delimited by --${boundary}`)
  // The epilogue: blank text, which the framework is not given.
  for (let i = end; i < lines.length; i++) outside(i)
  if (lines.length > end + 1) {
    lines.length = end
    lines.push('')
    changed = true
  }
  return changed ? lines.filter(l => l !== null).join('\n') : body
}

// A part's address relative to the service's root (either side's).
function serviceResource(url) {
  const path = url.replace(/^https?:\/\/[^/]*/i, '')
  const m = /^\/odata\/(?:v2\/odata\/)?/.exec(path)
  return m ? path.slice(m[0].length) : path.replace(/^\//, '')
}

function isBatchAddress(path) {
  let decoded = path
  try { decoded = decodeURIComponent(path) } catch { /* taken as it stands */ }
  return /\/\$batch\/?$/i.test(decoded)
}

// Checks every multipart/mixed body (the bounds read it before); on the OData V2
// side puts tunnelled methods in place.
function batchBodies(req, res, next) {
  const type = String(req.headers['content-type'] ?? '')
  try {
    // A batch in another form (JSON on the V4 side) would carry its requests past the walk.
    if (isBatchAddress(req.path) && req.body !== undefined && typeof req.body !== 'string')
      throw new Refusal(400, 'a batch is a multipart/mixed body')
    if (typeof req.body !== 'string' || !/^multipart\/mixed/i.test(type)) return next()
    const boundary = boundaryOf(type)
    if (!boundary) throw new Refusal(400, 'the batch names no boundary')
    req.body = walkBatch(req.body, boundary, { tunnel: req.path.startsWith('/odata/v2/') })
  } catch (e) {
    if (!(e instanceof Refusal)) return next(e)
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

module.exports = { walkBatch, batchBodies, boundaryOf, mapBatchAnswerBodies, serviceResource }
