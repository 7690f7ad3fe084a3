// The OpenTofu page against the real back end (QUORV_COMMAND, started in the private home of
// tests/e2e/frontend_tofu.sh) with the stand-in tofu of tests/peers first on PATH and a loopback
// release feed whose latest release holds the same stand-in. Through the page as a user works: a
// project from a template, a variable added, the files generated and written, plan (changes
// pending) with its saved plan shown, apply, the state's addresses and output values, a new
// workspace, a tofu version installed from the feed, pinned and removed, an encrypted project's plan
// reviewed (here and over SSH, the passphrase reaching the tool), and a plan over SSH
// (SSH_PORT, SSH_USER, SSH_KEY: the key-only sshd the script started, its sessions with the
// stand-in first on PATH) from a terminal tab's connection, its saved plan discarded (the page saying
// that the remote host keeps its own). Also: the folder chooser's headless answer, resource and
// data-source forms from the live provider schema, data sources and modules edited, and state move
// and import asked in the page's own dialog. Pictures go to QUORV_SCREENSHOT_DIR.
import { execFileSync } from 'node:child_process';
import { existsSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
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
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-tofu-failed-${failures}.png`) }).catch(() => {});
	}
});
const projects = process.env.QUORV_E2E_PROJECTS;
const PASSPHRASE = "e2e pass-phrase 'q' $(id)";
const { SSH_PORT, SSH_USER, SSH_KEY } = process.env;
if (!SSH_PORT || !SSH_USER || !SSH_KEY) throw new Error('SSH_PORT, SSH_USER and SSH_KEY are needed');

const backend = await startBackend();
const profile = tempFolder('quorv-e2e-tofu-');
let context;
try {
	const launched = await launch(profile, { viewport: { width: 1280, height: 900 } });
	context = launched.context;
	page = launched.page;
	page.on('dialog', (dialog) => dialog.accept());
	await page.goto(backend.url());
	await passVaultGate(page);
	const tofuPage = page.getByTestId('tofu-page');
	const verdict = tofuPage.getByTestId('tofu-verdict');

	await check('OpenTofu switched on in Settings → DevOps opens from the page menu on the project list', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		const dialog = page.getByRole('dialog');
		await dialog.getByRole('tab', { name: /^DevOps/ }).click();
		const toggle = dialog.getByTestId('devops-tofu').getByRole('switch');
		await toggle.waitFor({ timeout: SLOW_MS });
		if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
		await page.keyboard.press('Escape');
		await page.getByTestId('tabbar').locator('button.page').click();
		await page.getByRole('menuitemradio', { name: 'OpenTofu' }).click();
		await tofuPage.getByTestId('tofu-projects').waitFor({ timeout: SLOW_MS });
	});

	await check(
		'the page button opens its menu right after a page was picked, and a press on it while the menu is open closes it',
		async () => {
			const button = page.getByTestId('tabbar').locator('button.page');
			const menu = page.getByRole('menu');
			await pickPage(page, 'Terminal');
			// At once, as a user who picked the wrong page: the menu is there for the next pick.
			await button.click();
			await menu.waitFor({ timeout: SLOW_MS });
			// The open menu lies over the button: the press goes where the user's pointer is.
			const box = await button.boundingBox();
			await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
			await menu.waitFor({ state: 'detached', timeout: SLOW_MS });
			await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
			assert((await menu.count()) === 0, 'the press that closed the menu opened it again');
			await pickPage(page, 'OpenTofu');
			await tofuPage.getByTestId('tofu-projects').waitFor({ timeout: SLOW_MS });
		}
	);

	await check('a project made from a template opens with the template applied', async () => {
		await tofuPage.getByRole('button', { name: 'From template' }).click();
		const first = page.getByTestId('tofu-template').first();
		await first.waitFor({ timeout: SLOW_MS });
		const docker = page
			.getByTestId('tofu-template')
			.filter({ hasText: /docker/i })
			.first();
		await ((await docker.count()) ? docker : first).click();
		await page.getByTestId('tofu-new-name').fill('web');
		// Headless, the window has no folder dialog: the page says so and the path is typed.
		await page.getByRole('button', { name: 'Choose…' }).click();
		await page.getByTestId('tofu-no-folder-dialog').waitFor({ timeout: SLOW_MS });
		await shot(page, 'tofu-new-project');
		await page.getByTestId('tofu-new-path').fill(join(projects, 'web'));
		await page.getByRole('button', { name: 'Create', exact: true }).click();
		await tofuPage.getByTestId('tofu-project').waitFor({ timeout: SLOW_MS });
		const status = (await tofuPage.getByTestId('tofu-status-line').textContent()).trim();
		assert(status.includes('backend: '), `status line ${status}`);
		await tofuPage.getByRole('tab', { name: 'Code' }).click();
		const providers = tofuPage.getByTestId('tofu-providers');
		await until(async () => (await providers.locator('code').count()) > 0, SLOW_MS, 'the template’s providers');
	});

	await check('a variable is added, a bad name refused, and the files are generated and written', async () => {
		const code = tofuPage.getByTestId('tofu-code');
		await code.getByTestId('tofu-var-name').fill('1bad');
		await code.getByTestId('tofu-variables').getByRole('button', { name: 'Add' }).click();
		await code.getByRole('alert').filter({ hasText: 'variable name starts' }).waitFor({ timeout: SLOW_MS });
		await code.getByTestId('tofu-var-name').fill('greeting');
		await code.getByTestId('tofu-var-default').fill('hello');
		await code.getByTestId('tofu-variables').getByRole('button', { name: 'Add' }).click();
		await code.getByTestId('tofu-variables').getByText('greeting', { exact: true }).waitFor({ timeout: SLOW_MS });
		await code.getByRole('button', { name: 'Preview HCL' }).click();
		const preview = code.getByTestId('tofu-preview');
		await preview.waitFor({ timeout: SLOW_MS });
		assert((await preview.textContent()).includes('variable "greeting"'), 'the preview holds the variable');
		await preview.getByRole('button', { name: 'Write files' }).click();
		const files = tofuPage.getByTestId('tofu-files');
		await until(async () => (await files.getByText('variables.tf').count()) === 1, SLOW_MS, 'variables.tf listed');
		await files.getByText('variables.tf').click();
		const file = tofuPage.getByTestId('tofu-file');
		await until(async () => (await file.textContent()).includes('greeting'), SLOW_MS, 'the file’s text');
		await file.getByRole('button', { name: 'Close' }).click();
	});

	await check(
		'the live provider schema drives the forms; a data source and a module are added and edited',
		async () => {
			const code = tofuPage.getByTestId('tofu-code');
			await code.getByRole('button', { name: 'Load provider schemas' }).click();
			await code.getByTestId('tofu-schema-hint').waitFor({ timeout: SLOW_MS });
			// A resource of a type only the schema knows, its form the schema's settable attributes.
			const resources = code.getByTestId('tofu-resources');
			await resources.getByTestId('tofu-resource-type').selectOption('null_resource');
			await resources.getByTestId('tofu-resource-name').fill('always');
			await resources.getByRole('button', { name: 'Add' }).click();
			const triggers = resources.locator('[data-field="triggers"]');
			await triggers.waitFor({ timeout: SLOW_MS });
			assert((await triggers.textContent()).includes('Values that replace it'), await triggers.textContent());
			assert((await resources.locator('[data-field="id"]').count()) === 0, 'a computed attribute is no field');
			await triggers.locator('input').fill('var.greeting');
			await triggers.locator('input').press('Tab');
			// A data source from the schema, a bad name refused first.
			const data = code.getByTestId('tofu-data-sources');
			await data.getByTestId('tofu-data-type').selectOption('null_data_source');
			await data.getByTestId('tofu-data-name').fill('9lives');
			await data.getByRole('button', { name: 'Add' }).click();
			await code.getByRole('alert').filter({ hasText: 'data source name starts' }).waitFor({ timeout: SLOW_MS });
			await data.getByTestId('tofu-data-name').fill('echo');
			await data.getByRole('button', { name: 'Add' }).click();
			const inputs = data.getByTestId('tofu-data-source').locator('[data-field="inputs"] input');
			await inputs.waitFor({ timeout: SLOW_MS });
			await inputs.fill('var.greeting');
			await inputs.press('Tab');
			// A module with a source, a version and one input.
			const modules = code.getByTestId('tofu-modules');
			await modules.getByTestId('tofu-module-name').fill('net');
			await modules.getByTestId('tofu-module-source').fill('./modules/net');
			await modules.getByRole('button', { name: 'Add' }).last().click();
			const mod = modules.getByTestId('tofu-module');
			await mod.waitFor({ timeout: SLOW_MS });
			await mod.getByTestId('tofu-module-input-name').fill('cidr');
			await mod.getByTestId('tofu-module-input-value').fill('10.0.0.0/16');
			await mod.getByRole('button', { name: 'Add' }).click();
			await mod.locator('.field').filter({ hasText: 'cidr' }).waitFor({ timeout: SLOW_MS });
			await resources.scrollIntoViewIfNeeded();
			await shot(page, 'tofu-code-forms');
			await code.getByRole('button', { name: 'Preview HCL' }).click();
			const preview = code.getByTestId('tofu-preview');
			await until(
				async () => {
					const text = (await preview.count()) ? await preview.textContent() : '';
					return (
						text.includes('data "null_data_source" "echo"') &&
						text.includes('inputs = var.greeting') &&
						text.includes('module "net"') &&
						text.includes('cidr = "10.0.0.0/16"') &&
						text.includes('triggers = var.greeting')
					);
				},
				SLOW_MS,
				'the preview holds the data source, the module and the schema field'
			);
			await shot(page, 'tofu-code-preview');
			await preview.getByRole('button', { name: 'Cancel' }).click();
		}
	);

	await check('plan ends with changes pending, and the saved plan shows its changes', async () => {
		await tofuPage.getByRole('tab', { name: 'Overview' }).click();
		await tofuPage.getByRole('button', { name: 'Plan', exact: true }).click();
		await until(async () => (await verdict.count()) === 1, SLOW_MS, 'the plan’s verdict');
		assert((await verdict.textContent()).trim() === 'Changes pending', await verdict.textContent());
		// The stand-in's machine-readable lines carry no changes the summary shows: the raw log stays.
		const log = tofuPage.getByTestId('tofu-log');
		assert((await log.textContent()).includes('Plan: 1 to add'), await log.textContent());
		await tofuPage.getByTestId('tofu-plan-gate').getByRole('button', { name: 'Show the full plan' }).click();
		const plan = tofuPage.getByTestId('tofu-plan');
		await plan.waitFor({ timeout: SLOW_MS });
		assert((await plan.textContent()).includes('to create'), await plan.textContent());
		await shot(page, 'tofu-plan');
	});

	await check('apply from the gate succeeds and uses up the saved plan', async () => {
		await tofuPage.getByTestId('tofu-plan-gate').getByRole('button', { name: 'Apply' }).click();
		await until(
			async () => (await verdict.count()) === 1 && (await verdict.textContent()).trim() === 'Succeeded',
			SLOW_MS,
			'apply succeeded'
		);
		assert((await tofuPage.getByTestId('tofu-plan-gate').count()) === 0, 'the gate is gone');
	});

	await check('the state lists what apply made, and a new workspace becomes current', async () => {
		await tofuPage.getByRole('tab', { name: 'State' }).click();
		const state = tofuPage.getByTestId('tofu-state-list');
		await state.getByRole('button', { name: 'Load state' }).click();
		await until(async () => (await state.locator('code').count()) > 0, SLOW_MS, 'state addresses');
		const outputs = tofuPage.getByTestId('tofu-outputs');
		await outputs.getByRole('button', { name: 'Load outputs' }).click();
		await until(async () => (await outputs.getByTestId('tofu-output').count()) === 2, SLOW_MS, 'the output values');
		const address = (await outputs.getByTestId('tofu-output').filter({ hasText: 'address' }).textContent()) ?? '';
		assert(address.includes('10.0.0.1'), `the address output ${address}`);
		const secret = (await outputs.getByTestId('tofu-output').filter({ hasText: 'password' }).textContent()) ?? '';
		assert(secret.includes('(sensitive)') && !secret.includes('s3cret'), `the sensitive output ${secret}`);
		const ws = tofuPage.getByTestId('tofu-workspaces');
		await ws.getByRole('button', { name: 'Load workspaces' }).click();
		await ws.getByTestId('tofu-workspace-name').waitFor({ timeout: SLOW_MS });
		await ws.getByTestId('tofu-workspace-name').fill('dev');
		await ws.getByRole('button', { name: 'Add' }).click();
		await until(async () => (await ws.getByText('dev', { exact: true }).count()) === 1, SLOW_MS, 'workspace dev');
		const row = ws.locator('.row').filter({ hasText: 'default' });
		assert((await row.getByRole('button', { name: 'Delete' }).count()) === 0, 'default cannot be deleted');
		await shot(page, 'tofu-state');
	});

	await check('move and import ask for their addresses in the page’s own dialog and run', async () => {
		const state = tofuPage.getByTestId('tofu-state-list');
		const dialog = page.getByTestId('tofu-address-dialog');
		await state
			.locator('.row')
			.filter({ hasText: 'null_resource.web' })
			.getByRole('button', { name: 'Move', exact: true })
			.click();
		await dialog.waitFor({ timeout: SLOW_MS });
		const to = dialog.getByRole('textbox');
		assert((await to.inputValue()) === 'null_resource.web', `the move starts at ${await to.inputValue()}`);
		await until(
			async () => dialog.evaluate((el) => el.closest('.backdrop').getAnimations().length === 0),
			SLOW_MS,
			'the dialog shown whole'
		);
		await shot(page, 'tofu-move-dialog');
		await to.fill('null_resource.moved');
		await dialog.getByRole('button', { name: 'Move', exact: true }).click();
		await until(
			async () => (await verdict.count()) === 1 && (await verdict.textContent()).trim() === 'Succeeded',
			SLOW_MS,
			'the move ran'
		);
		assert((await page.getByTestId('tofu-address-dialog').count()) === 0, 'the dialog closed');
		await tofuPage.getByRole('tab', { name: 'State' }).click();
		await state.getByRole('button', { name: 'Import' }).click();
		await dialog.waitFor({ timeout: SLOW_MS });
		const send = dialog.getByRole('button', { name: 'Import' });
		assert(await send.isDisabled(), 'import waits for both fields');
		await dialog.getByRole('textbox').nth(0).fill('null_resource.imported');
		assert(await send.isDisabled(), 'import waits for the id');
		await dialog.getByRole('textbox').nth(1).fill('i-123');
		await send.click();
		await until(
			async () => (await verdict.count()) === 1 && (await verdict.textContent()).trim() === 'Succeeded',
			SLOW_MS,
			'the import ran'
		);
		await tofuPage.getByRole('tab', { name: 'State' }).click();
		await state.getByRole('button', { name: 'Load state' }).click();
		await until(
			async () => {
				const listed = await state.locator('code').allTextContents();
				return (
					listed.includes('null_resource.moved') &&
					listed.includes('null_resource.imported') &&
					!listed.includes('null_resource.web')
				);
			},
			SLOW_MS,
			'the moved and the imported address in the state'
		);
		// Cancelling asks nothing more and runs nothing.
		await state.getByRole('button', { name: 'Import' }).click();
		await dialog.waitFor({ timeout: SLOW_MS });
		await dialog.getByRole('button', { name: 'Cancel' }).click();
		assert((await page.getByTestId('tofu-address-dialog').count()) === 0, 'cancelled');
		assert((await tofuPage.getByTestId('tofu-state').count()) === 1, 'still on the State tab');
	});

	await check(
		'a version installed from the release feed is pinned for the project, and removing it goes back to PATH',
		async () => {
			const version = tofuPage.getByTestId('tofu-version');
			await version.getByRole('combobox').selectOption('__install');
			await until(
				async () => (await version.textContent()).includes('managed by Quorv'),
				SLOW_MS,
				'the managed version'
			);
			assert((await version.textContent()).includes('1.9.0'), await version.textContent());
			assert((await version.getByRole('combobox').inputValue()) === '1.9.0', 'the selector shows the pin');
			await shot(page, 'tofu-version');
			await version.getByRole('button', { name: 'Remove' }).click();
			const onPath = async () =>
				(await version.textContent()).includes('(system PATH)') &&
				(await version.getByRole('combobox').inputValue()) === '__path';
			await until(onPath, SLOW_MS, 'back on PATH');
			const options = await version.getByRole('combobox').locator('option').allTextContents();
			assert(!options.includes('1.9.0'), `options ${JSON.stringify(options)}`);
		}
	);

	await check('a Terraform found on PATH in place of OpenTofu is named Terraform, not OpenTofu', async () => {
		// The test's own folder first on PATH holds the stand-in as tofu: for this check it is terraform.
		const bin = process.env.PATH.split(':')[0];
		renameSync(join(bin, 'tofu'), join(bin, 'terraform'));
		// The project's page opened again reads the version found afresh.
		const reopen = async () => {
			await tofuPage
				.getByRole('button', { name: /Projects/ })
				.first()
				.click();
			await tofuPage.getByTestId('tofu-project-card').filter({ hasText: 'web' }).first().click();
			await tofuPage.getByTestId('tofu-project').waitFor({ timeout: SLOW_MS });
		};
		try {
			await reopen();
			const found = tofuPage.getByTestId('tofu-version-found');
			await until(async () => (await found.textContent()).includes('1.5.7'), SLOW_MS, 'the version found on PATH');
			const text = (await found.textContent()).trim();
			assert(text === 'Terraform 1.5.7 (system PATH)', text);
			await shot(page, 'tofu-version-terraform');
		} finally {
			renameSync(join(bin, 'terraform'), join(bin, 'tofu'));
		}
		await reopen();
		await until(
			async () => (await tofuPage.getByTestId('tofu-version-found').textContent()).startsWith('OpenTofu 1.8.0'),
			SLOW_MS,
			'OpenTofu back on PATH'
		);
	});

	await check('an encrypted project’s plan is reviewed: the passphrase reaches the plan and its review', async () => {
		await tofuPage.getByRole('tab', { name: 'State' }).click();
		const section = tofuPage.getByTestId('tofu-encryption');
		const toggle = section.getByRole('switch', { name: 'Encrypt state' });
		if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
		await section.getByTestId('tofu-passphrase').fill(PASSPHRASE);
		await section.getByRole('button', { name: 'Save' }).click();
		await section.getByText('Saved').waitFor({ timeout: SLOW_MS });
		// From now on the stand-in refuses plan, show, state and outputs without this passphrase.
		writeFileSync(join(projects, 'web', '.fake-tofu-encrypted'), PASSPHRASE);
		await tofuPage.getByRole('tab', { name: 'Overview' }).click();
		await tofuPage.getByRole('combobox', { name: 'Run on' }).selectOption('local');
		await tofuPage.getByRole('button', { name: 'Plan', exact: true }).click();
		await until(async () => (await verdict.count()) === 1, SLOW_MS, 'the encrypted plan’s verdict');
		assert((await verdict.textContent()).trim() === 'Changes pending', await verdict.textContent());
		await tofuPage.getByTestId('tofu-plan-gate').getByRole('button', { name: 'Show the full plan' }).click();
		const plan = tofuPage.getByTestId('tofu-plan');
		await plan.waitFor({ timeout: SLOW_MS });
		await until(async () => ((await plan.textContent()) ?? '').includes('to create'), SLOW_MS, 'the plan review');
		await shot(page, 'tofu-encrypted-plan');
		// The encrypted state reads too: its addresses, as the move and the import left them.
		await tofuPage.getByRole('tab', { name: 'State' }).click();
		const state = tofuPage.getByTestId('tofu-state-list');
		await state.getByRole('button', { name: 'Load state' }).click();
		await until(
			async () => (await state.locator('code').allTextContents()).includes('null_resource.imported'),
			SLOW_MS,
			'the encrypted state’s addresses'
		);
		await tofuPage.getByRole('tab', { name: 'Overview' }).click();
	});

	await check('a plan over SSH from a terminal tab’s connection ends with its done line in the run view', async () => {
		// The remote user runs tofu in the same folder (this host): it writes its plan and records there.
		execFileSync('chmod', ['-R', 'a+rwX', projects]);
		const savedPlan = join(projects, 'web', '.quorv-plan');
		rmSync(savedPlan, { force: true });
		const pageMenu = (name) => pickPage(page, name);
		await pageMenu('Terminal');
		const id = await openKeyTab(page, { port: SSH_PORT, user: SSH_USER, key: SSH_KEY });
		await page
			.getByRole('button', { name: `Close tab ${SSH_USER}@127.0.0.1`, exact: true })
			.waitFor({ timeout: SLOW_MS });
		await pageMenu('OpenTofu');
		await tofuPage.getByRole('tab', { name: 'Overview' }).click();
		const target = tofuPage.getByRole('combobox', { name: 'Run on' });
		await target.focus();
		await until(
			async () => (await target.locator(`option[value="${id}"]`).count()) === 1,
			SLOW_MS,
			'the connection offered'
		);
		await target.selectOption(id);
		await tofuPage.getByRole('button', { name: 'Plan', exact: true }).click();
		await until(async () => (await verdict.count()) === 1, SLOW_MS, 'the remote plan’s verdict');
		assert((await verdict.textContent()).trim() === 'Changes pending', await verdict.textContent());
		const lines = await tofuPage.getByTestId('tofu-log').locator('.line').allTextContents();
		assert(
			lines.some((l) => l.includes('Plan: 1 to add')),
			`the remote output ${JSON.stringify(lines)}`
		);
		assert(lines.at(-1) === 'Plan complete: changes pending.', `the last line ${lines.at(-1)}`);
		assert(statSync(savedPlan).uid !== 0, 'the saved plan was written by the remote user');
		await shot(page, 'tofu-remote-plan');
		const gate = tofuPage.getByTestId('tofu-plan-gate');
		// The project is encrypted: the remote review carries the passphrase too.
		await gate.getByRole('button', { name: 'Show the full plan' }).click();
		const plan = tofuPage.getByTestId('tofu-plan');
		await until(
			async () => ((await plan.textContent()) ?? '').includes('to create'),
			SLOW_MS,
			'the remote plan review'
		);
		await gate.getByRole('button', { name: 'Discard' }).click();
		await until(async () => (await gate.count()) === 0, SLOW_MS, 'the gate gone after Discard');
		assert(!existsSync(savedPlan), 'Discard removed the saved plan');
		const note = (await tofuPage.getByTestId('tofu-plan-note').textContent()) ?? '';
		assert(note.includes(`${SSH_USER}@127.0.0.1`) && note.includes('stays on that host'), `the note ${note}`);
		await shot(page, 'tofu-plan-discarded');
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close?.();
}
finish();
