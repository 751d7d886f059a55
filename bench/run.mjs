// Runs every benchmark several times, each beside its baseline in the same run, and prints a
// table of medians and ratios. Started by bench/run inside a throwaway home with a display.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.TAVLO_BUILD_DIR ?? path.join(root, 'build');
const app = path.join(build, 'tavlo-studio');
const bare = path.join(build, 'bench', 'bench_bare_view');
const runs = Number(process.env.BENCH_RUNS ?? 5);
const idleRuns = Number(process.env.BENCH_IDLE_RUNS ?? 3);
const idleSeconds = Number(process.env.BENCH_IDLE_SECONDS ?? 30);
const floodRuns = Number(process.env.BENCH_FLOOD_RUNS ?? 3);
const only = (process.env.BENCH_ONLY ?? 'page,stall,after,big,flood,idle,remote,blackhole').split(',');
// The longest blackhole, in seconds (5 minutes unless shortened).
const longBlackhole = Number(process.env.BENCH_LONG_BLACKHOLE ?? 300);
const hostProgram = path.join(build, 'tavlo-studio-host');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-bench-'));
const res = path.join(work, 'res');
execFileSync('cp', ['-a', path.join(build, 'resources'), res]);
fs.mkdirSync(path.join(os.homedir(), '.agent-sim-pool'), { recursive: true });
fs.writeFileSync(path.join(os.homedir(), '.agent-sim-pool', 'config.json'), '{}');
const appLog = path.join(process.env.XDG_STATE_HOME, 'TavloStudio', 'TavloStudio.log');
const bareLog = path.join(work, 'bare.log');
const baseEnv = { ...process.env, TAVLO_RESOURCES: res, TAVLO_XCRUN: path.join(root, 'scripts', 'dev', 'xcrun') };

const micros = () => Number(process.hrtime.bigint() / 1000n);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  if (!sorted.length || sorted.some((v) => v === undefined)) return undefined;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const fileSize = (file) => {
  try {
    return fs.statSync(file).size;
  } catch {
    return 0;
  }
};

// Resolves when `text` appears in a file that is being appended to, from `offset` on; reads
// only what is new.
function whenFileHolds(file, text, timeoutMs = 60000, offset = 0) {
  return new Promise((resolve, reject) => {
    let tail = '';
    const started = Date.now();
    const timer = setInterval(() => {
      const size = fileSize(file);
      if (size > offset) {
        const fd = fs.openSync(file, 'r');
        const buffer = Buffer.alloc(size - offset);
        fs.readSync(fd, buffer, 0, buffer.length, offset);
        fs.closeSync(fd);
        offset = size;
        tail = (tail + buffer.toString('utf8')).slice(-(text.length + 65536));
        if (tail.includes(text)) {
          clearInterval(timer);
          return resolve(micros());
        }
        tail = tail.slice(-text.length);
      }
      if (Date.now() - started > timeoutMs) {
        clearInterval(timer);
        reject(new Error(`"${text.trim()}" did not appear in ${file}`));
      }
    }, 2);
  });
}

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
}
const statusField = (pid, name, file = 'status') => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(readProc(pid, file))?.[1] ?? 0);
const comm = (pid) => readProc(pid, 'comm').trim();
// A process that has ended but is not yet reaped by its new parent is a zombie, not running.
const isRunning = (pid) => {
  const stat = readProc(pid, 'stat');
  return stat !== '' && stat[stat.lastIndexOf(')') + 2] !== 'Z';
};

// The process and all its descendants.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readProc(entry, 'stat');
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [];
  const visit = (p) => {
    tree.push(p);
    for (const child of children.get(p) ?? []) visit(child);
  };
  visit(pid);
  return tree;
}

// Peak resident memory of a program and its web-engine processes (the studio server's Node
// is the same in both programs and left out), in MiB.
const peakMemory = (pid) => processTree(pid).filter((p) => comm(p) !== 'node').reduce((sum, p) => sum + statusField(p, 'VmHWM'), 0) / 1024;

function cpuTicks(pid) {
  const stat = readProc(pid, 'stat');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}
const switches = (pid, task) =>
  statusField(pid, 'voluntary_ctxt_switches', `task/${task}/status`) + statusField(pid, 'nonvoluntary_ctxt_switches', `task/${task}/status`);
// Context switches of every thread, by thread, so that threads that come and go are counted fairly.
const threadSwitches = (pid) => new Map(fs.readdirSync(`/proc/${pid}/task`).map((task) => [task, switches(pid, task)]));
const switchesSince = (pid, before) =>
  [...threadSwitches(pid)].reduce((sum, [task, count]) => sum + count - (before.get(task) ?? 0), 0);

function launch(program, env) {
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  // A program that cannot start fails the measure that waits for it (its time limit), so that
  // what the bench started is still ended.
  child.on('error', (error) => console.error(`warning: ${program} did not start: ${error.message}`));
  child.traces = {};
  child.stalls = [];
  child.exited = new Promise((resolve) => child.on('exit', () => resolve(micros())));
  let pending = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (data) => {
    pending += data;
    for (let at; (at = pending.indexOf('\n')) >= 0; pending = pending.slice(at + 1)) {
      const line = pending.slice(0, at);
      const match = /^(?:tavlo\.startup: )?(process start|early commands started|application made|launching|window shown|window painted|web view made|preflight done|bundle chosen|server started|address found|page requested|server exited) (\d+)(?: after (\d+))?/.exec(line);
      if (match && !child.traces[match[1]]) child.traces[match[1]] = { at: Number(match[2]), after: match[3] && Number(match[3]) };
      const stall = /^(?:tavlo\.stall: )?stall ([\d.]+) ms at (\d+) during (.*)$/.exec(line);
      if (stall) child.stalls.push({ ms: Number(stall[1]), at: Number(stall[2]), during: stall[3] });
    }
  });
  return child;
}

