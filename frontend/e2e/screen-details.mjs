// Details of several screens in headless Chromium on the real back end (QUORV_COMMAND, started in
// the private home of tests/e2e/frontend_checks.sh), switched through the language picker the user
// has:
// - Settings opens with the keyboard on its selected tab (General), not in a field of the page;
// - the Password managers page on Linux without the client: the install advice for Debian and
//   Ubuntu drawn as code, no back quote shown, no Homebrew command and no ".exe" hint;
// - local terminal tabs opened before a language switch take the new language's default title
//   (with their number), and one opened after it is named in that language;
// - the New connection dialog of the Databases page in each of the nine languages: no button
//   label on two lines, nothing cut.
// Pictures (QUORV_SCREENSHOT_DIR): quorv-details-settings-focus.png, quorv-details-pwmanager.png,
// quorv-details-tabs-{de,ru}.png, quorv-details-db-editor-{code}.png. Prints `N passed, M failed`.
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { switchDatabasesOn } from './db-page.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { CATALOGUES, LANGUAGES } from './language-rules.mjs';
import { cutTexts } from './text-probes.mjs';
import { passVaultGate } from './vault-gate.mjs';

if (!process.env.QUORV_COMMAND) throw new Error('QUORV_COMMAND is needed');

let page;
let failures = 0;
const { check, broke, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-details-failed-${failures}.png`) }).catch(() => {});
	}
});

const SETTINGS = '[role="dialog"]:has([data-testid="settings-dialog"])';
let shownCode = 'en';

const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));

async function openSettings() {
	const dialog = page.locator(SETTINGS);
	if (await dialog.isVisible()) return dialog;
	await page.getByRole('button', { name: CATALOGUES[shownCode]['titlebar.open_settings'], exact: true }).click();
	await dialog.waitFor();
	return dialog;
}

async function closeSettings() {
	const dialog = page.locator(SETTINGS);
	await page.keyboard.press('Escape');
	await dialog.waitFor({ state: 'detached' });
}

/** Switches the language with the picker on Settings → General; waits until the page has it. */
async function chooseLanguage(code) {
	const dialog = await openSettings();
	await dialog.locator('[role="tab"][data-tab="general"]').click();
	const { nativeName } = LANGUAGES.find((l) => l.code === code);
	await dialog.getByTestId('language-picker').click();
	const popup = page.getByTestId('language-popup');
	await popup
		.locator('.row')
		.filter({ has: page.locator('.native').getByText(nativeName, { exact: true }) })
		.click();
	await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
	shownCode = code;
	await closeSettings();
}

/** The titles of the tab bar's tabs, in order. */
const tabTitles = () => page.getByTestId('tabbar').locator('.title').allInnerTexts();

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-details-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1100, height: 800 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page);
	await page.getByTestId('sidebar').waitFor({ timeout: SLOW_MS });

	await check('Settings opens with the keyboard on its General tab, not in a field', async () => {
		await openSettings();
		const focused = await until(
			() =>
				page.evaluate(() => {
					const el = document.activeElement;
					return el && el !== document.body
						? { tag: el.tagName, role: el.getAttribute('role'), tab: el.dataset.tab }
						: null;
				}),
			PAGE_READY_MS,
			'a focused control'
		);
		assert(focused.role === 'tab' && focused.tab === 'general', `the focus is on ${JSON.stringify(focused)}`);
		await settled();
		await shot(page, 'details-settings-focus');
		await closeSettings();
		return JSON.stringify(focused);
	});

	await check(
		'the Password managers page gives the Linux install advice as code: no back quote, brew or .exe',
		async () => {
			const dialog = await openSettings();
			await dialog.locator('[role="tab"][data-tab="pwmanagers"]').click();
			const pwm = dialog.getByTestId('pwmanager-page');
			await pwm.waitFor();
			const status = pwm.getByTestId('pwm-client-status');
			await until(async () => (await status.innerText()) !== 'Checking…' || null, SLOW_MS, 'the client checked');
			await pwm.getByRole('button', { name: 'Open the releases page' }).waitFor();
			const text = await pwm.innerText();
			for (const wrong of ['`', 'brew', 'Homebrew', '.exe']) assert(!text.includes(wrong), `"${wrong}" in ${text}`);
			const codes = await pwm.locator('code').allInnerTexts();
			assert(
				codes.includes('sudo apt install ./go-passbolt-cli_*.deb'),
				`the commands drawn as code: ${JSON.stringify(codes)}`
			);
			await settled();
			await shot(page, 'details-pwmanager');
			await closeSettings();
			return JSON.stringify(codes);
		}
	);

	await check('local tabs opened before a language switch take its title; a new one is named in it', async () => {
		const newLocal = async () => {
			await page.keyboard.press('Control+t');
		};
		await newLocal();
		await newLocal();
		await until(async () => (await tabTitles()).length === 2 || null, SLOW_MS, 'two tabs');
		assert(JSON.stringify(await tabTitles()) === '["Local","Local 2"]', JSON.stringify(await tabTitles()));
		await chooseLanguage('de');
		await until(
			async () => JSON.stringify(await tabTitles()) === '["Lokal","Lokal 2"]' || null,
			SLOW_MS,
			'the German titles'
		).catch(async (error) => {
			throw new Error(`${error.message}; the tabs read ${JSON.stringify(await tabTitles())}`);
		});
		await newLocal();
		await until(async () => (await tabTitles()).length === 3 || null, SLOW_MS, 'three tabs');
		assert(JSON.stringify(await tabTitles()) === '["Lokal","Lokal 2","Lokal 3"]', JSON.stringify(await tabTitles()));
		await shot(page, 'details-tabs-de');
		await chooseLanguage('ru');
		const ru = CATALOGUES.ru['tabs.local_title'];
		await until(
			async () => JSON.stringify(await tabTitles()) === JSON.stringify([ru, `${ru} 2`, `${ru} 3`]) || null,
			SLOW_MS,
			'the Russian titles'
		);
		await shot(page, 'details-tabs-ru');
		await chooseLanguage('en');
		await until(
			async () => JSON.stringify(await tabTitles()) === '["Local","Local 2","Local 3"]' || null,
			SLOW_MS,
			'the English titles again'
		);
		return JSON.stringify(await tabTitles());
	});

	await check('the Databases switch turns the page on', async () => {
		if (shownCode !== 'en') await chooseLanguage('en');
		await switchDatabasesOn(page);
	});
	const EDITOR = '[role="dialog"]:has([data-testid="db-connection-editor"])';
	for (const { code } of LANGUAGES) {
		await check(`${code}: the New connection dialog keeps each button label on one line`, async () => {
			if (shownCode !== code) await chooseLanguage(code);
			const picker = page.getByTestId('tabbar').locator('button.page');
			if (!(await page.getByTestId('databases-page').isVisible())) {
				await picker.click();
				await page.getByRole('menuitemradio', { name: CATALOGUES[code]['nav.databases'] ?? 'Databases' }).click();
				await page.getByTestId('databases-page').waitFor({ timeout: SLOW_MS });
			}
			await page
				.getByTestId('db-sidebar')
				.getByRole('button', { name: CATALOGUES[code]['db.new_connection'], exact: true })
				.click();
			const editor = page.locator(EDITOR);
			await editor.waitFor();
			await settled();
			const buttons = editor.locator('footer button');
			assert((await buttons.count()) === 3, `${await buttons.count()} buttons`);
			const heights = await buttons.evaluateAll((nodes) =>
				nodes.map((n) => {
					const range = document.createRange();
					range.selectNodeContents(n);
					const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
					return { text: n.innerText, lines: lines.size };
				})
			);
			const wrapped = heights.filter((h) => h.lines > 1);
			await shot(page, `details-db-editor-${code}`);
			const cut = await page.evaluate(cutTexts, [`${EDITOR} footer`, Object.entries(CATALOGUES[code])]);
			await page.keyboard.press('Escape');
			await editor.waitFor({ state: 'detached' });
			assert(wrapped.length === 0, `on two lines: ${JSON.stringify(wrapped)}`);
			assert(cut.length === 0, cut.map((c) => `${c.element} ${c.key} "${c.text}": ${c.problem}`).join('; '));
			return heights.map((h) => h.text).join(' | ');
		});
	}
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}
finish();
