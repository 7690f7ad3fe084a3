// The Ansible page against the real back end (QUORV_COMMAND, started in the private home of
// tests/e2e/frontend_ansible.sh) with Debian's ansible-core on PATH. Through the page as a user
// works: Ansible switched on in Settings → DevOps, the engines (this machine with its version), a
// new project with its starter files, hosts added from two saved sessions (names cleaned and
// numbered, the key file and the ProxyJump argument kept, the groups made), the INI preview written
// into the project, a playbook run on this machine with its structured recap, a vault file viewed,
// decrypted and encrypted again with a password typed in the Vault tab (and a wrong one refused),
// and the same playbook over SSH (SSH_PORT, SSH_USER, SSH_KEY: the key-only sshd the script
// started) from a terminal tab's connection. Pictures go to QUORV_SCREENSHOT_DIR.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, SLOW_MS, tempFolder, until } from './harness.mjs';
import { openKeyTab } from './ssh-tab.mjs';
import { pickPage } from './page-menu.mjs';

let page;
let failures = 0;
const { check, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-ansible-failed-${failures}.png`) }).catch(() => {});
	}
});
const projects = process.env.QUORV_E2E_PROJECTS;
const { SSH_PORT, SSH_USER, SSH_KEY } = process.env;
if (!projects || !SSH_PORT || !SSH_USER || !SSH_KEY)
	throw new Error('QUORV_E2E_PROJECTS, SSH_PORT, SSH_USER and SSH_KEY are needed');
const folder = join(projects, 'site');
// A play on the control node itself: facts off, the system Python, one changed task and one skipped.
const PLAYBOOK = `---
- name: Local checks
  hosts: local
  gather_facts: false
  tasks:
    - name: Say hello
      ansible.builtin.command: echo hello
    - name: Never on this host
      ansible.builtin.debug:
        msg: skipped
      when: false
`;
const BROKEN = `---
- name: Broken
  hosts: local
  gather_facts: false
  tasks:
    - name: Give up
      ansible.builtin.fail:
        msg: the task gave up
`;
// A play whose pattern names no host of the inventory: ansible-playbook skips it and exits 0.
const NO_HOSTS = `---
- name: Web tier
  hosts: web
  gather_facts: false
  tasks:
    - name: Never runs
      ansible.builtin.ping:
`;
const INVENTORY = '[local]\nlocalhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n';
const CONFIG = '[defaults]\nroles_path = roles\n\n[ssh_connection]\npipelining = True\n';

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-ansible-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 900 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page);
	const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__quorv.invoke(c, a), [cmd, args]);
	const ansiblePage = page.getByTestId('ansible-page');
	const verdict = ansiblePage.getByTestId('ansible-verdict');
	const pageMenu = (name) => pickPage(page, name);
	let projectId = null;
	const runView = ansiblePage.getByTestId('ansible-run');
	/** Clicks `button` and waits for the verdict of the run it started (not the one before). */
	async function runAndWait(button, what) {
		const before = (await runView.getAttribute('data-run-id').catch(() => '')) ?? '';
		await button.click();
		await until(
			async () => {
				const id = (await runView.getAttribute('data-run-id').catch(() => '')) ?? '';
				return id !== '' && id !== before && (await verdict.count()) === 1;
			},
			SLOW_MS * 2,
			`${what}: the verdict`
		);
	}

	await check('Ansible switched on in Settings → DevOps opens from the page menu on the project list', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByRole('dialog');
		await dialog.getByRole('tab', { name: /^DevOps/ }).click();
		const row = dialog.getByTestId('devops-ansible');
		const toggle = row.getByRole('switch');
		await toggle.waitFor({ timeout: SLOW_MS });
		if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
		await until(async () => /2\.14/.test(await row.textContent()), SLOW_MS, 'the installed version in the row');
		await page.keyboard.press('Escape');
		await pageMenu('Ansible');
		await ansiblePage.getByTestId('ansible-projects').waitFor({ timeout: SLOW_MS });
	});

	await check('a new project opens with its starter files and this machine as the engine', async () => {
		await ansiblePage.getByRole('button', { name: 'New project' }).click();
		await page.getByTestId('ansible-new-name').fill('site');
		await page.getByTestId('ansible-new-path').fill(folder);
		await page.getByRole('button', { name: 'Create', exact: true }).click();
		await ansiblePage.getByTestId('ansible-project').waitFor({ timeout: SLOW_MS });
		const files = ansiblePage.getByTestId('ansible-files');
		await until(
			async () =>
				(await files.textContent()).includes('site.yml') && (await files.textContent()).includes('inventory.ini'),
			SLOW_MS,
			'the starter files'
		);
		const engine = ansiblePage.getByRole('combobox', { name: 'Engine' });
		await until(async () => (await engine.inputValue()) === 'engine:native', SLOW_MS, 'this machine chosen');
		const label = await engine.locator('option[value="engine:native"]').textContent();
		assert(label.trim() === 'This machine', `the engine label ${label}`);
		const version = ansiblePage.getByTestId('ansible-engine-version');
		await until(
			async () => /2\.14\.\d+/.test((await version.textContent().catch(() => '')) ?? ''),
			SLOW_MS,
			'the version'
		);
		projectId = (await invoke('ansible_list_projects')).find((p) => p.name === 'site')?.id;
		assert(projectId, 'the project is listed');
		await shot(page, 'ansible-project');
	});

	await check('hosts come from saved sessions with clean names, the key file, ProxyJump and their groups', async () => {
		await invoke('session_create', {
			name: 'web server #1',
			host: '10.0.0.5',
			port: 22,
			username: 'deploy',
			authMethod: { type: 'Key', path: '/keys/id_ed25519' },
			jumpChain: [{ host: 'bastion', port: 2222, username: 'jump', auth_method: { type: 'Agent' } }],
			tags: ['web servers']
		});
		await invoke('session_create', {
			name: 'web server #1',
			host: '10.0.0.6',
			port: 2200,
			username: 'ops',
			authMethod: { type: 'Password', password: 'never-in-the-inventory' },
			tags: []
		});
		await ansiblePage.getByRole('tab', { name: 'Inventory' }).click();
		await ansiblePage.getByRole('button', { name: 'From saved sessions' }).click();
		const dialog = page.getByTestId('ansible-from-sessions');
		const boxes = dialog.getByRole('checkbox');
		await until(async () => (await boxes.count()) === 2, SLOW_MS, 'the two sessions');
		await boxes.nth(0).check();
		await boxes.nth(1).check();
		await dialog
			.getByText('Passwords are never written into the inventory', { exact: false })
			.waitFor({ timeout: SLOW_MS });
		await shot(page, 'ansible-from-sessions');
		await dialog.getByRole('button', { name: 'Add the chosen sessions' }).click();
		const rows = ansiblePage.getByTestId('ansible-host-row');
		await until(async () => (await rows.count()) === 2, SLOW_MS, 'two host rows');
		const project = await invoke('ansible_open_project', { projectId });
		const byAddress = Object.fromEntries(project.inventoryHosts.map((h) => [h.ansibleHost, h]));
		assert(byAddress['10.0.0.5']?.name === 'web-server-1', JSON.stringify(project.inventoryHosts));
		assert(byAddress['10.0.0.6']?.name === 'web-server-1-2', JSON.stringify(project.inventoryHosts));
		assert(byAddress['10.0.0.5'].ansiblePort === null && byAddress['10.0.0.6'].ansiblePort === 2200, 'ports');
		assert(
			byAddress['10.0.0.5'].variables.ansible_ssh_common_args === '-oProxyJump=jump@bastion:2222' &&
				byAddress['10.0.0.5'].variables.ansible_ssh_private_key_file === '/keys/id_ed25519',
			JSON.stringify(byAddress['10.0.0.5'].variables)
		);
		assert(!JSON.stringify(project.inventoryHosts).includes('never-in-the-inventory'), 'no password in the inventory');
		assert(
			project.inventoryGroups.some((g) => g.name === 'web-servers') &&
				byAddress['10.0.0.5'].groups[0] === 'web-servers',
			JSON.stringify(project.inventoryGroups)
		);
		await ansiblePage.getByRole('button', { name: 'From saved sessions' }).click();
		await until(
			async () => (await dialog.getByText('in inventory').count()) === 2,
			SLOW_MS,
			'both marked in inventory'
		);
		await page.keyboard.press('Escape');
	});

	await check('the INI preview shows the hosts and is written into the project', async () => {
		await ansiblePage.getByRole('button', { name: 'INI preview' }).click();
		const preview = ansiblePage.getByTestId('ansible-ini-preview');
		await preview.waitFor({ timeout: SLOW_MS });
		const text = await preview.textContent();
		assert(/web-server-1 .*ansible_host=10\.0\.0\.5/.test(text) && text.includes('[web-servers]'), text);
		await ansiblePage.getByTestId('ansible-ini-name').fill('sessions.ini');
		await ansiblePage.getByRole('button', { name: 'Write to the project' }).click();
		await ansiblePage.getByText('Written to sessions.ini.').waitFor({ timeout: SLOW_MS });
		assert(readFileSync(join(folder, 'sessions.ini'), 'utf8') === text, 'the file holds the preview');
		await until(
			async () => (await ansiblePage.getByTestId('ansible-files').textContent()).includes('sessions.ini'),
			SLOW_MS,
			'the written file listed'
		);
		await shot(page, 'ansible-inventory');
	});

	await check('unsaved rows stay when sessions are added, and the preview waits for a save', async () => {
		const preview = ansiblePage.getByTestId('ansible-ini-preview');
		const previewButton = ansiblePage.getByRole('button', { name: 'INI preview' });
		const rows = ansiblePage.getByTestId('ansible-host-row');
		await ansiblePage.getByRole('button', { name: 'Add host' }).click();
		await until(async () => (await rows.count()) === 3, SLOW_MS, 'a third row');
		await rows.nth(2).getByRole('textbox', { name: 'Name' }).fill('draft-host');
		await until(async () => (await preview.count()) === 0, SLOW_MS, 'the preview taken away by the edit');
		assert(await previewButton.isDisabled(), 'INI preview is disabled while edits are unsaved');
		await invoke('session_create', {
			name: 'db',
			host: '10.0.0.7',
			port: 22,
			username: 'db',
			authMethod: { type: 'Agent' },
			tags: []
		});
		await ansiblePage.getByRole('button', { name: 'From saved sessions' }).click();
		const dialog = page.getByTestId('ansible-from-sessions');
		const boxes = dialog.getByRole('checkbox', { disabled: false });
		await until(async () => (await boxes.count()) === 1, SLOW_MS, 'the one session not in the inventory');
		await boxes.nth(0).check();
		await dialog.getByRole('button', { name: 'Add the chosen sessions' }).click();
		await until(async () => (await rows.count()) === 4, SLOW_MS, 'four host rows');
		const project = await invoke('ansible_open_project', { projectId });
		const names = project.inventoryHosts.map((h) => h.name);
		assert(names.includes('draft-host') && names.includes('db') && names.length === 4, JSON.stringify(names));
		assert(!('vaultPassword' in project) && project.hasVaultPassword === false, JSON.stringify(project));
		assert(!(await previewButton.isDisabled()), 'INI preview is enabled once saved');
		await previewButton.click();
		await until(
			async () => ((await preview.textContent().catch(() => '')) ?? '').includes('draft-host'),
			SLOW_MS,
			'the saved rows in the preview'
		);
	});

	await check('a file that cannot be read shows its error, not as its content', async () => {
		writeFileSync(join(folder, 'bad.yml'), Buffer.from([0x61, 0xff, 0xfe, 0x0a]));
		await ansiblePage.getByRole('button', { name: 'Refresh the files' }).click();
		const files = ansiblePage.getByTestId('ansible-files');
		await until(async () => (await files.textContent()).includes('bad.yml'), SLOW_MS, 'bad.yml listed');
		await files.getByRole('button', { name: 'bad.yml' }).click();
		const shown = ansiblePage.getByTestId('ansible-file');
		const error = shown.getByTestId('ansible-file-error');
		await error.waitFor({ timeout: SLOW_MS });
		const text = (await error.textContent()).trim();
		assert(text !== '' && !text.includes('-- Error reading file --'), text);
		assert((await error.getAttribute('role')) === 'alert', 'shown as an error');
		assert((await shown.locator('pre').count()) === 0, 'no content shown');
		await shot(page, 'ansible-file-error');
		await shown.getByRole('button', { name: 'Close' }).click();
		rmSync(join(folder, 'bad.yml'));
	});

	// The test's own playbook, inventory and configuration, and a file encrypted by ansible-vault.
	writeFileSync(join(folder, 'local.yml'), PLAYBOOK);
	writeFileSync(join(folder, 'local.ini'), INVENTORY);
	writeFileSync(join(folder, 'ansible.cfg'), CONFIG);
	writeFileSync(join(folder, 'secret.yml'), 'token: abc\n');
	const passFile = join(profile, 'vault-pass');
	writeFileSync(passFile, 'pw\n');
	execFileSync('/usr/bin/ansible-vault', ['encrypt', '--vault-password-file', passFile, join(folder, 'secret.yml')]);

	async function runLocalPlaybook(what) {
		await ansiblePage.getByRole('tab', { name: 'Playbooks' }).click();
		await ansiblePage.getByRole('button', { name: 'Refresh the files' }).click();
		await until(
			async () =>
				(await ansiblePage.getByTestId('ansible-playbook').locator('option[value="local.yml"]').count()) === 1,
			SLOW_MS,
			'local.yml offered'
		);
		await ansiblePage.getByTestId('ansible-playbook').selectOption('local.yml');
		await ansiblePage.getByTestId('ansible-inventory-file').selectOption('local.ini');
		await runAndWait(ansiblePage.getByRole('button', { name: 'Run', exact: true }), what);
		const lines = await ansiblePage
			.getByTestId('ansible-run')
			.textContent()
			.catch(() => '');
		assert((await verdict.textContent()).trim() === 'Succeeded', `${what}: ${await verdict.textContent()} ${lines}`);
		const structured = ansiblePage.getByTestId('ansible-structured');
		await structured.waitFor({ timeout: SLOW_MS });
		const text = await structured.textContent();
		assert(text.includes('Play Local checks') && text.includes('Say hello'), text);
		const row = (await ansiblePage.getByTestId('ansible-recap-row').allTextContents()).join('|');
		assert(row.includes('localhost') && row.includes('changed=1') && row.includes('skipped=1'), row);
	}

	await check('a playbook on this machine ends Succeeded with its plays and recap parsed', async () => {
		await runLocalPlaybook('local');
		await shot(page, 'ansible-local-run');
		await ansiblePage.getByRole('button', { name: 'Raw log' }).click();
		const log = await ansiblePage.getByTestId('ansible-log').textContent();
		assert(log.includes('PLAY RECAP'), log);
		await ansiblePage.getByRole('button', { name: 'Summary' }).click();
	});

	await check(
		'a failing task ends Failed (exit 2) with the host in the bad style and its message under Problems',
		async () => {
			writeFileSync(join(folder, 'broken.yml'), BROKEN);
			await ansiblePage.getByRole('button', { name: 'Refresh the files' }).click();
			await until(
				async () =>
					(await ansiblePage.getByTestId('ansible-playbook').locator('option[value="broken.yml"]').count()) === 1,
				SLOW_MS,
				'broken.yml offered'
			);
			await ansiblePage.getByTestId('ansible-playbook').selectOption('broken.yml');
			await ansiblePage.getByTestId('ansible-inventory-file').selectOption('local.ini');
			await runAndWait(ansiblePage.getByRole('button', { name: 'Run', exact: true }), 'broken');
			assert((await verdict.textContent()).trim() === 'Failed (exit 2)', await verdict.textContent());
			const structured = await ansiblePage.getByTestId('ansible-structured').textContent();
			assert(structured.includes('Problems') && structured.includes('the task gave up'), structured);
			const row = ansiblePage.getByTestId('ansible-recap-row');
			assert((await row.getAttribute('class')).includes('bad'), await row.getAttribute('class'));
			await shot(page, 'ansible-failed-run');
		}
	);

	await check('a run whose play matched no host says so instead of Succeeded', async () => {
		writeFileSync(join(folder, 'nohosts.yml'), NO_HOSTS);
		await ansiblePage.getByRole('button', { name: 'Refresh the files' }).click();
		await until(
			async () =>
				(await ansiblePage.getByTestId('ansible-playbook').locator('option[value="nohosts.yml"]').count()) === 1,
			SLOW_MS,
			'nohosts.yml offered'
		);
		await ansiblePage.getByTestId('ansible-playbook').selectOption('nohosts.yml');
		await ansiblePage.getByTestId('ansible-inventory-file').selectOption('local.ini');
		await runAndWait(ansiblePage.getByRole('button', { name: 'Run', exact: true }), 'no hosts');
		assert((await verdict.textContent()).trim() === 'No hosts matched', await verdict.textContent());
		assert((await verdict.getAttribute('class')).includes('warning'), await verdict.getAttribute('class'));
		await shot(page, 'ansible-no-hosts');
	});

	await check('a vault file encrypted with ansible-vault is viewed in the Vault tab', async () => {
		await ansiblePage.getByRole('tab', { name: 'Vault' }).click();
		await ansiblePage.getByTestId('ansible-vault-file').selectOption('secret.yml');
		const stored = ansiblePage.getByTestId('ansible-vault-stored');
		await until(
			async () => ((await stored.textContent().catch(() => '')) ?? '').startsWith('$ANSIBLE_VAULT;1.1;AES256'),
			SLOW_MS,
			'the stored text'
		);
		await shot(page, 'ansible-vault');
		// The project stores no vault password: the tab asks for one, and each action hands it to
		// ansible-vault for that run alone.
		await ansiblePage.getByTestId('ansible-vault-no-password').waitFor({ timeout: SLOW_MS });
		const viewButton = ansiblePage.getByRole('button', { name: 'View', exact: true });
		assert(await viewButton.isDisabled(), 'View waits for a password');
		await ansiblePage.getByTestId('ansible-vault-password').fill('pw');
		await runAndWait(viewButton, 'vault view');
		let log = await ansiblePage.getByTestId('ansible-log').textContent();
		assert((await verdict.textContent()).trim() === 'Succeeded' && log.includes('token: abc'), log);
		await shot(page, 'ansible-vault-viewed');

		await runAndWait(ansiblePage.getByRole('button', { name: 'Decrypt', exact: true }), 'vault decrypt');
		assert(
			(await verdict.textContent()).trim() === 'Succeeded',
			await ansiblePage.getByTestId('ansible-log').textContent()
		);
		assert(readFileSync(join(folder, 'secret.yml'), 'utf8') === 'token: abc\n', 'the file is plain again');
		await until(
			async () => ((await stored.textContent().catch(() => '')) ?? '').startsWith('token: abc'),
			SLOW_MS,
			'the decrypted stored text'
		);

		await runAndWait(ansiblePage.getByRole('button', { name: 'Encrypt', exact: true }), 'vault encrypt');
		assert(
			(await verdict.textContent()).trim() === 'Succeeded',
			await ansiblePage.getByTestId('ansible-log').textContent()
		);
		assert(readFileSync(join(folder, 'secret.yml'), 'utf8').startsWith('$ANSIBLE_VAULT;1.1;AES256'), 'encrypted again');
		await until(
			async () => ((await stored.textContent().catch(() => '')) ?? '').startsWith('$ANSIBLE_VAULT;1.1;AES256'),
			SLOW_MS,
			'the encrypted stored text'
		);
		// Encrypted with the typed password: ansible-vault itself opens it with that one.
		const plain = execFileSync('/usr/bin/ansible-vault', [
			'view',
			'--vault-password-file',
			passFile,
			join(folder, 'secret.yml')
		]);
		assert(plain.toString() === 'token: abc\n', plain.toString());
		await shot(page, 'ansible-vault-encrypted');

		// A wrong password ends the run with ansible-vault's own error.
		await ansiblePage.getByTestId('ansible-vault-password').fill('not the password');
		await runAndWait(viewButton, 'vault view with a wrong password');
		log = await ansiblePage.getByTestId('ansible-log').textContent();
		assert((await verdict.textContent()).trim() === 'Failed (exit 1)' && log.includes('ERROR!'), log);
		// Nothing kept the password: the project still has none, and the page never got one back.
		const project = await invoke('ansible_open_project', { projectId });
		assert(!('vaultPassword' in project) && project.hasVaultPassword === false, JSON.stringify(project));
		assert(!JSON.stringify(project).includes('not the password'), JSON.stringify(project));
	});

	await check('an ad hoc ping on this machine ends Succeeded with the module’s answer', async () => {
		await ansiblePage.getByRole('button', { name: 'Ad hoc' }).click();
		const dialog = page.getByRole('dialog');
		await dialog.getByLabel('Host pattern').fill('local');
		await dialog.getByLabel('Inventory file').selectOption('local.ini');
		await runAndWait(dialog.getByRole('button', { name: 'Run', exact: true }), 'ad hoc');
		const log = await ansiblePage.getByTestId('ansible-log').textContent();
		assert((await verdict.textContent()).trim() === 'Succeeded' && log.includes('SUCCESS'), log);
	});

	await check(
		'a role from a tarball in the project is installed, listed and removed; collections come from their folders',
		async () => {
			const build = join(profile, 'role-build');
			mkdirSync(join(build, 'hello', 'meta'), { recursive: true });
			mkdirSync(join(build, 'hello', 'tasks'), { recursive: true });
			writeFileSync(
				join(build, 'hello', 'meta', 'main.yml'),
				'galaxy_info:\n  author: test\n  description: a test role\n  license: MIT\n  min_ansible_version: "2.9"\n  platforms: []\ndependencies: []\n'
			);
			writeFileSync(join(build, 'hello', 'tasks', 'main.yml'), '- name: hi\n  ansible.builtin.debug:\n    msg: hi\n');
			execFileSync('/usr/bin/tar', ['czf', join(folder, 'hello.tar.gz'), '-C', build, 'hello']);
			mkdirSync(join(folder, 'collections', 'ansible_collections', 'acme', 'tools'), { recursive: true });
			await ansiblePage.getByRole('tab', { name: 'Dependencies' }).click();
			const roles = ansiblePage.getByTestId('ansible-roles');
			// Named relatively, with the role's own name (ansible-galaxy 2.14 fails on an absolute tarball path).
			await ansiblePage.getByLabel('Role name').fill('hello.tar.gz,,hello');
			await runAndWait(ansiblePage.getByRole('button', { name: 'Install role' }), 'role install');
			assert(
				(await verdict.textContent()).trim() === 'Succeeded',
				await ansiblePage.getByTestId('ansible-run').textContent()
			);
			await until(
				async () => (await roles.locator('code').allTextContents()).includes('hello'),
				SLOW_MS,
				'the role listed'
			);
			const collections = await ansiblePage.getByTestId('ansible-collections').locator('code').allTextContents();
			assert(collections.includes('acme.tools'), JSON.stringify(collections));
			await shot(page, 'ansible-dependencies');
			await runAndWait(roles.getByRole('button', { name: 'Remove' }), 'role remove');
			await until(async () => (await roles.locator('code').count()) === 0, SLOW_MS, 'the role gone');
		}
	);

	await check('the same playbook over SSH from a terminal tab’s connection ends Succeeded with its recap', async () => {
		await pageMenu('Terminal');
		const id = await openKeyTab(page, { port: SSH_PORT, user: SSH_USER, key: SSH_KEY });
		await page
			.getByRole('button', { name: `Close tab ${SSH_USER}@127.0.0.1`, exact: true })
			.waitFor({ timeout: SLOW_MS });
		await pageMenu('Ansible');
		const engine = ansiblePage.getByRole('combobox', { name: 'Engine' });
		await engine.focus();
		await until(
			async () => (await engine.locator(`option[value="ssh:${id}"]`).count()) === 1,
			SLOW_MS,
			'the connection offered'
		);
		await engine.selectOption(`ssh:${id}`);
		const remote = ansiblePage.getByTestId('ansible-remote-engine');
		await until(
			async () => /2\.14/.test((await remote.textContent().catch(() => '')) ?? ''),
			SLOW_MS,
			'the remote version'
		);
		chmodSync(folder, 0o755);
		await runLocalPlaybook('remote');
		await shot(page, 'ansible-remote-run');
		await ansiblePage.getByRole('button', { name: 'Raw log' }).click();
		const log = await ansiblePage.getByTestId('ansible-log').textContent();
		assert(/Synced \d+ files/.test(log), `the sync note: ${log}`);
		await ansiblePage.getByRole('button', { name: 'Summary' }).click();
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close?.();
}
await finish();
