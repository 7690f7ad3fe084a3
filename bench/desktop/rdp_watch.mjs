// The RDP desktop benchmark's page-side probe, shared by its page turns (rdp_page.mjs in headless
// Chromium, rdp_window.mjs in the real window): the painter's two stamps (the pictures on the
// screen and the clicks' answers) read back from the view's canvas, counters that only watch, and
// the figures of a turn from what they saw. watchPage and readStamps run in the page (passed as
// their source text), the rest in the driver.

// Runs in the page before its own scripts: counters that only watch, and the stamps' reader.
// `probe` says where the stamps are read: `canvas`, on every animation frame from the view's canvas
// (what is on the screen); `socket`, from each frame message's own bytes, timed once the page's
// handling of the message (the view's drawing) is over, without reading the canvas back.
export function watchPage(probe) {
  const watch = { probe, bytes: 0, messages: 0, longTasks: [], frames: [], echoes: [], renderer: '' };
  window.__rdpWatch = watch;
  const LEFT = 32;
  const TOP = 32;
  const CELL = 16;
  const COLUMNS = 20;
  const BITS = 80;
  const AREA_W = CELL * COLUMNS;
  const STAMP_H = CELL * (BITS / COLUMNS);
  const ECHO_Y = STAMP_H + CELL;
  const AREA_H = ECHO_Y + STAMP_H;
  const MASK = (1n << 40n) - 1n;
  // The stamp area's pixels (R, G, B, A), rows top down unless `bottomUp`.
  const area = { pixels: new Uint8Array(AREA_W * AREA_H * 4), bottomUp: false };
  watch.area = area;
  watch.layout = { LEFT, TOP, AREA_W, AREA_H };
  function check(frame, micros) {
    const payload = (BigInt(frame & 0xffffff) << 40n) | (micros & MASK);
    let hash = 2166136261;
    for (let i = 0n; i < 8n; i++) {
      hash ^= Number((payload >> (8n * i)) & 0xffn);
      hash = Math.imul(hash, 16777619) >>> 0;
    }
    return ((hash >>> 16) ^ (hash & 0xffff)) & 0xffff;
  }
  function stampAt(top) {
    const rowAt = (y) => (area.bottomUp ? AREA_H - 1 - y : y) * AREA_W * 4;
    let payload = 0n;
    let sum16 = 0;
    for (let i = 0; i < BITS; i++) {
      const cx = (i % COLUMNS) * CELL + CELL / 2 - 3;
      const cy = top + Math.floor(i / COLUMNS) * CELL + CELL / 2 - 3;
      let sum = 0;
      for (let y = cy; y < cy + 6; y++)
        for (let x = cx; x < cx + 6; x++) {
          const p = rowAt(y) + x * 4;
          sum += area.pixels[p] + area.pixels[p + 1] + area.pixels[p + 2];
        }
      const bit = sum > 36 * 3 * 128 ? 1 : 0;
      if (i < 64) payload = (payload << 1n) | BigInt(bit);
      else sum16 = (sum16 << 1) | bit;
    }
    const frame = Number(payload >> 40n);
    const micros = payload & MASK;
    return check(frame, micros) === sum16 ? { frame, micros: Number(micros) } : null;
  }
  let lastFrame = -1;
  let lastPresses = -1;
  // Notes the stamps of the area as seen at `at` (performance.now()).
  watch.note = (at) => {
    const stamp = stampAt(0);
    if (stamp && stamp.frame > lastFrame) {
      lastFrame = stamp.frame;
      watch.frames.push([stamp.frame, stamp.micros, at]);
    }
    const echo = stampAt(ECHO_Y);
    if (echo && echo.frame > lastPresses) {
      lastPresses = echo.frame;
      watch.echoes.push([echo.frame, at]);
    }
  };
  // The stamp area's part of each rectangle record of one frame message (after its 8-byte header).
  function takeMessage(bytes) {
    const u16 = (i) => bytes[i] | (bytes[i + 1] << 8);
    for (let at = 8; at < bytes.length; ) {
      const tag = bytes[at];
      if (tag === 4) at += 9 + u16(at + 1) * u16(at + 3) * 4;
      else if (tag === 5 || tag === 6) at += 1;
      else if (tag === 3) at += 5;
      else if (tag === 1 || tag === 2) {
        const [left, top, width, height] = [u16(at + 1), u16(at + 3), u16(at + 5), u16(at + 7)];
        const x0 = Math.max(left, LEFT);
        const x1 = Math.min(left + width, LEFT + AREA_W);
        const y0 = Math.max(top, TOP);
        const y1 = Math.min(top + height, TOP + AREA_H);
        for (let y = y0; y < y1 && x0 < x1; y++) {
          const from = at + 13 + ((y - top) * width + (x0 - left)) * 4;
          area.pixels.set(bytes.subarray(from, from + (x1 - x0) * 4), ((y - TOP) * AREA_W + (x0 - LEFT)) * 4);
        }
        at += 13 + width * height * 4;
      } else break;
    }
  }
  const Original = window.WebSocket;
  window.WebSocket = class extends Original {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string') return;
        watch.messages += 1;
        watch.bytes += event.data.byteLength ?? event.data.size ?? 0;
        if (watch.probe !== 'socket' || !watch.reading || !(event.data instanceof ArrayBuffer)) return;
        takeMessage(new Uint8Array(event.data));
        // This listener runs before the page's own: the picture is timed once that has drawn it.
        setTimeout(() => watch.note(performance.now()), 0);
      });
    }
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) watch.longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
}