async function end(child) {
  const leftovers = processTree(child.pid).filter((p) => p !== child.pid);
  child.kill('SIGTERM');
  const timeout = setTimeout(() => child.kill('SIGKILL'), 10000);
  await child.exited;
  clearTimeout(timeout);
  await sleep(300);
  const alive = leftovers.filter((p) => isRunning(p) && comm(p) === 'node');
  if (alive.length) console.error(`warning: ${alive.length} server process(es) outlived their program`);
}

async function timeToPage(kind) {
  const log = kind === 'app' ? appLog : bareLog;
  fs.rmSync(log, { force: true });
  const started = micros();
  const child =
    kind === 'app'
      ? launch(app, { ...baseEnv, QT_LOGGING_RULES: 'tavlo.startup.debug=true' })
      : launch(bare, { ...baseEnv, BARE_VIEW_LOG: bareLog });
  const shown = await whenFileHolds(log, 'page ready\n');
  await sleep(2000);
  const result = { total: (shown - started) / 1000, memory: peakMemory(child.pid) };
  const t = child.traces;
  if (t['address found']) {
    // The application asks "choose" and runs the preflight while it builds its window; the
    // bare program does one thing after the other and has no preflight.
    const since = (phase) => (t[phase] ? (t[phase].at - t.launching.at) / 1000 : undefined);
    result.phases = {
      'exec to launch': (t.launching.at - started) / 1000,
      ...(t['process start'] ? { '  exec to main': (t['process start'].at - started) / 1000 } : {}),
      ...(t['early commands started'] ? { '  main to early commands started': (t['early commands started'].at - t['process start'].at) / 1000 } : {}),
      ...(t['application made'] ? { '  main to application made': (t['application made'].at - t['process start'].at) / 1000 } : {}),
      ...(t['window painted'] ? { 'main to first paint': (t['window painted'].at - t['process start'].at) / 1000 } : {}),
      'launch to window shown': since('window shown'),
      'launch to web view made': since('web view made'),
      'launch to preflight done': since('preflight done'),
      'launch to bundle chosen': since('bundle chosen'),
      'launch to server started': since('server started'),
      'server start to address': (t['address found'].at - t['server started'].at) / 1000,
      'address to page ready': (shown - t['address found'].at) / 1000,
      ...(t['page requested'] ? { '  of which the window': (t['page requested'].at - t['address found'].at) / 1000 } : {}),
    };
    result.latency = (t['address found'].after ?? 0) / 1000;
  }
  await end(child);
  return result;
}

// The longest stalls of the application's event loop: from its launch to the page (the web
// engine's own construction aside), while "choose" never answers, and while the quit
// question waits for a status document that never comes.
const longest = (stalls) => (stalls.length ? stalls.reduce((worst, s) => (s.ms > worst.ms ? s : worst)) : undefined);
const stallRules = 'tavlo.startup.debug=true;tavlo.stall.debug=true';

async function stallsToPage() {
  fs.rmSync(appLog, { force: true });
  const child = launch(app, { ...baseEnv, QT_LOGGING_RULES: stallRules });
  await whenFileHolds(appLog, 'page ready\n');
  await sleep(500);
  const stalls = child.stalls.filter((s) => !s.during.includes('web view made'));
  await end(child);
  return longest(stalls) ?? { ms: 0, during: 'nothing' };
}

async function stallsWhileChooseHangs() {
  const hungRes = path.join(work, 'hung-choose-res');
  fs.rmSync(hungRes, { recursive: true, force: true });
  execFileSync('cp', ['-a', res, hungRes]);
  fs.writeFileSync(path.join(hungRes, 'updater.mjs'), "if (process.argv[2] === 'choose') setInterval(() => {}, 1000);\n");
  fs.rmSync(appLog, { force: true });
  const child = launch(app, { ...baseEnv, TAVLO_RESOURCES: hungRes, QT_LOGGING_RULES: stallRules });
  await whenFileHolds(appLog, 'page ready\n', 40000); // after the choice's 15-second limit
  const waited = child.traces['bundle chosen'] ? (child.traces['bundle chosen'].at - child.traces.launching.at) / 1e6 : undefined;
  const stalls = child.stalls.filter((s) => !s.during.includes('web view made'));
  await end(child);
  return { ...(longest(stalls) ?? { ms: 0, during: 'nothing' }), waited };
}

// Resolves when `text` appears in the file after the point this was called: what the file
// held before does not count.
const whenFileGains = (file, text, timeoutMs = 60000) => whenFileHolds(file, text, timeoutMs, fileSize(file));

const key = (keys) => execFileSync('xdotool', ['key', '--clearmodifiers', ...keys.split(' ')]);

