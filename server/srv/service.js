// Every write to an event's entity stamps the event's tracker for that entity
// type with the writing program run's session id, so that other runs see it.
const cds = require('@sap/cds')

module.exports = class QuorvelService extends cds.ApplicationService {
  init() {
    const { Modiftrackers } = cds.entities('quorvel')
    this.after(['CREATE', 'UPDATE', 'DELETE'], '*', async (result, req) => {
      const target = req.target
      if (!target || !target.elements.FK_event_ID) return
      const row = { ...(req.data || {}), ...(typeof result === 'object' && result ? result : {}) }
      const event = row.FK_event_ID ?? req.params?.[0]?.FK_event_ID
      if (!event) return
      const session = req.headers?.qv_sessionid ?? req.http?.req?.headers?.qv_sessionid ?? ''
      await UPSERT.into(Modiftrackers).entries({
        FK_event_ID: event,
        Entity_name: target.name.split('.').pop(),
        Ts_modif: new Date().toISOString(),
        Session_ID: String(session),
      })
    })
    return super.init()
  }
}
