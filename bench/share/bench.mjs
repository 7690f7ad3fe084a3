// Terminal sharing throughput (not run by CI): 32 MiB of terminal output through SharePeer (seal,
// frame, flow control) against a bare RTCDataChannel carrying the same bytes, in the same Chromium
// run. Run through scripts/bench-share.sh, which provides the private network namespace.
// Knobs: BENCH_MIB (32), BENCH_RUNS (3), BENCH_REPORT (also write the figures as JSON there),
// BENCH_VERBOSE (the page's progress lines), BENCH_RUN_LIMIT_S (240: the most one run may take).
// A run that stalls ends the bench with the page's sentence naming the side and how far it got.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const root = new URL('../..', import.meta.url).pathname;
const frontend = join(root, 'frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core');
const MIB = Number(process.env.BENCH_MIB ?? 32);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const GOAL = 0.7;
const RUN_LIMIT_MS = Number(process.env.BENCH_RUN_LIMIT_S ?? 240) * 1000;
const VERBOSE = Boolean(process.env.BENCH_VERBOSE);

/** One round in the page, or a sentence once it has taken longer than the run limit. */
async function round(page, name, bytes) {
	let timer;
	const late = new Promise((_, reject) => {
		timer = setTimeout(
			() => reject(new Error(`${name} did not finish within ${RUN_LIMIT_MS / 1000} s (the page gave no answer)`)),
			RUN_LIMIT_MS
		);
	});
	try {
		return await Promise.race([page.evaluate(([n, v]) => window.runShareBench(n, v), [bytes, VERBOSE]), late]);
	} catch (error) {
		throw new Error(`${name}: ${error instanceof Error ? error.message.split('\n')[0] : error}`);
	} finally {
		clearTimeout(timer);
	}
}

const out = mkdtempSync(join(tmpdir(), 'quorv-bench-share-'));
execFileSync(
	process.execPath,
	[join(frontend, 'node_modules/vite/bin/vite.js'), 'build', '--config', join(root, 'bench/share/vite.config.mjs')],
	{
		cwd: frontend,
		env: { ...process.env, BENCH_SHARE_OUT: join(out, 'dist') },
		stdio: 'inherit'
	}
);
const script = readFileSync(join(out, 'dist/bench.js'));
const html =
	'<!doctype html><meta charset="utf-8"><title>share bench</title><script type="module" src="/bench.js"></script>';
const server = createServer((req, res) => {
	if (req.url === '/bench.js') res.writeHead(200, { 'content-type': 'text/javascript' }).end(script);
	else res.writeHead(200, { 'content-type': 'text/html' }).end(html);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
	executablePath: ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p)),
	headless: true,
	args: ['--no-sandbox', '--disable-gpu', '--disable-features=WebRtcHideLocalIpsWithMdns']
});
try {
	const page = await browser.newPage();
	page.on('console', (m) => {
		if (m.type() === 'error' || process.env.BENCH_VERBOSE) console.error('page:', m.text());
	});
	await page.goto(url);
	await page.waitForFunction(() => typeof window.runShareBench === 'function');
	const total = MIB * 1024 * 1024;
	// One small round first, so neither side pays for the first connection's start-up.
	await round(page, 'the warm-up round', 1024 * 1024);
	const runs = [];
	for (let i = 0; i < RUNS; i++) {
		const run = await round(page, `run ${i + 1} of ${RUNS}`, total);
		runs.push(run);
		const rate = (ms) => (MIB / (ms / 1000)).toFixed(1);
		console.log(
			`run ${i + 1}: bare ${rate(run.bareMs)} MiB/s (${run.bareMs.toFixed(0)} ms), SharePeer ${rate(run.sharedMs)} MiB/s (${run.sharedMs.toFixed(0)} ms), ratio ${(run.bareMs / run.sharedMs).toFixed(2)}`
		);
	}
	const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
	const bareMs = median(runs.map((r) => r.bareMs));
	const sharedMs = median(runs.map((r) => r.sharedMs));
	const ratio = bareMs / sharedMs;
	console.log(
		`${MIB} MiB, median of ${RUNS}: bare channel ${(MIB / (bareMs / 1000)).toFixed(1)} MiB/s, SharePeer ${(MIB / (sharedMs / 1000)).toFixed(1)} MiB/s; ratio ${ratio.toFixed(2)} (goal >= ${GOAL}) ${ratio >= GOAL ? 'MET' : 'NOT MET'}`
	);
	if (process.env.BENCH_REPORT)
		writeFileSync(
			process.env.BENCH_REPORT,
			JSON.stringify({ mib: MIB, runs, bareMs, sharedMs, ratio, goal: GOAL }, null, 2)
		);
} catch (error) {
	console.error(`share bench failed: ${error instanceof Error ? error.message : error}`);
	process.exitCode = 1;
} finally {
	await browser.close();
	server.close();
	rmSync(out, { recursive: true, force: true });
}
