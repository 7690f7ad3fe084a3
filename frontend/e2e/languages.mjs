// The nine languages in headless Chromium on the real back end (QUORV_COMMAND, started in the
// private home of tests/e2e/frontend_checks.sh), switched through the language pickers the user has:
// - the first-run wizard's first step in German and Russian: no catalogue text cut by its box, no
//   button label on two lines;
// - in each language, the application shell and every page of the settings dialog show no raw
//   catalogue key, and outside English no English text the language does not keep (IDENTICAL.json);
// - the settings dialog in German and Russian, every page with its tab strip (the busiest one
//   pictured): nothing cut, no tab or button label on two lines.
// Pictures (QUORV_SCREENSHOT_DIR): quorv-languages-wizard-{de,ru}.png, quorv-languages-settings-{de,ru,zh}.png.
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { CATALOGUES, englishLeft, isRawKey, LANGUAGES } from './language-rules.mjs';
import { cutTexts, visibleTexts } from './text-probes.mjs';
import { E2E_PASSWORD, finishSetup, passVaultGate } from './vault-gate.mjs';

let page;
let failures = 0;
const { check, broke, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-languages-failed-${failures}.png`) }).catch(() => {});
	}
});

const SETTINGS = '[role="dialog"]:has([data-testid="settings-dialog"])';
const WIZARD = '[data-testid="setup-wizard"]';
const LONGEST = ['de', 'ru'];

/** The language of the page: the picker's list is in `scope`; waits until the page has installed it. */
async function chooseLanguage(scope, code) {
	const { nativeName } = LANGUAGES.find((l) => l.code === code);
	await scope.getByTestId('language-picker').click();
	const popup = page.getByTestId('language-popup');
	await popup
		.locator('.row')
		.filter({ has: page.locator('.native').getByText(nativeName, { exact: true }) })
		.click();
	await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
}

/** The visible texts under `selector` once three readings in a row agree (the page has settled). */
async function settledTexts(selector) {
	const readings = [];
	return until(
		async () => {
			readings.push((await page.evaluate(visibleTexts, selector)).sort().join('\n'));
			const last = readings.slice(-3);
			return last.length === 3 && last.every((r) => r === last[0]) && last[0].split('\n').filter(Boolean);
		},
		SLOW_MS,
		`the texts of ${selector} to settle`
	);
}

/** Raw keys, and outside English the English texts left, among `texts`. */
function textProblems(code, texts, where) {
	const problems = [];
	for (const text of texts) {
		if (isRawKey(text)) problems.push(`${where}: the raw key "${text}"`);
		const keys = englishLeft(code, text);
		if (keys.length) problems.push(`${where}: English "${text}" (${keys.join(', ')})`);
	}
	return problems;
}

/** The cut texts and wrapped labels under `selector` in `code`, as one line each. */
async function cutProblems(code, selector) {
	const cut = await page.evaluate(cutTexts, [selector, Object.entries(CATALOGUES[code])]);
	return cut.map((c) => `${c.element} ${c.key} "${c.text}": ${c.problem}`);
}

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-languages-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1100, height: 800 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	await check('the first-run screen offers the language before the master password is typed', async () => {
		const firstRun = page.getByTestId('first-run');
		await firstRun.waitFor({ timeout: PAGE_READY_MS });
		await chooseLanguage(firstRun, 'de');
		await firstRun.getByRole('heading', { name: CATALOGUES.de['setup.welcome_title'], exact: true }).waitFor();
		await firstRun.getByLabel(CATALOGUES.de['vault.master_password'], { exact: true }).waitFor();
		await shot(page, 'languages-first-run-de');
		await chooseLanguage(firstRun, 'en');
	});
	await passVaultGate(page, E2E_PASSWORD, PAGE_READY_MS, { setup: false });
	const wizard = page.getByTestId('setup-wizard');
	await wizard.waitFor({ timeout: SLOW_MS });

	for (const code of LONGEST) {
		await check(`the wizard's first step in ${code}: no text cut, no label on two lines`, async () => {
			await chooseLanguage(wizard, code);
			await wizard.getByRole('heading', { name: CATALOGUES[code]['setup.personalize_title'], exact: true }).waitFor();
			await settledTexts(WIZARD);
			await shot(page, `languages-wizard-${code}`);
			const problems = await cutProblems(code, WIZARD);
			assert(problems.length === 0, problems.join('; '));
		});
	}
	await chooseLanguage(wizard, 'en');
	await finishSetup(page);
	await page.getByTestId('sidebar').waitFor({ timeout: SLOW_MS });

	const dialog = page.locator(SETTINGS);
	let shownCode = 'en';
	let busiest = null;
	const openSettings = async () => {
		if (await dialog.isVisible()) return;
		await page.getByRole('button', { name: CATALOGUES[shownCode]['titlebar.open_settings'], exact: true }).click();
		await dialog.waitFor();
	};
	const tabs = () => dialog.getByRole('tab').evaluateAll((nodes) => nodes.map((n) => n.dataset.tab));
	const showTab = async (id) => {
		await dialog.locator(`[role="tab"][data-tab="${id}"]`).click();
		await until(
			async () => (await dialog.locator(`[role="tab"][data-tab="${id}"]`).getAttribute('aria-selected')) === 'true',
			`the tab ${id}`
		);
	};

	await check('the lock screen offers the language; the one picked there stays after the unlock', async () => {
		const sidebar = page.getByTestId('sidebar');
		await sidebar.getByRole('button', { name: CATALOGUES.en['sidebar.vault'], exact: true }).click();
		await page
			.getByTestId('vault-section')
			.getByRole('button', { name: CATALOGUES.en['vault.lock'], exact: true })
			.click();
		const lock = page.getByTestId('lock-screen');
		await lock.waitFor();
		await chooseLanguage(lock, 'de');
		await lock.getByRole('heading', { name: CATALOGUES.de['lock.title'], exact: true }).waitFor();
		await shot(page, 'languages-lock-de');
		await lock.getByLabel(CATALOGUES.de['lock.password_placeholder'], { exact: true }).fill(E2E_PASSWORD);
		await lock.getByRole('button', { name: CATALOGUES.de['lock.unlock'], exact: true }).click();
		await lock.waitFor({ state: 'detached', timeout: SLOW_MS });
		await page.waitForSelector('html[lang="de"]', { state: 'attached' });
		await page.getByRole('button', { name: CATALOGUES.de['titlebar.open_settings'], exact: true }).waitFor();
		shownCode = 'de';
		await openSettings();
		await showTab('general');
		await chooseLanguage(dialog, 'en');
		shownCode = 'en';
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	});

	for (const { code } of LANGUAGES) {
		const what = code === 'en' ? 'no raw key' : 'no raw key and no English left';
		await check(`${code}: the shell and the settings pages show ${what}`, async () => {
			await openSettings();
			await showTab('general');
			await chooseLanguage(dialog, code);
			shownCode = code;
			const general = CATALOGUES[code]['settings.general'];
			await until(async () => (await dialog.locator('[data-tab="general"]').innerText()).includes(general), general);
			const problems = [];
			const sizes = [];
			for (const id of await tabs()) {
				await showTab(id);
				const texts = await settledTexts(SETTINGS);
				sizes.push([id, texts.length]);
				problems.push(...textProblems(code, texts, `settings ${id}`));
			}
			if (code === 'en') busiest = sizes.reduce((a, b) => (b[1] > a[1] ? b : a))[0];
			await page.keyboard.press('Escape');
			await dialog.waitFor({ state: 'detached' });
			problems.push(...textProblems(code, await settledTexts('body'), 'shell'));
			assert(problems.length === 0, problems.join('; '));
			const read = sizes.map(([id, n]) => `${id} ${n}`).join(', ');
			return code === 'en' ? `texts per page: ${read}; the busiest: ${busiest}` : `texts per page: ${read}`;
		});
	}

	await check('the settings dialog in Chinese: a picture of its busiest page', async () => {
		assert(busiest, 'the English pass found no busiest page');
		if (shownCode !== 'zh') {
			await openSettings();
			await showTab('general');
			await chooseLanguage(dialog, 'zh');
			shownCode = 'zh';
		}
		await openSettings();
		await showTab(busiest);
		await settledTexts(SETTINGS);
		await shot(page, 'languages-settings-zh');
		return busiest;
	});

	for (const code of LONGEST) {
		await check(
			`the settings dialog in ${code}, every page and its tab strip: no text cut, no label on two lines`,
			async () => {
				assert(busiest, 'the English pass found no busiest page');
				await openSettings();
				await showTab('general');
				await chooseLanguage(dialog, code);
				shownCode = code;
				const problems = [];
				for (const id of [busiest, ...(await tabs()).filter((tab) => tab !== busiest)]) {
					await showTab(id);
					await settledTexts(SETTINGS);
					if (id === busiest) await shot(page, `languages-settings-${code}`);
					problems.push(...(await cutProblems(code, SETTINGS)).map((p) => `${id}: ${p}`));
				}
				assert(problems.length === 0, problems.join('; '));
				return `the picture shows ${busiest}`;
			}
		);
	}

	await check('back in English', async () => {
		await openSettings();
		await showTab('general');
		await chooseLanguage(dialog, 'en');
		await dialog.getByRole('tab', { name: CATALOGUES.en['settings.general'] }).waitFor();
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}

finish();