// After the page is shown, what the user does must never hold the window: Restart Studio, a
// manual update check that really runs (a stored token and the development hub), Copy
// Diagnostics, and Quit with a studio whose status never answers (the question is answered
// Cancel) and then one whose status is 300 MB (answered Quit). The status answer is chosen
// by a file the patched studio reads at each request.
async function stallsAfterPage() {
  const afterRes = path.join(work, 'after-page-res');
  fs.rmSync(afterRes, { recursive: true, force: true });
  execFileSync('cp', ['-a', res, afterRes]);
  const studio = path.join(afterRes, 'tavlo', 'studio', 'studio.mjs');
  const source = fs.readFileSync(studio, 'utf8');
  const answer = "=== '/api/status') return json(res, { version, activeRun, lastRun });";
  if (!source.includes(answer)) throw new Error('the reference studio no longer answers its status as expected');
  const modeFile = path.join(work, 'status-mode');
  fs.writeFileSync(modeFile, 'normal');
  const switchable =
    `=== '/api/status') { const mode = fs.readFileSync(${JSON.stringify(modeFile)}, 'utf8'); ` +
    "if (mode === 'silent') return; " +
    "if (mode === 'huge') { res.writeHead(200, { 'content-type': 'application/json' }); res.write('{\"pad\":\"'); " +
    "const chunk = Buffer.alloc(1 << 20, 'x'); let left = 300; " +
    "const more = () => { while (left-- > 0) if (!res.write(chunk)) return res.once('drain', more); res.end('\"}'); }; " +
    'return more(); } return json(res, { version, activeRun, lastRun }); }';
  fs.writeFileSync(studio, source.replace(answer, switchable));

  // The development hub, with the token stored where the application reads it.
  const token = 'bench-token';
  const hub = spawn(process.execPath, [path.join(root, 'scripts', 'dev-hub.mjs'), '--port', '0', '--token', token,
    '--dir', path.join(work, 'hub'), '--source', path.join(afterRes, 'tavlo'), '--bundle-version', '1.1.0',
    '--key-out', path.join(afterRes, 'release-public.pem')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const hubUrl = await new Promise((resolve, reject) => {
    let out = '';
    hub.stdout.on('data', (data) => {
      out += data;
      const match = /hub serving (\S+)/.exec(out);
      if (match) resolve(match[1]);
    });
    hub.on('exit', () => reject(new Error('the development hub did not start')));
  });
  const config = path.join(os.homedir(), '.config', 'TavloStudio', 'TavloStudio.conf');
  fs.mkdirSync(path.dirname(config), { recursive: true });
  fs.writeFileSync(config, `[General]\nhubUrl=${hubUrl}\n`);
  execFileSync('secret-tool', ['store', '--label=Tavlo Studio invite token', 'service', 'studio.tavlo.app', 'account', 'HUB_INVITE_TOKEN'], { input: token });

  fs.rmSync(appLog, { force: true });
  const child = launch(app, { ...baseEnv, TAVLO_RESOURCES: afterRes, QT_LOGGING_RULES: stallRules });
  await whenFileHolds(appLog, 'page ready\n');
  await whenFileHolds(appLog, 'update check: '); // the first, automatic one
  await sleep(1500);
  const results = {};
  const measure = async (name, work) => {
    const started = micros();
    await work();
    await sleep(500);
    results[name] = longest(child.stalls.filter((s) => s.at >= started)) ?? { ms: 0, during: 'nothing' };
  };
  await measure('restart', async () => {
    const ready = whenFileGains(appLog, 'page ready\n');
    const pressed = micros();
    key('ctrl+shift+r');
    results.restartToPage = ((await ready) - pressed) / 1000;
  });
  await measure('check', async () => {
    const checked = whenFileGains(appLog, 'update check: ');
    key('ctrl+u');
    await checked;
    await sleep(300);
    key('Escape'); // its result, when it says one
  });
  await measure('diagnostics', async () => {
    key('alt'); // the menu bar, then Help, then its second item
    key('Left Down Down Return');
    for (let waited = 0; waited < 10000; waited += 100) {
      await sleep(100);
      let copied = '';
      try {
        copied = execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 2000 });
      } catch {}
      if (copied.includes('Tavlo Studio diagnostics')) return;
    }
    throw new Error('Copy Diagnostics did not copy');
  });
  await measure('silent', async () => {
    fs.writeFileSync(modeFile, 'silent');
    key('ctrl+q');
    await sleep(6500); // the status read's limit, then "A test may be running"
    key('Escape'); // stay
  });
  await measure('huge', async () => {
    fs.writeFileSync(modeFile, 'huge');
    key('ctrl+q');
    await sleep(3000);
    key('Return'); // Quit anyway
    await Promise.race([child.exited, sleep(15000)]);
  });
  hub.kill();
  await end(child);
  // The benchmarks after this one start without the token, the hub and the update it staged.
  fs.rmSync(config, { force: true });
  fs.rmSync(path.join(process.env.XDG_DATA_HOME, 'TavloStudio'), { recursive: true, force: true });
  execFileSync('secret-tool', ['clear', 'service', 'studio.tavlo.app', 'account', 'HUB_INVITE_TOKEN']);
  return results;
}

// Resident memory of the application's own process (its web engine's aside), sampled while
// `work` runs, with the event loop's stalls meanwhile: how much reading a huge outside answer
// costs. The baseline is the moment before.
async function growthWhile(child, work) {
  const before = statusField(child.pid, 'VmRSS');
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, statusField(child.pid, 'VmRSS'))), 20);
  const started = micros();
  await work();
  clearInterval(sampler);
  peak = Math.max(peak, statusField(child.pid, 'VmRSS'));
  const stalls = child.stalls.filter((s) => s.at >= started);
  return { growth: (peak - before) / 1024, ...(longest(stalls) ?? { ms: 0, during: 'nothing' }) };
}

// Restart Studio after the page is shown, with an updater whose "choose" writes 200 MB before
// its answer: the answer is still used, and only the end of the output is kept.
async function bigChoose() {
  const bigRes = path.join(work, 'big-choose-res');
  fs.rmSync(bigRes, { recursive: true, force: true });
  execFileSync('cp', ['-a', res, bigRes]);
  const updater = path.join(bigRes, 'updater.mjs');
  fs.rmSync(appLog, { force: true });
  const child = launch(app, { ...baseEnv, TAVLO_RESOURCES: bigRes, QT_LOGGING_RULES: stallRules });
  await whenFileHolds(appLog, 'page ready\n');
  await sleep(2000);
  fs.renameSync(updater, path.join(bigRes, 'updater-real.mjs'));
  fs.writeFileSync(
    updater,
    `const option = (name) => process.argv[process.argv.indexOf('--' + name) + 1];
if (process.argv[2] === 'choose') {
  const chunk = Buffer.alloc(1 << 20, 'x');
  let left = 200;
  const more = () => {
    while (left-- > 0) if (!process.stdout.write(chunk)) return process.stdout.once('drain', more);
    process.stdout.write('\\n' + JSON.stringify({ path: option('builtin'), version: option('builtin-version'), builtin: true }) + '\\n');
  };
  more();
} else await import('./updater-real.mjs');
`,
  );
  fs.rmSync(appLog, { force: true });
  const result = await growthWhile(child, async () => {
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+shift+r']);
    await whenFileHolds(appLog, 'page ready\n', 60000);
  });
  await end(child);
  return result;
}

