// End-to-end path through the vault in headless Chromium: first run creates the identity, the
// Vault section makes a vault and adds, edits and deletes an item, the Sessions section shows
// saved sessions in folders, the lock screen refuses a wrong password with its own
// sentence and opens with the right one (and with a security key and its PIN), and a restart of
// the back end keeps everything. See e2e/backend.mjs for the back ends it runs against.
import { startBackend } from './backend.mjs';
import { E2E_PASSWORD, passVaultGate } from './vault-gate.mjs';
import {
	assert,
	checks,
	launch,
	PAGE_READY_MS,
	pageApi,
	pageReady,
	shot,
	SLOW_MS,
	tempFolder,
	until
} from './harness.mjs';

const WRONG_PASSWORD_SENTENCE = 'That password did not unlock the vault.';
const KEY_PIN = '4321';

let currentPage = null;
/** Names the dialogs a failed check left open. */
async function afterFailure() {
	const dialogs = await currentPage
		?.locator('[role="dialog"]')
		.evaluateAll((all) => all.map((d) => d.getAttribute('aria-label')))
		.catch(() => []);
	if (dialogs?.length) console.log(`     open dialogs: ${JSON.stringify(dialogs)}`);
}
const { check, broke, finish } = checks({ onFail: afterFailure });

const backend = await startBackend();
const profile = tempFolder('quorv-vault-e2e-');
let context;

