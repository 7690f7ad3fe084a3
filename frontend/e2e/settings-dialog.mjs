// The settings dialog against the real back end (QUORV_COMMAND, started in the private home of
// tests/e2e/frontend_settings.sh), whose default theme registry is a loopback TLS server with a
// throwaway CA (QUORV_E2E_THEME_IDS names the themes it lists, first the one to install):
// General (tab order, "new" badges, the paste threshold, no X11 switch on this system),
// Appearance (fetch, install, apply, remove; colours only as single properties), Databases (the
// statement time limit, an hour until changed), Security (status,
// Lock now; a registry that cannot be reached) and Sharing (the back end's sentence for a TURN entry without credentials, save, reset).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';

let page;
let failures = 0;
const { check, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-settings-failed-${failures}.png`) }).catch(() => {});
	}
});
const [installId, sneakyId] = (process.env.QUORV_E2E_THEME_IDS ?? 'e2e-ocean,e2e-sneaky').split(',');

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-settings-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1100, height: 800 } });
	context = launched.context;
	page = launched.page;
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	await page.goto(backend.url());
	await passVaultGate(page);

	let dialog = page.getByTestId('settings-dialog');
	const openTab = async (name) => {
		if (!(await dialog.isVisible())) await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: new RegExp(`^${name}`) }).click();
	};

	await check('the tabs come in order and only the new features of a shown tab count as seen', async () => {
		// A user from before these features: two settings features unseen.
		await page.evaluate(() => {
			const s = JSON.parse(localStorage.getItem('quorv-settings'));
			s.seenFeatures = s.seenFeatures.filter((id) => id !== 'x11-server' && id !== 'sharing');
			localStorage.setItem('quorv-settings', JSON.stringify(s));
		});
		await page.reload();
		await passVaultGate(page);
		await page.getByTestId('settings-dot').waitFor();
		await page.getByRole('button', { name: 'Open settings' }).click();
		// The dialog's code loads when it is first opened.
		await dialog.getByRole('tab').first().waitFor();
		const tabs = await dialog.getByRole('tab').evaluateAll((nodes) => nodes.map((n) => n.dataset.tab));
		assert(
			tabs.join() === 'general,appearance,security,pwmanagers,ai,mcp,devops,databases,sync,backup,plugins,sharing',
			`tabs: ${tabs}`
		);
		// General is shown, so its badge goes; Sharing's stays until it is shown.
		await until(async () => (await dialog.locator('[data-tab="general"] [data-testid="tab-badge"]').count()) === 0);
		const sharingBadge = await dialog.locator('[data-tab="sharing"] [data-testid="tab-badge"]').textContent();
		assert(sharingBadge.trim() === 'New in 0.5.2', `sharing badge: ${sharingBadge}`);
		await shot(page, 'settings-general');
		await openTab('Sharing');
		await until(async () => (await page.getByTestId('settings-dot').count()) === 0, 'the dot to go');
		const seen = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')).seenFeatures);
		assert(seen.includes('x11-server') && seen.includes('sharing'), `seen: ${seen}`);
	});

	await check('General: the paste threshold is stored as a whole number, and no X11 switch here', async () => {
		await openTab('General');
		const field = dialog.getByTestId('paste-threshold');
		await field.fill('5.9');
		await field.press('Tab');
		assert((await field.inputValue()) === '5', `field shows ${await field.inputValue()}`);
		await field.fill('1.7');
		await field.press('Tab');
		assert((await field.inputValue()) === '2', `field shows ${await field.inputValue()}`);
		const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(saved.multilinePasteThreshold === 2, `stored ${saved.multilinePasteThreshold}`);
		const block = dialog.getByTestId('x11-block');
		await block.waitFor();
		const text = await block.textContent();
		assert(text.includes("This system's own X server is used for X11 forwarding."), `x11 block: ${text}`);
		assert((await block.getByRole('switch').count()) === 0, 'an X11 switch shows on a system that cannot install one');
	});

	await check('Databases: the statement time limit is an hour until the user picks another', async () => {
		await openTab('Databases');
		const limit = dialog.getByTestId('db-statement-limit');
		await limit.waitFor();
		assert((await limit.inputValue()) === '60', `the limit shows ${await limit.inputValue()}`);
		const choices = await limit.locator('option').allTextContents();
		assert(
			choices.includes('1 h') && choices.includes('15 min') && choices.includes('No limit'),
			`choices: ${choices}`
		);
		await limit.selectOption({ label: '15 min' });
		await until(
			async () =>
				(await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')).dbStatementLimitMinutes)) === 15,
			'the limit to be stored'
		);
		await shot(page, 'settings-databases');
		await limit.selectOption({ label: 'No limit' });
		await until(
			async () =>
				(await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')).dbStatementLimitMinutes)) === 0,
			'no limit to be stored'
		);
	});

	await check('Appearance: the marketplace lists the registry and installs a theme', async () => {
		await openTab('Appearance');
		const market = dialog.getByTestId('theme-marketplace');
		const entry = market.locator(`[data-entry-id="${installId}"]`);
		await entry.waitFor({ timeout: SLOW_MS });
		await shot(page, 'settings-marketplace');
		await entry.getByRole('button', { name: 'Install' }).click();
		await entry.getByRole('button', { name: 'Remove' }).waitFor({ timeout: SLOW_MS });
		await page.getByText('Installed', { exact: true }).first().waitFor();
		const listed = await invoke('theme_list_installed');
		assert(
			listed.some((t) => t.id === installId),
			`installed: ${JSON.stringify(listed.map((t) => t.id))}`
		);
	});

	await check('Appearance: choosing the installed theme applies its colours', async () => {
		const card = dialog.locator(`[data-theme-id="${installId}"]`);
		await card.click();
		const listed = await invoke('theme_list_installed');
		const theme = listed.find((t) => t.id === installId);
		const applied = await page.evaluate(() =>
			getComputedStyle(document.documentElement).getPropertyValue('--color-bg-primary').trim()
		);
		assert(applied === theme.colors['bg-primary'], `--color-bg-primary is ${applied}`);
		const cls = await page.evaluate(() => document.documentElement.className);
		assert(cls.split(' ').includes(theme.appearance), `root classes: ${cls}`);
		const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(saved.themeId === installId, `themeId ${saved.themeId}`);
		await shot(page, 'settings-theme-applied');
	});

	await check('Appearance: a colour that carries more CSS is refused property by property', async () => {
		const entry = dialog.getByTestId('theme-marketplace').locator(`[data-entry-id="${sneakyId}"]`);
		await entry.getByRole('button', { name: 'Install' }).click();
		await entry.getByRole('button', { name: 'Remove' }).waitFor({ timeout: SLOW_MS });
		const card = dialog.locator(`[data-theme-id="${sneakyId}"]`);
		const preview = await card.locator('.preview').evaluate((node) => ({
			attr: node.getAttribute('style') ?? '',
			image: getComputedStyle(node).backgroundImage
		}));
		assert(!preview.attr.includes('url(') && preview.image === 'none', `preview: ${JSON.stringify(preview)}`);
		await entry.getByRole('button', { name: 'Remove' }).click();
		await entry.getByRole('button', { name: 'Install' }).waitFor();
	});

	await check('Appearance: removing the chosen theme goes back to System', async () => {
		const entry = dialog.getByTestId('theme-marketplace').locator(`[data-entry-id="${installId}"]`);
		await entry.getByRole('button', { name: 'Remove' }).click();
		await entry.getByRole('button', { name: 'Install' }).waitFor();
		assert((await dialog.locator(`[data-theme-id="${installId}"]`).count()) === 0, 'the card stays');
		const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings')));
		assert(saved.theme === 'system' && saved.themeId === undefined, `theme ${saved.theme} / ${saved.themeId}`);
		const checked = await dialog.getByRole('radio', { name: 'System' }).getAttribute('aria-checked');
		assert(checked === 'true', 'System is not the active card');
		const listed = await invoke('theme_list_installed');
		assert(!listed.some((t) => t.id === installId), 'the theme file is still there');
	});

	await check('Sharing: a TURN entry without credentials shows the back end sentence; save; reset', async () => {
		await openTab('Sharing');
		const sharing = dialog.getByTestId('sharing-page');
		await sharing.getByRole('switch', { name: 'Session sharing' }).click();
		const servers = sharing.getByTestId('ice-servers');
		await servers.waitFor();
		await until(async () => (await servers.getByTestId('ice-server').count()) === 2, 'the two defaults');
		assert((await servers.locator('summary').textContent()).includes('2 STUN · 0 TURN'), 'summary of the defaults');
		await servers.getByRole('button', { name: 'Add TURN' }).click();
		const turn = servers.getByTestId('ice-server').nth(2);
		await turn.getByLabel('URLs (comma separated)').fill('turn:relay.example.net:3478');
		await servers.getByRole('button', { name: 'Save' }).click();
		const error = servers.getByTestId('ice-error');
		await error.waitFor();
		const sentence = (await error.textContent()).trim();
		assert(
			sentence === '`turn:relay.example.net:3478` is a TURN server, which needs a username and credential',
			`error: ${sentence}`
		);
		await shot(page, 'settings-sharing-turn');
		await turn.getByLabel('Username').fill('alice');
		await turn.getByLabel('Credential').fill('s3cret');
		await servers.getByRole('button', { name: 'Save' }).click();
		await page.getByText('Connection servers saved').waitFor();
		const stored = await invoke('share_load');
		assert(
			stored.enabled === true &&
				stored.iceServers.length === 3 &&
				stored.iceServers[2].username === 'alice' &&
				stored.iceServers[2].credential === 's3cret',
			`stored: ${JSON.stringify(stored)}`
		);
		assert((await servers.locator('summary').textContent()).includes('2 STUN · 1 TURN'), 'summary after saving');
		await servers.getByRole('button', { name: 'Reset to defaults' }).click();
		await page.getByText('Connection servers reset').waitFor();
		await until(async () => (await servers.getByTestId('ice-server').count()) === 2, 'the defaults back');
		const reset = await invoke('share_load');
		assert(reset.iceServers.length === 2 && reset.enabled === true, `after reset: ${JSON.stringify(reset)}`);
		await shot(page, 'settings-sharing-reset');
	});

	await check(
		'Appearance: a registry that cannot be reached is one short sentence, its detail in the log',
		async () => {
			const registryPid = Number(process.env.QUORV_E2E_REGISTRY_PID);
			if (!registryPid) return 'skipped: the registry was not started by the test script';
			process.kill(registryPid);
			await openTab('Appearance');
			const market = dialog.getByTestId('theme-marketplace');
			await market.getByRole('button', { name: 'Refresh' }).click();
			const note = market.getByTestId('registry-failed');
			await note.waitFor({ timeout: SLOW_MS });
			const text = (await market.innerText()).trim();
			assert(
				text.includes('The theme registry cannot be reached right now.') && !/127\.0\.0\.1|https?:|error/i.test(text),
				`the marketplace says: ${text}`
			);
			await shot(page, 'settings-registry-unreachable');
			const log = join(process.env.XDG_DATA_HOME ?? '', 'com.quorv.app', 'logs', 'quorv.log');
			const logText = () => {
				try {
					return readFileSync(log, 'utf8');
				} catch {
					return '';
				}
			};
			await until(() => logText().includes('The theme registry could not be read: '), 'the detail in the log');
			const line = logText()
				.split('\n')
				.findLast((l) => l.includes('The theme registry could not be read: '));
			assert(line.includes('127.0.0.1'), `the log line lacks the address: ${line}`);
		}
	);

	await check(
		'a second page of the same home (its own browser storage) starts with the settings of the first',
		async () => {
			await page.evaluate(() => {
				window.__quorv.setSetting('theme', 'light');
				window.__quorv.setSetting('devopsTools', ['databases', 'containers']);
			});
			const kept = async (text) => (await invoke('ui_settings_get'))?.text?.includes(text) || null;
			await until(() => kept('"theme":"light"'), SLOW_MS, "the back end to keep the first page's settings");
			// One page at a time holds the back end: the first leaves, as a closed window would.
			await context.close();
			const other = await launch(tempFolder('quorv-e2e-settings-other-'), { viewport: { width: 1100, height: 800 } });
			const otherInvoke = (cmd) => other.page.evaluate((c) => window.__quorv.invoke(c, {}), cmd);
			try {
				await other.page.goto(backend.url());
				await passVaultGate(other.page);
				const shown = await other.page.evaluate(() => ({
					theme: window.__quorv.settings.theme,
					tools: [...window.__quorv.settings.devopsTools],
					light: document.documentElement.classList.contains('light')
				}));
				assert(shown.theme === 'light' && shown.light, `the second page is not light: ${JSON.stringify(shown)}`);
				assert(shown.tools.join() === 'databases,containers', `the second page's DevOps tools: ${shown.tools}`);
				await other.page.getByTestId('tabbar').getByRole('button', { name: 'Databases' }).waitFor();
				await shot(other.page, 'settings-second-page');
				// A change made there is the newer one when the first page comes back.
				await other.page.evaluate(() => window.__quorv.setSetting('theme', 'dark'));
				await until(
					async () => (await otherInvoke('ui_settings_get'))?.text?.includes('"theme":"dark"') || null,
					SLOW_MS,
					"the back end to keep the second page's change"
				);
			} finally {
				await other.context.close().catch(() => {});
			}
			({ context, page } = await launch(profile, { viewport: { width: 1100, height: 800 } }));
			dialog = page.getByTestId('settings-dialog');
			await page.goto(backend.url());
			await passVaultGate(page);
			const theme = await page.evaluate(() => window.__quorv.settings.theme);
			assert(theme === 'dark', `the first page came back with theme ${theme}`);
		}
	);

	await check('a feature notice offers to switch its pages on and opens Settings on DevOps', async () => {
		// A user from before the DevOps pages: their notice comes once, after the page starts.
		await page.evaluate(() =>
			window.__quorv.setSetting(
				'seenFeatures',
				window.__quorv.settings.seenFeatures.filter((id) => id !== 'devops' && id !== 'devops-notice')
			)
		);
		await until(
			async () => {
				const text = (await invoke('ui_settings_get'))?.text;
				return (text && !JSON.parse(text).seenFeatures?.includes('devops')) || null;
			},
			SLOW_MS,
			'the back end to keep the unseen notice'
		);
		await page.reload();
		await passVaultGate(page);
		const notice = page.getByRole('status').filter({ hasText: 'New in Quorv: Databases' });
		await notice.waitFor({ timeout: SLOW_MS });
		await shot(page, 'settings-feature-notice');
		await notice.getByRole('button', { name: 'Switch them on here' }).click();
		await dialog
			.getByTestId('devops-settings')
			.or(dialog.locator('[data-tab="devops"][aria-selected="true"]'))
			.first()
			.waitFor();
		assert(
			(await dialog.locator('[data-tab="devops"]').getAttribute('aria-selected')) === 'true',
			'the dialog is not on DevOps'
		);
		await until(async () => (await notice.count()) === 0, SLOW_MS, 'the notice to go after its button');
		await page.keyboard.press('Escape');
	});

	await check('Security: the vault shows unlocked with a password, and Lock now locks it', async () => {
		await openTab('Security');
		const security = dialog.getByTestId('security-page');
		await until(
			async () => (await security.getByTestId('password-status').textContent()).trim() === 'Set',
			'password status'
		);
		assert((await security.getByTestId('lock-status').textContent()).trim() === 'Unlocked', 'lock status');
		assert(
			(await security.getByText(/Unlock with (Windows Hello|Touch ID|Fingerprint)/).count()) === 0,
			'a platform unlock shows on Linux'
		);
		await shot(page, 'settings-security');
		await security.getByRole('button', { name: 'Lock now' }).click();
		await page.getByTestId('lock-screen').waitFor();
		assert((await invoke('vault_is_locked')) === true, 'the back end vault is not locked');
		await shot(page, 'settings-locked');
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
