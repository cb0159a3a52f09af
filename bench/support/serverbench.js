// What the online service's benchmarks share: their command line and the median.
'use strict'
const path = require('node:path')

// The value after --name on the command line, else fallback.
function arg(name, fallback) {
  const i = process.argv.indexOf('--' + name)
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback
}

// The service's folder to measure (--server; default: this checkout's server/).
const serverDir = path.resolve(arg('server', path.join(__dirname, '..', '..', 'server')))

const median = list => { const s = [...list].sort((a, b) => a - b); return s.length ? (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2 : NaN }

module.exports = { arg, serverDir, median }
