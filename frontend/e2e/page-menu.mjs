// The tab bar's page menu as a user works it: a press on the page button right after the menu closed
// may be taken as the press that closed it (the button waits a moment before it opens the menu
// again), so the button is pressed again until the menu shows the page.
import { SLOW_MS, until } from './harness.mjs';

/** Opens the page menu and picks the page `name`. */
export async function pickPage(page, name) {
	const item = page.getByRole('menuitemradio', { name });
	await until(
		async () => {
			if (await item.isVisible().catch(() => false)) return true;
			await page.getByTestId('tabbar').locator('button.page').click();
			return item.waitFor({ timeout: 1000 }).then(
				() => true,
				() => false
			);
		},
		SLOW_MS,
		`the page menu to offer ${name}`
	);
	await item.click();
}
