// The frame of the file explorer's end-to-end scripts in headless Chromium: `quorv --headless`
// (QUORV_COMMAND, started here) and a root sshd with a throw-away user (e2e/sshd.mjs) who logs in
// with a new key. A script that cannot run here (not root, no sshd) exits 77; under CI it fails.
import { join } from 'node:path';
import { openAppPage } from './app-page.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { assert, checks, SHOT_DIR, skipUnlessCi, tempFolder } from './harness.mjs';

/** FNV-1a (32 bits) of the UTF-8 bytes of `text`, in eight hexadecimal digits. */
export function fnv1a(text) {
	let hash = 0x811c9dc5;
	for (const byte of Buffer.from(text, 'utf8')) hash = Number((BigInt((hash ^ byte) >>> 0) * 16777619n) & 0xffffffffn);
	return hash.toString(16).padStart(8, '0');
}

/**
 * Runs an explorer script: starts the sshd (`sshdOptions` for startSshd) and authorises a new key
 * for its user, then `run({ sshd, key, check, openPage })`. `openPage()` opens the application's
 * page and gives `{ backend, context, page, pageErrors, explorer, row, menuItem, toastWith,
 * openSshTab }`. A failed check leaves a picture of the page (quorv-NAME-fail-N.png). After `run`
 * a last check finds that the page threw no errors. Everything started is closed, also when a step
 * of the setup fails; then the count is printed and the process ends (`N passed, M failed`, 1 on a
 * failure).
 */
export async function explorerRun(name, run, { sshdOptions } = {}) {
	const skip = sshdSkipReason();
	if (skip || !process.env.QUORV_COMMAND) skipUnlessCi(skip || 'QUORV_COMMAND is not set');

	let opened = null;
	const afterFailure = (results) =>
		opened?.page.screenshot({ path: join(SHOT_DIR, `quorv-${name}-fail-${results.length}.png`) }).catch(() => {});
	const { check, finish } = checks({ onFail: afterFailure });

	let sshd = null;
	try {
		sshd = await startSshd(sshdOptions);
		const key = makeKey(tempFolder('quorv-e2e-keys-'), name);
		sshd.authorize(key.publicLine);

		const openPage = async () => {
			opened = await openAppPage(tempFolder(`quorv-${name}-e2e-`));
			const { page } = opened;
			const explorer = page.getByTestId('explorer');
			return {
				...opened,
				explorer,
				row: (entry) => explorer.locator(`[data-testid="explorer-entry"][data-name="${entry}"]`),
				menuItem: (label) => page.getByRole('menuitem', { name: label, exact: true }),
				toastWith: (text) => page.locator('[role="status"]', { hasText: text }),
				/** Opens an SSH tab on the sshd as its user, with the key. */
				openSshTab: () => openKeyTab(page, { port: sshd.port, user: sshd.user, key: key.path })
			};
		};
		await run({ sshd, key, check, openPage });

		await check('the page threw no errors', async () => {
			assert(opened, 'the page was never opened');
			assert(opened.pageErrors.length === 0, opened.pageErrors.join('\n'));
		});
	} finally {
		await opened?.context.close().catch(() => {});
		await opened?.backend.close();
		await sshd?.stop();
	}
	finish();
}
