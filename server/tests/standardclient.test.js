// A standard OData V2 client library drives the service as it drives any OData V2
// service: it takes each row's version from the row's ETag and sends it back on its
// changes and deletions, so that a write over another login's change is refused.
'use strict'
const test = require('node:test')
const assert = require('node:assert/strict')
const { Entity, RequestBuilder, GetAllRequestBuilder, GetByKeyRequestBuilder, CreateRequestBuilder, UpdateRequestBuilder,
        DeleteRequestBuilder, FieldBuilder, AllFields, entityBuilder, defaultDeSerializers } = require('@sap-cloud-sdk/odata-v2')
const { serviceForTheseTests, guid, address, expectStatus } = require('./support')

const shared = serviceForTheseTests({ workers: 1 })

// The entity set's API in the shape the library's generator gives it from $metadata.
class Guests extends Entity {
  static _entityName = 'Guests'
  static _defaultBasePath = '/odata/v2/odata'
  static _keys = ['FK_event_ID', 'Person_ID']
}
class GuestsRequestBuilder extends RequestBuilder {
  getByKey(event, person) { return new GetByKeyRequestBuilder(this.entityApi, { FK_event_ID: event, Person_ID: person }) }
  getAll() { return new GetAllRequestBuilder(this.entityApi) }
  create(entity) { return new CreateRequestBuilder(this.entityApi, entity) }
  update(entity) { return new UpdateRequestBuilder(this.entityApi, entity) }
  delete(entity) { return new DeleteRequestBuilder(this.entityApi, entity) }
}
class GuestsApi {
  deSerializers = defaultDeSerializers
  entityConstructor = Guests
  navigationPropertyFields = {}
  _addNavigationProperties() { return this }
  requestBuilder() { return new GuestsRequestBuilder(this) }
  entityBuilder() { return entityBuilder(this) }
  get schema() {
    const b = (this._fieldBuilder ??= new FieldBuilder(Guests, this.deSerializers))
    return (this._schema ??= {
      FK_EVENT_ID: b.buildEdmTypeField('FK_event_ID', 'Edm.Guid', false),
      PERSON_ID: b.buildEdmTypeField('Person_ID', 'Edm.Guid', false),
      FIRSTNAME: b.buildEdmTypeField('Firstname', 'Edm.String', true),
      TS_MODIF: b.buildEdmTypeField('Ts_modif', 'Edm.DateTime', true),
      ALL_FIELDS: new AllFields('*', Guests),
    })
  }
}
const api = new GuestsApi()

const destination = login => ({ url: new URL(shared.v2).origin, username: login, password: shared.accounts[login] })
const run = (request, login) => request.skipCsrfTokenFetching().execute(destination(login))
const refusal = async promise => {
  try {
    await promise
  } catch (e) {
    return e.rootCause?.response?.status ?? e.cause?.response?.status ?? e
  }
  return 'done'
}

test('a standard client reads each row\'s version and a stale change or deletion is refused', async () => {
  const ev = guid()
  const ann = shared.service.client('ann'), bob = shared.service.client('bob')
  const people = [guid(), guid()]
  for (const p of people) expectStatus(await ann.post('Guests', { FK_event_ID: ev, Person_ID: p, Firstname: 'Ann' }), 201)
  const made = await run(api.requestBuilder().create(api.entityBuilder().fromJson({ fkEventId: ev, personId: guid(), firstname: 'Cy' })), 'bob')
  assert.ok(made.versionIdentifier, 'a created row names its version')

  const rows = await run(api.requestBuilder().getAll().filter(api.schema.FK_EVENT_ID.equals(ev)), 'bob')
  assert.equal(rows.length, 3)
  for (const row of rows) assert.match(String(row.versionIdentifier), /\d{4}-\d\d-\d\dT/, 'every row names its version')

  // Another login changes both rows after bob read them.
  for (const p of people) expectStatus(await ann.merge(address('Guests', { FK_event_ID: ev, Person_ID: p }), { Firstname: 'Anna' }), 'ok')
  const [first, second] = people.map(p => rows.find(r => r.personId === p))
  first.firstname = 'Bob was here'
  assert.equal(await refusal(run(api.requestBuilder().update(first), 'bob')), 412)
  assert.equal(await refusal(run(api.requestBuilder().delete(second), 'bob')), 412)
  const left = (await bob.get(`Guests?$filter=FK_event_ID eq guid'${ev}'&$orderby=Firstname`)).json.d.results
  assert.deepEqual(left.map(r => r.Firstname), ['Anna', 'Anna', 'Cy'], 'nothing was changed')

  // With the version read again, the change and the deletion are made.
  const fresh = await run(api.requestBuilder().getByKey(ev, people[0]), 'bob')
  assert.notEqual(fresh.versionIdentifier, first.versionIdentifier)
  fresh.firstname = 'Bo'
  const changed = await run(api.requestBuilder().update(fresh), 'bob')
  await run(api.requestBuilder().delete(changed.versionIdentifier ? changed : fresh), 'bob')
  assert.equal((await bob.get(address('Guests', { FK_event_ID: ev, Person_ID: people[0] }))).status, 404)
})
