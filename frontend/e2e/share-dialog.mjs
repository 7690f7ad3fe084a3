// The Share dialog of a saved session end to end: two real back ends (QUORV_COMMAND in
// QUORV_E2E_HOME and QUORV_E2E_HOME_B), each with its own identity, and the imitated Platform API
// (QUORV_E2E_PLATFORM_DIR) whose databases are real sqld servers behind TLS fronts. The owner keeps
// one session on the device and one in a shared cloud vault; the recipient reads its own user id
// and public key in its Vault section. "Share…" of the first session says why it cannot be shared,
// "Share…" of the second refuses a key that is not one and then shares it with the recipient, whose
// "Shared with you" lists it, accepts it and opens the session's details. The owner revokes the
// share in the same dialog and it is gone from the recipient's list; an item of the vault is shared
// from its details. The dialog is looked at in German and Russian too, with no text cut.
// Pictures (QUORV_SCREENSHOT_DIR): quorv-share-dialog-{local,refused,shared,de,ru,revoke,revoked,item}.png
// and quorv-share-dialog-recipient-{identity,listed,details,gone}.png.
import { assert, shot, SLOW_MS, until } from './harness.mjs';
import { databases, openTwoUsers, stillShot, stopQuorv, twoUserChecks, vaultDevice } from './cloud-peers.mjs';
import { CATALOGUES, LANGUAGES } from './language-rules.mjs';
import { cutTexts } from './text-probes.mjs';

const VAULT = 'Team vault';
const SESSION = 'db-prod';
const LOCAL_SESSION = 'laptop-box';
const PASSWORD = 'crossing-pass-7';
const DIALOG = '[role="dialog"]:has([data-testid="share-dialog"])';

const users = { running: [], pages: [], context: undefined };
const { check, finish, broke } = twoUserChecks('share-dialog', () => users.pages);

function device(page) {
	return {
		...vaultDevice(page),
		code: 'en',
		text(key) {
			return CATALOGUES[this.code][key];
		},
		sessionRow: (name) => page.getByTestId('session-row').filter({ hasText: name }),
		async fromMenu(session, item) {
			await this.sessionRow(session).click({ button: 'right' });
			await page.getByRole('menuitem', { name: item, exact: true }).click();
		},
		/** The Share dialog of a session, opened from its context menu in the Sessions list. */
		async shareDialog(session) {
			await this.section(this.text('sidebar.sessions'));
			await this.sessionRow(session).waitFor({ timeout: SLOW_MS });
			await this.fromMenu(session, this.text('vault.share_action'));
			const dialog = page.locator(DIALOG);
			await dialog.waitFor();
			return dialog;
		},
		/** Settings → General → the language picker; waits until the page has installed the language. */
		async chooseLanguage(code) {
			const settings = page.locator('[role="dialog"]:has([data-testid="settings-dialog"])');
			await page.getByRole('button', { name: this.text('titlebar.open_settings'), exact: true }).click();
			await settings.waitFor();
			await settings.locator('[role="tab"][data-tab="general"]').click();
			const { nativeName } = LANGUAGES.find((l) => l.code === code);
			await settings.getByTestId('language-picker').click();
			await page
				.getByTestId('language-popup')
				.locator('.row')
				.filter({ has: page.locator('.native').getByText(nativeName, { exact: true }) })
				.click();
			await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
			this.code = code;
			await page.keyboard.press('Escape');
			await settings.waitFor({ state: 'detached' });
		}
	};
}

async function closeDialog(d) {
	await d.page
		.locator(DIALOG)
		.getByRole('button', { name: d.text('common.close'), exact: true })
		.last()
		.click();
	await d.page.locator(DIALOG).waitFor({ state: 'detached' });
}

