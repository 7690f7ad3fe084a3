// Hosts of ~/.ssh/config imported end to end in headless Chromium against `quorv --headless`
// (QUORV_COMMAND, started here in the HOME of the caller, which holds the configuration written
// below: an Include, a Match block whose exec command nobody approved, a ProxyJump and a weakening).
// The import shows each host's report and creates the chosen hosts in a new folder; the session
// editor shows the imported file's report, and ticks made there and in the import survive saving
// and a restart. Then RDP hosts are imported from pasted JSON. Prints `N passed, M failed`.
import { mkdirSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';

if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');

const MATCH_COMMAND = 'test -e /nonexistent/quorv-e2e';
const ssh = join(homedir(), '.ssh');
mkdirSync(join(ssh, 'conf.d'), { recursive: true });
writeFileSync(
	join(ssh, 'config'),
	[
		'# written by the import check',
		'Include conf.d/*',
		'Host web',
		'    HostName web.example.test',
		'    User ann',
		'    Port 2222',
		'    IdentityFile ~/.ssh/id_web',
		'    ForwardAgent yes',
		'    ProxyJump bastion',
		'Host bastion',
		'    HostName bastion.example.test',
		'    User jump',
		`Match exec "${MATCH_COMMAND}"`,
		'    Compression yes',
		''
	].join('\n')
);
writeFileSync(join(ssh, 'conf.d', 'db'), 'Host db\n    HostName db.example.test\n    User dba\n');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-sshconfig-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

const backend = await startBackend();
const profile = tempFolder('quorv-sshconfig-e2e-');
let context;

try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 900 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(backend.url());
	await passVaultGate(page);

	const sidebar = page.getByTestId('sidebar');
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text });
	const openMenuItem = async (name) => {
		await sidebar.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name, exact: true }).click();
	};
	const sessionRow = (name) => page.getByTestId('session-row').filter({ hasText: name });
	const openEditor = async (name) => {
		await sessionRow(name)
			.getByRole('button', { name: `Edit ${name}` })
			.click();
		const editor = page.getByRole('dialog', { name: 'Edit session' });
		await editor.waitFor();
		return editor;
	};

	await check('the import lists the configured hosts with their reports', async () => {
		await openMenuItem('Import from SSH config');
		const dialog = page.getByTestId('sshconfig-import');
		const host = (alias) => dialog.locator(`[data-testid="import-host"][data-alias="${alias}"]`);
		await host('web').waitFor({ timeout: SLOW_MS });
		const aliases = await dialog.getByTestId('import-host').evaluateAll((rows) => rows.map((r) => r.dataset.alias));
		assert(JSON.stringify(aliases) === '["web","bastion","db"]', `hosts: ${JSON.stringify(aliases)}`);
		const web = host('web');
		const row = await web.innerText();
		assert(row.includes('ann@web.example.test:2222'), `web row: ${row}`);
		assert(row.includes('via bastion.example.test'), `web row shows no jump host: ${row}`);
		// The weakening and the Match exec command at least; the machine's own ssh_config may add more.
		const pending = (text) => Number(/(\d+) need your approval/.exec(text)?.[1] ?? 0);
		const before = pending(row);
		assert(before >= 2, `web row: ${row}`);
		await web.getByRole('button', { name: 'Details' }).click();
		const weakening = web.getByTestId('weakening').filter({ hasText: 'ForwardAgent yes' });
		await weakening.waitFor();
		assert(
			(await weakening.innerText()).includes('lets the server use your keys'),
			`reason: ${await weakening.innerText()}`
		);
		await web.getByTestId('command').filter({ hasText: MATCH_COMMAND }).waitFor();
		await weakening.getByRole('checkbox').check();
		await until(async () => pending(await web.innerText()) === before - 1, 'the count to follow the tick');
		await shot(page, 'sshconfig-import');
	});

	await check('the chosen hosts become sessions in a new folder', async () => {
		const dialog = page.getByTestId('sshconfig-import');
		for (const alias of ['web', 'db'])
			await dialog
				.locator(`[data-testid="import-host"][data-alias="${alias}"]`)
				.getByRole('checkbox', { name: alias })
				.check();
		await dialog.getByTestId('import-into').selectOption({ label: 'New folder' });
		await page.getByRole('button', { name: 'Import selected (2)' }).click();
		await page.getByText('Give the new folder a name').waitFor();
		await dialog.getByLabel('Folder name').fill('From ssh config');
		await page.getByRole('button', { name: 'Import selected (2)' }).click();
		await toastWith('Imported 2 hosts').waitFor({ timeout: SLOW_MS });
		await dialog.waitFor({ state: 'detached' });
		await page.getByTestId('folder-row').filter({ hasText: 'From ssh config' }).waitFor();
		await sessionRow('web').waitFor();
		await sessionRow('db').waitFor();
	});

	const reportTicks = async (editor) => {
		const options = editor.getByTestId('ssh-options');
		await options.scrollIntoViewIfNeeded();
		await options.getByTestId('options-report').waitFor({ timeout: SLOW_MS });
		await options.getByTestId('report-approvals').scrollIntoViewIfNeeded();
		const forward = options.getByTestId('weakening').filter({ hasText: 'ForwardAgent yes' }).getByRole('checkbox');
		const command = options.getByTestId('command').filter({ hasText: MATCH_COMMAND }).getByRole('checkbox');
		return { options, forward, command };
	};

	await check('the editor shows the imported file, its report and the import tick; a new tick is saved', async () => {
		const editor = await openEditor('web');
		const { options, forward, command } = await reportTicks(editor);
		await options.getByTestId('imported-banner').getByText('Imported from ~/.ssh/config as web').waitFor();
		assert(await forward.isChecked(), 'the tick made in the import was lost');
		assert(!(await command.isChecked()), 'the command was allowed without a tick');
		await options.getByTestId('weaker-badge').waitFor();
		const lines = await options.getByTestId('report-line').allInnerTexts();
		assert(
			lines.some((l) => l.includes('ForwardAgent yes') && l.includes('config:8')),
			`report lines: ${JSON.stringify(lines)}`
		);
		await command.check();
		await shot(page, 'sshconfig-editor');
		await editor.getByTestId('editor-save').click();
		await editor.waitFor({ state: 'detached' });
	});

	await check('the ticks survive a restart of the back end', async () => {
		if (backend.restart) {
			await page.goto('about:blank');
			await backend.restart();
		}
		await page.goto(backend.url());
		await passVaultGate(page);
		await sessionRow('web').waitFor({ timeout: SLOW_MS });
		const editor = await openEditor('web');
		const { forward, command } = await reportTicks(editor);
		assert(await forward.isChecked(), 'the weakening tick was lost');
		assert(await command.isChecked(), 'the command tick was lost');
		await shot(page, 'sshconfig-editor-reloaded');
		await editor.getByRole('button', { name: 'Cancel' }).click();
	});

	await check('RDP hosts from pasted JSON, with the ones that cannot be imported listed', async () => {
		await openMenuItem('Import RDP hosts');
		const dialog = page.getByTestId('rdp-import');
		await dialog.getByTestId('rdp-json').fill(
			JSON.stringify({
				hosts: [
					{ name: 'office-pc', ip: '10.1.2.3', port: '3390', username: 'ann', domain: 'LAN', folder: 'Desktops' },
					{ name: 'far-pc', host: 'far.example.test', port: '70000' },
					{ name: 'a shell', host: 'shell.example.test', connectionType: 'ssh' },
					{ name: 'lab-pc', address: 'lab.example.test', folder: 'Desktops' }
				]
			})
		);
		await dialog.getByRole('button', { name: 'Parse' }).click();
		await dialog.getByTestId('rdp-skipped').getByText('far-pc: port is not between 1 and 65535').waitFor();
		const rows = await dialog.getByTestId('rdp-host').allInnerTexts();
		assert(rows.length === 2, `rows: ${JSON.stringify(rows)}`);
		assert(rows[0].includes('ann@10.1.2.3:3390 · LAN'), `row: ${rows[0]}`);
		await shot(page, 'rdp-import');
		await page.getByRole('button', { name: 'Import selected (2)' }).click();
		await toastWith('Imported 2 RDP hosts').waitFor({ timeout: SLOW_MS });
		await dialog.waitFor({ state: 'detached' });
		const desktops = page.getByTestId('folder-row').filter({ hasText: 'Desktops' });
		await desktops.waitFor();
		assert((await desktops.count()) === 1, 'the folder was made twice');
		await sessionRow('office-pc').waitFor();
		await sessionRow('lab-pc').waitFor();
		await shot(page, 'rdp-imported');
	});

	await check('no page errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close();
	await backend.close();
}

finish();
