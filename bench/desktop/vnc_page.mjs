// The VNC desktop benchmark's product path: `quorv --headless` connects to the VNC server as the
// page asks it to (vnc_connect with a frame channel over the page's WebSocket), and this page reads
// each frame message from the channel's binary frames, takes the painter's stamp from it and
// acknowledges it at once (vnc_ack), as the desktop view does after drawing. Prints one line:
//   page <frames/s> <latency median ms> <latency p95 ms> <frames> <messages> <MiB>
// Usage: node vnc_page.mjs PROGRAM FRONTEND_DIR WORK_DIR VNC_PORT SECONDS WARMUP
import { headlessProfile, openPage, requireFrom, sleep, startHeadless, stopChild } from '../terminal/page_client.mjs';

const [program, frontendDir, work, vncPort, seconds, warmup] = process.argv.slice(2);
const WebSocket = requireFrom(frontendDir)('ws');

// The stamp's layout (stamp.h).
const CELL = 16;
const COLUMNS = 20;
const BITS = 80;
const LEFT = 32;
const TOP = 32;
const WIDTH = CELL * COLUMNS;
const HEIGHT = CELL * (BITS / COLUMNS);
const TIME_MASK = (1n << 40n) - 1n;

function stampCheck(frame, micros) {
  const payload = (BigInt(frame & 0xffffff) << 40n) | (micros & TIME_MASK);
  let hash = 2166136261;
  for (let i = 0n; i < 8n; i++) {
    hash ^= Number((payload >> (8n * i)) & 0xffn);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return ((hash >>> 16) ^ (hash & 0xffff)) & 0xffff;
}

// The frame stamp's area, red, green, blue, alpha; null until a region covered it.
const canvas = new Uint8Array(WIDTH * HEIGHT * 4);

function takeRegion(view, at, left, top, width, height) {
  const x0 = Math.max(left, LEFT);
  const x1 = Math.min(left + width, LEFT + WIDTH);
  const y0 = Math.max(top, TOP);
  const y1 = Math.min(top + height, TOP + HEIGHT);
  if (x0 >= x1 || y0 >= y1) return;
  for (let y = y0; y < y1; y++) {
    const from = at + ((y - top) * width + (x0 - left)) * 4;
    canvas.set(view.subarray(from, from + (x1 - x0) * 4), ((y - TOP) * WIDTH + (x0 - LEFT)) * 4);
  }
}

function readStamp() {
  let payload = 0n;
  let check = 0;
  for (let i = 0; i < BITS; i++) {
    const cx = (i % COLUMNS) * CELL + CELL / 2 - 3;
    const cy = Math.floor(i / COLUMNS) * CELL + CELL / 2 - 3;
    let sum = 0;
    for (let y = cy; y < cy + 6; y++)
      for (let x = cx; x < cx + 6; x++) {
        const p = (y * WIDTH + x) * 4;
        sum += canvas[p] + canvas[p + 1] + canvas[p + 2];
      }
    const bit = sum > 36 * 3 * 128 ? 1 : 0;
    if (i < 64) payload = (payload << 1n) | BigInt(bit);
    else check = (check << 1) | bit;
  }
  const frame = Number(payload >> 40n);
  const micros = payload & TIME_MASK;
  return stampCheck(frame, micros) === check ? { frame, micros } : null;
}

// Frame message records (src/frames/encoder.hpp): pointer image 4, hidden 5, default 6, position 3,
// region 1 and whole desktop 2 (a 12-byte header after the tag, then the rows).
function readMessage(bytes) {
  const view = new Uint8Array(bytes);
  const u16 = (i) => view[i] | (view[i + 1] << 8);
  for (let at = 0; at < view.length; ) {
    const tag = view[at];
    if (tag === 4) at += 9 + u16(at + 1) * u16(at + 3) * 4;
    else if (tag === 5 || tag === 6) at += 1;
    else if (tag === 3) at += 5;
    else if (tag === 1 || tag === 2) {
      const [left, top, width, height] = [u16(at + 1), u16(at + 3), u16(at + 5), u16(at + 7)];
      takeRegion(view, at + 13, left, top, width, height);
      at += 13 + width * height * 4;
    } else break;
  }
}

const nowUs = () => process.hrtime.bigint() / 1000n; // CLOCK_MONOTONIC, as the painter's stamp
const arrivals = new Map(); // frame -> [painted us, arrived us], the first arrival of each
let messages = 0;
let bytes = 0;

const headless = await startHeadless(program, headlessProfile(work));
let page;
try {
  page = await openPage(WebSocket, headless.address, headless.port, 'vnc-bench');
  const channel = 1;
  page.socket.on('message', (data, isBinary) => {
    if (!isBinary || data.length < 8 || data.readUInt32LE(0) !== channel) return;
    const arrived = nowUs();
    messages++;
    bytes += data.length - 8;
    readMessage(data.subarray(8));
    const stamp = readStamp();
    if (stamp && !arrivals.has(stamp.frame)) arrivals.set(stamp.frame, [stamp.micros, arrived]);
    page.invoke('vnc_ack', { id: 'bench' }).catch(() => {});
  });
  await page.invoke('vnc_connect', {
    params: { id: 'bench', host: '127.0.0.1', port: Number(vncPort), password: '' },
    sessionId: null,
    onFrame: { __channel: channel }
  });
  const giveUp = Date.now() + 60_000;
  while (arrivals.size === 0 && Date.now() < giveUp) await sleep(20);
  const from = nowUs() + BigInt(warmup) * 1_000_000n;
  const to = from + BigInt(seconds) * 1_000_000n;
  while (nowUs() < to) await sleep(20);
  const latencies = [];
  for (const [painted, arrived] of arrivals.values()) {
    if (arrived < from || arrived >= to) continue;
    // The stamp holds the instant modulo 2^40 microseconds.
    let full = (arrived & ~TIME_MASK) | painted;
    if (full > arrived) full -= TIME_MASK + 1n;
    latencies.push(Number(arrived - full) / 1000);
  }
  latencies.sort((a, b) => a - b);
  const at = (q) => (latencies.length ? latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * q))] : 0);
  const fps = latencies.length / Number(seconds);
  console.log(
    `page ${fps.toFixed(1)} ${at(0.5).toFixed(1)} ${at(0.95).toFixed(1)} ${latencies.length} ${messages} ${(bytes / 1048576).toFixed(0)}`
  );
  await page.invoke('vnc_disconnect', { id: 'bench' }).catch(() => {});
} finally {
  page?.close();
  await stopChild(headless.child);
}
