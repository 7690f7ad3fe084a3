// What the browser checks share: the Chromium they drive, its flags, where pictures go, and the
// named checks with their tally ("ok"/"FAIL" lines, then the count; the exit status says whether
// all passed). QUORV_E2E_SKIP (a regular expression) leaves out the checks whose names match.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const BROWSER =
	process.env.QUORV_CHROMIUM ??
	['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p)) ??
	'chromium';
export const SHOT_DIR = process.env.QUORV_SCREENSHOT_DIR ?? '/tmp';
/** Headless Chromium without the network chatter of a first start. */
export const FLAGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--disable-quic',
	'--no-first-run',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync'
];

export function assert(condition, message) {
	if (!condition) throw new Error(message);
}
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export async function until(fn, ms = 10_000, what = 'condition') {
	const end = Date.now() + ms;
	for (;;) {
		const value = await fn();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await sleep(100);
	}
}
/** Saves a picture of `page` as SHOT_DIR/quorv-<name>.png for a look by eye. */
export const shot = (page, name) => page.screenshot({ path: join(SHOT_DIR, `quorv-${name}.png`) });

/** Chromium with its profile in `dir` (FLAGS unless `args` says otherwise), and its first page. */
export async function launch(dir, { args = FLAGS, ...options } = {}) {
	const context = await chromium.launchPersistentContext(dir, {
		executablePath: BROWSER,
		headless: true,
		args,
		...options
	});
	const page = context.pages()[0] ?? (await context.newPage());
	return { context, page };
}

/** A tally of named checks; `onFail(results)` runs after each failed one (a picture, closing dialogs). */
export function checks({ onFail } = {}) {
	const results = [];
	const skip = process.env.QUORV_E2E_SKIP ? new RegExp(process.env.QUORV_E2E_SKIP) : null;
	return {
		results,
		async check(name, fn) {
			if (skip?.test(name)) return;
			try {
				const detail = await fn();
				results.push({ name, ok: true });
				console.log(`ok   ${name}${detail ? ` (${detail})` : ''}`);
			} catch (error) {
				results.push({ name, ok: false });
				console.log(`FAIL ${name}: ${error?.message ?? error}`);
				await onFail?.(results);
			}
		},
		/** The run itself broke off outside any check. */
		broke(error) {
			results.push({ name: 'run', ok: false });
			console.log(`FAIL run: ${error?.message ?? error}`);
		},
		/** Prints the count and ends the process: 0 when every check ran and passed. */
		finish() {
			const failed = results.filter((r) => !r.ok).length;
			console.log(`${results.length - failed} passed, ${failed} failed`);
			process.exit(failed === 0 && results.length > 0 ? 0 : 1);
		}
	};
}

/** `call('area.fn', ...args)`: the page's own API (window.__quorv.api.area.fn) called in `page`. */
export const pageApi =
	(page) =>
	(path, ...args) =>
		page.evaluate(
			([p, a]) => {
				const [area, fn] = p.split('.');
				return window.__quorv.api[area][fn](...a);
			},
			[path, args]
		);
