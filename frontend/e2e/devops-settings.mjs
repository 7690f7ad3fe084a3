// Settings → DevOps as a user finds it: the dialog open on its DevOps tab once every tool's status
// line has come (a program's line comes when its check answers and makes its row taller, so the
// switches below it move).
import { SLOW_MS, until } from './harness.mjs';

/** Opens Settings on its DevOps tab and waits until every tool shows its status line; answers the dialog. */
export async function openDevopsSettings(page) {
	await page.getByRole('button', { name: 'Open settings' }).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByRole('tab', { name: /^DevOps/ }).click();
	const tools = dialog.getByTestId('devops-page');
	await tools.waitFor({ timeout: SLOW_MS });
	const rows = tools.locator('[data-testid^="devops-"]:not([data-testid$="-status"])');
	const lines = tools.locator('[data-testid^="devops-"][data-testid$="-status"]');
	await until(
		async () => (await rows.count()) > 0 && (await lines.count()) === (await rows.count()),
		SLOW_MS,
		'every DevOps tool to show its status'
	);
	return dialog;
}
