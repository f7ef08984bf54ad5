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
//   authStatus          the auth reply's HTTP status (200); a 3xx one redirects
//   authBody            the auth reply's body as given instead of JSON
//   authTrickleMs       send the auth reply one byte every this many ms
//   sessionIdDelayMs    wait this long before the session id frame
//   sessionId           the session id frame's text ("sid-0001")
//   rejectUpgrade       refuse every WebSocket handshake (401)
//   tls                 {"key": PATH, "cert": PATH}: https and wss
// Commands:
//   {"send": TEXT, "fin": BOOL}  a text frame (fin false: not final; the
//                                next send then continues that message)
//   {"drop": true}               cut the connection without a close frame
//   {"fragmented": N}            N messages, each a text frame without FIN
//                                and its final continuation
//   {"sendHex": HEX}             a final text frame of these bytes, as they are
//   {"trickleFrame": MS}         a final text frame of 20 bytes, written one
//                                byte every MS ms straight to the socket
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const options = Object.assign(
    { authCode: 200, authData: 'a b&c=d/+%', authStatus: 200, sessionIdDelayMs: 0,
      sessionId: 'sid-0001' },
    JSON.parse(process.argv[2] || '{}'));
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');

function authBody() {
  if (options.authBody !== undefined) return options.authBody;
  return JSON.stringify({ code: options.authCode, data: options.authData, msg: 'stub' });
}

// The whole reply, status line first, one byte at a time: every byte comes
// well within a read time-out, the reply never ends in time.
function trickleAuth(req) {
  const body = authBody();
  const text = `HTTP/1.0 200 OK\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
  let sent = 0;
  const timer = setInterval(() => {
    if (sent < text.length) req.socket.write(text[sent++]);
  }, options.authTrickleMs);
  req.socket.on('close', () => {
    clearInterval(timer);
    say({ event: 'auth-closed', sent });
  });
}

function answerAuth(req, res) {
  say({ event: 'auth', url: req.url });
  if (options.authTrickleMs) return trickleAuth(req);
  const headers = { 'Content-Type': 'application/json' };
  if (options.authStatus >= 300 && options.authStatus < 400) headers.Location = 'http://127.0.0.1:1/';
  res.writeHead(options.authStatus, headers);
  res.end(authBody());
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
const wss = new WebSocketServer({ server: main, verifyClient: () => !options.rejectUpgrade });
wss.on('connection', (ws, req) => {
  socket = ws;
  openedAt = Date.now();
  say({
    event: 'open', url: req.url,
    headers: { upgrade: req.headers.upgrade, connection: req.headers.connection,
               origin: req.headers.origin },
  });
  setTimeout(() => ws.send(options.sessionId), options.sessionIdDelayMs);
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
  for (let i = 0; i < (command.fragmented || 0); ++i) {
    socket.send('part', { binary: false, fin: false });
    socket.send(' end', { binary: false, fin: true });
  }
  if (command.trickleFrame) {
    const frame = Buffer.concat([Buffer.from([0x81, 20]), Buffer.from('a result, at a crawl')]);
    let sent = 0;
    const timer = setInterval(() => {
      if (sent >= frame.length || socket._socket.destroyed) return clearInterval(timer);
      socket._socket.write(frame.subarray(sent, ++sent));
    }, command.trickleFrame);
  }
  if ('sendHex' in command) socket.send(Buffer.from(command.sendHex, 'hex'), { binary: false });
  say({ event: 'done', command });
});