// Quit with a studio whose status document is 300 MB: at most 1 MiB of it is read, and the
// question says that the studio did not say.
async function bigStatus() {
  const bigRes = path.join(work, 'big-status-res');
  fs.rmSync(bigRes, { recursive: true, force: true });
  execFileSync('cp', ['-a', res, bigRes]);
  const studio = path.join(bigRes, 'tavlo', 'studio', 'studio.mjs');
  const source = fs.readFileSync(studio, 'utf8');
  const answer = "=== '/api/status') return json(res, { version, activeRun, lastRun });";
  if (!source.includes(answer)) throw new Error('the reference studio no longer answers its status as expected');
  const huge =
    "=== '/api/status') { res.writeHead(200, { 'content-type': 'application/json' }); res.write('{\"pad\":\"'); " +
    "const chunk = Buffer.alloc(1 << 20, 'x'); let left = 300; " +
    "const more = () => { while (left-- > 0) if (!res.write(chunk)) return res.once('drain', more); res.end('\"}'); }; " +
    'return more(); }';
  fs.writeFileSync(studio, source.replace(answer, huge));
  fs.rmSync(appLog, { force: true });
  const child = launch(app, { ...baseEnv, TAVLO_RESOURCES: bigRes, QT_LOGGING_RULES: stallRules });
  await whenFileHolds(appLog, 'page ready\n');
  await sleep(2000);
  const result = await growthWhile(child, async () => {
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+q']);
    await sleep(3000); // the question is up by now
  });
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']); // Quit anyway
  await Promise.race([child.exited, sleep(15000)]);
  await end(child);
  return result;
}

// With `running`, a demo run goes the whole time: the studio's status is then asked every 2 s,
// and the page itself asks too, in the application and in the bare view alike.
async function idle(kind, running = false) {
  const log = kind === 'app' ? appLog : bareLog;
  fs.rmSync(log, { force: true });
  const child = kind === 'app' ? launch(app, baseEnv) : launch(bare, { ...baseEnv, BARE_VIEW_LOG: bareLog });
  await whenFileHolds(log, 'page ready\n');
  if (running) {
    const studio = /serving (http:\/\/127\.0\.0\.1:\d+)/.exec(fs.readFileSync(log, 'utf8'))[1];
    const started = await fetch(`${studio}/api/runs`, { method: 'POST', body: JSON.stringify({ seconds: 3600 }) });
    if (!started.ok) throw new Error(`the demo run did not start: ${started.status}`);
  }
  await sleep(3000);
  const [ticks, main, all] = [cpuTicks(child.pid), switches(child.pid, child.pid), threadSwitches(child.pid)];
  await sleep(idleSeconds * 1000);
  const result = {
    cpu: ((cpuTicks(child.pid) - ticks) / 100 / idleSeconds) * 100,
    mainWakeups: (switches(child.pid, child.pid) - main) / idleSeconds,
    allWakeups: switchesSince(child.pid, all) / idleSeconds,
  };
  await end(child);
  return result;
}

async function flood() {
  const floodRes = path.join(work, 'flood-res');
  fs.rmSync(floodRes, { recursive: true, force: true });
  execFileSync('cp', ['-a', res, floodRes]);
  fs.copyFileSync(path.join(root, 'bench', 'flood.mjs'), path.join(floodRes, 'tavlo', 'studio', 'studio.mjs'));
  const times = path.join(work, 'flood-times.json');
  fs.rmSync(times, { force: true });
  fs.rmSync(appLog, { force: true });

  const child = launch(app, { ...baseEnv, TAVLO_RESOURCES: floodRes, FLOOD_TIMES: times, QT_LOGGING_RULES: 'tavlo.startup.debug=true' });
  const samples = [];
  const sampler = setInterval(() => samples.push([micros(), statusField(child.pid, 'VmRSS') / 1024]), 10);
  while (!child.traces['server exited']) await sleep(10);
  clearInterval(sampler);
  const { began } = JSON.parse(fs.readFileSync(times, 'utf8'));
  const before = samples.filter(([t]) => t <= began);
  const during = samples.filter(([t]) => t > began);
  const idleRss = before.length ? before.at(-1)[1] : samples[0][1];
  const onDisk = [appLog, `${appLog}.1`].reduce((sum, file) => sum + (fs.existsSync(file) ? fs.statSync(file).size : 0), 0);
  const result = {
    growth: Math.max(...during.map(([, rss]) => rss)) - idleRss,
    drain: (child.traces['server exited'].at - began) / 1e6,
    disk: onDisk / (1024 * 1024),
  };
  await end(child);

  // The same output drained by a plain redirect to a file.
  const out = fs.openSync(path.join(work, 'flood.out'), 'w');
  const plain = spawn(process.execPath, [path.join(root, 'bench', 'flood.mjs')], {
    env: { ...process.env, FLOOD_TIMES: times, FLOOD_WAIT_MS: '0' },
    stdio: ['ignore', out, 'inherit'],
  });
  const ended = await new Promise((resolve) => plain.on('exit', () => resolve(micros())));
  fs.closeSync(out);
  fs.rmSync(path.join(work, 'flood.out'));
  result.plainDrain = (ended - JSON.parse(fs.readFileSync(times, 'utf8')).began) / 1e6;

  // And through a pipe to cat, the least any reader of a pipe pays.
  const piped = spawn('sh', ['-c', `"${process.execPath}" "${path.join(root, 'bench', 'flood.mjs')}" | cat > "${path.join(work, 'flood.out')}"`], {
    env: { ...process.env, FLOOD_TIMES: times, FLOOD_WAIT_MS: '0' },
    stdio: 'inherit',
  });
  const catEnded = await new Promise((resolve) => piped.on('exit', () => resolve(micros())));
  fs.rmSync(path.join(work, 'flood.out'));
  result.catDrain = (catEnded - JSON.parse(fs.readFileSync(times, 'utf8')).began) / 1e6;
  return result;
}

