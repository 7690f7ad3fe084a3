// The page's JavaScript heap during a terminal flood, in headless Chromium (not run by CI): starts
// `quorv --headless` in a throw-away profile, opens three local tabs (the first and the third side
// by side, the third focused), runs `yes` in the first two and prints, every 5 s, the page's heap
// after a forced collection and the output each tab received. Growth that a collection takes back
// is garbage; growth that stays is data the page keeps. HEAP_SNAPSHOT=<file> also writes a heap
// snapshot at the end and prints what holds the most memory in it, summed by object kind (with the
// typed arrays' data, which lies outside the collected heap).
//   node bench/window/flood_heap.mjs [seconds]      (QUORV_PROGRAM: build/default/src/app/quorv)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { headlessProfile, requireFrom, sleep, startHeadless, stopChild } from '../terminal/page_client.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.QUORV_PROGRAM ?? join(root, 'build/default/src/app/quorv');
const frontendDir = join(root, 'frontend');
const seconds = Number(process.argv[2] ?? 40);
const { chromium } = requireFrom(frontendDir)('playwright-core');
const e2e = (name) => import(pathToFileURL(join(frontendDir, 'e2e', name)).href);
const { passVaultGate } = await e2e('vault-gate.mjs');
const { BROWSER, FLAGS, until } = await e2e('harness.mjs');

// The snapshot's nodes summed by kind (type and name), largest first.
function heapKinds(snapshot, top = 14) {
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f));
  const kinds = new Map();
  let total = 0;
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const type = types[snapshot.nodes[i + typeAt]];
    let name = snapshot.strings[snapshot.nodes[i + nameAt]];
    if (type === 'string' || type === 'concatenated string' || type === 'sliced string') name = '(strings)';
    const key = `${type}: ${name.slice(0, 60)}`;
    const size = snapshot.nodes[i + sizeAt];
    total += size;
    const k = kinds.get(key) ?? { count: 0, size: 0 };
    k.count += 1;
    k.size += size;
    kinds.set(key, k);
  }
  const lines = [`the snapshot's nodes: ${(total / 2 ** 20).toFixed(1)} MiB in all; the largest kinds:`];
  for (const [key, k] of [...kinds].sort((a, b) => b[1].size - a[1].size).slice(0, top))
    lines.push(`  ${(k.size / 2 ** 20).toFixed(2).padStart(7)} MiB  ${String(k.count).padStart(7)} x  ${key}`);
  return lines;
}

const work = mkdtempSync(join(tmpdir(), 'quorv-flood-heap-'));
const quorv = await startHeadless(program, headlessProfile(work));
let context;
try {
  context = await chromium.launchPersistentContext(join(work, 'chromium'), {
    executablePath: BROWSER,
    headless: true,
    args: FLAGS,
    viewport: { width: 1280, height: 800 }
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => console.log(`page error: ${error}`));
  await page.goto(quorv.address);
  await passVaultGate(page);
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  const heapMiB = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const usage = await cdp.send('Runtime.getHeapUsage');
    return usage.usedSize / 2 ** 20;
  };
  const ids = await page.evaluate(async () => {
    const q = window.__quorv;
    window.__received = {};
    const tabs = [q.tabStore.openTab('local'), q.tabStore.openTab('local'), q.tabStore.openTab('local')];
    for (const id of tabs)
      await q.listen(`pty-data-${id}`, (e) => {
        window.__received[id] = (window.__received[id] ?? 0) + String(e.payload).length;
      });
    return tabs;
  });
  const read = (id) => page.evaluate((tab) => window.__quorv.terminals.get(tab)?.read() ?? '', id);
  await until(
    async () => {
      for (const id of ids) if (!/[$#]\s*$/.test(await read(id))) return false;
      return true;
    },
    60_000,
    'the three prompts'
  );
  await page.evaluate(async ([first, , third]) => {
    const q = window.__quorv;
    q.tabStore.activate(first);
    await new Promise((resolve) => setTimeout(resolve, 300));
    q.tabStore.splitTab(third, 'right');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    q.tabStore.activate(third);
  }, ids);
  console.log(`heap before the flood: ${(await heapMiB()).toFixed(1)} MiB`);
  const yes = Array.from(new TextEncoder().encode('yes\n'));
  for (const id of ids.slice(0, 2))
    await page.evaluate(([tab, data]) => window.__quorv.invoke('pty_write', { id: tab, data }), [id, yes]);
  const start = Date.now();
  while (Date.now() - start < seconds * 1000) {
    await sleep(5000);
    const received = await page.evaluate((tabs) => tabs.map((id) => window.__received[id] ?? 0), ids.slice(0, 2));
    console.log(
      `${((Date.now() - start) / 1000).toFixed(0)} s: heap ${(await heapMiB()).toFixed(1)} MiB after a collection; ` +
        `received ${received.map((n) => (n / 2 ** 20).toFixed(1)).join(' and ')} MiB`
    );
  }
  const shapes = await page.evaluate(
    (tabs) =>
      tabs.map((id) => {
        const reader = window.__quorv.terminals.get(id);
        return { ...reader?.size(), lines: reader?.lineCount() };
      }),
    ids.slice(0, 2)
  );
  console.log(`the flooded terminals: ${shapes.map((s) => `${s.cols} columns, ${s.lines} lines`).join('; ')}`);
  if (process.env.HEAP_SNAPSHOT) {
    const chunks = [];
    cdp.on('HeapProfiler.addHeapSnapshotChunk', (c) => chunks.push(c.chunk));
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
    const text = chunks.join('');
    writeFileSync(process.env.HEAP_SNAPSHOT, text);
    console.log(`heap snapshot: ${process.env.HEAP_SNAPSHOT}`);
    for (const line of heapKinds(JSON.parse(text))) console.log(line);
  }
} finally {
  await context?.close().catch(() => {});
  await stopChild(quorv.child);
  rmSync(work, { recursive: true, force: true });
}
