// A studio server that never names its address: after FLOOD_WAIT_MS it writes FLOOD_MB
// megabytes of ordinary log lines to its output, notes in FLOOD_TIMES when it began and ended
// (monotonic microseconds), and exits with status 1.
import fs from 'node:fs';

const waitMs = Number(process.env.FLOOD_WAIT_MS ?? 3000);
const total = Number(process.env.FLOOD_MB ?? 200) * 1024 * 1024;
const micros = () => Number(process.hrtime.bigint() / 1000n);
const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// 64 KiB of lines that come close to an address and a port marker without being either.
let text = '';
for (let i = 0; text.length < 65536; i++)
  text += `flood ${String(i).padStart(6, '0')} GET http://127.0.0.x/api/status in use: none EADDR? no\n`;
const chunk = Buffer.from(text.slice(0, 65536));

sleep(waitMs);
const began = micros();
for (let written = 0; written < total; ) {
  try {
    written += fs.writeSync(1, chunk, 0, Math.min(chunk.length, total - written));
  } catch (error) {
    if (error.code !== 'EAGAIN') throw error;
    sleep(1);
  }
}
if (process.env.FLOOD_TIMES) fs.writeFileSync(process.env.FLOOD_TIMES, JSON.stringify({ began, ended: micros() }));
process.exit(1);