// Runs in the page once the view shows the desktop: starts the stamps' reading (on every animation
// frame from the canvas, or from each message). The canvas's reading ends once `watch.canvasOff`
// is set.
export function readStamps() {
  const watch = window.__rdpWatch;
  const { LEFT, TOP, AREA_W, AREA_H } = watch.layout;
  const canvas = document.querySelector('[data-testid="desktop-canvas"]');
  watch.renderer = document.querySelector('[data-testid="remote-desktop"]')?.getAttribute('data-renderer') ?? '';
  watch.reading = true;
  if (watch.probe === 'socket') return;
  const gl = watch.renderer === 'webgl' ? canvas.getContext('webgl') : null;
  const context = gl ? null : canvas.getContext('2d');
  watch.area.bottomUp = !!gl;
  function read() {
    if (watch.canvasOff) return;
    const at = performance.now();
    if (canvas.width >= LEFT + AREA_W && canvas.height >= TOP + AREA_H) {
      if (gl)
        gl.readPixels(LEFT, canvas.height - TOP - AREA_H, AREA_W, AREA_H, gl.RGBA, gl.UNSIGNED_BYTE, watch.area.pixels);
      else if (context) watch.area.pixels.set(context.getImageData(LEFT, TOP, AREA_W, AREA_H).data);
      watch.note(at);
    }
    requestAnimationFrame(read);
  }
  requestAnimationFrame(read);
}


export const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] : 0);
export const TIME_MASK = 2 ** 40;
// The full instant of a stamp's time (modulo 2^40 µs) at or before `seenUs`.
export function fullInstant(stampUs, seenUs) {
  let full = seenUs - (seenUs % TIME_MASK) + stampUs;
  if (full > seenUs) full -= TIME_MASK;
  return full;
}


// What a turn's stamps say within the window from `from` to `to` (CLOCK_MONOTONIC µs; `toUs` turns
// the page's times into it): each picture's paint-to-seen latency (ms, sorted), and for the clicks
// sent at the instants `sent` (press count `pressStart` before the first) each answered click's
// echo (ms, sorted) and how many were clicked within the window.
export function stampFigures(watched, toUs, from, to, sent, pressStart) {
  const latencies = [];
  for (const [, painted, seenMs] of watched.frames) {
    const seen = toUs(seenMs);
    if (seen < from || seen >= to) continue;
    latencies.push((seen - fullInstant(painted, seen)) / 1000);
  }
  latencies.sort((a, b) => a - b);
  const echoes = [];
  let clicks = 0;
  for (const s of sent) if (s >= from && s < to) clicks += 1;
  for (const [presses, seenMs] of watched.echoes) {
    if (presses <= pressStart || presses - pressStart > sent.length) continue;
    const clicked = sent[presses - pressStart - 1];
    if (clicked < from || clicked >= to) continue;
    echoes.push((toUs(seenMs) - clicked) / 1000);
  }
  echoes.sort((a, b) => a - b);
  return { latencies, echoes, clicks };
}
