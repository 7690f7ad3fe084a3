// What the browser checks share: the Chromium they drive, its flags, where pictures go, and the
// named checks with their tally ("ok"/"FAIL" lines, then the count; the exit status says whether
// all passed). QUORV_E2E_SKIP (a regular expression) leaves out the checks whose names match;
// QUORV_E2E_EXTRA_FLAGS (flags separated by spaces) goes to every Chromium that `launch` starts, for
// measuring a flag's cost without editing the checks.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// playwright-core is CommonJS: an ES import of it has Node scan its bundles (several MB) for their
// export names first, about a third of its loading time in every check; require() loads it as it is.
const { chromium } = createRequire(import.meta.url)('playwright-core');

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

// Chromium reads only the last --disable-features it is given, and playwright-core passes its own
// list before the caller's flags: the list below repeats playwright-core's (1.66) so that adding
// ours keeps them.
const PLAYWRIGHT_DISABLED_FEATURES = [
	'AvoidUnnecessaryBeforeUnloadCheckSync',
	'DestroyProfileOnBrowserClose',
	'HttpsUpgrades',
	'HttpsFirstBalancedModeAutoEnable',
	'LensOverlay',
	'MediaRouter',
	'PaintHolding',
	'SuppressFullscreenFromUnfocusedView',
	'ThirdPartyStoragePartitioning',
	'AvoidCorsURLLoaderRestartOnRedirect',
	'TcpPortRandomizationWin',
	'OptimizationHints',
	'NetworkTimeServiceQuerying',
	'AimEnabled',
	'PreconnectToSearch',
	'msForceBrowserSignIn',
	'msEdgeUpdateLaunchServicesPreferredVersion'
];
/** What no check uses: the address bar's two popup pages, which Chromium otherwise loads at every
 * start in a renderer of their own (about 1 CPU s a start); a headless page has no address bar. */
const UNUSED_FEATURES = ['WebUIOmniboxPopup', 'WebUIOmniboxAimPopup'];

const EXTRA_FLAGS = (process.env.QUORV_E2E_EXTRA_FLAGS ?? '').split(' ').filter(Boolean);

/** `args` with one --disable-features: playwright-core's, the unused ones and any that `args` names. */
export function withUnusedFeaturesOff(args) {
	const named = args.filter((a) => a.startsWith('--disable-features='));
	const features = [
		...PLAYWRIGHT_DISABLED_FEATURES,
		...UNUSED_FEATURES,
		...named.flatMap((a) => a.slice('--disable-features='.length).split(','))
	];
	return [
		...args.filter((a) => !a.startsWith('--disable-features=')),
		`--disable-features=${[...new Set(features)].filter(Boolean).join(',')}`
	];
}

/** Folders that tempFolder made: removed when the check's process exits, however it ends (a
 * check's own exit, its last line, a failure). */
const temporaryFolders = new Set();
process.once('exit', () => {
	for (const dir of temporaryFolders) {
		try {
			rmSync(dir, { recursive: true, force: true });
		} catch {
			// a file still held open: the system's temporary folder is cleaned in time
		}
	}
});

/** A new folder in the system's temporary folder (its name starting with `prefix`) for one check's
 * profile or files, removed with everything in it when the process exits. */
export function tempFolder(prefix) {
	const dir = mkdtempSync(join(tmpdir(), prefix));
	temporaryFolders.add(dir);
	return dir;
}

export function assert(condition, message) {
	if (!condition) throw new Error(message);
}
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Bounds of the waits for what should happen, sized for a loaded machine (another build beside
// the tests): a passing run never waits them out. A check that something does NOT happen keeps its
// own short window instead.
/** A page to become ready, a back end to print its address, a test peer to come up. */
export const PAGE_READY_MS = 60_000;
/** Anything else that should happen: an element, a text, an event; every wait's default. */
export const WAIT_MS = 30_000;
/** What goes through a real peer or heavy work: a login, a desktop, a database, a key derivation. */
export const SLOW_MS = 60_000;

/** Polls `fn` until it returns a truthy value (that value) within `ms`; `until(fn, what)` waits WAIT_MS. */
export async function until(fn, ms = WAIT_MS, what = 'condition') {
	if (typeof ms === 'string') [ms, what] = [WAIT_MS, ms];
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

/** Chromium with its profile in `dir` (FLAGS unless `args` says otherwise, with the unused
 * features off), and its first page. Its pages wait WAIT_MS for an element or an action and
 * PAGE_READY_MS for a navigation. */
export async function launch(dir, { args = FLAGS, ...options } = {}) {
	const context = await chromium.launchPersistentContext(dir, {
		executablePath: BROWSER,
		headless: true,
		args: withUnusedFeaturesOff([...args, ...EXTRA_FLAGS]),
		timeout: PAGE_READY_MS,
		...options
	});
	context.setDefaultTimeout(WAIT_MS);
	context.setDefaultNavigationTimeout(PAGE_READY_MS);
	noteFailedRequests(context);
	const page = context.pages()[0] ?? (await context.newPage());
	return { context, page };
}

/** A request's address without its query, which may hold the page's token. */
const withoutQuery = (url) => url.replace(/[?#].*$/, '');

/** Prints each request of the context's pages that failed or was refused, with the browser's reason,
 * so that a check that failed on a file the page could not load says why. */
function noteFailedRequests(context) {
	const at = () => new Date().toISOString().slice(11, 23);
	context.on('requestfailed', (request) =>
		console.log(
			`${at()} request failed: ${request.method()} ${withoutQuery(request.url())}: ${request.failure()?.errorText ?? 'no reason given'}`
		)
	);
	context.on('response', (response) => {
		if (response.status() >= 400)
			console.log(
				`${at()} request refused: ${response.request().method()} ${withoutQuery(response.url())}: ${response.status()}`
			);
	});
}

/** Waits until `page` has started its app (html[data-app-ready]). */
export const pageReady = (page) =>
	page.waitForSelector('html[data-app-ready="true"]', { state: 'attached', timeout: PAGE_READY_MS });

/** Ends a check script that cannot run here (a test peer missing): skipped (exit status 77)
 * outside CI, failed under CI (CI set, and not "0" or "false"), which installs all that it needs. */
export function skipUnlessCi(reason) {
	const ci = process.env.CI ?? '';
	if (ci === '' || ci === '0' || ci === 'false') {
		console.log(`skipped: ${reason}`);
		process.exit(77);
	}
	console.log(`FAIL ${reason} (a CI run has all that this test needs: there it fails instead of skipping)`);
	process.exit(1);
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
