// A $batch body as it comes in, walked once line by line (time linear in its
// length): its parts must be whole (a delimiter of the declared boundary, a request
// line, headers that end, a body where the method takes one), each part's address
// and JSON are bounded like a request of its own, and on the OData V2 side a POST
// that names its method in X-HTTP-Method becomes that method (the adapter takes the
// header on a request of its own, but not on one inside a batch).
'use strict'
const { checkAddress, checkJsonDepth, Refusal } = require('./limits')

const kRequestLine = /^([A-Za-z]+) (\S+) HTTP\/1\.[01]$/
const kMethodHeader = /^X-HTTP-Method: *([A-Za-z]+)[ \t]*$/i
const kContentType = /^Content-Type:\s*(.*)$/i
const kTakesBody = new Set(['POST', 'PUT', 'PATCH', 'MERGE'])

// The boundary parameter of a multipart/mixed content type, or null.
function boundaryOf(type) {
  const m = /;\s*boundary=(?:"([^"]+)"|([^\s;]+))/i.exec(String(type ?? ''))
  return m ? m[1] ?? m[2] : null
}

// The body, with tunnelled methods put in place when tunnel is set; throws a
// Refusal for a body that is no whole batch or a part that oversteps a bound.
function walkBatch(body, boundary, { tunnel = false } = {}) {
  const refuse = message => { throw new Refusal(400, `the batch ${message}`) }
  const lines = body.split('\n')
  const boundaries = [boundary]
  let state = 'preamble', partType = '', mimeLines = 0, request = -1, method = '', bodyChars = 0, json = null
  let parts = 0, closed = false
  // An empty part is left to the service to answer.
  const endPart = () => {
    if (state === 'mime' && mimeLines) refuse(`part ${parts}: its MIME headers do not end with a blank line`)
    if (state === 'headers') refuse(`part ${parts}: its headers do not end with a blank line`)
    if (state === 'body' && kTakesBody.has(method) && bodyChars === 0) refuse(`part ${parts}: ${method} without a body`)
  }
  for (let i = 0; i < lines.length && !closed; i++) {
    const line = lines[i].endsWith('\r') ? lines[i].slice(0, -1) : lines[i]
    const top = boundaries.at(-1)
    if (line.startsWith('--' + top)) {
      const rest = line.slice(2 + top.length).trimEnd()
      if (rest === '' || rest === '--') {
        endPart()
        if (rest === '--') {
          boundaries.pop()
          closed = boundaries.length === 0
          state = 'preamble' // what follows a change set up to the next delimiter is left out
        } else {
          parts++
          state = 'mime'
          partType = ''
          mimeLines = 0
        }
        continue
      }
    }
    if (state === 'preamble') continue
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
      request = i
      state = 'headers'
    } else if (state === 'headers') {
      if (line === '') {
        state = 'body'
        bodyChars = 0
        json = { depth: 0 }
        continue
      }
      const m = tunnel && method === 'POST' ? kMethodHeader.exec(line) : null
      if (m) {
        method = m[1].toUpperCase()
        lines[request] = lines[request].replace(/^[A-Za-z]+/, method)
        lines[i] = null // the header has done its work
      }
    } else {
      bodyChars += line.length
      checkJsonDepth(line, json)
    }
  }
  if (!closed) refuse(parts ? `does not end with --${boundary}--` : `holds no part delimited by --${boundary}`)
  return tunnel ? lines.filter(l => l !== null).join('\n') : body
}

// Checks every multipart/mixed body (the bounds read it before); on the OData V2
// side puts tunnelled methods in place.
function batchBodies(req, res, next) {
  const type = String(req.headers['content-type'] ?? '')
  if (typeof req.body !== 'string' || !/^multipart\/mixed/i.test(type)) return next()
  try {
    const boundary = boundaryOf(type)
    if (!boundary) throw new Refusal(400, 'the batch names no boundary')
    req.body = walkBatch(req.body, boundary, { tunnel: req.path.startsWith('/odata/v2/') })
  } catch (e) {
    if (!(e instanceof Refusal)) return next(e)
    return res.status(e.status).json({ error: { code: String(e.status), message: { lang: 'en', value: e.message } } })
  }
  next()
}

module.exports = { walkBatch, batchBodies, boundaryOf }
