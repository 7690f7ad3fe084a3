// The tab bar's page menu as a user works it: a press on the page button opens the menu, a press
// on an item picks that page.
import { SLOW_MS } from './harness.mjs';

/** Opens the page menu and picks the page `name`. */
export async function pickPage(page, name) {
	await page.getByTestId('tabbar').locator('button.page').click();
	const item = page.getByRole('menuitemradio', { name });
	await item.waitFor({ timeout: SLOW_MS });
	await item.click();
}