try {
	const launched = await launch(profile, {
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	// The first request for the wizard's stylesheet fails, as a busy machine can make it fail: the
	// page asks for it again, so the wizard still covers the application with its styles.
	let wizardStyleFailed = false;
	await page.route(/\/SetupWizard\.[^/]*\.css$/, (route) => {
		if (wizardStyleFailed) return route.continue();
		wizardStyleFailed = true;
		return route.abort('connectionreset');
	});
	await page.goto(backend.url());
	await pageReady(page);

	const sidebar = page.getByTestId('sidebar');
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text });
	const section = async (name) => {
		const button = sidebar.getByRole('button', { name, exact: true });
		const heading = sidebar.locator('h2', { hasText: name });
		if (!(await heading.isVisible())) await button.click();
		await heading.waitFor();
	};
	const call = pageApi(page);

	await check('first run: the identity form checks the password, then creates the identity', async () => {
		const firstRun = page.getByTestId('first-run');
		await firstRun.waitFor({ timeout: SLOW_MS });
		await firstRun.getByLabel('Master password').fill('short');
		await firstRun.getByLabel('Confirm password').fill('short');
		await firstRun.getByRole('button', { name: 'Create identity' }).click();
		await firstRun.getByText('Password must be at least 8 characters').waitFor();
		await firstRun.getByLabel('Master password').fill(E2E_PASSWORD);
		await firstRun.getByLabel('Confirm password').fill(`${E2E_PASSWORD}!`);
		await firstRun.getByRole('button', { name: 'Create identity' }).click();
		await firstRun.getByText('Passwords do not match').waitFor();
		await shot(page, 'first-run');
		assert(
			(await passVaultGate(page, E2E_PASSWORD, PAGE_READY_MS, { setup: false })) === 'created',
			'the first-run form did not create the identity'
		);
		await toastWith('Identity created successfully').waitFor();
	});

	await check(
		'first run: the wizard walks language and theme, plugins (none offered), storage and the summary',
		async () => {
			const wizard = page.getByTestId('setup-wizard');
			await wizard.waitFor({ timeout: SLOW_MS });
			await wizard.getByText('Make it yours').waitFor();
			assert(wizardStyleFailed, "the wizard's stylesheet was not asked for");
			await page
				.waitForFunction(
					() => getComputedStyle(document.querySelector('[data-testid="setup-wizard"]')).position === 'fixed',
					null,
					{ timeout: SLOW_MS }
				)
				.catch(() => {
					throw new Error("the wizard has no styles after its stylesheet's first request failed");
				});
			await page.unroute(/\/SetupWizard\.[^/]*\.css$/);
			assert((await wizard.locator('.dots li.current').count()) === 1, 'no current progress dot');
			await shot(page, 'setup-personalize');
			await wizard.getByRole('button', { name: 'Next', exact: true }).click();
			// The test registry address is a closed port on this computer: the step has no offers.
			await wizard.getByTestId('plugins-empty').getByText('No plugins available yet').waitFor({ timeout: SLOW_MS });
			await wizard.getByRole('button', { name: 'Skip', exact: true }).click();
			const next = wizard.getByRole('button', { name: 'Next', exact: true });
			assert(await next.isDisabled(), 'Next is enabled before a storage mode is chosen');
			await wizard.getByRole('radio', { name: /Cloud sync/ }).click();
			await wizard.getByLabel('Organization').fill('  acme  ');
			await shot(page, 'setup-storage');
			await next.click();
			const summary = await wizard.getByTestId('setup-summary').textContent();
			assert(
				summary.includes('English') && summary.includes('Turso cloud sync (acme)'),
				`the summary reads ${summary}`
			);
			await wizard.getByRole('button', { name: 'Back', exact: true }).click();
			await wizard.getByRole('radio', { name: /Local only/ }).click();
			await next.click();
			assert(
				(await wizard.getByTestId('setup-summary').textContent()).includes('Local only'),
				'the summary did not follow the storage change'
			);
			const pending = await page.evaluate(
				() => JSON.parse(localStorage.getItem('quorv-settings') ?? '{}').pendingTursoOrg
			);
			assert(pending === 'acme', `pendingTursoOrg is ${pending}`);
			await wizard.getByRole('button', { name: 'Get started' }).click();
			await wizard.waitFor({ state: 'detached' });
			assert(
				await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')).setupComplete === true),
				'setupComplete was not stored'
			);
		}
	);

	await check('the unlocked application shows the sidebar with the Sessions section', async () => {
		await sidebar.waitFor({ timeout: SLOW_MS });
		await page.getByTestId('sessions-section').waitFor({ timeout: SLOW_MS });
		assert((await page.getByTestId('lock-screen').count()) === 0, 'the lock screen is still there');
	});

	await check('Vault section: create a vault and open it', async () => {
		await section('Vault');
		const vaultSection = page.getByTestId('vault-section');
		await vaultSection.getByText('No vaults yet.').waitFor();
		await vaultSection.getByRole('button', { name: 'New Vault' }).click();
		const dialog = page.getByRole('dialog', { name: 'Create new vault' });
		await dialog.getByLabel('Vault name').fill('Team secrets');
		await dialog.getByRole('button', { name: 'Create Vault' }).click();
		await dialog.waitFor({ state: 'detached' });
		await toastWith('Vault created').waitFor();
		await vaultSection.getByTestId('vault-row').filter({ hasText: 'Team secrets' }).click();
		await page.getByTestId('secrets-panel').getByText('No secrets yet').waitFor();
	});

	const addSecret = async (name, value, category = 'Password') => {
		await page.getByTestId('secrets-panel').getByRole('button', { name: 'Add secret' }).click();
		const dialog = page.getByRole('dialog', { name: 'Add secret' });
		await dialog.getByLabel('Name').fill(name);
		await dialog.getByLabel('Category').selectOption({ label: category });
		await dialog.getByLabel('Value').fill(value);
		await dialog.getByRole('button', { name: 'Save' }).click();
		await dialog.waitFor({ state: 'detached' });
	};
	const openSecret = async (name) => {
		await page.getByTestId('secret-row').filter({ hasText: name }).click();
		const dialog = page.getByRole('dialog', { name });
		await dialog.waitFor();
		return dialog;
	};
	const shownValue = async (dialog) => {
		await dialog.getByRole('button', { name: 'Show' }).click();
		await dialog.getByRole('button', { name: 'Hide' }).waitFor();
		return (await dialog.getByTestId('secret-value').textContent()).trim();
	};

	await check('Vault section: add, edit and delete an item', async () => {
		await addSecret('db password', 's3cret-1');
		await toastWith('Secret created').waitFor();
		const row = page.getByTestId('secret-row').filter({ hasText: 'db password' });
		assert((await row.textContent()).includes('Password · just now'), `the row reads ${await row.textContent()}`);
		let dialog = await openSecret('db password');
		assert((await shownValue(dialog)) === 's3cret-1', 'the stored value is not the one added');
		await dialog.getByRole('button', { name: 'Edit' }).click();
		const edit = page.getByRole('dialog', { name: 'Edit secret' });
		assert((await edit.getByLabel('Value').inputValue()) === 's3cret-1', 'the edit field is not pre-filled');
		await edit.getByLabel('Value').fill('s3cret-2');
		await edit.getByRole('button', { name: 'Save changes' }).click();
		await toastWith('Secret updated').waitFor();
		dialog = await openSecret('db password');
		assert((await shownValue(dialog)) === 's3cret-2', 'the edited value did not stick');
		await shot(page, 'vault-item');
		await dialog.getByRole('button', { name: 'Delete' }).click();
		const confirm = page.getByRole('dialog', { name: 'Delete secret' });
		await confirm.getByText('Are you sure you want to delete this secret?').waitFor();
		await confirm.getByRole('button', { name: 'Delete' }).click();
		await toastWith('Secret deleted').waitFor();
		await row.waitFor({ state: 'detached' });
		await addSecret('api token', 'tok-123', 'API token');
		await page.getByTestId('secret-row').filter({ hasText: 'api token' }).waitFor();
	});

	await check(
		'Sessions section: saved sessions and new folders in the tree, sessions moved into a folder',
		async () => {
			// Agent sessions connect at once when clicked: they point at loopback ports where nothing
			// listens, so a click fails on this machine.
			for (const [name, host] of [
				['web-1', '127.0.0.11'],
				['web-2', '127.0.0.12'],
				['db-1', 'db.internal']
			]) {
				await call('sessions.sessionCreate', { name, host, port: 9, username: 'ops', authMethod: { type: 'Agent' } });
			}
			await section('Sessions');
			await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
			const rows = page.getByTestId('session-row');
			await rows.filter({ hasText: 'db-1' }).waitFor();
			assert((await rows.count()) === 3, `${await rows.count()} session rows`);
			assert(
				(await rows.filter({ hasText: 'web-1' }).textContent()).includes('ops@127.0.0.11:9'),
				'the address text is missing'
			);

			await page.getByTestId('vault-switcher').click();
			await page.getByRole('option', { name: 'Private (this device)' }).click();
			await page.getByRole('button', { name: 'Add', exact: true }).click();
			await page.getByRole('menuitem', { name: 'New folder' }).click();
			await page.getByRole('textbox', { name: 'Folder name' }).fill('Production');
			await page.getByRole('textbox', { name: 'Folder name' }).press('Enter');
			const folders = page.getByTestId('folder-row');
			await folders.filter({ hasText: 'Production' }).waitFor();
			await page.getByRole('button', { name: 'New folder Production' }).click();
			await page.getByRole('textbox', { name: 'Folder name' }).fill('Web');
			await page.getByRole('button', { name: 'Save', exact: true }).click();
			await folders.filter({ hasText: 'Web' }).waitFor();

			await page.getByRole('button', { name: 'Add', exact: true }).click();
			await page.getByRole('menuitem', { name: 'Select sessions' }).click();
			await page.getByRole('checkbox', { name: 'Select web-1' }).click();
			await page.getByRole('checkbox', { name: 'Select web-2' }).click();
			await page.getByTestId('selection-bar').getByText('Selected: 2').waitFor();
			await page.getByRole('button', { name: 'Move to' }).click();
			const move = page.getByRole('dialog', { name: 'Move sessions (2)' });
			if (process.env.QUORV_E2E_DEBUG)
				console.log(
					JSON.stringify(await call('sessions.sessionListFolders')),
					JSON.stringify(await call('sessions.sessionList'))
				);
			await move.getByLabel('Production / Web').check();
			await move.getByRole('button', { name: 'Move (2)' }).click();
			await toastWith('Moved to Web: 2').waitFor();
			await page.getByTestId('vault-switcher').click();
			await page.getByRole('option', { name: 'All vaults' }).click();
			const order = await page
				.locator('[data-testid="folder-row"] .name, [data-testid="session-row"] .text .name')
				.allTextContents();
			assert(
				JSON.stringify(order) === '["Production","Web","web-1","web-2","db-1"]',
				`tree reads ${JSON.stringify(order)}`
			);
			assert(
				(await folders.filter({ hasText: 'Production' }).textContent()).includes('2'),
				'Production does not count 2 sessions'
			);
			await shot(page, 'sessions-tree');
		}
	);

	await check('sidebar: resizing by keys and double click, kept in the browser storage', async () => {
		const handle = page.getByRole('separator', { name: 'Resize the sidebar' });
		const width = async () => Math.round((await sidebar.boundingBox()).width);
		await handle.focus();
		await page.keyboard.press('End');
		assert(
			(await handle.getAttribute('aria-valuenow')) === '600' && (await width()) === 648,
			`End gives ${await width()}`
		);
		await page.keyboard.press('ArrowLeft');
		assert((await handle.getAttribute('aria-valuenow')) === '584', 'ArrowLeft did not take 16 px');
		await page.keyboard.press('Home');
		assert((await width()) === 208, `Home gives ${await width()}`);
		const box = await handle.boundingBox();
		await page.mouse.move(box.x + 3, box.y + 200);
		await page.mouse.down();
		await page.mouse.move(box.x + 103, box.y + 200, { steps: 4 });
		await page.mouse.up();
		assert(
			(await handle.getAttribute('aria-valuenow')) === '260',
			`dragging 100 px gives ${await handle.getAttribute('aria-valuenow')}`
		);
		assert(
			(await page.evaluate(() => localStorage.getItem('quorv-sidebar-width'))) === '260',
			'the dragged width was not stored'
		);
		await handle.dblclick();
		assert(
			(await page.evaluate(() => localStorage.getItem('quorv-sidebar-width'))) === '240',
			'a double click did not restore 240'
		);
	});

	await check(
		'sidebar: a session dragged onto a folder, a folder moved by its context menu, bulk delete, recent sessions',
		async () => {
			await section('Sessions');
			const folders = page.getByTestId('folder-row');
			const rows = page.getByTestId('session-row');
			const grip = rows.filter({ hasText: 'db-1' }).getByRole('button', { name: 'Drag to reorder' });
			const target = folders.filter({ hasText: 'Production' });
			const from = await grip.boundingBox();
			const to = await target.boundingBox();
			await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
			await page.mouse.down();
			await page.getByText('No folder', { exact: true }).waitFor();
			await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 6 });
			await shot(page, 'sessions-drag');
			await page.mouse.up();
			const folderList = await call('sessions.sessionListFolders');
			const production = folderList.find((f) => f.name === 'Production');
			const web = folderList.find((f) => f.name === 'Web');
			const waitFolder = async (name, folderId) => {
				for (let i = 0; i < 30; i++) {
					const found = (await call('sessions.sessionList')).find((x) => x.name === name);
					if ((found.folder_id ?? null) === folderId) return;
					await page.waitForTimeout(100);
				}
				throw new Error(`${name} is not in folder ${folderId}`);
			};
			await waitFolder('db-1', production.id);

			await folders.filter({ hasText: 'Web' }).click({ button: 'right' });
			const menu = page.getByRole('menu');
			assert(
				(await menu.getByRole('menuitem', { name: 'Production' }).count()) === 1,
				'the parent is not offered as a target'
			);
			await shot(page, 'sessions-folder-menu');
			await menu.getByRole('menuitem', { name: 'No folder' }).click();
			for (let i = 0; i < 30 && (await call('sessions.sessionListFolders')).find((f) => f.id === web.id).parent_id; i++)
				await page.waitForTimeout(100);
			assert(
				!(await call('sessions.sessionListFolders')).find((f) => f.id === web.id).parent_id,
				'Web did not move to the root'
			);

			for (const name of ['tmp-1', 'tmp-2'])
				await call('sessions.sessionCreate', {
					name,
					host: 'tmp.example',
					port: 2222,
					username: 'ops',
					authMethod: { type: 'Agent' }
				});
			await page.evaluate(() => window.dispatchEvent(new CustomEvent('quorv:sessions-changed')));
			await rows.filter({ hasText: 'tmp-2' }).waitFor();
			await rows
				.filter({ hasText: 'tmp-1' })
				.locator('button.open')
				.click({ modifiers: ['Control'] });
			await rows.filter({ hasText: 'tmp-2' }).locator('button.open').click();
			await page.getByTestId('selection-bar').getByRole('button', { name: 'Delete' }).click();
			const confirm = page.getByRole('dialog', { name: 'Delete selected (2)' });
			await confirm.getByText('tmp-1 (ops@tmp.example:2222)').waitFor();
			const del = confirm.getByRole('button', { name: 'Delete 2' });
			assert(await del.isDisabled(), 'Delete is enabled before the text is typed');
			await confirm.getByRole('textbox').fill('Delete 2');
			await del.click();
			await toastWith('Deleted: 2').waitFor();
			await rows.filter({ hasText: 'tmp-1' }).waitFor({ state: 'detached' });

			// A click connects: the connect dialog opens (and fails, nothing listens); Escape closes it.
			for (const name of ['web-1', 'web-2']) {
				await rows.filter({ hasText: name }).locator('button.open').click();
				const dialog = page.getByTestId('connect-dialog');
				await dialog.waitFor();
				await page.keyboard.press('Escape');
				await dialog.waitFor({ state: 'detached' });
			}
			// The list holds still under the pointer: Recent takes the connects once the pointer has left it.
			const size = page.viewportSize();
			await page.mouse.move(size.width - 10, size.height / 2);
			const recent = page.getByTestId('recent-sessions');
			await recent.waitFor();
			await until(
				async () => JSON.stringify(await recent.locator('button').allTextContents()) === '["web-2","web-1"]',
				'Recent to read web-2, web-1'
			).catch(async () => {
				throw new Error(`recent reads ${await recent.textContent()}`);
			});
			const stored = await page.evaluate(() => localStorage.getItem('quorv-recent-sessions'));
			assert(JSON.parse(stored).length === 2, `stored recent list ${stored}`);
		}
	);

	await check(
		'members of a shared vault: the owner listed as you, an invitation answered by the back end, removal',
		async () => {
			await call('vault.vaultCreate', 'Ops shared', 'shared', null, null);
			await section('Vault');
			const vaultSection = page.getByTestId('vault-section');
			await vaultSection.getByRole('button', { name: 'Back to vaults' }).click();
			await vaultSection.getByRole('button', { name: 'Refresh vaults' }).click();
			await vaultSection.getByTestId('vault-row').filter({ hasText: 'Ops shared' }).click();
			await vaultSection.getByRole('button', { name: 'Manage members' }).click();
			const dialog = page.getByRole('dialog', { name: 'Manage members - Ops shared' });
			const ownUuid = await page.evaluate(() => window.__quorv.vault.userUuid);
			assert(ownUuid && (await dialog.getByText(ownUuid).count()) === 1, 'the own UUID is not shown for sharing');
			await dialog.getByLabel('Invitee UUID').fill('5b0c7d54-0000-4000-8000-00000000e2e1');
			await dialog.getByLabel('Invitee public key').fill(Buffer.alloc(32, 7).toString('base64'));
			await dialog.getByRole('combobox').selectOption({ label: 'Read only' });
			await dialog.getByRole('button', { name: 'Send invite' }).click();
			const result = dialog.getByTestId('invite-result').or(dialog.getByRole('alert'));
			await result.first().waitFor({ timeout: SLOW_MS });
			if (await dialog.getByRole('alert').isVisible())
				return `invite refused: ${await dialog.getByRole('alert').textContent()}`;
			await toastWith('Member invited successfully').waitFor();
			await shot(page, 'vault-invite');
			await dialog.getByRole('tab', { name: 'Members' }).click();
			const list = dialog.getByTestId('member-list');
			await list.getByText('5b0c7d54-0000-4000-8000-00000000e2e1').waitFor();
			// The owner's own row is there when the back end records the creator as a member.
			const own = list.locator('li').filter({ hasText: ownUuid });
			if ((await own.count()) > 0) {
				assert((await own.textContent()).includes('(You)'), 'the user is not marked (You)');
				assert((await own.getByRole('button').count()) === 0, 'the user can be removed');
			}
			// The dialog says beforehand and in the answer what removal does not end.
			const limit = (await dialog.getByTestId('member-removal-limit').textContent()).trim();
			assert(limit.includes("does not change this vault's key or its database token"), `limit: ${limit}`);
			await list.getByRole('button', { name: 'Remove member 5b0c7d54-0000-4000-8000-00000000e2e1' }).click();
			await toastWith('Member removed').waitFor();
			await list.getByText('5b0c7d54-0000-4000-8000-00000000e2e1').waitFor({ state: 'detached' });
			const removed = (await dialog.getByTestId('member-removed').textContent()).trim();
			assert(
				removed.startsWith('Removed 5b0c7d54-0000-4000-8000-00000000e2e1 from this vault') &&
					removed.includes('the token it already holds stay valid'),
				`removal answer: ${removed}`
			);
			await shot(page, 'vault-member-removed');
		}
	);
	// Whatever the outcome, the dialog must not cover the checks that follow.
	await page
		.getByRole('dialog', { name: 'Manage members - Ops shared' })
		.getByRole('button', { name: 'Close dialog' })
		.click({ timeout: 6_000 })
		.catch(() => {});

	await check('lock, a wrong password says it did not unlock the vault, the right one unlocks', async () => {
		await section('Vault');
		await page.getByTestId('vault-section').getByRole('button', { name: 'Back to vaults' }).click();
		await page.getByTestId('vault-section').getByRole('button', { name: 'Lock', exact: true }).click();
		const lock = page.getByTestId('lock-screen');
		await lock.waitFor();
		await lock.getByText('Quorv is locked').waitFor();
		await lock.getByLabel('Master password').fill('not the password');
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.getByRole('alert').filter({ hasText: WRONG_PASSWORD_SENTENCE }).waitFor({ timeout: SLOW_MS });
		await shot(page, 'lock-wrong-password');
		await lock.getByLabel('Master password').fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		await page.getByTestId('vault-row').filter({ hasText: 'Team secrets' }).waitFor();
	});

	await check('lock, then unlock with a security key and its PIN', async () => {
		const methods = await call('vault.vaultUnlockMethods');
		if (!methods.keys_supported) return 'skipped: the back end reports no security-key support';
		// The real back end talks to real keys only; without one plugged in the path is the stub's.
		const added = await call('vault.vaultSecurityKeyAdd', 'e2e key', KEY_PIN).then(
			() => null,
			(error) => String(error?.message ?? error).split('\n')[0]
		);
		if (added !== null && /no security key is plugged in/.test(added)) return `skipped: ${added}`;
		assert(added === null, `adding the key failed: ${added}`);
		await page.getByTestId('vault-section').getByRole('button', { name: 'Lock', exact: true }).click();
		const lock = page.getByTestId('lock-screen');
		await lock.getByRole('button', { name: 'Unlock with security key' }).click();
		await lock.getByText('Touch your security key when it blinks.').waitFor();
		await lock.getByLabel('Security key PIN').fill('0000');
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.getByRole('alert').waitFor({ timeout: SLOW_MS });
		await lock.getByLabel('Security key PIN').fill(KEY_PIN);
		await lock.getByRole('button', { name: 'Unlock', exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		const list = await call('vault.vaultUnlockMethods');
		for (const method of list.methods) await call('vault.vaultUnlockMethodRemove', method.id);
	});

	await check('a restart keeps the identity, the vault, its item, the sessions and the folders', async () => {
		let how = 'page reload';
		if (backend.restart) {
			await page.goto('about:blank');
			await backend.restart();
			how = `${backend.kind} restarted`;
		}
		await page.goto(backend.url());
		const gate = await passVaultGate(page);
		assert(gate !== 'created', 'the identity was gone after the restart');
		await section('Vault');
		await page.getByTestId('vault-row').filter({ hasText: 'Team secrets' }).click();
		await page.getByTestId('secret-row').filter({ hasText: 'api token' }).waitFor({ timeout: SLOW_MS });
		await section('Sessions');
		await page.getByTestId('folder-row').filter({ hasText: 'Production' }).waitFor({ timeout: SLOW_MS });
		const names = await page.locator('[data-testid="session-row"] .text .name').allTextContents();
		assert(
			JSON.stringify(names.sort()) === '["db-1","web-1","web-2"]',
			`sessions after the restart: ${JSON.stringify(names)}`
		);
		return `${how}; ${gate}`;
	});

	await check('start over: after a reset the first-run screen restores the identity from its backup key', async () => {
		// The backup key carries the key pair: the restored identity has the same public key.
		const publicKey = await page.evaluate(() => window.__quorv.vault.publicKey);
		const key = await call('vault.vaultExportIdentity');
		await call('vault.vaultReset');
		await page.reload();
		const firstRun = page.getByTestId('first-run');
		await firstRun.waitFor({ timeout: SLOW_MS });
		await firstRun.getByRole('button', { name: 'Or restore from backup' }).click();
		await firstRun.getByRole('button', { name: 'Restore identity' }).click();
		await firstRun.getByText('Please enter your backup key').waitFor();
		await firstRun.getByLabel('Paste backup key here').fill(key);
		await shot(page, 'first-run-restore');
		await firstRun.getByRole('button', { name: 'Restore identity' }).click();
		await firstRun.waitFor({ state: 'detached', timeout: SLOW_MS });
		await toastWith('Identity restored successfully.').waitFor();
		const restored = await page.evaluate(() => window.__quorv.vault.publicKey);
		assert(restored && restored === publicKey, `restored public key ${restored}, expected ${publicKey}`);
	});

	let restoredFromCard = null;
	await check(
		'a restart without the key store shows the recovery card, and the backup key opens the locked identity with its vaults, sessions and folders',
		async () => {
			if (!backend.restart) return 'skipped: the back end cannot be restarted from here';
			// Data made before the restart: a vault with an item, a folder with a session in it.
			const kept = await call('vault.vaultCreate', 'Kept vault', 'private', null, null);
			await call('vault.vaultSecretCreate', kept.id, 'kept item', 'password', 'kept-value-1');
			const folder = await call('sessions.sessionCreateFolder', 'Kept folder', null, null);
			await call('sessions.sessionCreate', {
				name: 'kept-1',
				host: 'kept.example',
				port: 22,
				username: 'ops',
				authMethod: { type: 'Agent' },
				folderId: folder.id
			});
			const userUuid = await call('vault.vaultGetUserUuid');
			const key = await call('vault.vaultExportIdentity');
			await page.goto('about:blank');
			await backend.restart();
			await page.goto(backend.url());
			const card = page.getByTestId('keychain-recovery');
			await card.waitFor({ timeout: SLOW_MS }).catch(async (error) => {
				const state = await page.evaluate(() => ({
					...window.__quorv.vault,
					text: document.querySelector('[data-testid="lock-screen"]')?.textContent
				}));
				throw new Error(`${error.message.split('\n')[0]}; vault ${JSON.stringify(state)}`);
			});
			await card.getByText('Keychain access failed').waitFor();
			await shot(page, 'keychain-recovery');
			// A key of another identity is refused and changes nothing.
			await card.getByLabel('Paste backup key here').fill(Buffer.alloc(32, 9).toString('base64'));
			await card.getByRole('button', { name: 'Restore identity' }).click();
			await card.getByRole('alert').filter({ hasText: 'Identity already exists' }).waitFor({ timeout: SLOW_MS });
			await card.getByLabel('Paste backup key here').fill(key);
			await card.getByRole('button', { name: 'Restore identity' }).click();
			await page.getByTestId('lock-screen').waitFor({ state: 'detached', timeout: SLOW_MS });
			await toastWith('Identity restored successfully.').waitFor();
			const restoredUuid = await call('vault.vaultGetUserUuid');
			assert(restoredUuid === userUuid, `the user id changed from ${userUuid} to ${restoredUuid}`);
			restoredFromCard = { vaultId: kept.id, folderId: folder.id };
		}
	);

	await check('the master-password nudge shows for an identity without one and sets it', async () => {
		if (await call('credentials.credentialHasMasterPassword'))
			return 'skipped: the identity already has a master password';
		const nudge = page.getByRole('dialog', { name: 'Set a master password' });
		await nudge.waitFor({ timeout: SLOW_MS });
		await nudge.getByLabel('New password').fill('short');
		await nudge.getByLabel('Confirm password').fill('short');
		await nudge.getByRole('button', { name: 'Set password' }).click();
		await nudge.getByText('Password must be at least 8 characters').waitFor();
		await nudge.getByLabel('New password').fill(E2E_PASSWORD);
		await nudge.getByLabel('Confirm password').fill(`${E2E_PASSWORD}?`);
		await nudge.getByRole('button', { name: 'Set password' }).click();
		await nudge.getByText("Passwords don't match").waitFor();
		await shot(page, 'master-password-nudge');
		await nudge.getByLabel('Confirm password').fill(E2E_PASSWORD);
		await nudge.getByRole('button', { name: 'Set password' }).click();
		await toastWith('Master password set').waitFor({ timeout: SLOW_MS });
		await nudge.waitFor({ state: 'detached' });
		assert(
			await call('credentials.credentialHasMasterPassword'),
			'the back end has no master password after the nudge'
		);
	});

	await check(
		'after the restore from the backup key, the vault item, the folder and its session read back',
		async () => {
			if (!restoredFromCard) return 'skipped: the identity was not restored from the recovery card';
			await section('Vault');
			const vaultSection = page.getByTestId('vault-section');
			if (await vaultSection.getByRole('button', { name: 'Back to vaults' }).isVisible())
				await vaultSection.getByRole('button', { name: 'Back to vaults' }).click();
			await vaultSection.getByTestId('vault-row').filter({ hasText: 'Kept vault' }).click();
			const dialog = await openSecret('kept item');
			assert((await shownValue(dialog)) === 'kept-value-1', 'the item does not read back after the restore');
			await dialog.getByRole('button', { name: 'Close dialog' }).click();
			await section('Sessions');
			await page.getByTestId('folder-row').filter({ hasText: 'Kept folder' }).waitFor({ timeout: SLOW_MS });
			await page.getByTestId('session-row').filter({ hasText: 'kept-1' }).waitFor({ timeout: SLOW_MS });
			const stored = (await call('sessions.sessionList')).find((x) => x.name === 'kept-1');
			assert(
				stored?.folder_id === restoredFromCard.folderId,
				`kept-1 is in folder ${stored?.folder_id}, expected ${restoredFromCard.folderId}`
			);
			await shot(page, 'keychain-recovery-restored');
		}
	);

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
