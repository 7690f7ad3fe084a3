// Whether the first-run setup was finished belongs to the data folder, not to one browser: a
// second, fresh browser profile on the same `quorv --headless` shows no wizard once setup was done
// in the first, and an older install whose page kept the flag only in its own storage has it
// copied to the back end, so a fresh profile there shows no wizard either.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { E2E_PASSWORD, finishSetup, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, pageApi, pageReady, shot, SLOW_MS, tempFolder } from './harness.mjs';

const { check, broke, finish } = checks();
const backends = [];
const contexts = [];

/** A new browser profile on `backend`, past the vault gate; resolves with its page. */
async function freshProfile(backend, { oldFlag = false } = {}) {
	// The application serves one page at a time: the profile before this one goes first.
	for (const open of contexts.splice(0)) await open.close();
	const { context, page } = await launch(tempFolder('quorv-setup-profile-'), {
		viewport: { width: 1280, height: 800 }
	});
	contexts.push(context);
	// An install from before the back end kept the record: the page's own settings say set up.
	if (oldFlag)
		await page.addInitScript(() => {
			if (!localStorage.getItem('quorv-settings'))
				localStorage.setItem('quorv-settings', JSON.stringify({ setupComplete: true, seenFeatures: [] }));
		});
	await page.goto(backend.url());
	await pageReady(page);
	await passVaultGate(page, E2E_PASSWORD, SLOW_MS, { setup: false });
	await page.getByTestId('sidebar').waitFor({ timeout: SLOW_MS });
	await page.waitForFunction(() => !document.querySelector('[data-testid="setup-checking"]'), null, {
		timeout: SLOW_MS
	});
	return page;
}

/** The wizard does not cover the application, and the page keeps the finished setup. */
async function noWizard(page) {
	await page.getByTestId('sessions-section').waitFor({ timeout: SLOW_MS });
	if ((await page.getByTestId('setup-wizard').count()) !== 0) {
		await shot(page, 'setup-wizard-again');
		const stored = await pageApi(page)('settings.settingsGet', 'setup_complete').catch(String);
		throw new Error(`the first-run wizard shows again (the back end holds ${JSON.stringify(stored)})`);
	}
	const flag = await page.evaluate(() => JSON.parse(localStorage.getItem('quorv-settings') ?? '{}').setupComplete);
	assert(flag === true, `the page's setupComplete is ${flag}`);
}

try {
	const backend = await startBackend();
	backends.push(backend);

	await check('setup finished in one browser profile is recorded by the back end', async () => {
		const page = await freshProfile(backend);
		await page.getByTestId('setup-wizard').waitFor({ timeout: SLOW_MS });
		assert(await finishSetup(page, SLOW_MS), 'the wizard did not show on a new data folder');
		const stored = await pageApi(page)('settings.settingsGet', 'setup_complete');
		assert(stored === 'true', `the back end holds ${JSON.stringify(stored)}`);
	});

	await check('a second, fresh browser profile on the same data folder shows no wizard', async () => {
		const page = await freshProfile(backend);
		await noWizard(page);
		await shot(page, 'setup-second-profile');
	});

	// Another data folder, whose first page is an older install's (its own flag only).
	const other = tempFolder('quorv-setup-home-');
	const home = join(other, 'home');
	mkdirSync(join(home, '.config'), { recursive: true });
	mkdirSync(join(other, 'run'), { recursive: true, mode: 0o700 });
	const older = await startBackend({
		env: {
			HOME: home,
			XDG_DATA_HOME: join(home, '.local/share'),
			XDG_CONFIG_HOME: join(home, '.config'),
			XDG_CACHE_HOME: join(home, '.cache'),
			XDG_RUNTIME_DIR: join(other, 'run')
		}
	});
	backends.push(older);

	await check("an older install's stored flag is recorded once, and a fresh profile then shows no wizard", async () => {
		const page = await freshProfile(older, { oldFlag: true });
		await noWizard(page);
		const call = pageApi(page);
		await page.waitForFunction(
			async () => (await window.__quorv.api.settings.settingsGet('setup_complete')) === 'true',
			null,
			{ timeout: SLOW_MS, polling: 200 }
		);
		assert((await call('settings.settingsGet', 'setup_complete')) === 'true', 'the flag was not recorded');
		const fresh = await freshProfile(older);
		await noWizard(fresh);
	});
} catch (error) {
	broke(error);
} finally {
	for (const context of contexts) await context.close().catch(() => {});
	for (const backend of backends) await backend.close().catch(() => {});
}
finish();
