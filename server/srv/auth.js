// The framework's authentication: the accounts of the accounts file (see accounts.js),
// never its mocked users.
'use strict'
const cds = require('@sap/cds')
const { login, refuseLogin } = require('./accounts')

module.exports = function accountsAuth() {
  return function accounts_auth(req, res, next) {
    const id = login(req.headers.authorization)
    if (id === null) return refuseLogin(res)
    cds.context.user = req.user = new cds.User({ id, roles: ['authenticated-user'] })
    next()
  }
}
