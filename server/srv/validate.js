// The check of a written entity against its type in the model, before anything of
// it is converted or stored: keys present on a create, every value of its element's
// type (UUID, integer, Boolean, text within its length), seat categories 0-4.
'use strict'
const cds = require('@sap/cds')

const kUuid = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i
const kIntegers = new Set(['cds.Integer', 'cds.Int32', 'cds.Int16', 'cds.UInt8'])
const kCategories = new Set(['Auth_role', 'Seat_auth'])
const kMaxCategory = 4
const kDateTypes = new Set(['cds.Timestamp', 'cds.DateTime', 'cds.Date'])
const kDate = /^\/Date\(-?\d+([+-]\d+)?\)\/$/

class Invalid extends Error {
  constructor(message) { super(message); this.status = 400 }
}

// Why value does not fit element, or null.
function misfit(name, element, value) {
  if (value === null) return element.key ? `the key ${name} is null` : null
  const type = element.type
  // The program sends an empty number or date as empty text: no value, as null.
  if (value === '' && !element.key && (kIntegers.has(type) || kDateTypes.has(type))) return null
  if (type === 'cds.UUID') return typeof value === 'string' && kUuid.test(value) ? null : `${name} is no UUID`
  if (kIntegers.has(type)) {
    const n = typeof value === 'string' && /^-?\d{1,10}$/.test(value) ? Number(value) : value
    if (typeof n !== 'number' || !Number.isInteger(n) || n < -2147483648 || n > 2147483647) return `${name} is no integer`
    if (kCategories.has(name) && (n < 0 || n > kMaxCategory)) return `${name} is no seat category (0 to ${kMaxCategory})`
    return null
  }
  if (type === 'cds.Boolean') return typeof value === 'boolean' || value === 'true' || value === 'false' ? null : `${name} is no Boolean`
  if (type === 'cds.String' || type === 'cds.LargeString') {
    if (typeof value !== 'string') return `${name} is no text`
    return element.length && [...value].length > element.length ? `${name} is longer than ${element.length} characters` : null
  }
  if (kDateTypes.has(type))
    return typeof value === 'string' && (kDate.test(value) || !Number.isNaN(Date.parse(value))) ? null : `${name} is no date`
  return null
}

// The entity type of a service's entity set, or null.
function entityOf(set) {
  const found = cds.model?.definitions?.[`QuorvelService.${set}`]
  return found?.kind === 'entity' ? found : null
}

// Throws Invalid when data (a parsed JSON body) does not fit the entity set's type;
// create: whether a new entity is made (its keys must be there).
function checkEntity(set, data, create) {
  const entity = entityOf(set)
  if (!entity) return // the service answers for a set it does not know
  if (data === undefined && !create) return
  if (data === undefined) throw new Invalid(`a new ${set} entity needs a JSON body`)
  if (!data || typeof data !== 'object' || Array.isArray(data)) throw new Invalid(`a ${set} entity is a JSON object`)
  if (Object.hasOwn(data, 'd') && data.d && typeof data.d === 'object') data = data.d
  for (const [name, element] of Object.entries(entity.elements)) {
    if (create && element.key && (data[name] === undefined || data[name] === null || !Object.hasOwn(data, name)))
      throw new Invalid(`a new ${set} entity needs its key ${name}`)
    if (!Object.hasOwn(data, name)) continue
    const why = misfit(name, element, data[name])
    if (why) throw new Invalid(`${set}: ${why}`)
  }
}

// The entity set a request's resource names ("Guests", "Guests(...)"), and whether
// it addresses the set itself (a POST there creates).
function resourceOf(resource) {
  const m = /^\/?([A-Za-z_]\w*)(\()?/.exec(resource)
  return m ? { set: m[1], single: Boolean(m[2]) } : null
}

// Checks a write to an OData resource: method after any X-HTTP-Method, body parsed.
function checkWrite(method, resource, body) {
  method = method.toUpperCase()
  if (!['POST', 'PUT', 'PATCH', 'MERGE'].includes(method)) return
  const target = resourceOf(resource.split('?')[0])
  if (!target) return
  checkEntity(target.set, body, method === 'POST' && !target.single)
}

module.exports = { checkWrite, checkEntity, Invalid }
