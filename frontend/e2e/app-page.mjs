// The application's page on a back end started here, in a browser of its own: the page's errors
// collected and the vault gate passed. Terminals paint with the DOM renderer (no WebGL), whose rows
// the checks read.
import { startBackend } from './backend.mjs';
import { FLAGS, launch } from './harness.mjs';
import { passVaultGate } from './vault-gate.mjs';

/** Starts a back end and a browser with the profile folder `profile` and opens the page past the
 * vault gate; `beforeLoad(page)` runs before the page loads (to watch its socket). A failure on the
 * way closes what it started. */
export async function openAppPage(profile, { beforeLoad } = {}) {
	const backend = await startBackend();
	let context = null;
	try {
		const launched = await launch(profile, {
			args: [...FLAGS, '--disable-webgl'],
			viewport: { width: 1280, height: 800 }
		});
		context = launched.context;
		const page = launched.page;
		const pageErrors = [];
		page.on('pageerror', (error) => pageErrors.push(String(error)));
		beforeLoad?.(page);
		await page.goto(backend.url());
		await passVaultGate(page);
		return { backend, context, page, pageErrors };
	} catch (error) {
		await context?.close().catch(() => {});
		await backend.close();
		throw error;
	}
}
