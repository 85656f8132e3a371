#!/usr/bin/env node
// Plays an HLS presentation with hls.js in headless Chromium and prints the
// outcome as one JSON object on standard output.
//
//   node hls-player.js --master http://127.0.0.1:PORT/path/master.m3u8
//        [--seek SECONDS] [--region X,Y,W,H] [--play-first SECONDS]
//        [--end-after-seek 1] [--timeout SECONDS] [--chromium PATH]
//
// The page and hls.js are served from a loopback server of this script,
// which also relays every other path to the master playlist's origin, so the
// browser sees one origin and needs no cross-origin headers from the server
// under test. Exit status 0 when the page reported (whatever it found), 1
// when it did not within the time limit or the browser could not start.

'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

function parseArguments(argv) {
  const options = {
    seek: -1,
    region: '0.25,0.25,0.5,0.5',
    playFirst: 2,
    endAfterSeek: 0,
    timeout: 60,
    chromium: process.env.QUILLON_CHROMIUM || '/usr/bin/chromium',
  };
  for (let i = 2; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '').replace(/-([a-z])/g, (m, c) => c.toUpperCase());
    if (!(name in options) && name !== 'master')
      throw new Error('unknown option ' + argv[i]);
    options[name] = argv[i + 1];
  }
  if (!options.master)
    throw new Error('--master is required');
  options.timeout = Number(options.timeout);
  return options;
}

function hlsScript() {
  return require.resolve('hls.js/dist/hls.min.js', { paths: [__dirname] });
}

function relay(upstream, request, response) {
  const headers = Object.assign({}, request.headers, { host: upstream.host });
  const forward = http.request({
    hostname: upstream.hostname,
    port: upstream.port,
    method: request.method,
    path: request.url,
    headers,
  }, (answer) => {
    response.writeHead(answer.statusCode, answer.headers);
    answer.pipe(response);
  });
  forward.setTimeout(30000, () => forward.destroy(new Error('upstream timed out')));
  forward.on('error', (error) => {
    if (!response.headersSent)
      response.writeHead(502);
    response.end(String(error));
  });
  request.pipe(forward);
}

function main() {
  const options = parseArguments(process.argv);
  const master = new URL(options.master);
  const page = fs.readFileSync(path.join(__dirname, 'player.html'));
  const script = fs.readFileSync(hlsScript());
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-chromium-'));
  // The browser's own temporary folders (its singleton socket, the sound
  // client's runtime folder) stay behind when it is ended: they go in here.
  const browserTemp = path.join(profile, 'tmp');
  fs.mkdirSync(browserTemp, { mode: 0o700 });
  let browser = null;
  let browserOutput = '';
  let finished = false;

  const finish = (status, outcome) => {
    if (finished)
      return;
    finished = true;
    clearTimeout(limit);
    if (browserOutput && !outcome.ok)
      outcome.browserOutput = browserOutput.slice(-4000);
    process.stdout.write(JSON.stringify(outcome) + '\n');
    server.close();
    const cleanUp = () => {
      fs.rmSync(profile, { recursive: true, force: true });
      process.exit(status);
    };
    if (browser && browser.exitCode === null && browser.signalCode === null) {
      browser.once('exit', cleanUp);
      // The browser runs in a process group of its own: end all of it.
      try { process.kill(-browser.pid, 'SIGTERM'); } catch (e) { /* gone already */ }
      setTimeout(() => {
        try { process.kill(-browser.pid, 'SIGKILL'); } catch (e) { /* gone already */ }
      }, 3000).unref();
    } else {
      cleanUp();
    }
  };

  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (request.method === 'GET' && url.pathname === '/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(page);
    } else if (request.method === 'GET' && url.pathname === '/hls.js') {
      response.writeHead(200, { 'content-type': 'text/javascript' });
      response.end(script);
    } else if (request.method === 'POST' && url.pathname === '/result') {
      let body = '';
      request.setEncoding('utf8');
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        response.writeHead(204);
        response.end();
        let outcome;
        try {
          outcome = JSON.parse(body);
        } catch (error) {
          outcome = { ok: false, errors: ['unreadable report: ' + body.slice(0, 200)] };
        }
        finish(0, outcome);
      });
    } else if (request.method === 'GET' && url.pathname === '/favicon.ico') {
      response.writeHead(404);
      response.end();
    } else {
      relay(master, request, response);
    }
  });

  const limit = setTimeout(() => finish(1, { ok: false, errors: ['no report within ' + options.timeout + ' s'] }),
    options.timeout * 1000);

  server.listen(0, '127.0.0.1', () => {
    const query = new URLSearchParams({
      src: master.pathname + master.search,
      seek: String(options.seek),
      region: options.region,
      playFirst: String(options.playFirst),
      endAfterSeek: String(options.endAfterSeek),
    });
    const pageUrl = 'http://127.0.0.1:' + server.address().port + '/?' + query.toString();
    browser = childProcess.spawn(options.chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage', '--mute-audio', '--autoplay-policy=no-user-gesture-required',
      '--user-data-dir=' + profile, pageUrl,
    ], { detached: true, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, TMPDIR: browserTemp } });
    browser.stderr.on('data', (chunk) => { browserOutput = (browserOutput + chunk).slice(-16000); });
    browser.on('error', (error) => finish(1, { ok: false, errors: ['browser: ' + error.message] }));
    browser.on('exit', (code, signal) => {
      if (!finished)
        finish(1, { ok: false, errors: ['browser ended early (' + (signal || code) + ')'] });
    });
  });
}

try {
  main();
} catch (error) {
  process.stdout.write(JSON.stringify({ ok: false, errors: [String(error.message || error)] }) + '\n');
  process.exit(1);
}