// The floor of a restart: "choose", the server's start to its address, and the page's load
// in a bare web view, each measured alone, in ms.
async function restartFloor() {
  const appVersion = JSON.parse(fs.readFileSync(path.join(res, 'app.json'), 'utf8')).appVersion;
  const home = path.join(res, 'tavlo');
  const supportDir = path.join(process.env.XDG_DATA_HOME, 'TavloStudio');
  let started = micros();
  execFileSync(path.join(res, 'node'), [path.join(res, 'updater.mjs'), 'choose', '--dir', supportDir, '--builtin', home,
    '--builtin-version', appVersion, '--node-modules', path.join(home, 'node_modules')]);
  const choose = (micros() - started) / 1000;

  started = micros();
  const server = spawn(path.join(res, 'node'), [path.join(home, 'studio', 'studio.mjs'), '--no-open', '--exit-when-stdin-closes', '--port', '0'],
    { cwd: home, stdio: ['pipe', 'pipe', 'pipe'] });
  const toAddress = await new Promise((resolve, reject) => {
    let out = '';
    const seen = (data) => {
      out += data;
      if (/http:\/\/127\.0\.0\.1:\d+/.test(out)) resolve((micros() - started) / 1000);
    };
    server.stdout.on('data', seen);
    server.stderr.on('data', seen);
    server.on('exit', () => reject(new Error('the studio ended before its address')));
  });
  server.stdin.end();
  await new Promise((resolve) => server.on('exit', resolve));

  fs.rmSync(bareLog, { force: true });
  const view = launch(bare, { ...baseEnv, BARE_VIEW_LOG: bareLog });
  const shown = await whenFileHolds(bareLog, 'page ready\n');
  const load = (shown - view.traces['address found'].at) / 1000;
  await end(view);
  return { choose, toAddress, load, total: choose + toAddress + load };
}

// A link with a round trip between ssh and sshd: a TCP proxy on the loopback that passes each
// chunk on half the round trip after it came, each way, in order. Its blackhole stops passing
// bytes without closing either side, as a dropped Wi-Fi does; what came meanwhile goes on once
// the link is back (TCP's retransmissions), and new connections are taken but hear nothing.
function delayProxy(targetPort) {
  const now = () => performance.now();
  const proxy = { rtt: 0, blackhole: false, links: new Set() };
  const pipe = (from, to) => {
    const queue = [];
    let timer = null;
    let ended = false;
    const flush = () => {
      clearTimeout(timer);
      timer = null;
      if (proxy.blackhole) return;
      const at = now();
      while (queue.length && queue[0].due <= at) to.write(queue.shift().bytes);
      if (queue.length) timer = setTimeout(flush, queue[0].due - at);
      else if (ended) to.end();
    };
    from.on('data', (bytes) => {
      queue.push({ due: now() + proxy.rtt / 2, bytes });
      if (!timer) flush();
    });
    from.on('end', () => {
      ended = true;
      if (!timer) flush();
    });
    return () => {
      for (const chunk of queue) chunk.due = Math.min(chunk.due, now());
      flush();
    };
  };
  const server = net.createServer({ allowHalfOpen: true }, (client) => {
    const upstream = net.connect({ port: targetPort, host: '127.0.0.1', allowHalfOpen: true });
    const link = { release: [pipe(client, upstream), pipe(upstream, client)] };
    proxy.links.add(link);
    const close = () => {
      client.destroy();
      upstream.destroy();
      proxy.links.delete(link);
    };
    for (const socket of [client, upstream]) {
      socket.on('error', close);
      socket.on('close', close);
    }
  });
  proxy.listening = new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  proxy.setBlackhole = (on) => {
    proxy.blackhole = on;
    if (!on) for (const link of proxy.links) for (const release of link.release) release();
  };
  proxy.close = () => server.close();
  return proxy;
}

// Whether something listens on the loopback's `port` (from /proc/net/tcp, without connecting).
const listensOn = (port) =>
  fs.readFileSync('/proc/net/tcp', 'utf8').includes(`0100007F:${port.toString(16).toUpperCase().padStart(4, '0')} 00000000:0000 0A`);

