// The accounts that may log in, read once from the accounts file, and the check of
// a request's Basic credentials against them. Accounts are kept in a Map: a login
// is found only when the file names it, never as a member every object carries
// ("constructor", "__proto__").
'use strict'
const crypto = require('node:crypto')
const fs = require('node:fs')

let accounts = new Map()

// Reads {"login": "password", ...}; refuses a file that is no such object and an
// account that could never log in, naming the file. A login matches whatever its
// ASCII letter case (the program sends it in lower case), so two logins differing only
// in case would be one account with two passwords.
function load(file) {
  const text = fs.readFileSync(file, 'utf8')
  let parsed
  try {
    parsed = JSON.parse(text)
  } catch (e) {
    throw new Error(`${file}: the users file is no valid JSON (${e.message})`)
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error(`${file}: not an object of accounts`)
  const read = new Map()
  for (const [login, password] of Object.entries(parsed)) {
    // Basic credentials end the login at the first colon.
    if (login === '' || login.includes(':')) throw new Error(`${file}: the login "${login}" is empty or holds a colon: it could never log in`)
    if (typeof password !== 'string' || password === '') throw new Error(`${file}: the account "${login}" has no password`)
    const key = foldLogin(login)
    if (read.has(key)) throw new Error(`${file}: the logins "${read.get(key).login}" and "${login}" differ only in letter case`)
    read.set(key, { login, password })
  }
  accounts = read
  return [...read.values()].map(a => a.login)
}

// Logins are folded in ASCII alone, as the program folds them: a fold of other letters
// (ß to SS, ı to I) would make two accounts of the file one row of rights.
const foldLogin = login => login.replace(/[A-Z]+/g, s => s.toLowerCase())
// The key of a login's row in Users, the login in upper case as the program keys it.
const loginKey = login => String(login).replace(/[a-z]+/g, s => s.toUpperCase())

// A digest of each side, so that the comparison takes the same time whatever the
// lengths and wherever they differ.
const digest = text => crypto.createHash('sha256').update(text, 'utf8').digest()

// The login of a request's Authorization header, or null when it names no account
// with its password. The password is everything after the first colon.
function login(authorization) {
  // Cut at the blanks, not by a pattern that would retry them at every position.
  const text = String(authorization ?? '')
  if (!/^basic /i.test(text)) return null
  const token = text.slice(6).replace(/^ +/, '').trimEnd()
  if (!/^[A-Za-z0-9+/=]*$/.test(token)) return null
  const credentials = Buffer.from(token, 'base64').toString('utf8')
  const colon = credentials.indexOf(':')
  if (colon < 0) return null
  const account = accounts.get(foldLogin(credentials.slice(0, colon)))
  const matches = crypto.timingSafeEqual(digest(account?.password ?? ''), digest(credentials.slice(colon + 1)))
  return account !== undefined && matches ? account.login : null
}

// Basic credentials of one account of the file, for a worker's own first requests.
function someCredentials() {
  const [first] = accounts.values()
  return first ? 'Basic ' + Buffer.from(`${first.login}:${first.password}`).toString('base64') : null
}

function refuseLogin(res) {
  res.set('WWW-Authenticate', 'Basic realm="Users"').status(401).send('Unauthorized')
}

module.exports = { load, login, refuseLogin, someCredentials, loginKey }
