// Closing a registry's view gives up its fetch: headless Chromium on `quorv_test_devices --headless`
// (QUORV_COMMAND, started here) whose recipe registry and plug-in marketplace are the test recipe
// registry (tests/peers/recipe_registry.py, QUORV_RECIPE_REGISTRY_PEER: TLS on 127.0.0.1 with a
// throwaway CA) under its /held/ addresses, which send nothing while the test holds them. For
// Recipes → Browse and Plugins → Marketplace: opened while the registry is silent, then left, the
// fetch answers "Cancelled." on the page's socket and the registry sees its client hang up; opened
// again once the registry answers, a fresh fetch starts at once and its entries show, with no late
// failure. Prints `N passed, M failed`; exits 1 on a failure and 77 when it cannot run here.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { assert, checks, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';
import { assertNoGivenUpFailure, watchCalls } from './wire.mjs';

const peerScript = process.env.QUORV_RECIPE_REGISTRY_PEER;
if (!peerScript || !existsSync(peerScript)) skipUnlessCi('QUORV_RECIPE_REGISTRY_PEER is not set');
if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-fetch-cancel-fail-${results.length}.png`) }).catch(() => {});
const { check, finish, broke } = checks({ onFail: afterFailure });

/** The registry peer with its sample recipes; resolves with its https base once it listens. */
function startRegistry(dir) {
	const child = spawn('/usr/bin/python3', [peerScript, dir, '--sample'], { stdio: ['ignore', 'pipe', 'inherit'] });
	return new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error('the recipe registry did not start within 60 s')), 60_000);
		createInterface({ input: child.stdout }).on('line', (line) => {
			const ports = line.trim().split(' ');
			if (ports.length === 2) {
				clearTimeout(timer);
				resolve({ base: `https://127.0.0.1:${ports[0]}`, stop: () => child.kill('SIGTERM') });
			}
		});
		child.on('exit', (code) => reject(new Error(`the recipe registry ended with ${code}`)));
	});
}

const work = tempFolder('quorv-e2e-fetch-cancel-');
const registryDir = join(work, 'registry');
const registry = await startRegistry(registryDir);
// The marketplace's feed sits beside the recipes: one plug-in (never installed here) at `version`.
const publish = (version) =>
	writeFileSync(
		join(registryDir, 'site', 'feed.json'),
		JSON.stringify([
			{
				id: 'greeter',
				name: 'Greeter',
				version,
				description: 'Greets from the registry',
				author: 'Registry tests',
				keywords: ['hello'],
				downloadUrl: `${registry.base}/greeter-${version}.zip`,
				sha256: '0'.repeat(64),
				permissions: ['notify']
			}
		])
	);
publish('1.0.0');
process.env.QUORV_TEST_RECIPE_REGISTRY = `${registry.base}/held/recipes.json`;
process.env.QUORV_TEST_RECIPE_CA = join(registryDir, 'ca.pem');
process.env.QUORV_TEST_PLUGIN_REGISTRY = `${registry.base}/held/feed.json`;
process.env.QUORV_TEST_PLUGIN_CA = join(registryDir, 'ca.pem');

const held = join(registryDir, 'held');
const hold = (on) => (on ? writeFileSync(held, '') : rmSync(held, { force: true }));
/** The registry's log lines about `file` under /held/. */
const logged = (file) => {
	try {
		return readFileSync(join(registryDir, 'requests.log'), 'utf8')
			.split('\n')
			.filter((line) => line.endsWith(`/held/${file}`));
	} catch {
		return [];
	}
};

let backend = null;
let context = null;
try {
	let wire = null;
	const opened = await openAppPage(join(work, 'profile'), { beforeLoad: (page) => (wire = watchCalls(page)) });
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const sidebar = page.getByTestId('sidebar');
	const section = (id) =>
		page.evaluate((value) => {
			window.__quorv.shell.sidebarSection = value;
		}, id);
	const pluginTabs = () => sidebar.getByTestId('plugins-panel').getByRole('tab');

	for (const view of [
		{
			name: 'Recipes → Browse',
			file: 'recipes.json',
			cmd: 'recipe_fetch_registry',
			open: async () => {
				await section('recipes');
				await sidebar.getByTestId('recipes-tab-browse').click();
			},
			leave: () => sidebar.getByTestId('recipes-tab-installed').click(),
			entry: () => sidebar.locator('[data-testid="registry-row"][data-recipe-id="disk-usage"]'),
			error: 'recipes-registry-error'
		},
		{
			name: 'Plugins → Marketplace',
			file: 'feed.json',
			cmd: 'marketplace_fetch',
			open: async () => {
				await section('plugins');
				await pluginTabs().nth(1).click();
			},
			leave: () => pluginTabs().nth(0).click(),
			// What the page may hold from its start is the old version: the fresh fetch brings the new.
			publishNew: () => publish('2.0.0'),
			entry: () => sidebar.locator('[data-testid="market-entry"][data-plugin="greeter"]', { hasText: '2.0.0' }),
			error: 'marketplace-registry-error'
		}
	]) {
		// What came before (the page may have read the registry once at its start).
		const earlier = { fetches: 0, logged: 0 };
		await check(`${view.name}: left while the registry is silent, its fetch is given up`, async () => {
			hold(true);
			earlier.fetches = wire.of(view.cmd).length;
			earlier.logged = logged(view.file).length;
			await view.open();
			await until(() => logged(view.file).length === earlier.logged + 1, SLOW_MS, 'the fetch at the registry');
			const fetches = wire.of(view.cmd).slice(earlier.fetches);
			assert(fetches.length === 1 && !fetches[0].answer, `fetches: ${JSON.stringify(fetches)}`);
			await shot(page, `fetch-cancel-${view.file}-waiting`);
			await view.leave();
			const [fetch] = fetches;
			await until(() => fetch.answer, SLOW_MS, 'the given-up fetch to answer');
			assert(fetch.cancelled, 'the page did not cancel the fetch');
			assert(!fetch.answer.ok && fetch.answer.value === 'Cancelled.', `it answered ${JSON.stringify(fetch.answer)}`);
			assert(!(await sidebar.getByTestId(view.error).isVisible()), 'the given-up fetch shows a failure');
			// The back end gave the request up: the registry's client hung up.
			await until(
				() => logged(view.file).some((line) => line.includes(' hung up ')),
				SLOW_MS,
				'the registry to see its client hang up'
			);
		});

		await check(`${view.name}: opened again, a fresh fetch shows the registry's entries`, async () => {
			view.publishNew?.();
			hold(false);
			await view.open();
			const fetches = await until(
				() => {
					const now = wire.of(view.cmd).slice(earlier.fetches);
					return now.length >= 2 && now[1].answer ? now : null;
				},
				SLOW_MS,
				'a fresh fetch to answer'
			);
			assert(fetches.length === 2 && fetches[1].answer.ok, `fetches: ${JSON.stringify(fetches)}`);
			await view.entry().waitFor({ timeout: SLOW_MS });
			const seen = logged(view.file).slice(earlier.logged);
			assert(seen.length === 3, `the registry saw ${JSON.stringify(seen)}`);
			await shot(page, `fetch-cancel-${view.file}-again`);
		});

		await check(`${view.name}: no late failure is shown`, async () => {
			// The given-up fetch has answered already (above): a failure it would bring is shown by now.
			assert(!(await sidebar.getByTestId(view.error).isVisible()), 'the registry failure is shown');
			await assertNoGivenUpFailure(page);
		});
	}

	await check('the page threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
	registry.stop();
}
finish();