try {
	const { a, b } = await openTwoUsers(users, 'share-dialog', device);

	let reach;
	let recipient;
	await check('the owner keeps one session on this device and one in a shared cloud vault', async () => {
		await a.invoke('vault_save_settings', {
			settings: { tursoOrg: 'acme', tursoApiToken: 'platform-token', tursoGroup: 'default', syncEnabled: false }
		});
		const team = await a.createVault(VAULT, true);
		const made = Object.entries(databases()).filter(([name]) => name.startsWith('vault-team-vault-'));
		assert(made.length === 1, `databases: ${JSON.stringify(Object.keys(databases()))}`);
		// The address and a token of the database, as the owner hands them over.
		reach = {
			url: `libsql://${made[0][1].Hostname}`,
			token: await a.invoke('turso_create_database_token', { db_name: made[0][0] })
		};
		const base = { host: '127.0.0.1', port: 22, username: 'ops', tags: [] };
		await a.invoke('session_create', {
			...base,
			name: SESSION,
			authMethod: { type: 'Password', password: PASSWORD },
			vaultId: team
		});
		await a.invoke('session_create', { ...base, name: LOCAL_SESSION, authMethod: { type: 'Agent' } });
	});

	await check('the recipient reads its own user ID and public key under "Shared with you"', async () => {
		await b.section('Vault');
		const received = b.page.getByTestId('received-shares');
		await received.getByRole('button', { name: 'Your ID for sharing' }).click();
		recipient = {
			uuid: (await received.getByTestId('own-uuid').textContent()).trim(),
			key: (await received.getByTestId('own-public-key').textContent()).trim()
		};
		assert(recipient.uuid === (await b.call('vault.vaultGetUserUuid')), `the page shows ${recipient.uuid}`);
		assert(recipient.key === (await b.call('vault.vaultGetPublicKey')), `the page shows ${recipient.key}`);
		await stillShot(b.page, shot, 'share-dialog-recipient-identity');
		await received.getByRole('button', { name: 'Hide' }).click();
	});

	await check('"Share…" of a session kept on this device says sharing needs a cloud vault', async () => {
		const dialog = await a.shareDialog(LOCAL_SESSION);
		const why = (await dialog.getByTestId('share-needs-cloud').textContent()).trim();
		assert(why.startsWith('Sharing needs a cloud vault:') && why.includes(LOCAL_SESSION), why);
		assert((await dialog.getByRole('button', { name: 'Share', exact: true }).count()) === 0, 'a Share button');
		await stillShot(a.page, shot, 'share-dialog-local');
		await closeDialog(a);
	});

	await check('the dialog refuses a public key that is not one, naming it, and shares nothing', async () => {
		const dialog = await a.shareDialog(SESSION);
		await dialog.getByText('Not shared with anyone yet.').waitFor({ timeout: SLOW_MS });
		await dialog.getByLabel('Recipient user ID').fill(recipient.uuid);
		await dialog.getByLabel('Recipient public key').fill('ssh-ed25519 AAAAC3Nz');
		await dialog.getByRole('button', { name: 'Share', exact: true }).click();
		const said = (await dialog.getByTestId('share-problem').textContent()).trim();
		assert(
			said ===
				"\u201cssh-ed25519 AAAAC3Nz\u201d is not a public key: paste the recipient's public key, 44 characters of Base64 ending in \u201c=\u201d.",
			`the dialog said ${said}`
		);
		await stillShot(a.page, shot, 'share-dialog-refused');
		const team = (await a.invoke('vault_list')).find((v) => v.name === VAULT).id;
		const offers = await a.invoke('vault_list_shared_items', { vault_id: team });
		assert(offers.length === 0, `offers: ${JSON.stringify(offers)}`);
	});

	await check('the owner shares the session through the dialog with the recipient\u2019s key', async () => {
		const dialog = a.page.locator(DIALOG);
		await dialog.getByLabel('Recipient public key').fill(recipient.key);
		await dialog.getByRole('button', { name: 'Share', exact: true }).click();
		const result = dialog.getByTestId('share-result');
		await until(
			async () => (await result.isVisible()) || (await dialog.getByTestId('share-problem').isVisible()),
			SLOW_MS,
			'the outcome'
		);
		if (await dialog.getByTestId('share-problem').isVisible())
			throw new Error(`refused: ${await dialog.getByTestId('share-problem').textContent()}`);
		assert((await result.textContent()).trim() === `Shared with ${recipient.uuid}.`, await result.textContent());
		const row = dialog.getByTestId('share-row');
		await row.waitFor({ timeout: SLOW_MS });
		assert((await row.count()) === 1, `${await row.count()} rows`);
		const text = await row.textContent();
		assert(text.includes(recipient.uuid) && text.includes('no end'), `the row reads ${text}`);
		await stillShot(a.page, shot, 'share-dialog-shared');
		await closeDialog(a);
	});

	for (const code of ['de', 'ru']) {
		await check(`${code}: the dialog with a share shows every text whole`, async () => {
			await a.chooseLanguage(code);
			const dialog = await a.shareDialog(SESSION);
			await dialog.getByTestId('share-row').waitFor({ timeout: SLOW_MS });
			await stillShot(a.page, shot, `share-dialog-${code}`);
			const cut = await a.page.evaluate(cutTexts, [DIALOG, Object.entries(CATALOGUES[code])]);
			await closeDialog(a);
			await a.chooseLanguage('en');
			assert(cut.length === 0, cut.map((c) => `${c.element} ${c.key} "${c.text}": ${c.problem}`).join('; '));
		});
	}

	let mine;
	let listed = false;
	await check(
		'the recipient\u2019s "Shared with you" lists the session, accepts it and opens its details',
		async () => {
			mine = await b.createVault('Mine', false);
			const received = b.page.getByTestId('received-shares');
			await received.getByRole('button', { name: 'Find items shared with you' }).click();
			await received.getByLabel('Sync URL').fill(reach.url);
			await received.getByLabel('Token').fill(reach.token);
			await received.getByRole('button', { name: 'Find' }).click();
			const row = received.getByTestId('received-share').filter({ hasText: SESSION });
			await row.waitFor({ timeout: SLOW_MS });
			listed = true;
			await stillShot(b.page, shot, 'share-dialog-recipient-listed');
			await row.getByRole('button', { name: 'Accept' }).click();
			await b.toastWith(`${SESSION} added to Mine`).waitFor({ timeout: SLOW_MS });
			await b.section('Sessions');
			await b.sessionRow(SESSION).waitFor({ timeout: SLOW_MS });
			await b.fromMenu(SESSION, 'Edit');
			const editor = b.page.getByTestId('session-editor');
			await editor.waitFor({ timeout: SLOW_MS });
			const name = await editor.getByLabel('Name', { exact: true }).inputValue();
			assert(name === SESSION, `the details show ${name}`);
			await stillShot(b.page, shot, 'share-dialog-recipient-details');
			await b.page.keyboard.press('Escape');
			await editor.waitFor({ state: 'detached' });
			const sessions = await b.invoke('session_list');
			const accepted = sessions.find((s) => s.name === SESSION);
			const record = JSON.parse(await b.invoke('vault_secret_read', { vault_id: mine, secret_id: accepted.id }));
			assert(record.auth_method?.password === PASSWORD, 'the password opened on the recipient\u2019s side');
		}
	);

	await check('the owner revokes the share in the dialog after a question, and it is gone', async () => {
		const dialog = await a.shareDialog(SESSION);
		const row = dialog.getByTestId('share-row');
		await row.waitFor({ timeout: SLOW_MS });
		await row.getByRole('button', { name: 'Revoke', exact: true }).click();
		const question = row.getByRole('group', { name: 'Revoke' });
		const asked = (await question.locator('p').textContent()).trim();
		assert(asked.startsWith(`Revoke the share with ${recipient.uuid.split('-')[0]}?`), asked);
		await stillShot(a.page, shot, 'share-dialog-revoke');
		await question.getByRole('button', { name: 'Revoke', exact: true }).click();
		await dialog.getByText('Not shared with anyone yet.').waitFor({ timeout: SLOW_MS });
		await a.toastWith(`Share with ${recipient.uuid} revoked`).waitFor();
		await stillShot(a.page, shot, 'share-dialog-revoked');
		await closeDialog(a);
	});

	await check('an item of the shared vault is shared from its details', async () => {
		const team = (await a.invoke('vault_list')).find((v) => v.name === VAULT).id;
		const id = await a.invoke('vault_secret_create', {
			vault_id: team,
			name: 'deploy-token',
			category: 'password',
			value: 'tok-1'
		});
		await a.section('Vault');
		await a.row(VAULT).click();
		await a.page.getByTestId('secret-row').filter({ hasText: 'deploy-token' }).click();
		await a.page.getByRole('dialog', { name: 'deploy-token' }).getByRole('button', { name: 'Share…' }).click();
		const dialog = a.page.locator(DIALOG);
		await dialog.getByText('Not shared with anyone yet.').waitFor({ timeout: SLOW_MS });
		await dialog.getByLabel('Recipient user ID').fill(recipient.uuid);
		await dialog.getByLabel('Recipient public key').fill(recipient.key);
		await dialog.getByLabel('Hours until the share ends (optional)').fill('24');
		await dialog.getByRole('button', { name: 'Share', exact: true }).click();
		await dialog.getByTestId('share-row').waitFor({ timeout: SLOW_MS });
		const text = await dialog.getByTestId('share-row').textContent();
		assert(text.includes(recipient.uuid) && text.includes('until'), `the row reads ${text}`);
		const offers = await a.invoke('vault_list_shared_items', { vault_id: team });
		assert(
			offers.length === 1 && offers[0].secretId === id && offers[0].expiresAt === offers[0].createdAt + 86400,
			`offers: ${JSON.stringify(offers)}`
		);
		await stillShot(a.page, shot, 'share-dialog-item');
		await closeDialog(a);
	});

	await check('the revoked share is gone from the recipient\u2019s "Shared with you"', async () => {
		assert(listed, 'the recipient never saw the share');
		await until(
			async () => {
				// The list is read again each time the Vault section is shown.
				await b.section('Sessions');
				await b.section('Vault');
				await b.page.getByTestId('received-shares').waitFor();
				return (await b.page.getByTestId('received-share').filter({ hasText: SESSION }).count()) === 0;
			},
			SLOW_MS,
			'the share to leave the recipient\u2019s list'
		);
		await stillShot(b.page, shot, 'share-dialog-recipient-gone');
	});
} catch (error) {
	broke(error);
} finally {
	await users.context?.close().catch(() => {});
	for (const child of users.running) await stopQuorv(child);
}
finish();
