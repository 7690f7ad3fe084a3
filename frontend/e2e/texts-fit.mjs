// The long languages at 1280×800 in headless Chromium on the real back end (QUORV_COMMAND, started
// in the private home of tests/e2e/frontend_checks.sh), with the stand-in tofu of tests/peers first
// on PATH (FAKE_TOFU) and the DevOps tools on. In German, Russian and Greek every main view is shown
// as a user reaches it: the start page with each sidebar section (sessions with a saved session,
// vault, explorer, tunnels, snippets, recipes, plugins), a local terminal tab, the Databases,
// Containers (a production, read-only host), Kubernetes, Ansible and OpenTofu pages (a project
// each) with the dialogs that add an entry, every page of the settings dialog, the session editor,
// quick connect, the vault switcher and the new-vault dialog, and five query tabs of a SQLite
// connection. On each, no catalogue text is cut (content beyond its box while the box clips or
// ends it with an ellipsis, or a placeholder wider than its field), no button, tab or menu label
// takes two lines, and a snippet's buttons stand on one line; the offenders are listed by their
// text. Pictures
// (QUORV_SCREENSHOT_DIR): quorv-texts-fit-<code>-<view>.png.
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { openDevopsSettings } from './devops-settings.mjs';
import { assert, checks, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { CATALOGUES } from './language-rules.mjs';
import { connectionRow } from './db-page.mjs';
import { cutPlaceholders, cutTexts, visibleTexts, wrappedRows } from './text-probes.mjs';

const work = tempFolder('quorv-e2e-texts-fit-');
if (!process.env.FAKE_TOFU) throw new Error('FAKE_TOFU (the stand-in tofu) is needed');
mkdirSync(join(work, 'bin'));
symlinkSync(process.env.FAKE_TOFU, join(work, 'bin', 'tofu'));
process.env.PATH = `${join(work, 'bin')}:/usr/bin:/bin`;

const CODES = ['de', 'ru', 'el'];
const SIDEBAR = ['sessions', 'vault', 'explorer', 'tunnels', 'snippets', 'recipes', 'plugins'];
const PAGES = ['databases', 'containers', 'kubernetes', 'ansible', 'tofu'];
const SETTINGS = '[role="dialog"]:has([data-testid="settings-dialog"])';
// What a view shows: the window's shell and what stands over it. (The page's body is no box of its
// own: the shell is fixed to the window, so the body's clipping never cuts it.)
const SHOWN = '.shell, [role="dialog"], [role="menu"], [role="listbox"]';
// The row of a listed snippet's buttons (Paste, Run, Edit, Delete).
const SNIPPET_BUTTONS = '[data-testid="snippets-panel"] .actions:has([data-testid="snippet-paste"])';

let page = null;
let failures = 0;
const { check, finish, broke } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-texts-fit-failed-${failures}.png`) }).catch(() => {});
	}
});

/** The visible texts under `selector` once three readings in a row agree (the view has settled). */
async function settle(selector) {
	const readings = [];
	await until(
		async () => {
			readings.push((await page.evaluate(visibleTexts, selector)).sort().join('\n'));
			const last = readings.slice(-3);
			return last.length === 3 && last.every((r) => r === last[0]);
		},
		SLOW_MS,
		`the texts of ${selector} to settle`
	);
}

/** The cut texts, placeholders and wrapped labels or button rows under `selector` in `code`, one line each. */
async function offenders(code, selector) {
	const entries = Object.entries(CATALOGUES[code]);
	const cut = [
		...(await page.evaluate(cutTexts, [selector, entries])),
		...(await page.evaluate(cutPlaceholders, [selector, entries]))
	];
	const wrapped = await page.evaluate(wrappedRows, [selector, SNIPPET_BUTTONS]);
	return [
		...cut.map((c) => `"${c.text}" (${c.key}, ${c.element}): ${c.problem}`),
		...wrapped.map((w) => `"${w.text}" (${w.element}): ${w.problem}`)
	];
}

let backend = null;
let context = null;
try {
	const opened = await openAppPage(join(work, 'profile'));
	({ backend, context } = opened);
	page = opened.page;
	const hooks = (fn, arg) => page.evaluate(fn, arg);
	const setShell = (values) =>
		hooks((v) => {
			Object.assign(window.__quorv.shell, v);
		}, values);

	await check('the DevOps tools on, a saved session, a container host and two projects', async () => {
		const settings = await openDevopsSettings(page);
		for (const tool of ['databases', 'containers', 'kubernetes', 'ansible', 'tofu']) {
			const toggle = settings.getByTestId(`devops-${tool}`).getByRole('switch');
			if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
			await until(async () => (await toggle.getAttribute('aria-checked')) === 'true', `the ${tool} switch`);
		}
		await page.keyboard.press('Escape');
		await hooks(() =>
			window.__quorv.api.sessions.sessionCreate({
				name: 'web-1',
				host: 'web.internal',
				port: 22,
				username: 'ops',
				tags: ['prod', 'web', 'eu'],
				authMethod: { type: 'Agent' }
			})
		);
		// Something on each DevOps page, so that its bar, badges and list show beside the dialogs.
		await hooks(() =>
			window.__quorv.api.container.ctrHostSave({
				id: '',
				name: 'Web server',
				route: { kind: 'direct' },
				engine: 'docker',
				environment: 'production',
				readOnly: true,
				lastUsedAt: 0
			})
		);
		for (const tool of ['tofu', 'ansible']) {
			const folder = join(work, `${tool}-project`);
			mkdirSync(folder);
			await hooks(
				([cmd, path]) => window.__quorv.invoke(cmd, { name: 'Web servers', path, description: '' }),
				[`${tool}_create_project`, folder]
			);
		}
		await hooks(() =>
			window.__quorv.invoke('snippet_create', {
				name: 'Restart the web server',
				command: 'sudo systemctl restart nginx',
				description: null,
				tags: []
			})
		);
		// An empty file is an empty SQLite database.
		writeFileSync(join(work, 'shop.db'), '');
		await hooks(
			(file) =>
				window.__quorv.api.db.dbSaveConnection(
					{
						id: '',
						name: 'Web shop',
						engine: 'sqlite',
						host: '',
						port: 0,
						username: '',
						password: null,
						database: null,
						filePath: file,
						route: { kind: 'direct' },
						tls: 'prefer',
						color: null,
						readOnly: false,
						production: false,
						lastUsedAt: 0
					},
					false
				),
			join(work, 'shop.db')
		);
		await hooks(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
		await page.getByTestId('session-row').first().waitFor({ timeout: SLOW_MS });
	});

	for (const code of CODES) {
		const c = CATALOGUES[code];
		/** Shows a view, lets it settle, and answers its offenders, each line led by the view's name. */
		const look = async (view, selector = SHOWN) => {
			await settle(selector);
			await shot(page, `texts-fit-${code}-${view}`);
			return (await offenders(code, selector)).map((line) => `${view}: ${line}`);
		};

		await check(`${code}: the start page with every sidebar section`, async () => {
			await hooks((locale) => window.__quorv.setSetting('locale', locale), code);
			await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
			await setShell({ page: 'terminal', sidebarCollapsed: false });
			const problems = [];
			for (const section of SIDEBAR) {
				await page
					.getByTestId('sidebar')
					.getByRole('button', { name: c[`sidebar.${section}`], exact: true })
					.first()
					.waitFor();
				await setShell({ sidebarSection: section, sidebarCollapsed: false });
				// The vault section asks the back end for what was shared with this device first.
				if (section === 'vault')
					await page.getByRole('button', { name: c['vault.received_find'], exact: true }).waitFor({ timeout: SLOW_MS });
				problems.push(...(await look(`start-${section}`)));
			}
			assert(problems.length === 0, [...new Set(problems)].join('\n'));
		});

		await check(`${code}: a local terminal tab with its status bar`, async () => {
			await setShell({ page: 'terminal', sidebarSection: 'sessions', sidebarCollapsed: false });
			const id = await hooks(() => window.__quorv.tabStore.openTab('local'));
			try {
				await until(() => hooks((tab) => !!window.__quorv.terminals.get(tab), id), SLOW_MS, 'the terminal');
				const problems = await look('terminal');
				assert(problems.length === 0, [...new Set(problems)].join('\n'));
			} finally {
				await hooks((tab) => window.__quorv.tabStore.closeTab(tab), id);
			}
		});

		await check(`${code}: the DevOps pages`, async () => {
			await setShell({ sidebarSection: 'sessions', sidebarCollapsed: false });
			const problems = [];
			for (const name of PAGES) {
				await setShell({ page: name });
				await page.getByTestId(`${name}-page`).waitFor({ timeout: SLOW_MS });
				problems.push(...(await look(name)));
			}
			await setShell({ page: 'terminal' });
			assert(problems.length === 0, [...new Set(problems)].join('\n'));
		});

		await check(`${code}: a query tab of the Databases page`, async () => {
			await setShell({ page: 'databases', sidebarSection: 'sessions', sidebarCollapsed: false });
			await page.getByTestId('databases-page').waitFor({ timeout: SLOW_MS });
			try {
				// A connection offers New query once it is connected.
				const newQuery = page.getByRole('menuitem', { name: c['db.new_query'], exact: true });
				const openMenu = async () => {
					await connectionRow(page, 'Web shop').click({ button: 'right' });
					await page.getByRole('menuitem').first().waitFor();
				};
				await openMenu();
				if (!(await newQuery.count())) {
					await page.getByRole('menuitem', { name: c['db.connect'], exact: true }).click();
					await until(
						async () => {
							await page.keyboard.press('Escape');
							await openMenu();
							return (await newQuery.count()) > 0;
						},
						SLOW_MS,
						'New query in the connection menu'
					);
				}
				// More tabs than the bar is wide for: each keeps its title whole, the bar scrolls.
				const queryTabs = page.getByTestId('databases-page').getByRole('tab', { name: /Web shop · / });
				const before = await queryTabs.count();
				for (let n = 1; n <= 5; n += 1) {
					if (n > 1) await openMenu();
					await newQuery.click();
					await until(async () => (await queryTabs.count()) === before + n, `query tab ${n}`);
				}
				const tab = page.locator('[data-testid="db-query-tab"]:visible');
				await tab.locator('.cm-content').waitFor({ timeout: SLOW_MS });
				// The tab just opened stands whole in the strip, not beyond its end.
				await until(
					() =>
						page.evaluate(() => {
							const active = document.querySelector(
								'[data-testid="databases-page"] [role="tab"][aria-selected="true"]'
							);
							const strip = active?.closest('[role="tablist"]')?.getBoundingClientRect();
							const box = active?.closest('.tab')?.getBoundingClientRect();
							return !!box && box.left >= strip.left - 1 && box.right <= strip.right + 1;
						}),
					'the new query tab to stand whole in the tab strip'
				);
				const problems = await look('databases-query');
				assert(problems.length === 0, [...new Set(problems)].join('\n'));
			} finally {
				await page.keyboard.press('Escape');
				await setShell({ page: 'terminal' });
			}
		});

		await check(`${code}: the DevOps pages' dialogs`, async () => {
			const problems = [];
			const byName = (name, key) =>
				page.getByTestId(`${name}-page`).getByRole('button', { name: c[key], exact: true }).first();
			const dialogs = [
				['databases', () => page.getByRole('button', { name: c['db.new_connection'], exact: true }).first()],
				['containers', () => page.getByTestId('add-host')],
				['kubernetes', () => page.getByTestId('k8s-add-first')],
				['tofu', () => byName('tofu', 'tofu.new_project')],
				['tofu', () => byName('tofu', 'tofu.from_template')],
				['ansible', () => byName('ansible', 'ansible.new_project')]
			];
			for (const [name, opener] of dialogs) {
				await setShell({ page: name });
				await opener().click();
				const dialog = page.getByRole('dialog');
				await dialog.waitFor();
				problems.push(...(await look(`${name}-dialog`)));
				await page.keyboard.press('Escape');
				await dialog.waitFor({ state: 'detached' });
			}
			await setShell({ page: 'terminal' });
			assert(problems.length === 0, [...new Set(problems)].join('\n'));
		});

		await check(`${code}: every page of the settings dialog`, async () => {
			const dialog = page.locator(SETTINGS);
			await page.getByRole('button', { name: c['titlebar.open_settings'], exact: true }).click();
			await dialog.waitFor();
			const problems = [];
			const tabs = await dialog.getByRole('tab').evaluateAll((nodes) => nodes.map((n) => n.dataset.tab));
			for (const id of tabs) {
				await dialog.locator(`[role="tab"][data-tab="${id}"]`).click();
				await until(
					async () => (await dialog.locator(`[role="tab"][data-tab="${id}"]`).getAttribute('aria-selected')) === 'true',
					`the tab ${id}`
				);
				problems.push(...(await look(`settings-${id}`, SETTINGS)));
			}
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			assert(problems.length === 0, [...new Set(problems)].join('\n'));
		});

		await check(`${code}: the session editor, quick connect, the vault switcher and a new vault`, async () => {
			await setShell({ page: 'terminal', sidebarSection: 'sessions', sidebarCollapsed: false });
			const problems = [];
			const add = page.getByRole('button', { name: c['session.add'], exact: true });
			for (const [item, testid] of [
				['session.new_session', 'session-editor'],
				['session.quick_connect', 'quick-connect']
			]) {
				await add.click();
				problems.push(...(await look(`add-menu`, '[role="menu"]')));
				await page.getByRole('menuitem', { name: c[item] }).first().click();
				const dialog = page.getByTestId(testid);
				await dialog.waitFor();
				problems.push(...(await look(testid, `[data-testid="${testid}"]`)));
				await page.keyboard.press('Escape');
				await dialog.waitFor({ state: 'detached' });
			}
			await page.getByTestId('vault-switcher').click();
			problems.push(...(await look('vault-switcher')));
			await page.keyboard.press('Escape');
			await setShell({ sidebarSection: 'vault' });
			await page.getByTestId('sidebar').getByRole('button', { name: c['vault.new_vault'], exact: true }).click();
			const created = page.getByRole('dialog');
			await created.waitFor();
			problems.push(...(await look('new-vault')));
			await page.keyboard.press('Escape');
			await created.waitFor({ state: 'detached' });
			await setShell({ sidebarSection: 'sessions' });
			assert(problems.length === 0, [...new Set(problems)].join('\n'));
		});
	}
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
}
finish();
