// Registries that cannot be reached, in headless Chromium on the real back end (QUORV_COMMAND,
// started here) whose recipe and plug-in registries name a closed port on this computer: in each
// of the nine languages, Recipes → Browse and Plugins → Marketplace show the language's short
// sentence, whole inside the sidebar, and the fetch's own words only once Details is opened; the
// status bar's clock is written the language's way.
// Prints `N passed, M failed`; exits 1 on a failure.
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { assert, checks, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { CATALOGUES, LANGUAGES } from './language-rules.mjs';

let currentPage = null;
const afterFailure = (results) =>
	currentPage
		?.screenshot({ path: join(SHOT_DIR, `quorv-registry-failures-fail-${results.length}.png`) })
		.catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

let backend = null;
let context = null;
try {
	const opened = await openAppPage(tempFolder('quorv-registry-failures-'));
	({ backend, context } = opened);
	const { page, pageErrors } = opened;
	currentPage = page;
	const sidebar = page.getByTestId('sidebar');

	/** What the failure shows in the sidebar: its sentence, whether the detail is hidden, and
	 * whether any of it reaches past the failure's or the sidebar's edge. */
	const shown = (testid) =>
		page.evaluate((id) => {
			const box = document.querySelector(`[data-testid="${id}"]`);
			if (!box || !box.checkVisibility()) return null;
			const side = document.querySelector('[data-testid="sidebar"]').getBoundingClientRect();
			const outer = box.getBoundingClientRect();
			const sentence = box.querySelector('p');
			const pre = box.querySelector('pre');
			const inside = (r) => r.left >= side.left - 1 && r.right <= side.right + 1;
			return {
				sentence: sentence?.textContent.trim() ?? '',
				summary: box.querySelector('summary')?.textContent.trim() ?? '',
				detailHidden: !pre || !pre.checkVisibility(),
				fits: inside(outer) && (!sentence || sentence.scrollWidth <= sentence.clientWidth + 1),
				detail: pre?.textContent ?? ''
			};
		}, testid);

	const section = (id) =>
		page.evaluate((value) => {
			window.__quorv.shell.sidebarSection = value;
		}, id);

	for (const { code } of LANGUAGES) {
		const words = CATALOGUES[code];
		await check(`${code}: Recipes → Browse and Plugins → Marketplace say the registry cannot be reached`, async () => {
			await page.evaluate((value) => window.__quorv.setSetting('locale', value), code);
			await page.waitForSelector(`html[lang="${code}"]`, { state: 'attached' });
			// The status bar's clock is written the language's way: 24-hour where the language counts
			// so (most of them), and never with the English AM/PM outside English.
			const clock = page.getByTestId('statusbar').locator('.clock');
			const cycle = new Intl.DateTimeFormat(code, { hour: 'numeric' }).resolvedOptions().hourCycle;
			const fits = (text) =>
				(code === 'en' || !/\b(AM|PM)\b/.test(text)) &&
				(cycle === 'h23' || cycle === 'h24' ? /^\d{2}:\d{2}$/.test(text) : /\d{2}:\d{2}/.test(text));
			await until(async () => fits(((await clock.textContent()) ?? '').trim()), SLOW_MS, `the ${code} clock`).catch(
				async (error) => {
					throw new Error(`${error.message}: it reads ${JSON.stringify(await clock.textContent())} (${cycle})`);
				}
			);
			for (const [id, open, testid, key] of [
				[
					'recipes',
					() => sidebar.getByTestId('recipes-tab-browse').click(),
					'recipes-registry-error',
					'recipes.registry_failed'
				],
				[
					'plugins',
					() => sidebar.getByTestId('plugins-panel').getByRole('tab').nth(1).click(),
					'marketplace-registry-error',
					'marketplace.registry_failed'
				]
			]) {
				await section(id);
				await open();
				const seen = await until(
					async () => {
						const now = await shown(testid);
						return now && now.sentence === words[key] ? now : null;
					},
					SLOW_MS,
					`the ${id} registry's failure in ${code}`
				).catch(async (error) => {
					throw new Error(`${error.message}; the panel shows ${JSON.stringify(await shown(testid))}`);
				});
				assert(seen.summary === words['help.details'], `${id}: the disclosure reads ${JSON.stringify(seen.summary)}`);
				assert(seen.detailHidden, `${id}: the fetch's own words show before Details is opened`);
				assert(seen.fits, `${id}: the sentence reaches past the panel's edge`);
				if (code === 'en' || code === 'ru') await shot(page, `registry-failure-${id}-${code}`);
				if (code === 'en') {
					await sidebar.getByTestId(testid).locator('summary').click();
					const opened = await shown(testid);
					assert(!opened.detailHidden && /127\.0\.0\.1/.test(opened.detail), `${id}: Details shows ${opened.detail}`);
					assert(opened.fits, `${id}: the opened detail reaches past the panel's edge`);
					await shot(page, `registry-failure-${id}-details`);
					await sidebar.getByTestId(testid).locator('summary').click();
				}
			}
		});
	}

	await check('the page threw no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close().catch(() => {});
	await backend?.close();
}
finish();
