// A client of the transcription protocol built on the `ws` package
// (Debian's node-ws), for testing zelpra_asr_server with a client we did
// not write. Reports one JSON object per line on standard output.
//
// Argument: a JSON object with
//   port        the server's port on 127.0.0.1
//   pcm         a file of 16 kHz 16-bit mono PCM to stream, 1280 bytes a frame
//   speed       how many times faster than real time to stream (1)
//   appId       for the auth request ("q5n8r1")
//   authString  use this instead of fetching one
//   reuse       after the session, open another with the same auth string
//   texts       text frames to send right after the session id
//   pingEveryMs send only pings, this often, and never end the session
'use strict';
const fs = require('fs');
const http = require('http');
const WebSocket = require('ws');

const options = Object.assign({ speed: 1, appId: 'q5n8r1' }, JSON.parse(process.argv[2]));
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n');
const base = `127.0.0.1:${options.port}`;

function fetchAuth(done) {
  const path = `/dravnik-web/user/getAuthString.action?appId=${encodeURIComponent(options.appId)}&userId=tester`;
  http.get(`http://${base}${path}`, (res) => {
    let body = '';
    res.on('data', (chunk) => { body += chunk; });
    res.on('end', () => {
      say({ event: 'auth', status: res.statusCode, body: JSON.parse(body) });
      done(JSON.parse(body).data);
    });
  });
}

function stream(ws) {
  const pcm = fs.readFileSync(options.pcm);
  let offset = 0;
  const timer = setInterval(() => {
    if (offset >= pcm.length) {
      clearInterval(timer);
      ws.send('{"end": true}');
      return;
    }
    ws.send(pcm.subarray(offset, offset + 1280));
    offset += 1280;
  }, 40 / options.speed);
}

function open(auth, next) {
  let called = false;
  const then = () => { if (!called) { called = true; next(); } };
  const url = `ws://${base}/ast?lang=en&codec=pcm_s16le&bitrate=16000&domain=ist_ed&authString=${encodeURIComponent(auth)}`;
  const ws = new WebSocket(url);
  let first = true;
  let openedAt = Date.now();
  ws.on('unexpected-response', (req, res) => {
    say({ event: 'refused', status: res.statusCode });
    req.destroy();
    then();
  });
  ws.on('message', (data) => {
    if (first) {
      first = false;
      openedAt = Date.now();
      say({ event: 'session', id: data.toString() });
      for (const text of options.texts || []) ws.send(text);
      if (options.pingEveryMs) {
        const timer = setInterval(() => ws.ping(), options.pingEveryMs);
        ws.on('close', () => clearInterval(timer));
      } else if (options.pcm) {
        stream(ws);
      } else {
        ws.send('{"end": true}');
      }
      return;
    }
    say({ event: 'result', result: JSON.parse(data.toString()) });
  });
  ws.on('close', (code) => { say({ event: 'closed', code, afterMs: Date.now() - openedAt }); then(); });
  ws.on('error', (e) => say({ event: 'error', message: e.message }));
}

function run(auth) {
  open(auth, () => {
    if (options.reuse) { options.reuse = false; open(auth, () => say({ event: 'done' })); } else say({ event: 'done' });
  });
}

if (options.authString !== undefined) run(options.authString); else fetchAuth(run);
