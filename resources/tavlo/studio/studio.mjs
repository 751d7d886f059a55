// Tavlo Studio's reference studio server: serves the studio page on the loopback interface,
// lists the tests folder, and runs demo test runs. Node's standard library only.
//
//   node studio.mjs [--no-open] [--exit-when-stdin-closes] [--port N]
//
// Prints "serving http://127.0.0.1:<port>" once it serves, with the port it got (0 picks a
// free one). A port that is taken ends it with status 1 and a message naming EADDRINUSE.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bundle = path.dirname(here);
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const requestedPort = Number(option('--port', '4777'));
const version = readVersion();
const testsFolder = path.join(os.homedir(), 'tavlo-tests');
// The run going, if any: { id, name, startedAt, seconds, done, total }; and how the latest one
// ended: { result: "passed" | "failed" | "stopped", passed, failed }.
let activeRun = null;
let lastRun = null;
let runTimer = null;

function readVersion() {
  try {
    return JSON.parse(fs.readFileSync(path.join(bundle, 'package.json'), 'utf8')).version ?? 'unknown';
  } catch {
    return 'unknown';
  }
}

function listTests() {
  try {
    return fs
      .readdirSync(testsFolder, { withFileTypes: true })
      .filter((entry) => entry.isFile() && !entry.name.startsWith('.'))
      .map((entry) => entry.name)
      .sort();
  } catch {
    return [];
  }
}

function send(res, status, type, body) {
  res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
  res.end(body);
}

const json = (res, value, status = 200) => send(res, status, 'application/json', JSON.stringify(value));

function readBody(req) {
  return new Promise((resolve) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      if (body.length < 65536) body += chunk;
    });
    req.on('end', () => resolve(body));
  });
}

// A demo run does nothing for the time asked, one "test" after another, up to 40 of them; with
// `failing`, its last three fail.
function startRun(seconds, failing, name) {
  const length = Math.min(Math.max(Number(seconds) || 30, 1), 3600);
  clearInterval(runTimer);
  const total = Math.min(40, Math.max(1, Math.round(length)));
  const failures = failing ? Math.min(3, total) : 0;
  const run = {
    id: Date.now(),
    name: String(name || 'Demo run').slice(0, 200),
    startedAt: new Date().toISOString(),
    seconds: length,
    done: 0,
    total,
  };
  activeRun = run;
  console.log(`demo run ${run.id} started for ${length} s`);
  runTimer = setInterval(() => {
    run.done += 1;
    if (run.done < run.total) return;
    clearInterval(runTimer);
    lastRun = { result: failures ? 'failed' : 'passed', passed: total - failures, failed: failures };
    activeRun = null;
    console.log(`demo run ${run.id} finished: ${lastRun.result}`);
  }, (length * 1000) / total);
}

function stopRun() {
  clearInterval(runTimer);
  if (activeRun) {
    lastRun = { result: 'stopped', passed: activeRun.done, failed: 0 };
    console.log(`demo run ${activeRun.id} stopped`);
  }
  activeRun = null;
}

const pages = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/runs': ['runs.html', 'text/html; charset=utf-8'],
  '/studio.js': ['studio.js', 'text/javascript; charset=utf-8'],
  '/studio.css': ['studio.css', 'text/css; charset=utf-8'],
};

const server = http.createServer(async (req, res) => {
  const { pathname } = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && pages[pathname]) {
    const [file, type] = pages[pathname];
    return send(res, 200, type, fs.readFileSync(path.join(here, 'page', file)));
  }
  if (req.method === 'GET' && pathname === '/api/status') return json(res, { version, activeRun, lastRun });
  if (req.method === 'GET' && pathname === '/api/info') {
    return json(res, {
      version,
      // Only whether they arrived: the token itself never leaves this process.
      hasToken: Boolean(process.env.ORVANE_API_KEY),
      hasHub: Boolean(process.env.ORVANE_BASE_URL),
      testsFolder,
      // As a user writes it: the home folder as "~".
      testsFolderShown: testsFolder.startsWith(os.homedir() + path.sep)
        ? '~' + testsFolder.slice(os.homedir().length)
        : testsFolder,
      tests: listTests(),
      port: server.address().port,
    });
  }
  if (req.method === 'POST' && pathname === '/api/runs') {
    let asked = {};
    try {
      asked = JSON.parse((await readBody(req)) || '{}');
    } catch {
      return json(res, { error: 'not JSON' }, 400);
    }
    startRun(asked.seconds, asked.failing, asked.name);
    return json(res, { activeRun, lastRun });
  }
  if (req.method === 'POST' && pathname === '/api/runs/stop') {
    stopRun();
    return json(res, { activeRun, lastRun });
  }
  if (req.method === 'POST' && pathname === '/api/page-ready') {
    console.log('page ready');
    return json(res, { ok: true });
  }
  send(res, 404, 'text/plain; charset=utf-8', 'Not found\n');
});

server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') console.error(`Port ${requestedPort} is in use (EADDRINUSE)`);
  else console.error(`Studio could not serve: ${error.message}`);
  process.exit(1);
});

server.listen(requestedPort, '127.0.0.1', () => {
  console.log(`Tavlo Studio ${version} serving http://127.0.0.1:${server.address().port}`);
});

const end = () => {
  server.close();
  process.exit(0);
};
process.on('SIGTERM', end);
if (args.includes('--exit-when-stdin-closes')) {
  process.stdin.on('end', end);
  process.stdin.on('error', end);
  process.stdin.resume();
}