async function freePort() {
  const probe = net.createServer();
  const port = await new Promise((resolve) => probe.listen(0, '127.0.0.1', () => resolve(probe.address().port)));
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// A host reached through a real OpenSSH server on the loopback, as the tests make one: its own
// host key and an authorized key, the host program on its sessions' PATH, and an ssh wrapper
// with the bench's ssh_config first on the application's PATH. ssh reaches sshd through the
// delaying proxy.
async function sshHost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-ssh-'));
  const file = (name) => path.join(dir, name);
  for (const key of ['host', 'client'])
    execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'tavlo-bench', '-f', file(key)]);
  fs.copyFileSync(file('client.pub'), file('authorized_keys'));
  fs.mkdirSync(file('bin'));
  fs.mkdirSync(file('runtime'), { mode: 0o700 });
  fs.symlinkSync(hostProgram, file('bin/tavlo-studio-host'));
  const port = 20000 + Math.floor(Math.random() * 20000);
  const hostEnv = {
    PATH: `${file('bin')}:/usr/local/bin:/usr/bin:/bin`, HOME: os.homedir(), XDG_RUNTIME_DIR: file('runtime'),
    XDG_STATE_HOME: process.env.XDG_STATE_HOME, XDG_DATA_HOME: process.env.XDG_DATA_HOME, TAVLO_RESOURCES: res,
    TAVLO_XCRUN: baseEnv.TAVLO_XCRUN,
  };
  fs.writeFileSync(file('sshd_config'), [
    `Port ${port}`, 'ListenAddress 127.0.0.1', `HostKey ${file('host')}`, `PidFile ${file('sshd.pid')}`,
    `AuthorizedKeysFile ${file('authorized_keys')}`, 'StrictModes no', 'UsePAM no', 'PasswordAuthentication no',
    'KbdInteractiveAuthentication no', 'PermitRootLogin prohibit-password', 'AllowTcpForwarding yes', 'LogLevel ERROR',
    `SetEnv ${Object.entries(hostEnv).map(([k, v]) => `${k}=${v}`).join(' ')}`, '',
  ].join('\n'));
  const proxy = delayProxy(port);
  const proxyPort = await proxy.listening;
  fs.writeFileSync(file('ssh_config'), [
    'Host benchhost', '  HostName 127.0.0.1', `  Port ${proxyPort}`, `  HostKeyAlias [127.0.0.1]:${port}`, `  User ${os.userInfo().username}`,
    `  IdentityFile ${file('client')}`, '  IdentitiesOnly yes', `  UserKnownHostsFile ${file('known_hosts')}`,
    '  GlobalKnownHostsFile /dev/null', '  LogLevel ERROR', '',
  ].join('\n'));
  const [type, key] = fs.readFileSync(file('host.pub'), 'utf8').trim().split(' ');
  fs.writeFileSync(file('known_hosts'), `[127.0.0.1]:${port} ${type} ${key}\n`);
  fs.writeFileSync(file('bin/ssh'), `#!/bin/sh\nexec /usr/bin/ssh -F ${file('ssh_config')} "$@"\n`, { mode: 0o755 });
  if (process.getuid() === 0) fs.mkdirSync('/run/sshd', { recursive: true });
  const sshd = spawn('/usr/sbin/sshd', ['-D', '-f', file('sshd_config')], { stdio: 'ignore' });
  return {
    sshd, dir, hostEnv, proxy, ssh: file('bin/ssh'), appEnv: { ...baseEnv, PATH: `${file('bin')}:${process.env.PATH}` },
    end() {
      proxy.close();
      sshd.kill('SIGTERM');
      execFileSync(hostProgram, ['stop'], { env: { ...process.env, ...hostEnv }, stdio: 'ignore' });
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const hostLog = path.join(process.env.XDG_STATE_HOME, 'TavloStudio', 'TavloStudio-host.log');
const settingsFile = path.join(os.homedir(), '.config', 'TavloStudio', 'TavloStudio.conf');
// Only the host is changed: what the window keeps of the host (where its studio ran) stays, as
// it does for a user.
const useHost = (host) => {
  fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
  let text = fileSize(settingsFile) ? fs.readFileSync(settingsFile, 'utf8') : '';
  text = text.replace(/^studioHost=.*\n?/m, '');
  if (host) text = text.includes('[General]\n') ? text.replace('[General]\n', `[General]\nstudioHost=${host}\n`) : `[General]\nstudioHost=${host}\n${text}`;
  fs.writeFileSync(settingsFile, text);
};

// The studio here, from exec to its "page ready" line, beside which the host's is read.
async function localPage() {
  fs.rmSync(appLog, { force: true });
  const started = micros();
  const local = launch(app, baseEnv);
  const shown = await whenFileHolds(appLog, 'page ready\n');
  await end(local);
  return (shown - started) / 1000;
}

const connectedLine = 'host: connected to benchhost';

// Time to page through the link to a host whose studio already runs (exec of the application to
// the studio's "page ready" line in the host's log); then, with the page shown and the link up,
// the window's ssh killed: until the connection is back and the page live again (the window's
// log says it is connected; a reconnection to the same studio keeps its page, so no new "page
// ready" comes).
async function viaHost(host, rtt) {
  host.proxy.rtt = rtt;
  useHost('benchhost');
  fs.rmSync(appLog, { force: true });
  const offset = fileSize(hostLog);
  const started = micros();
  const child = launch(app, host.appEnv);
  const shown = await whenFileHolds(hostLog, 'page ready\n', 60000, offset);
  await sleep(1000);
  const port = Number(/the studio's port (\d+) on benchhost is forwarded/.exec(fs.readFileSync(appLog, 'utf8'))?.[1]);
  const ssh = execFileSync('pgrep', ['-P', String(child.pid), '-x', 'ssh'], { encoding: 'utf8' }).trim().split('\n')[0];
  const before = fileSize(appLog);
  const dropped = micros();
  process.kill(Number(ssh), 'SIGKILL');
  const back = await whenFileHolds(appLog, connectedLine, 60000, before);
  await end(child);
  useHost(null);
  return { host: (shown - started) / 1000, killed: (back - dropped) / 1000, port };
}

// The same road by hand: `ssh -N -L` until its listener is up, then the bare view loading the
// forwarded address, to the studio's "page ready" line.
async function byHand(host, rtt, studioPort) {
  host.proxy.rtt = rtt;
  const local = await freePort();
  const offset = fileSize(hostLog);
  const started = micros();
  const ssh = spawn(host.ssh, ['-N', '-o', 'ExitOnForwardFailure=yes', '-L', `127.0.0.1:${local}:127.0.0.1:${studioPort}`, 'benchhost'], { stdio: 'ignore' });
  for (const begun = Date.now(); !listensOn(local); await sleep(2))
    if (Date.now() - begun > 30000) throw new Error('the forward by hand did not listen');
  const view = launch(bare, { ...baseEnv, BARE_VIEW_URL: `http://127.0.0.1:${local}/` });
  const shown = await whenFileHolds(hostLog, 'page ready\n', 60000, offset);
  await end(view);
  ssh.kill('SIGTERM');
  return (shown - started) / 1000;
}

// With the host's page shown at a round trip of 50 ms, the link blackholed for `seconds`: when
// the window noticed (none: not within the outage), and from the link's return to the page
// live again (0: the connection was never given up, and carries on).
async function blackhole(host, seconds) {
  host.proxy.rtt = 50;
  useHost('benchhost');
  fs.rmSync(appLog, { force: true });
  const offset = fileSize(hostLog);
  const child = launch(app, host.appEnv);
  await whenFileHolds(hostLog, 'page ready\n', 60000, offset);
  await sleep(1000);
  const before = fileSize(appLog);
  const cut = micros();
  host.proxy.setBlackhole(true);
  const noticing = whenFileHolds(appLog, 'host: the connection to benchhost went', seconds * 1000, before).catch(() => undefined);
  await sleep(seconds * 1000);
  const noticed = await noticing;
  const release = fileSize(appLog);
  const restored = micros();
  host.proxy.setBlackhole(false);
  const live = noticed ? await whenFileHolds(appLog, connectedLine, 120000, release) : restored;
  await end(child);
  useHost(null);
  return { noticed: noticed && (noticed - cut) / 1e6, back: (live - restored) / 1000 };
}

function row(name, value, baseline, ratio, target, ok) {
  const cells = [name.padEnd(44), String(value).padStart(10), String(baseline).padStart(10), String(ratio).padStart(7), target.padStart(9), ok === undefined ? '' : ok ? '  ok' : '  MISSED'];
  console.log(cells.join(' '));
}

const appPages = [];
const barePages = [];
for (let i = 0; only.includes('page') && i < runs; i++) {
  // Alternate, so that a noisy moment hurts both sides alike.
  appPages.push(await timeToPage('app'));
  barePages.push(await timeToPage('bare'));
  process.stderr.write(`time to page: run ${i + 1} of ${runs} done\n`);
}
const afterRuns = [];
for (let i = 0; only.includes('after') && i < 3; i++) {
  afterRuns.push(await stallsAfterPage());
  process.stderr.write(`after the page: run ${i + 1} of 3 done\n`);
}
const floors = [];
for (let i = 0; only.includes('after') && i < 3; i++)
  floors.push(await restartFloor());
const stallRuns = [];
for (let i = 0; only.includes('stall') && i < 3; i++) {
  stallRuns.push({ page: await stallsToPage(), choose: await stallsWhileChooseHangs() });
  process.stderr.write(`stalls: run ${i + 1} of 3 done\n`);
}
const bigRuns = [];
for (let i = 0; only.includes('big') && i < 3; i++) {
  bigRuns.push({ choose: await bigChoose(), status: await bigStatus() });
  process.stderr.write(`big answers: run ${i + 1} of 3 done\n`);
}
const floods = [];
for (let i = 0; only.includes('flood') && i < floodRuns; i++) {
  floods.push(await flood());
  process.stderr.write(`flood: run ${i + 1} of ${floodRuns} done\n`);
}
const appIdle = [];
const bareIdle = [];
const appRunning = [];
const bareRunning = [];
for (let i = 0; only.includes('idle') && i < idleRuns; i++) {
  appIdle.push(await idle('app'));
  bareIdle.push(await idle('bare'));
  appRunning.push(await idle('app', true));
  bareRunning.push(await idle('bare', true));
  process.stderr.write(`idle: run ${i + 1} of ${idleRuns} done\n`);
}

const rtts = [0, 20, 50, 150];
const remoteRuns = [];
const blackholes = [];
if (only.includes('remote') || only.includes('blackhole')) {
  const host = await sshHost();
  try {
    await sleep(500);
    // The host's studio runs before the first measure: a window attached once and quit.
    useHost('benchhost');
    const first = launch(app, host.appEnv);
    await whenFileHolds(hostLog, 'page ready\n', 60000);
    await end(first);
    useHost(null);
    for (let i = 0; only.includes('remote') && i < runs; i++) {
      // The round trips alternate, and each road by hand follows the window's at the same one.
      const run = { local: await localPage(), rtt: {} };
      for (const rtt of rtts) {
        const window = await viaHost(host, rtt);
        run.rtt[rtt] = { ...window, byHand: await byHand(host, rtt, window.port) };
      }
      remoteRuns.push(run);
      process.stderr.write(`a studio on another machine: run ${i + 1} of ${runs} done\n`);
    }
    for (const seconds of only.includes('blackhole') ? [10, 90, longBlackhole] : []) {
      blackholes.push({ seconds, ...(await blackhole(host, seconds)) });
      process.stderr.write(`blackhole of ${seconds} s done\n`);
    }
  } finally {
    host.end();
  }
}

const fixed = (value, digits = 1) => (Number.isFinite(value) ? value.toFixed(digits) : '');
// The stall monitor reports only stalls of more than 20 ms.
const stallMs = (value) => (value > 0 ? fixed(value) : '< 20');
const ratio = (a, b) => fixed(a / b, 2);
console.log(`\nTavlo Studio benchmarks: medians; ${os.cpus().length} cores, ${os.cpus()[0].model}\n`);
row('benchmark', 'app', 'baseline', 'ratio', 'target');
if (appPages.length) {
  const page = [median(appPages.map((r) => r.total)), median(barePages.map((r) => r.total))];
  // On two cores the web engine's own chain is the floor: the application adds nothing to it.
  row(`time to page, ${runs} runs (ms)`, fixed(page[0]), fixed(page[1]), ratio(...page), '<= 1.00', page[0] / page[1] <= 1.0);
  for (const phase of Object.keys(appPages[0].phases ?? {})) {
    const value = median(appPages.map((r) => r.phases[phase]));
    const firstPaint = phase === 'main to first paint';
    row(`  ${phase} (ms)`, fixed(value), fixed(median(barePages.map((r) => r.phases?.[phase]))), '', firstPaint ? '<= 200' : '', firstPaint ? value <= 200 : undefined);
  }
  const memory = [median(appPages.map((r) => r.memory)), median(barePages.map((r) => r.memory))];
  row('memory with page shown (MiB)', fixed(memory[0]), fixed(memory[1]), ratio(...memory), '<= 1.10', memory[0] / memory[1] <= 1.1);
  const latency = median(appPages.map((r) => r.latency));
  row('address latency (ms)', fixed(latency, 3), '', '', '<= 1', latency <= 1);
}
if (afterRuns.length) {
  // No target yet: the figure beside its floor.
  const restart = median(afterRuns.map((r) => r.restartToPage));
  const floor = median(floors.map((f) => f.total));
  row('Restart Studio to page ready (ms)', fixed(restart), fixed(floor), ratio(restart, floor), '', undefined);
  for (const part of ['choose', 'toAddress', 'load'])
    row(`  floor: ${{ choose: '"choose"', toAddress: 'server start to address', load: 'page load, bare view' }[part]} (ms)`, '', fixed(median(floors.map((f) => f[part]))), '', '', undefined);
  for (const [key, name] of [['restart', 'Restart Studio'], ['check', 'manual update check'], ['diagnostics', 'Copy Diagnostics'], ['silent', 'quit, status never answers'], ['huge', 'quit, 300 MB status']]) {
    const worst = longest(afterRuns.map((r) => r[key]));
    row(`longest stall, ${name} (ms)`, stallMs(median(afterRuns.map((r) => r[key].ms))), '', '', '<= 50', worst.ms <= 50);
    console.log(`    worst of ${afterRuns.length}: ${stallMs(worst.ms)} ms during ${worst.during}`);
  }
}
if (stallRuns.length) {
  // The launch's stalls are the work of building the window and the web engine on the
  // machine's cores: figures to watch, not waits, so they have no target.
  for (const [key, name] of [['page', 'launch to page'], ['choose', '"choose" never answers, launch']]) {
    const worst = longest(stallRuns.map((r) => r[key]));
    row(`longest stall, ${name} (ms)`, stallMs(median(stallRuns.map((r) => r[key].ms))), '', '', '', undefined);
    console.log(`    worst of ${stallRuns.length}: ${stallMs(worst.ms)} ms during ${worst.during}`);
  }
  console.log(`    "choose" given up after ${fixed(median(stallRuns.map((r) => r.choose.waited)), 1)} s`);
}
if (bigRuns.length) {
  for (const [key, name] of [['choose', '200 MB "choose", restart'], ['status', '300 MB status, quit']]) {
    const growth = median(bigRuns.map((r) => r[key].growth));
    row(`${name}: growth (MiB)`, fixed(growth), '', '', '<= 48', growth <= 48);
    const worst = longest(bigRuns.map((r) => r[key]));
    row(`${name}: longest stall (ms)`, stallMs(median(bigRuns.map((r) => r[key].ms))), '', '', '<= 50', worst.ms <= 50);
    console.log(`    worst of ${bigRuns.length}: ${stallMs(worst.ms)} ms during ${worst.during}`);
  }
}
if (floods.length) {
  const growth = median(floods.map((r) => r.growth));
  row(`flood 200 MB, ${floodRuns} runs: growth (MiB)`, fixed(growth), '', '', '<= 16', growth <= 16);
  const drain = [median(floods.map((r) => r.drain)), median(floods.map((r) => r.plainDrain))];
  row('flood: drain vs > file (s)', fixed(drain[0], 2), fixed(drain[1], 2), ratio(...drain), '', undefined);
  const disk = median(floods.map((r) => r.disk));
  row('flood: the log on disk (MiB)', fixed(disk), '', '', '<= 21', disk <= 21);
  const piped = median(floods.map((r) => r.catDrain));
  row('flood: drain vs | cat > file (s)', fixed(drain[0], 2), fixed(piped, 2), ratio(drain[0], piped), '', undefined);
}
if (appIdle.length) {
  const cpu = [median(appIdle.map((r) => r.cpu)), median(bareIdle.map((r) => r.cpu))];
  row(`idle ${idleSeconds} s x ${idleRuns}: CPU (% of a core)`, fixed(cpu[0], 2), fixed(cpu[1], 2), '', '< 1', cpu[0] < 1);
  const wakeups = [median(appIdle.map((r) => r.mainWakeups)), median(bareIdle.map((r) => r.mainWakeups))];
  // The status is asked every 10 s while no run goes (the run watch).
  row('idle: main-thread wake-ups (/s)', fixed(wakeups[0], 2), fixed(wakeups[1], 2), '', '< 1', wakeups[0] < 1);
  row('idle: wake-ups, all threads (/s)', fixed(median(appIdle.map((r) => r.allWakeups))), fixed(median(bareIdle.map((r) => r.allWakeups))), '', '');
  // With a run going the status is asked every 2 s, and the page asks its own every second in
  // both: the difference is the cost of the application's poll and what it shows.
  const runningCpu = [median(appRunning.map((r) => r.cpu)), median(bareRunning.map((r) => r.cpu))];
  row('a run going: CPU (% of a core)', fixed(runningCpu[0], 2), fixed(runningCpu[1], 2), '', '', undefined);
  const runningWakeups = [median(appRunning.map((r) => r.mainWakeups)), median(bareRunning.map((r) => r.mainWakeups))];
  row('a run going: main-thread wake-ups (/s)', fixed(runningWakeups[0], 2), fixed(runningWakeups[1], 2), '', '', undefined);
}
if (remoteRuns.length) {
  for (const rtt of rtts) {
    const page = [median(remoteRuns.map((r) => r.rtt[rtt].host)), median(remoteRuns.map((r) => r.rtt[rtt].byHand))];
    // Where the window's own start weighs most, it may take a tenth more.
    const most = rtt === 0 ? 1.1 : 1.0;
    row(`time to page via host, RTT ${rtt} ms (ms)`, fixed(page[0]), fixed(page[1]), ratio(...page), `<= ${most.toFixed(2)}`, page[0] / page[1] <= most);
  }
  const here = [median(remoteRuns.map((r) => r.rtt[0].host)), median(remoteRuns.map((r) => r.local))];
  row('  RTT 0 ms, beside the studio here (ms)', fixed(here[0]), fixed(here[1]), ratio(...here), '<= 1.30', here[0] / here[1] <= 1.3);
  for (const rtt of rtts) {
    const back = median(remoteRuns.map((r) => r.rtt[rtt].killed));
    row(`ssh killed to page live, RTT ${rtt} ms (ms)`, fixed(back), '', '', rtt === 150 ? '<= 2000' : '', rtt === 150 ? back <= 2000 : undefined);
  }
}
for (const b of blackholes) {
  row(`blackhole ${b.seconds} s, RTT 50: noticed after (s)`, b.noticed === undefined ? 'not' : fixed(b.noticed), '', '', '<= 10', b.noticed !== undefined && b.noticed <= 10);
  // The login's own round trips, about 9, come on top.
  const most = 2000 + 9 * 50;
  row(`blackhole ${b.seconds} s: link back to page live (ms)`, fixed(b.back), '', '', `<= ${most}`, b.back <= most);
}
fs.rmSync(work, { recursive: true, force: true });
