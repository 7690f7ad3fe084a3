// The Password managers page against the real back end (QUORV_COMMAND, started in the private home
// of tests/e2e/frontend_pwmanager.sh) and the stand-in passbolt client QUORV_E2E_PASSBOLT whose
// scenario wants the server https://pb.test and the passphrase PASSPHRASE: turning managers on,
// an http:// address refused, a pasted key saved (and never sent back), the client found with its
// version, the connection test with its passphrase question (a wrong passphrase first, the client's
// words shown on the retry), forgetting the remembered passphrase; then a saved session whose
// password and whose jump host's password are entries picked in the session editor, approved when
// it is connected.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';

const CLIENT = process.env.QUORV_E2E_PASSBOLT;
const RUNS = process.env.QUORV_E2E_PASSBOLT_RUNS;
const PASSPHRASE = 'right horse staple';
const KEY =
	'-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nxVgEZe2eTestOnlyNotARealKey0123456789\n=abcd\n-----END PGP PRIVATE KEY BLOCK-----';
assert(CLIENT, 'QUORV_E2E_PASSBOLT names the stand-in client');

let page;
let failures = 0;
const { check, finish, broke } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-pwmanager-failed-${failures}.png`) }).catch(() => {});
	}
});

const runs = () => {
	try {
		return readFileSync(RUNS, 'utf8')
			.trim()
			.split('\n')
			.filter(Boolean)
			.map((l) => JSON.parse(l));
	} catch {
		return [];
	}
};

const backend = await startBackend();
let context;
try {
	const launched = await launch(tempFolder('quorv-e2e-pwm-'), {
		viewport: { width: 1100, height: 900 }
	});
	context = launched.context;
	page = launched.page;
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	await page.goto(backend.url());
	await passVaultGate(page);

	const dialog = page.getByTestId('settings-dialog');
	const pwm = page.getByTestId('pwmanager-page');
	const openPage = async () => {
		if (!(await dialog.isVisible())) await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: /^Password managers/ }).click();
		await pwm.waitFor();
	};

	await check('turning password managers on saves at once', async () => {
		await openPage();
		const toggle = pwm.getByRole('switch', { name: 'Use password managers' });
		await until(async () => !(await toggle.isDisabled()), 'the stored settings');
		assert((await toggle.getAttribute('aria-checked')) === 'false', 'managers start turned off');
		await toggle.click();
		await until(async () => (await invoke('pwmanager_get_config')).enabled === true, 'enabled saved');
	});

	await check('an http:// address blocks saving and testing', async () => {
		await pwm.getByTestId('pwm-cli-path').fill(CLIENT);
		await pwm.getByTestId('pwm-server').fill('http://pb.test');
		await pwm.getByTestId('pwm-server-error').waitFor();
		const text = await pwm.getByTestId('pwm-server-error').textContent();
		assert(text.trim() === 'The address must start with https://', `message: ${text}`);
		assert(await pwm.getByTestId('pwm-save').isDisabled(), 'save stays enabled');
		assert(await pwm.getByTestId('pwm-test').isDisabled(), 'test stays enabled');
		await pwm.getByTestId('pwm-server').fill('https://');
		assert(await pwm.getByTestId('pwm-save').isDisabled(), 'https:// alone can be saved');
		await shot(page, 'pwmanager-http-refused');
	});

	await check('a pasted key is saved in ask mode and never comes back', async () => {
		await pwm.getByTestId('pwm-server').fill('https://pb.test');
		assert((await pwm.getByTestId('pwm-server-error').count()) === 0, 'the https address is refused');
		// A browser has no file dialog of this computer: "Choose file…" opens the paste field.
		await pwm.getByRole('button', { name: 'Choose file…' }).click();
		await pwm.getByTestId('pwm-key-paste').waitFor();
		await pwm.getByTestId('pwm-key-paste').fill(KEY);
		assert(
			(await pwm.getByRole('radio', { name: /Ask when needed/ }).isChecked()) === true,
			'ask mode is not the default'
		);
		await pwm.getByTestId('pwm-save').click();
		await page.getByText('Password manager settings saved').waitFor();
		const badge = (await pwm.getByTestId('pwm-key-badge').textContent()).trim();
		assert(badge === 'Saved', `key badge: ${badge}`);
		assert((await pwm.getByTestId('pwm-key-paste').count()) === 0, 'the paste field stays open');
		const stored = await invoke('pwmanager_get_config');
		const text = JSON.stringify(stored);
		assert(stored.passbolt.has_private_key === true && stored.passbolt.passphrase_mode === 'ask', text);
		assert(!text.includes('TestOnlyNotARealKey') && !text.includes('BEGIN PGP'), `the key came back: ${text}`);
		assert(stored.passbolt.cli_path === CLIENT && stored.passbolt.server_address === 'https://pb.test', text);
	});

	await check('the client is found with its version', async () => {
		const status = pwm.getByTestId('pwm-client-status');
		await until(async () => (await status.textContent()).includes('Found, version v0.4.2.'), 'Found');
	});

	await check("Test asks for the passphrase, shows the client's words after a wrong one, then signs in", async () => {
		await pwm.getByTestId('pwm-test').click();
		const prompt = page.getByTestId('pwm-passphrase-prompt');
		await prompt.waitFor();
		const first = await prompt.textContent();
		assert(first.includes('To test the connection') && first.includes('Server: pb.test'), first);
		assert(first.includes('Kept in memory, encrypted, for 15 minutes.'), first);
		await shot(page, 'pwmanager-prompt');
		await prompt.getByTestId('pwm-prompt-field').fill('wrong passphrase');
		await page.getByTestId('pwm-prompt-submit').click();
		const retry = page.getByTestId('pwm-prompt-retry');
		await retry.waitFor({ timeout: SLOW_MS });
		const retryText = await retry.textContent();
		assert(retryText.includes('That passphrase was not accepted. Try again.'), retryText);
		assert(retryText.includes('could not unlock the private key'), `the client's message is missing: ${retryText}`);
		assert((await prompt.getByTestId('pwm-prompt-field').inputValue()) === '', 'the field kept the old text');
		await shot(page, 'pwmanager-prompt-retry');
		await page.getByTestId('pwm-prompt-field').fill(PASSPHRASE);
		await page.getByTestId('pwm-prompt-submit').click();
		const result = pwm.getByTestId('pwm-test-result');
		await result.waitFor({ timeout: SLOW_MS });
		const line = (await result.textContent()).trim();
		assert(line === 'Signed in. 3 entries visible.', `result: ${line}`);
		assert((await page.getByTestId('pwm-passphrase-prompt').count()) === 0, 'the question stays open');
		await until(
			async () => (await pwm.getByTestId('pwm-cached').textContent()).includes('A passphrase is remembered right now.'),
			'the remembered state'
		);
		await shot(page, 'pwmanager-signed-in');
	});

	await check('Forget now forgets the remembered passphrase', async () => {
		await pwm.getByTestId('pwm-forget').click();
		await page.getByText('Passphrase forgotten').waitFor();
		await until(
			async () =>
				(await pwm.getByTestId('pwm-cached').textContent()).includes('No passphrase is remembered right now.'),
			'the forgotten state'
		);
		assert(await pwm.getByTestId('pwm-forget').isDisabled(), 'Forget now stays enabled');
		assert((await invoke('pwmanager_get_config')).passbolt.passphrase_cached === false, 'the back end still remembers');
	});

	await check('the session editor takes the password from an entry picked in the picker', async () => {
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'hidden' });
		const listRuns = () => runs().filter((r) => r.argv.includes('list')).length;
		const listsBefore = listRuns();
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'New session' }).click();
		const editor = page.getByTestId('session-editor');
		await editor.waitFor();
		await editor.getByLabel('Name', { exact: true }).fill('vaulted box');
		await editor.getByLabel('Host', { exact: true }).fill('127.0.0.1');
		await editor.getByLabel('Username', { exact: true }).fill('ops');
		await page.getByTestId('editor-auth').selectOption('Manager');
		await editor.getByTestId('pwm-choose').click();
		// The listing of the test is still cached: the entries come without a passphrase question.
		const picker = page.getByTestId('pwm-picker');
		const status = picker.getByTestId('pwm-picker-status');
		await until(async () => (await status.textContent()).trim() === '3 entries', SLOW_MS, 'the listing');
		// Three entries: the whole list is here, so typing filters without asking the client again.
		const after = listRuns();
		await picker.getByTestId('pwm-picker-search').pressSequentially('web', { delay: 60 });
		await until(async () => (await status.textContent()).trim() === '1 entry', 'the local filter');
		await page.waitForTimeout(400);
		assert(listRuns() === after, 'typing started a client run');
		assert(after === listsBefore, `list runs: ${listsBefore} then ${after}`);
		await shot(page, 'pwmanager-picker');
		await picker.getByTestId('pwm-picker-search').press('Enter');
		await picker.waitFor({ state: 'detached' });
		const box = (await editor.getByTestId('pwm-ref').textContent()).replace(/\s+/g, ' ');
		assert(box.includes('Passbolt · Web admin'), `reference box: ${box}`);
		assert((await editor.getByTestId('pwm-ref-badge').count()) === 0, 'a picked entry shows a badge');
		// A jump host takes its password from an entry the same way.
		await editor.getByRole('switch', { name: 'Route connection through a bastion/proxy server' }).click();
		const hop = editor.locator('fieldset.hop').first();
		await hop.getByLabel('Host', { exact: true }).fill('bastion');
		await hop.getByLabel('Username', { exact: true }).fill('jump');
		await hop.locator('select').selectOption('Manager');
		await hop.getByTestId('pwm-choose').click();
		await picker.getByTestId('pwm-picker-search').pressSequentially('database', { delay: 30 });
		await until(async () => (await status.textContent()).trim() === '1 entry', 'the hop filter');
		await picker.getByTestId('pwm-picker-search').press('Enter');
		await picker.waitFor({ state: 'detached' });
		const hopBox = (await hop.getByTestId('pwm-ref').textContent()).replace(/\s+/g, ' ');
		assert(hopBox.includes('Passbolt · Database root'), `hop reference box: ${hopBox}`);
		await page.getByTestId('editor-save').click();
		await editor.waitFor({ state: 'detached' });
		const saved = (await invoke('session_list')).find((s) => s.name === 'vaulted box');
		const ref = saved?.auth_method?.password_ref;
		assert(
			ref?.entry_id === '0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a02' && ref.label === 'Web admin',
			JSON.stringify(saved)
		);
		const hopRef = saved?.jump_chain?.[0]?.auth_method?.password_ref;
		assert(hopRef?.entry_id === '0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a01', JSON.stringify(saved?.jump_chain));
		const waiting = await invoke('session_untrusted_secret_refs', { sessionId: saved.id });
		assert(waiting === null, `the picked entry waits for approval: ${JSON.stringify(waiting)}`);
	});

	await check('connecting a session with entries nobody approved asks first, naming them', async () => {
		const created = await invoke('session_create', {
			name: 'handed over',
			host: '127.0.0.1',
			port: 9,
			username: 'ops',
			authMethod: {
				type: 'Password',
				password_ref: { provider: 'passbolt', entry_id: '0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0a01', label: 'x' }
			},
			jumpChain: [
				{
					host: 'bastion',
					port: 22,
					username: 'jump',
					auth_method: {
						type: 'Password',
						password_ref: { provider: 'passbolt', entry_id: '0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0aff' }
					}
				}
			],
			tags: []
		});
		const question = await invoke('session_untrusted_secret_refs', { sessionId: created.id });
		assert(question && question.refs.length === 2, `question: ${JSON.stringify(question)}`);
		// A session written behind the page's back: the page reads the list afresh.
		await page.reload();
		await passVaultGate(page);
		await page
			.getByTestId('session-row')
			.filter({ hasText: 'handed over' })
			.getByRole('button', { name: 'Connect to handed over' })
			.click();
		const approval = page.getByTestId('pwm-approval');
		await approval.waitFor();
		await until(async () => !(await page.getByTestId('pwm-approve').isDisabled()), SLOW_MS, 'the entry names');
		const text = (await approval.textContent()).replace(/\s+/g, ' ');
		assert(
			text.includes(
				"'handed over' wants to send your Passbolt entry 'Database root' to ops@127.0.0.1:9 (via jump@bastion:22)"
			),
			text
		);
		assert(text.includes('an entry you cannot see (0b8c6d0e-8f5b-4b1e-9a51-3f2f6c1d0aff)'), text);
		assert(text.includes('Only allow this if you trust whoever last edited this session.'), text);
		await shot(page, 'pwmanager-approval');
		await page.getByTestId('pwm-approve').click();
		await approval.waitFor({ state: 'detached' });
		const left = await invoke('session_untrusted_secret_refs', { sessionId: created.id });
		assert(left === null, `still waiting: ${JSON.stringify(left)}`);
		// The connect goes on: the connect dialog opens for the session.
		const connectDialog = page.getByTestId('connect-dialog');
		await connectDialog.waitFor();
		// The attempt asks for the passphrase (it was forgotten): Escape declines that question
		// first, then closes the connect dialog.
		await until(
			async () => {
				if (!(await connectDialog.count())) return true;
				await page.keyboard.press('Escape');
				return false;
			},
			SLOW_MS,
			'the connect dialog to close'
		);
	});

	await check("no passphrase or key reaches the client's arguments", async () => {
		const all = JSON.stringify(runs().map((r) => r.argv));
		assert(!all.includes(PASSPHRASE) && !all.includes('TestOnlyNotARealKey'), all);
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
