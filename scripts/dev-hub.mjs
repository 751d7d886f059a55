// A development update hub: serves a manifest and one signed bundle archive to whoever
// presents the token it was given. The signing key is made on first use in --dir and never
// leaves it; only the public key is written out (--key-out) for the application's resources.
//
//   node scripts/dev-hub.mjs --port 4780 --token TOKEN --dir DIR --source resources/tavlo
//        --bundle-version 1.1.0 [--min-app-version V] [--variant good|crash|badsig] [--key-out FILE]
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const port = Number(option('port', '4780'));
const token = option('token');
const dir = option('dir', '.hub');
const source = option('source');
const version = option('bundle-version', '1.1.0');
const minAppVersion = option('min-app-version', '1.0.0');
const variant = option('variant', 'good');
if (!token || !source) {
  console.error('dev-hub: --token and --source are needed');
  process.exit(2);
}

function signingKey() {
  const file = path.join(dir, 'hub-signing-key.pem');
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  if (!fs.existsSync(file)) {
    const { privateKey } = crypto.generateKeyPairSync('ed25519');
    fs.writeFileSync(file, privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 });
  }
  return crypto.createPrivateKey(fs.readFileSync(file));
}

function collect(folder, prefix = '', files = {}) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    if (entry.name === 'node_modules') continue;
    const full = path.join(folder, entry.name);
    const name = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) collect(full, name, files);
    else files[name] = fs.readFileSync(full);
  }
  return files;
}

function makeArchive() {
  const files = collect(source);
  const manifest = JSON.parse(files['package.json'].toString('utf8'));
  files['package.json'] = Buffer.from(JSON.stringify({ ...manifest, version }, null, 2) + '\n');
  if (variant === 'crash')
    files['studio/studio.mjs'] = Buffer.from('console.error("this bundle fails at once");\nprocess.exit(3);\n');
  const encoded = Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name, bytes.toString('base64')]));
  return zlib.gzipSync(JSON.stringify({ files: encoded }));
}

const key = signingKey();
const archive = makeArchive();
const signed = variant === 'badsig' ? Buffer.concat([archive, Buffer.from('tampered')]) : archive;
const archiveName = `bundles/${version}.json.gz`;
const manifest = {
  version,
  minAppVersion,
  archive: archiveName,
  sha256: crypto.createHash('sha256').update(archive).digest('hex'),
  signature: crypto.sign(null, signed, key).toString('base64'),
};
const keyOut = option('key-out');
if (keyOut) fs.writeFileSync(keyOut, crypto.createPublicKey(key).export({ type: 'spki', format: 'pem' }));

const server = http.createServer((req, res) => {
  if (req.headers.authorization !== `Bearer ${token}`) {
    res.writeHead(401, { 'content-type': 'text/plain' });
    return res.end('The invite token is not valid.\n');
  }
  const { pathname } = new URL(req.url, 'http://hub');
  if (pathname === '/manifest' || pathname === '/orvane/manifest') {
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(JSON.stringify(manifest));
  }
  if (pathname === `/${archiveName}`) {
    res.writeHead(200, { 'content-type': 'application/gzip' });
    return res.end(archive);
  }
  res.writeHead(404, { 'content-type': 'text/plain' });
  res.end('Not found\n');
});
server.on('error', (error) => {
  console.error(`dev-hub: ${error.message}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`hub serving http://127.0.0.1:${server.address().port} (bundle ${version}, ${variant})`);
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
