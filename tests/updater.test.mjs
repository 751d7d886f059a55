// The reference updater's verbs against the development hub.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const updater = path.join(root, 'resources', 'updater.mjs');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'updater-test-'));
const key = path.join(work, 'release-public.pem');
const appJson = path.join(work, 'app.json');
fs.writeFileSync(appJson, JSON.stringify({ appVersion: '1.0.0' }));
const hubs = [];

// Starts a hub offering `version` and gives its address.
function startHub(version, extra = []) {
  return new Promise((resolve, reject) => {
    const hub = spawn(process.execPath, [path.join(root, 'scripts', 'dev-hub.mjs'), '--port', '0', '--token', 'T', '--dir',
      path.join(work, 'hub'), '--source', path.join(root, 'resources', 'tavlo'), '--bundle-version', version, '--key-out', key, ...extra]);
    hubs.push(hub);
    hub.stdout.once('data', (line) => resolve(String(line).split(' ')[2]));
    hub.once('exit', (code) => reject(new Error(`hub ended with ${code}`)));
  });
}

// Runs a verb and gives its result line, and its whole output.
function run(args, token) {
  const result = spawnSync(process.execPath, [updater, ...args], { env: { ...process.env, TAVLO_HUB_TOKEN: token ?? '' }, encoding: 'utf8' });
  const lines = result.stdout.trim().split('\n');
  return { answer: JSON.parse(lines.at(-1)), output: result.stdout };
}
const check = (hub, dir, token = 'T') => run(['check', '--hub', hub, '--dir', dir, '--app', appJson, '--key', key], token).answer;
const choose = (dir) => run(['choose', '--dir', dir, '--builtin', '/res/tavlo', '--builtin-version', '1.0.0', '--node-modules', '/res/tavlo/node_modules']).answer;

let hub;
before(async () => {
  hub = await startHub('1.2.0');
});
after(() => {
  for (const h of hubs) h.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

test('choose names the built-in bundle until a newer one is staged, and skips one marked bad', () => {
  const dir = path.join(work, 'choose');
  assert.deepEqual(choose(dir), { path: '/res/tavlo', version: '1.0.0', builtin: true });
  assert.deepEqual(check(hub, dir), { status: 'staged', version: '1.2.0' });
  assert.ok(fs.existsSync(path.join(dir, 'bundles', '1.2.0', 'studio', 'studio.mjs')));
  assert.deepEqual(check(hub, dir), { status: 'staged', version: '1.2.0' }); // already there, not yet in use
  assert.deepEqual(choose(dir), { path: path.join(dir, 'bundles', '1.2.0'), version: '1.2.0', builtin: false });
  assert.deepEqual(check(hub, dir), { status: 'up-to-date', version: '1.2.0' }); // it is the one that runs
  run(['bad', '--dir', dir, '--version', '1.2.0']);
  assert.deepEqual(choose(dir).version, '1.0.0');
  // It failed here, and is not offered again; the window words why from the cause.
  assert.deepEqual(
    (({ status, version, cause }) => ({ status, version, cause }))(check(hub, dir)),
    { status: 'rejected', version: '1.2.0', cause: 'failed-to-start' },
  );
  // The state is written whole: no temporary file is left beside it.
  assert.deepEqual(fs.readdirSync(dir).sort(), ['bundles', 'state.json']);
});

test('check answers each refusal and failure with its status', async () => {
  const dir = path.join(work, 'check');
  assert.equal(check(hub, dir, 'wrong').status, 'unauthorized');
  assert.equal(check('', dir).status, 'error');
  assert.equal(check('http://127.0.0.1:9', dir).status, 'error'); // nothing listens there
  const older = await startHub('0.9.0');
  assert.equal(check(older, dir).status, 'up-to-date');
  const demanding = await startHub('1.3.0', ['--min-app-version', '2.0.0']);
  const answer = check(demanding, dir);
  assert.equal(answer.status, 'needs-new-app');
  assert.match(answer.reason, /2\.0\.0/);
  assert.equal(answer.needs, '2.0.0'); // for the window to word it
  assert.ok(!fs.existsSync(path.join(dir, 'bundles', '1.3.0')));
});

test('a bundle whose signature does not match is rejected and never installed', async () => {
  const dir = path.join(work, 'signature');
  const tampered = await startHub('1.4.0', ['--variant', 'badsig']);
  const rejected = check(tampered, dir);
  assert.equal(rejected.status, 'rejected');
  assert.equal(rejected.cause, 'integrity');
  assert.ok(!fs.existsSync(path.join(dir, 'bundles', '1.4.0')));
  assert.equal(choose(dir).version, '1.0.0');
});
