// The toolchain against the real back end (QUORV_COMMAND, started in the private home of
// tests/e2e/frontend_toolchain.sh), whose OpenTofu release feed is a loopback TLS server with a
// throwaway CA serving release 1.8.0 (QUORV_E2E_DATA_DIR: the back end's data folder): an install
// from the page with its events, the check afterwards, an unknown tool, and the DevOps page's
// status lines.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';

let page;
let failures = 0;
const { check, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-toolchain-failed-${failures}.png`) }).catch(() => {});
	}
});
const dataDir = process.env.QUORV_E2E_DATA_DIR;

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-toolchain-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1100, height: 800 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page);

	await check('installing OpenTofu sends its lines, then one closing event, and answers the new state', async () => {
		const got = await page.evaluate(async () => {
			const events = [];
			const stop = await window.__quorv.listen('toolchain-install-tofu', (e) => events.push(e.payload));
			const status = await window.__quorv.invoke('toolchain_install', { tool: 'tofu' });
			// The closing event is sent before the answer; give the page's socket a moment anyway.
			const until = Date.now() + 10_000;
			while (!events.some((e) => e.done) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
			stop();
			return { status, events };
		});
		const exe = `${dataDir}/tools/opentofu/1.8.0/tofu`;
		assert(got.status.installed === true && got.status.version === '1.8.0', `status ${JSON.stringify(got.status)}`);
		assert(got.status.path === exe, `path ${got.status.path}`);
		assert(existsSync(exe), `${exe} was not written`);
		const lines = got.events.map((e) => e.message);
		const expected = [
			'Asking GitHub for the latest release…',
			'Downloading tofu_1.8.0_linux_amd64.tar.gz…',
			'Verifying against the published SHA256SUMS…',
			'Unpacking…',
			`OpenTofu 1.8.0 installed at ${exe}`,
			'1.8.0'
		];
		assert(JSON.stringify(lines) === JSON.stringify(expected), `lines ${JSON.stringify(lines)}`);
		const closing = got.events.filter((e) => e.done);
		assert(closing.length === 1 && closing[0].success && got.events.at(-1).done, 'one closing event, last');
	});

	await check('the check finds the installed version, and an unknown tool is refused', async () => {
		const status = await page.evaluate(() => window.__quorv.invoke('toolchain_check', { tool: 'tofu' }));
		assert(status.installed && status.version === '1.8.0' && status.warning === null, JSON.stringify(status));
		const refused = await page.evaluate(() =>
			window.__quorv.invoke('toolchain_install', { tool: 'Tofu' }).then(
				() => null,
				(e) => String(e?.message ?? e)
			)
		);
		assert(refused !== null && refused.includes('Unknown tool: Tofu'), `refused with ${refused}`);
	});

	await check('the DevOps page shows a status line per tool', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByTestId('settings-dialog');
		await dialog.getByRole('tab', { name: /^DevOps/ }).click();
		await dialog.getByTestId('devops-page').waitFor({ timeout: SLOW_MS });
		for (const id of ['databases', 'containers']) {
			const line = dialog.getByTestId(`devops-${id}-status`);
			await until(async () => (await line.count()) === 1, SLOW_MS, `the ${id} status line`);
			const text = (await line.textContent()).trim();
			assert(text === 'Built into Quorv, nothing to install', `${id}: ${text}`);
		}
		await shot(page, 'toolchain-devops-page');
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close?.();
}
finish();
