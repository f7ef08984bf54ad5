// A stand-in for the auth-string service and the transcription server,
// built on the `ws` package (Debian's node-ws), for the transcription
// client's tests. One JSON object per line on standard output tells the
// test what happened; one per line on standard input tells the stub what
// to do next.
//
// Argument: a JSON object with
//   authCode, authData  the auth reply (200 and "a b&c=d/+%" by default)
//   authPort            serve the auth requests on this port alone (else on
//                       the WebSocket server's port)
//   sessionIdDelayMs    wait this long before the session id frame
//   tls                 {"key": PATH, "cert": PATH}: https and wss
// Commands:
//   {"send": TEXT, "fin": BOOL}  a text frame (fin false: not final; the
//                                next send then continues that message)
//   {"drop": true}               cut the connection without a close frame
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const options = Object.assign(
    { authCode: 200, authData: 'a b&c=d/+%', sessionIdDelayMs: 0 },
    JSON.parse(process.argv[2] || '{}'));
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');

function answerAuth(req, res) {
  say({ event: 'auth', url: req.url });
  const reply = { code: options.authCode, data: options.authData, msg: 'stub' };
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(reply));
}

function makeServer(handler) {
  if (!options.tls) return http.createServer(handler);
  return https.createServer(
      { key: fs.readFileSync(options.tls.key), cert: fs.readFileSync(options.tls.cert) }, handler);
}

let socket = null;
let openedAt = 0;

const main = makeServer((req, res) => {
  if (req.url.startsWith('/dravnik-web/')) return answerAuth(req, res);
  res.writeHead(404);
  res.end();
});
const wss = new WebSocketServer({ server: main });
wss.on('connection', (ws, req) => {
  socket = ws;
  openedAt = Date.now();
  say({
    event: 'open', url: req.url,
    headers: { upgrade: req.headers.upgrade, connection: req.headers.connection,
               origin: req.headers.origin },
  });
  setTimeout(() => ws.send('sid-0001'), options.sessionIdDelayMs);
  ws.on('message', (data, isBinary) => {
    if (!isBinary) return say({ event: 'text', data: data.toString() });
    const samples = [];
    for (let i = 0; i + 1 < data.length && samples.length < 16; i += 2) samples.push(data.readInt16LE(i));
    say({ event: 'binary', size: data.length, head: samples, t: Date.now() - openedAt });
  });
  ws.on('close', () => say({ event: 'close' }));
});

function listen(server, port, name) {
  server.listen(port, '127.0.0.1', () => say({ event: 'listening', which: name, port: server.address().port }));
}
listen(main, 0, 'main');
if (options.authPort) listen(makeServer(answerAuth), options.authPort, 'auth');

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (!socket) return say({ event: 'error', what: 'no session' });
  if ('send' in command) socket.send(command.send, { binary: false, fin: command.fin !== false });
  if (command.drop) socket.terminate();
  say({ event: 'done', command });
});
