// Tavlo Studio's updater: chooses the code bundle to run, checks the update hub for a newer
// one and stages it, and marks bundles that failed to start. Node's standard library only.
//
//   updater.mjs choose --dir D --builtin B --builtin-version V --node-modules M
//   updater.mjs check  --hub URL --dir D --app APP_JSON --key PUBLIC_KEY   (token in TAVLO_HUB_TOKEN)
//   updater.mjs bad    --dir D --version V
//
// The answer is one JSON object on the last line of the output. The state lives in D: the
// installed bundles in D/bundles/<version>, the versions marked bad in D/state.json. Every
// write is a temporary file or folder renamed into place, so a killed updater leaves no
// half-written state.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [verb, ...rest] = process.argv.slice(2);
const options = {};
for (let i = 0; i + 1 < rest.length; i += 2) options[rest[i].replace(/^--/, '')] = rest[i + 1];

const answer = (result) => process.stdout.write(JSON.stringify(result) + '\n');

const versionParts = (version) => String(version).split(/[.+-]/).map((part) => (/^\d+$/.test(part) ? Number(part) : part));
function compareVersions(a, b) {
  const [x, y] = [versionParts(a), versionParts(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const [p, q] = [x[i] ?? 0, y[i] ?? 0];
    if (p === q) continue;
    if (typeof p === 'number' && typeof q === 'number') return p < q ? -1 : 1;
    return String(p) < String(q) ? -1 : 1;
  }
  return 0;
}
const isVersion = (text) => typeof text === 'string' && /^\d+(\.\d+){0,3}([-+][0-9A-Za-z.-]+)?$/.test(text);

function writeAtomically(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temporary = `${file}.${process.pid}.tmp`;
  const fd = fs.openSync(temporary, 'w', 0o600);
  try {
    fs.writeFileSync(fd, content);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(temporary, file);
}

function readState(dir) {
  try {
    const state = JSON.parse(fs.readFileSync(path.join(dir, 'state.json'), 'utf8'));
    return {
      bad: Array.isArray(state.bad) ? state.bad.filter((v) => typeof v === 'string') : [],
      // The version "choose" last handed out: once a staged bundle runs, it is no longer news.
      ...(typeof state.chosen === 'string' ? { chosen: state.chosen } : {}),
    };
  } catch {
    return { bad: [] };
  }
}

const bundlesDir = (dir) => path.join(dir, 'bundles');

// Installed bundles, newest first, that are whole and not marked bad.
function usableBundles(dir) {
  const { bad } = readState(dir);
  let names = [];
  try {
    names = fs.readdirSync(bundlesDir(dir));
  } catch {
    return [];
  }
  return names
    .filter((name) => isVersion(name) && !bad.includes(name))
    .filter((name) => fs.existsSync(path.join(bundlesDir(dir), name, 'studio', 'studio.mjs')))
    .sort((a, b) => compareVersions(b, a));
}

// Records the version handed out; a data folder that cannot be written only loses the record.
function recordChosen(dir, version) {
  if (!dir) return;
  const state = readState(dir);
  if (state.chosen === version) return;
  try {
    fs.mkdirSync(dir, { recursive: true });
    writeAtomically(path.join(dir, 'state.json'), JSON.stringify({ ...state, chosen: version }, null, 2) + '\n');
  } catch (error) {
    console.error(`could not record the chosen version: ${error.message}`);
  }
}

function choose() {
  const builtinVersion = options['builtin-version'] ?? '0.0.0';
  const newest = usableBundles(options.dir ?? '').find((version) => compareVersions(version, builtinVersion) > 0);
  recordChosen(options.dir, newest ?? builtinVersion);
  if (!newest) return answer({ path: options.builtin, version: builtinVersion, builtin: true });
  const home = path.join(bundlesDir(options.dir), newest);
  // A staged bundle shares the built-in bundle's Node modules.
  const modules = path.join(home, 'node_modules');
  if (options['node-modules'] && !fs.existsSync(modules)) {
    try {
      fs.symlinkSync(options['node-modules'], modules, 'dir');
    } catch (error) {
      console.error(`could not link the Node modules: ${error.message}`);
    }
  }
  answer({ path: home, version: newest, builtin: false });
}

function bad() {
  const dir = options.dir;
  const state = readState(dir);
  if (options.version && !state.bad.includes(options.version)) state.bad.push(options.version);
  writeAtomically(path.join(dir, 'state.json'), JSON.stringify(state, null, 2) + '\n');
  answer({ status: 'marked', version: options.version ?? '' });
}

async function fetchWithToken(url, token) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 30000);
  try {
    return await fetch(url, { headers: { authorization: `Bearer ${token}` }, signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

// An archive is gzip'd JSON: {"files": {"relative/path": "<base64>"}}.
function unpack(archive, into) {
  const { files } = JSON.parse(zlib.gunzipSync(archive).toString('utf8'));
  if (!files || typeof files !== 'object') throw new Error('the bundle holds no files');
  for (const [name, content] of Object.entries(files)) {
    const target = path.resolve(into, name);
    if (path.isAbsolute(name) || !target.startsWith(into + path.sep)) throw new Error(`the bundle names a path outside itself: ${name}`);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, Buffer.from(String(content), 'base64'));
  }
}

async function check() {
  const hub = options.hub ?? '';
  const token = process.env.TAVLO_HUB_TOKEN ?? '';
  const dir = options.dir;
  if (!hub) return answer({ status: 'error', reason: 'No update hub is configured.' });
  if (!token) return answer({ status: 'error', reason: 'No invite token was given.' });
  let appVersion = '0.0.0';
  try {
    appVersion = JSON.parse(fs.readFileSync(options.app, 'utf8')).appVersion ?? appVersion;
  } catch {}
  let key;
  try {
    key = crypto.createPublicKey(fs.readFileSync(options.key));
  } catch {
    return answer({ status: 'error', reason: 'The release key of this application is missing or unreadable.' });
  }

  let response;
  try {
    response = await fetchWithToken(new URL('manifest', hub.endsWith('/') ? hub : hub + '/'), token);
  } catch (error) {
    return answer({ status: 'error', reason: `The update hub could not be reached (${error.cause?.code ?? error.name}).` });
  }
  if (response.status === 401 || response.status === 403)
    return answer({ status: 'unauthorized', reason: 'The update hub did not accept your invite token.' });
  if (!response.ok) return answer({ status: 'error', reason: `The update hub answered with status ${response.status}.` });
  let manifest;
  try {
    manifest = await response.json();
  } catch {
    return answer({ status: 'error', reason: 'The update hub sent an answer that could not be read.' });
  }
  const { version, minAppVersion, archive, sha256, signature } = manifest ?? {};
  if (!isVersion(version) || typeof archive !== 'string' || typeof sha256 !== 'string' || typeof signature !== 'string')
    return answer({ status: 'error', reason: 'The update hub sent an incomplete manifest.' });

  if (compareVersions(version, appVersion) <= 0) return answer({ status: 'up-to-date', version });
  if (readState(dir).bad.includes(version))
    return answer({ status: 'rejected', version, cause: 'failed-to-start', reason: `Update ${version} failed to start on this computer and is not used.` });
  if (usableBundles(dir).includes(version))
    return answer(readState(dir).chosen === version ? { status: 'up-to-date', version } : { status: 'staged', version });
  if (minAppVersion && compareVersions(minAppVersion, appVersion) > 0)
    return answer({ status: 'needs-new-app', version, needs: minAppVersion, reason: `Update ${version} needs Tavlo Studio ${minAppVersion} or later.` });

  let bytes;
  try {
    const download = await fetchWithToken(new URL(archive, response.url), token);
    if (!download.ok) throw new Error(`status ${download.status}`);
    bytes = Buffer.from(await download.arrayBuffer());
  } catch (error) {
    return answer({ status: 'error', reason: `Update ${version} could not be downloaded (${error.message}).` });
  }
  const digest = crypto.createHash('sha256').update(bytes).digest('hex');
  let signed = false;
  try {
    signed = crypto.verify(null, bytes, key, Buffer.from(signature, 'base64'));
  } catch {}
  if (digest !== sha256.toLowerCase() || !signed)
    return answer({ status: 'rejected', version, cause: 'integrity', reason: `Update ${version} did not pass its integrity check and was not installed.` });

  const target = path.join(bundlesDir(dir), version);
  const temporary = path.join(bundlesDir(dir), `.incoming-${version}-${process.pid}`);
  try {
    fs.mkdirSync(temporary, { recursive: true });
    unpack(bytes, temporary);
    if (!fs.existsSync(path.join(temporary, 'studio', 'studio.mjs'))) throw new Error('the bundle has no studio/studio.mjs');
    fs.rmSync(target, { recursive: true, force: true });
    fs.renameSync(temporary, target);
  } catch (error) {
    fs.rmSync(temporary, { recursive: true, force: true });
    return answer({ status: 'error', reason: `Update ${version} could not be installed (${error.message}).` });
  }
  console.log(`installed ${version} in ${target}`);
  answer({ status: 'staged', version });
}

const verbs = { choose, check, bad };
if (!verbs[verb]) {
  console.error('usage: updater.mjs choose|check|bad [options]');
  answer({ status: 'error', reason: `Unknown verb "${verb ?? ''}".` });
  process.exitCode = 2;
} else {
  try {
    await verbs[verb]();
  } catch (error) {
    answer({ status: 'error', reason: `The updater failed: ${error.message}` });
    process.exitCode = 1;
  }
}
