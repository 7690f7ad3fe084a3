// End-to-end checks in headless Chromium of what the user meets with keyboard and clipboard: the
// password field of the first-run and lock screens has the focus, Tab stays inside an open dialog
// or screen, the wizard's language list is not cut by its card, controls, panels and wizard steps
// whose screens this build lacks say so and open nothing, a pasted private key is stored byte for byte, a saved session
// edited as a vault item is written only while it still reads as a session, and the session tree
// keeps what was just made in "All vaults". See e2e/backend.mjs for the back ends it runs against.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { E2E_PASSWORD, finishSetup, lockFromVaultSection, passVaultGate } from './vault-gate.mjs';
import {
	assert,
	checks,
	launch,
	PAGE_READY_MS,
	pageApi,
	pageReady,
	shot,
	SHOT_DIR,
	SLOW_MS,
	tempFolder
} from './harness.mjs';

let currentPage = null;
async function afterFailure(results) {
	await currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-failed-${results.length}.png`) }).catch(() => {});
	// Dialogs a failed check left open must not cover the checks that follow.
	for (let i = 0; i < 4; i += 1) {
		const close = currentPage?.getByRole('button', { name: 'Close dialog' });
		if (!close || (await close.count().catch(() => 0)) === 0) break;
		await close
			.last()
			.click({ timeout: 3_000 })
			.catch(() => {});
	}
}
const { check, broke, finish } = checks({ onFail: afterFailure });

/** A fresh OpenSSH private key, as ssh-keygen writes it. */
function makePrivateKey(dir) {
	const file = join(dir, 'id_ed25519');
	execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'e2e@quorv', '-f', file]);
	return readFileSync(file, 'utf8');
}

const backend = await startBackend();
const profile = tempFolder('quorv-honest-e2e-');
let context;

try {
	const privateKey = makePrivateKey(profile);
	// The smallest window the application allows: where a card is most likely to cut its content.
	const launched = await launch(join(profile, 'browser'), {
		viewport: { width: 900, height: 600 },
		permissions: ['clipboard-read', 'clipboard-write']
	});
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await pageReady(page);

	const sidebar = page.getByTestId('sidebar');
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text });
	const call = pageApi(page);
	/** The accessible label of the focused element and whether it lies inside `testid` (or a dialog named so). */
	const focusIn = (selector) =>
		page.evaluate((sel) => {
			const el = document.activeElement;
			const label = el?.id ? document.querySelector(`label[for="${el.id}"]`)?.textContent : null;
			return {
				inside: !!el && !!document.querySelector(sel)?.contains(el),
				label: label ?? el?.getAttribute('aria-label') ?? el?.textContent?.trim() ?? el?.tagName
			};
		}, selector);
	/** Presses Tab (or Shift+Tab) `times` times; every stop must stay inside `selector`. */
	const tabStaysIn = async (selector, times, key = 'Tab') => {
		const stops = [];
		for (let i = 0; i < times; i += 1) {
			await page.keyboard.press(key);
			const where = await focusIn(selector);
			assert(where.inside, `${key} #${i + 1} left ${selector} for ${where.label}`);
			stops.push(where.label);
		}
		return stops;
	};
	const section = async (name) => {
		const heading = sidebar.locator('h2', { hasText: name });
		if (!(await heading.isVisible())) await sidebar.getByRole('button', { name, exact: true }).click();
		await heading.waitFor();
	};
	const tabCount = () => page.evaluate(() => window.__quorv.tabStore.tabs.length);

	await check('first run: the master password field has the focus, and Tab stays on the screen', async () => {
		const firstRun = page.getByTestId('first-run');
		await firstRun.waitFor({ timeout: SLOW_MS });
		await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT').catch(() => {});
		const start = await focusIn('[data-testid="first-run"]');
		assert(start.inside && start.label === 'Master password', `focus starts on ${start.label}`);
		await page.keyboard.type(E2E_PASSWORD);
		await page.keyboard.press('Tab');
		await page.keyboard.type(E2E_PASSWORD);
		const stops = await tabStaysIn('[data-testid="first-run"]', 6);
		await tabStaysIn('[data-testid="first-run"]', 6, 'Shift+Tab');
		await shot(page, 'first-run-focus');
		return `Tab stops: ${stops.join(' → ')}`;
	});

	await check('first run: the typed passwords create the identity', async () => {
		assert(
			(await passVaultGate(page, E2E_PASSWORD, PAGE_READY_MS, { setup: false })) === 'created',
			'the identity was not created'
		);
	});

	await check('wizard: the language list opens whole inside the window, not cut by the card', async () => {
		const wizard = page.getByTestId('setup-wizard');
		await wizard.waitFor({ timeout: SLOW_MS });
		await wizard.getByTestId('language-picker').click();
		const popup = wizard.locator('.picker .popup');
		await popup.waitFor();
		const box = await popup.boundingBox();
		const view = page.viewportSize();
		assert(
			box.y >= 0 && box.x >= 0 && box.y + box.height <= view.height && box.x + box.width <= view.width,
			`the list lies at ${JSON.stringify(box)} in ${JSON.stringify(view)}`
		);
		// Every corner of the list is the list itself on screen: nothing (card edge, scroll) covers or cuts it.
		const corners = await popup.evaluate((el) => {
			const r = el.getBoundingClientRect();
			return [
				[r.left + 6, r.top + 6],
				[r.right - 6, r.top + 6],
				[r.left + 6, r.bottom - 6],
				[r.right - 6, r.bottom - 6]
			].map(([x, y]) => el.contains(document.elementFromPoint(x, y)));
		});
		assert(corners.every(Boolean), `corners shown: ${JSON.stringify(corners)}; list ${JSON.stringify(box)}`);
		const rows = await popup.getByRole('option').count();
		return `${rows} languages, list at y ${Math.round(box.y)}..${Math.round(box.y + box.height)} of ${view.height}`;
	});

	await shot(page, 'wizard-language-menu');
	await page.keyboard.press('Escape');

	await check('wizard: the plugins step without a readable registry points to the Plugins panel', async () => {
		const wizard = page.getByTestId('setup-wizard');
		await wizard.getByRole('button', { name: 'Next', exact: true }).click();
		// The test registry address is a closed port on this computer.
		await wizard.getByTestId('plugins-empty').getByText('No plugins available yet').waitFor({ timeout: SLOW_MS });
		const text = await wizard.innerText();
		assert(!text.includes('Settings > Plugins'), `the step points to Settings > Plugins: ${text}`);
		assert(text.includes('Marketplace tab of the Plugins panel'), `the step names no place to install: ${text}`);
		await shot(page, 'wizard-plugins-empty');
		await wizard.getByRole('button', { name: 'Back', exact: true }).click();
		await wizard.getByRole('button', { name: 'Next', exact: true }).waitFor();
	});
	await finishSetup(page);

	await check('sidebar: Snippets, Recipes and Plugins open their panels', async () => {
		await section('Snippets');
		await sidebar.getByTestId('snippets-panel').waitFor();
		await section('Recipes');
		await sidebar.getByTestId('recipes-panel').waitFor();
		await section('Plugins');
		await sidebar.getByTestId('plugins-panel').waitFor();
		assert((await sidebar.getByText('Nothing here yet.').count()) === 0, 'Plugins still says "Nothing here yet."');
		await shot(page, 'sidebar-plugins');
		await section('Sessions');
		return 'Snippets, Recipes, Plugins: panels';
	});

	await check('tab bar: with the DevOps pages off, Terminal says where they are switched on and opens it', async () => {
		const button = page.getByTestId('tabbar').getByRole('button', { name: 'Terminal', exact: true });
		assert((await button.getAttribute('aria-haspopup')) === null, 'the lone Terminal button offers a menu');
		await button.click();
		const hint = toastWith('switched on in Settings → DevOps');
		await hint.waitFor();
		const sentence = await hint.first().innerText();
		assert(!/not available/.test(sentence), `the hint says the pages are missing: ${sentence}`);
		assert(/Databases.*OpenTofu/.test(sentence), `the hint names no page: ${sentence}`);
		const cut = await hint
			.first()
			.locator('.message')
			.evaluate((line) => line.scrollHeight > line.clientHeight + 1 || line.scrollWidth > line.clientWidth + 1);
		assert(!cut, 'the hint is cut off in its toast');
		const settingsDialog = page.getByTestId('settings-dialog');
		await settingsDialog.waitFor();
		const selected = settingsDialog.getByRole('tab', { selected: true });
		assert(
			(await selected.getAttribute('data-tab')) === 'devops',
			`settings opened on ${await selected.getAttribute('data-tab')}`
		);
		await settingsDialog.getByTestId('devops-page').waitFor();
		await shot(page, 'terminal-button-devops-hint');
		assert((await page.getByRole('menu').count()) === 0, 'a page menu opened');
		await page.keyboard.press('Escape');
		await settingsDialog.waitFor({ state: 'detached' });
	});

	await check('start page: New session opens the session editor', async () => {
		const start = page.getByTestId('empty-workspace');
		await start.waitFor({ timeout: SLOW_MS });
		await start.getByRole('button', { name: /New session/ }).click();
		const editor = page.getByTestId('session-editor');
		await editor.waitFor();
		await page.keyboard.press('Escape');
		await editor.waitFor({ state: 'detached' });
		await shot(page, 'start-page-unavailable');
		assert((await tabCount()) === 0, `${await tabCount()} tabs were opened`);
		assert(await start.isVisible(), 'the start page went away');
	});

	// A private vault holding one saved session, for the checks below.
	const vaultId = (await call('vault.vaultCreate', 'Keys', 'private', null, null)).id;
	const sessionId = (
		await call('sessions.sessionCreate', {
			name: 'web-1',
			// Nothing listens on port 9 here: a connect fails at once and stays on this machine.
			host: '127.0.0.1',
			port: 9,
			username: 'ops',
			authMethod: { type: 'Agent' },
			vaultId
		})
	).id;

	await check(
		'Sessions: New session, Quick Connect, Connect to user@host, Connect and Edit open their dialogs',
		async () => {
			await section('Sessions');
			await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
			const add = page.getByRole('button', { name: 'Add', exact: true });
			const opened = [];
			const opens = async (run, testId, inspect) => {
				await run();
				const dialog = page.getByTestId(testId);
				await dialog.waitFor();
				if (inspect) await inspect(dialog);
				await page.keyboard.press('Escape');
				await dialog.waitFor({ state: 'detached' });
				opened.push(testId);
			};
			await opens(
				async () => (await add.click(), await page.getByRole('menuitem', { name: 'New session' }).click()),
				'session-editor'
			);
			await opens(
				async () => (await add.click(), await page.getByRole('menuitem', { name: 'Quick Connect' }).click()),
				'quick-connect'
			);
			await page.getByRole('searchbox', { name: 'Search, /regex/ or user@host' }).fill('root@10.9.8.7:2200');
			await opens(
				() => page.getByRole('button', { name: 'Connect to root@10.9.8.7:2200' }).click(),
				'quick-connect',
				async (dialog) => {
					const host = await dialog.getByLabel('Host', { exact: true }).first().inputValue();
					const user = await dialog.getByLabel('Username', { exact: true }).first().inputValue();
					const port = await dialog.getByLabel('Port', { exact: true }).first().inputValue();
					assert(`${user}@${host}:${port}` === 'root@10.9.8.7:2200', `filled in ${user}@${host}:${port}`);
				}
			);
			await page.getByRole('searchbox', { name: 'Search, /regex/ or user@host' }).fill('');
			const row = page.getByTestId('session-row').filter({ hasText: 'web-1' });
			await row.waitFor();
			// An agent session connects at once; nothing listens, so the dialog shows why it failed.
			await opens(
				() => row.getByRole('button', { name: 'Connect to web-1' }).click(),
				'connect-dialog',
				async (dialog) => {
					const error = await dialog.getByTestId('connect-error').textContent({ timeout: SLOW_MS });
					assert(/refused|failed/i.test(error), `the connect failed with ${error}`);
					await shot(page, 'sessions-connect-failed');
				}
			);
			await opens(
				() => row.getByRole('button', { name: 'Edit web-1' }).click(),
				'session-editor',
				async (dialog) => {
					assert(
						(await dialog.getByLabel('Name', { exact: true }).inputValue()) === 'web-1',
						'the editor shows another session'
					);
				}
			);
			const fromMenu = (item) => async () => {
				await row.locator('button.open').click({ button: 'right' });
				await page.getByRole('menuitem', { name: item, exact: true }).click();
			};
			await opens(fromMenu('Edit'), 'session-editor');
			await shot(page, 'sessions-dialogs');
			assert((await tabCount()) === 0, 'a tab was opened');
			return opened.join(', ');
		}
	);

	await check(
		'Sessions: a folder made in "All vaults" stays in view, and new sessions show without a restart',
		async () => {
			await page.getByTestId('vault-switcher').click();
			await page.getByRole('option', { name: 'All vaults' }).click();
			await page.getByRole('button', { name: 'Add', exact: true }).click();
			await page.getByRole('menuitem', { name: 'New folder' }).click();
			await page.getByRole('textbox', { name: 'Folder name' }).fill('Staging');
			await page.getByRole('textbox', { name: 'Folder name' }).press('Enter');
			const folder = page.getByTestId('folder-row').filter({ hasText: 'Staging' });
			await folder.waitFor();
			await page.waitForTimeout(500);
			assert(await folder.isVisible(), 'the new folder vanished');
			// A session made elsewhere (here: another vault) shows as soon as the change is announced.
			await call('sessions.sessionCreate', {
				name: 'db-1',
				host: 'db.internal',
				port: 5022,
				username: 'ops',
				authMethod: { type: 'Agent' }
			});
			await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
			await page.getByTestId('session-row').filter({ hasText: 'db-1' }).waitFor();
			assert(await folder.isVisible(), 'the folder vanished after the reload');
			await shot(page, 'sessions-all-vaults-folder');
		}
	);

	await check('a dialog keeps Tab inside it and gives the focus back when it closes', async () => {
		await section('Vault');
		await page.getByTestId('vault-section').getByRole('button', { name: 'Refresh vaults' }).click();
		await page.getByTestId('vault-row').filter({ hasText: 'Keys' }).click();
		const addButton = page.getByTestId('secrets-panel').getByRole('button', { name: 'Add secret' });
		await addButton.click();
		const dialog = '[role="dialog"][aria-label="Add secret"]';
		await page.locator(dialog).waitFor();
		const first = await focusIn(dialog);
		assert(first.inside && first.label === 'Name', `the dialog starts on ${first.label}`);
		const forward = await tabStaysIn(dialog, 10);
		await tabStaysIn(dialog, 10, 'Shift+Tab');
		// A click on the backdrop leaves no way out either.
		await page.mouse.click(5, 5);
		await tabStaysIn(dialog, 2);
		await shot(page, 'dialog-focus-trap');
		await page.keyboard.press('Escape');
		await page.locator(dialog).waitFor({ state: 'detached' });
		const back = await page.evaluate(() => document.activeElement?.textContent?.trim());
		assert(back === 'Add secret', `after closing, the focus is on ${back}`);
		return `stops: ${[...new Set(forward)].join(' → ')}`;
	});

	const readBack = async (name) => {
		const items = await call('vault.vaultSecretList', vaultId);
		const item = items.find((s) => s.name === name);
		assert(item, `no item named ${name}`);
		return { item, value: await call('vault.vaultSecretRead', vaultId, item.id) };
	};
	const pasteKey = async (field) => {
		await page.evaluate((text) => navigator.clipboard.writeText(text), privateKey);
		await field.focus();
		await page.keyboard.press('Control+V');
	};

	await check('a private key pasted into a password item keeps every byte', async () => {
		await page.getByTestId('secrets-panel').getByRole('button', { name: 'Add secret' }).click();
		const dialog = page.getByRole('dialog', { name: 'Add secret' });
		await dialog.getByLabel('Name').fill('deploy key');
		await pasteKey(dialog.getByLabel('Value'));
		const area = dialog.getByTestId('secret-value-multiline');
		await area.waitFor();
		assert((await area.inputValue()) === privateKey, 'the field does not hold the pasted key');
		await dialog.getByRole('button', { name: 'Show' }).click();
		await shot(page, 'vault-key-pasted');
		await dialog.getByRole('button', { name: 'Save' }).click();
		await dialog.waitFor({ state: 'detached' });
		const { value } = await readBack('deploy key');
		assert(
			value === privateKey,
			`stored ${JSON.stringify(value.slice(0, 80))}…, ${value.length} of ${privateKey.length} characters`
		);
		return `${privateKey.length} bytes, ${privateKey.split('\n').length - 1} lines`;
	});

	await check(
		'an SSH key item takes the key in a multi-line field, shows it with its lines and edits it intact',
		async () => {
			await page.getByTestId('secrets-panel').getByRole('button', { name: 'Add secret' }).click();
			const dialog = page.getByRole('dialog', { name: 'Add secret' });
			await dialog.getByLabel('Name').fill('ssh key');
			await dialog.getByLabel('Category').selectOption({ label: 'SSH key' });
			const area = dialog.getByTestId('secret-value-multiline');
			await area.waitFor();
			await pasteKey(area);
			await dialog.getByRole('button', { name: 'Save' }).click();
			await dialog.waitFor({ state: 'detached' });
			assert((await readBack('ssh key')).value === privateKey, 'the SSH key item was not stored byte for byte');
			await page.getByTestId('secret-row').filter({ hasText: 'ssh key' }).click();
			const details = page.getByRole('dialog', { name: 'ssh key' });
			await details.getByRole('button', { name: 'Show' }).click();
			await details.getByRole('button', { name: 'Hide' }).waitFor();
			assert(
				(await details.getByTestId('secret-value').textContent()) === privateKey,
				'the shown value differs from the key'
			);
			await details.getByRole('button', { name: 'Edit' }).click();
			const edit = page.getByRole('dialog', { name: 'Edit secret' });
			assert(
				(await edit.getByTestId('secret-value-multiline').inputValue()) === privateKey,
				'the edit field does not hold the key'
			);
			await edit.getByRole('button', { name: 'Save changes' }).click();
			await edit.waitFor({ state: 'detached' });
			await toastWith('Secret updated').last().waitFor();
			assert((await readBack('ssh key')).value === privateKey, 'saving the unchanged key changed it');
		}
	);

	await check('a saved session edited as a vault item is written only while it reads as a session', async () => {
		const panel = page.getByTestId('secrets-panel');
		const row = page.getByTestId('secret-row').filter({ hasText: 'web-1' });
		await row.waitFor();
		const before = await call('vault.vaultSecretRead', vaultId, sessionId);
		await row.click();
		await page.getByRole('dialog', { name: 'web-1' }).getByRole('button', { name: 'Edit' }).click();
		const edit = page.getByRole('dialog', { name: 'Edit secret' });
		const field = edit.getByTestId('secret-value-multiline');
		assert((await field.inputValue()) === before, 'the edit field does not hold the session record');
		await field.fill('just some text');
		await edit.getByRole('button', { name: 'Save changes' }).click();
		const alert = edit.getByRole('alert');
		await alert.waitFor();
		const reason = await alert.textContent();
		assert(reason.includes('saved session') && reason.includes('not a JSON object'), `the reason reads ${reason}`);
		await toastWith('Not saved').first().waitFor();
		await shot(page, 'vault-session-edit-refused');
		const record = JSON.parse(before);
		await field.fill(JSON.stringify({ ...record, port: 'twenty-two' }));
		await edit.getByRole('button', { name: 'Save changes' }).click();
		await edit.getByText('the field "port" is missing or has the wrong type').waitFor();
		assert((await call('vault.vaultSecretRead', vaultId, sessionId)) === before, 'a refused edit was written');
		const listed = (await call('sessions.sessionList')).find((s) => s.id === sessionId);
		assert(listed?.name === 'web-1', 'the session is no longer listed');
		// A record that still reads as the session is saved, and the tree shows it at once.
		await field.fill(JSON.stringify({ ...record, name: 'web-1-renamed' }));
		await edit.getByRole('button', { name: 'Save changes' }).click();
		await edit.waitFor({ state: 'detached' });
		await toastWith('Secret updated').last().waitFor();
		assert((await call('sessions.sessionGet', sessionId)).name === 'web-1-renamed', 'the valid edit was not saved');
		assert((await panel.getByTestId('secret-row').count()) === 3, 'the item list lost an entry');
		await section('Sessions');
		await page.getByTestId('session-row').filter({ hasText: 'web-1-renamed' }).waitFor();
	});

	await check('lock screen: the master password field has the focus, and Tab stays on the screen', async () => {
		await section('Vault');
		const lock = await lockFromVaultSection(page);
		await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT').catch(() => {});
		const start = await focusIn('[data-testid="lock-screen"]');
		assert(start.inside && start.label === 'Master password', `focus starts on ${start.label}`);
		await tabStaysIn('[data-testid="lock-screen"]', 5);
		await tabStaysIn('[data-testid="lock-screen"]', 5, 'Shift+Tab');
		await shot(page, 'lock-focus');
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await page.keyboard.press('Enter');
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
	});

	await check('no page errors during the run', async () => {
		assert(pageErrors.length === 0, pageErrors.join(' | '));
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
