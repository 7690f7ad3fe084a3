// The plugin screens end to end in headless Chromium against `quorv_test_devices --headless`
// (QUORV_COMMAND, started here in the private home of tests/e2e/frontend_checks.sh), with a plugins
// folder made here holding two small Lua plugins: "Hello" (a panel with every kind of element, a
// "greet" action that sends a notice, asking for the notify and ui permissions) and "Quiet" (asking
// for notify; its panel says whether it got it). Through the page as a user works: the wizard's
// plugins step, the folder set on the Plugins settings page, discovery with the permission question
// (Hello allowed, Quiet refused and loaded with none), the panel drawn with plugin texts as text, an
// action and its notice toast, switching off and on again (asked again), a failing hook's notice
// (the hook dispatched through the page's own command), and the marketplace against the test
// registry (tests/peers/plugin_registry.py, QUORV_PLUGIN_REGISTRY_PEER): installed from the wizard,
// an update badge once the feed has a newer version, the update, and the installed plugin switched
// on with the question.
// Pictures go to QUORV_SCREENSHOT_DIR.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { finishSetup, passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, shot, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';

const peerScript = process.env.QUORV_PLUGIN_REGISTRY_PEER;
if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');
if (!peerScript || !existsSync(peerScript)) skipUnlessCi('QUORV_PLUGIN_REGISTRY_PEER is not set');

let page;
let failures = 0;
const { check, broke, finish } = checks({
	onFail: async () => {
		failures += 1;
		await page?.screenshot({ path: join(SHOT_DIR, `quorv-plugins-failed-${failures}.png`) }).catch(() => {});
	}
});

const HELLO_TOML = `id = "hello"
name = "Hello"
version = "1.0.0"
description = "Says hello when asked"
author = "Quorv tests"
permissions = ["notify", "ui"]
hooks = ["test:fail"]
`;
const HELLO_LUA = `local greeted = 0
function on_ui()
  return { title = "Hello panel", elements = {
    { type = "heading", content = "Greetings", level = 2 },
    { type = "text", content = "<b>not bold</b> & <img src=x onerror=alert(1)>" },
    { type = "text", content = "Greeted " .. greeted .. " times", muted = true },
    { type = "row", children = {
      { type = "button", label = "Greet", action = "greet", variant = "primary" },
      { type = "button", label = "Missing", action = "missing" } } },
    { type = "alert", content = "All good", level = "success" },
    { type = "progress", label = "Done", value = 140 },
    { type = "table", headers = { "Key", "Value" }, rows = { { "a", "1" }, { "b" } } },
    { type = "input", label = "Name", key = "name", value = "Ann", placeholder = "your name" },
    { type = "toggle", label = "Loud", key = "loud", checked = true },
    { type = "select", label = "Mood", key = "mood", options = { "calm", "busy" }, selected = "busy" },
    { type = "divider" },
    { type = "code", content = "print('hi')" } } }
end
function on_test_fail(data) error("the hook broke") end
function on_action_greet(params)
  greeted = greeted + 1
  quorv.ui.notify("Hello from the plugin", "warning")
end
`;
const QUIET_TOML = `id = "quiet"
name = "Quiet"
version = "0.1.0"
description = "Would like to send notices"
permissions = ["notify"]
`;
const QUIET_LUA = `function on_ui()
  local granted = quorv ~= nil and quorv.ui ~= nil and quorv.ui.notify ~= nil
  return { title = "Quiet", elements = { { type = "text", content = granted and "notify: granted" or "notify: not granted" } } }
end
`;

const GREETER_LUA = `function on_ui()
  return { title = "Greeter", elements = { { type = "text", content = "Greeter is here" } } }
end
`;

/** The registry peer (TLS on 127.0.0.1, throwaway CA); resolves with its https base once it listens. */
function startRegistry(dir) {
	const child = spawn('/usr/bin/python3', [peerScript, dir], { stdio: ['ignore', 'pipe', 'inherit'] });
	return new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error('the plugin registry did not start within 60 s')), 60_000);
		createInterface({ input: child.stdout }).on('line', (line) => {
			const ports = line.trim().split(' ');
			if (ports.length === 2) {
				clearTimeout(timer);
				resolve({ base: `https://127.0.0.1:${ports[0]}`, stop: () => child.kill('SIGTERM') });
			}
		});
		child.on('exit', (code) => reject(new Error(`the plugin registry ended with ${code}`)));
	});
}

/** Publishes Greeter at `version`: its archive (made with Python's zipfile) and a feed naming it. */
function publish(site, base, version) {
	const archive = join(site, `greeter-${version}.zip`);
	const toml = `id = "greeter"\nname = "Greeter"\nversion = "${version}"\npermissions = ["notify"]\n`;
	execFileSync('/usr/bin/python3', [
		'-c',
		'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:\n' +
			'    z.writestr("plugin.toml", sys.argv[2])\n    z.writestr("main.lua", sys.argv[3])\n',
		archive,
		toml,
		GREETER_LUA
	]);
	const sha256 = createHash('sha256').update(readFileSync(archive)).digest('hex');
	const entry = {
		id: 'greeter',
		name: 'Greeter',
		version,
		description: 'Greets from the registry',
		author: 'Registry tests',
		keywords: ['hello'],
		downloadUrl: `${base}/greeter-${version}.zip`,
		sha256,
		permissions: ['notify']
	};
	writeFileSync(join(site, 'feed.json'), JSON.stringify([entry]));
}

const work = tempFolder('quorv-e2e-plugins-');
const folder = join(work, 'plugins');
for (const [id, toml, lua] of [
	['hello', HELLO_TOML, HELLO_LUA],
	['quiet', QUIET_TOML, QUIET_LUA]
]) {
	mkdirSync(join(folder, id), { recursive: true });
	writeFileSync(join(folder, id, 'plugin.toml'), toml);
	writeFileSync(join(folder, id, 'main.lua'), lua);
}

const registryDir = join(work, 'registry');
const registry = await startRegistry(registryDir);
const site = join(registryDir, 'site');
publish(site, registry.base, '1.0.0');
process.env.QUORV_TEST_PLUGIN_REGISTRY = `${registry.base}/feed.json`;
process.env.QUORV_TEST_PLUGIN_CA = join(registryDir, 'ca.pem');
const backend = await startBackend();
let context;
try {
	const launched = await launch(join(work, 'profile'), { viewport: { width: 1280, height: 860 } });
	context = launched.context;
	page = launched.page;
	await page.goto(backend.url());
	await passVaultGate(page, undefined, undefined, { setup: false });
	const sidebar = page.getByTestId('sidebar');
	const question = page.getByRole('dialog').filter({ hasText: 'Plugin permissions' });
	const toastWith = (text) => page.locator('.toast').filter({ hasText: text });

	await check('wizard: the plugins step lists the registry and installs from it', async () => {
		const wizard = page.getByTestId('setup-wizard');
		await wizard.waitFor({ timeout: SLOW_MS });
		await wizard.getByRole('button', { name: 'Next', exact: true }).click();
		await wizard.getByRole('heading', { name: 'Plugins' }).waitFor();
		const offer = wizard.locator('li').filter({ hasText: 'Greeter' });
		await offer.getByText('Greets from the registry').waitFor({ timeout: SLOW_MS });
		await offer.getByRole('button', { name: 'Install', exact: true }).click();
		await toastWith('Installed Greeter').first().waitFor({ timeout: SLOW_MS });
		await offer.getByRole('button', { name: 'Installed', exact: true }).waitFor({ timeout: SLOW_MS });
		assert((await wizard.locator('li[data-plugin="greeter"]').count()) === 1, 'the offer is not keyed by its id');
		await shot(page, 'plugins-wizard-step');
		await wizard.getByRole('button', { name: 'Back', exact: true }).click();
		await finishSetup(page);
	});

	const dialog = page.getByRole('dialog').filter({ has: page.getByTestId('settings-dialog') });
	const pluginsPage = page.getByTestId('plugins-page');

	await check('settings: the Plugins page lists the installed plugin and sets the plugins folder', async () => {
		await page.getByRole('button', { name: 'Open settings' }).click();
		await dialog.getByRole('tab', { name: /^Plugins/ }).click();
		// Only the plugin the wizard installed is listed yet, switched off.
		const installed = pluginsPage.locator('[data-plugin="greeter"]');
		await installed.getByTestId('plugin-status').getByText('Disabled').waitFor({ timeout: SLOW_MS });
		assert((await pluginsPage.getByTestId('plugins-page-row').count()) === 1, 'more than the installed plugin');
		const input = pluginsPage.getByTestId('plugins-dir-input');
		await until(async () => (await input.inputValue()).length > 0, 'the current plugins folder');
		await input.fill(folder);
		await input.press('Enter');
		await toastWith('Plugins directory updated').first().waitFor({ timeout: SLOW_MS });
		assert((await input.inputValue()) === folder, `the field holds ${await input.inputValue()}`);
	});

	await check('discovery asks for each new plugin’s permissions; refusing loads it with none', async () => {
		await pluginsPage.getByTestId('plugins-discover').click();
		const asked = [];
		for (let i = 0; i < 2; i++) {
			await question.waitFor({ timeout: SLOW_MS });
			const text = await question.innerText();
			asked.push(text);
			if (text.includes('Hello')) {
				assert(text.includes('Show notifications') && text.includes('Show a panel'), `Hello's question: ${text}`);
				await shot(page, 'plugins-consent');
				await question.getByRole('button', { name: 'Allow', exact: true }).click();
			} else {
				assert(text.includes('Quiet') && text.includes('Show notifications'), `Quiet's question: ${text}`);
				await question.getByRole('button', { name: 'Load without permissions' }).click();
			}
			// The next plugin's question can come while this one's dialog is still closing: the dialog
			// then stays and shows it, so it is gone or asks something else.
			await until(
				async () => (await question.count()) === 0 || (await question.innerText().catch(() => '')) !== text,
				'the answered question to leave'
			);
		}
		assert(asked.filter((t) => t.includes('Hello')).length === 1, 'Hello was not asked about once');
		await toastWith('Found 2 plugins').first().waitFor({ timeout: SLOW_MS });
		const rows = pluginsPage.getByTestId('plugins-page-row');
		await until(async () => (await rows.count()) === 3, 'three rows');
		for (const [id, expected] of [
			['hello', 'Running'],
			['quiet', 'Running'],
			['greeter', 'Disabled']
		]) {
			const status = await pluginsPage.locator(`[data-plugin="${id}"]`).getByTestId('plugin-status').innerText();
			assert(status === expected, `${id} is ${status}`);
		}
		await shot(page, 'plugins-settings-page');
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	});

	const panel = sidebar.getByTestId('plugins-panel');
	const view = panel.getByTestId('plugin-view');

	await check('the plugins panel draws the selected plugin’s elements with its texts as text', async () => {
		await sidebar.getByRole('button', { name: 'Plugins', exact: true }).click();
		await panel.locator('[data-plugin="hello"]').getByRole('button', { name: /Hello/ }).click();
		await view.getByTestId('plugin-title').getByText('Hello panel').waitFor({ timeout: SLOW_MS });
		const literal = '<b>not bold</b> & <img src=x onerror=alert(1)>';
		await view.getByText(literal, { exact: true }).waitFor();
		assert((await view.locator('b, img, script').count()) === 0, 'plugin markup became elements');
		assert((await view.getByRole('heading', { name: 'Greetings' }).count()) === 1, 'no heading');
		const bar = view.getByRole('progressbar');
		assert((await bar.getAttribute('aria-valuenow')) === '100', 'the progress is not held at 100');
		assert((await view.locator('td').count()) === 4, 'the table rows are not filled to the headers');
		assert((await view.getByTestId('plugin-alert').getAttribute('class')).includes('success'), 'alert style');
		// An action carries no values, so fields, switches and lists show the plugin's values read-only.
		const field = view.getByTestId('plugin-input');
		assert((await field.inputValue()) === 'Ann' && !(await field.isEditable()), 'the field takes input');
		assert(await view.getByTestId('plugin-toggle').isChecked(), 'the switch is not set from checked');
		assert(await view.getByTestId('plugin-toggle').isDisabled(), 'the switch can be turned');
		assert((await view.getByTestId('plugin-select').inputValue()) === 'busy', 'the list does not show selected');
		assert(await view.getByTestId('plugin-select').isDisabled(), 'the list can be changed');
		await shot(page, 'plugins-panel');
	});

	await check(
		'a button runs its action: the notice is a toast headed by the plugin and the panel is drawn again',
		async () => {
			await view.getByRole('button', { name: 'Greet', exact: true }).click();
			await toastWith('Hello: Hello from the plugin').first().waitFor({ timeout: SLOW_MS });
			await view.getByText('Greeted 1 times').waitFor({ timeout: SLOW_MS });
			await shot(page, 'plugins-notice');
			await view.getByRole('button', { name: 'Missing', exact: true }).click();
			await toastWith("Action 'missing' not found in plugin").first().waitFor({ timeout: SLOW_MS });
		}
	);

	await check('the refused plugin runs without the permission it asked for', async () => {
		await panel.locator('[data-plugin="quiet"]').getByRole('button', { name: /Quiet/ }).click();
		await view.getByText('notify: not granted', { exact: true }).waitFor({ timeout: SLOW_MS });
	});

	await check(
		'switching a plugin off disables it, switching it on asks again; closing the question keeps it off',
		async () => {
			const row = panel.locator('[data-plugin="hello"]');
			const toggle = row.getByRole('switch');
			await toggle.click();
			await until(async () => (await toggle.getAttribute('aria-checked')) === 'false', SLOW_MS, 'switched off');
			await until(
				async () => (await row.locator('.dot').getAttribute('class')).includes('disabled'),
				SLOW_MS,
				'the disabled dot'
			);
			await toggle.click();
			await question.waitFor({ timeout: SLOW_MS });
			await page.keyboard.press('Escape');
			await question.waitFor({ state: 'detached' });
			await until(async () => !(await toggle.isDisabled()), SLOW_MS, 'the switch free again');
			assert((await toggle.getAttribute('aria-checked')) === 'false', 'closing the question switched the plugin on');
			assert((await row.locator('.dot').getAttribute('class')).includes('disabled'), 'closing the question loaded it');
			await toggle.click();
			await question.waitFor({ timeout: SLOW_MS });
			await question.getByRole('button', { name: 'Allow', exact: true }).click();
			await until(
				async () => (await row.locator('.dot').getAttribute('class')).includes('running'),
				SLOW_MS,
				'running'
			);
			await row.getByRole('button', { name: /Hello/ }).click();
			await view.getByText('Greeted 0 times').waitFor({ timeout: SLOW_MS });
		}
	);

	await check('a failing hook is toasted and the plugin shows its error', async () => {
		await page.evaluate(() => window.__quorv.api.plugins.pluginDispatchHook('test:fail', {}));
		await toastWith("Plugin 'hello' disabled: hook 'test:fail' error:").first().waitFor({ timeout: SLOW_MS });
		const row = panel.locator('[data-plugin="hello"]');
		await until(async () => (await row.locator('.dot').getAttribute('class')).includes('error'), SLOW_MS, 'error dot');
		const tip = await row.locator('.dot').getAttribute('title');
		assert(tip.includes('the hook broke'), `the dot's tooltip: ${tip}`);
		await shot(page, 'plugins-hook-failed');
	});

	const market = panel.getByTestId('plugin-marketplace');
	const greeter = market.locator('[data-plugin="greeter"]');

	await check('the marketplace shows the installed plugin, then an update badge for a newer version', async () => {
		await panel.getByRole('tab', { name: /Marketplace/ }).click();
		await greeter.getByRole('button', { name: 'Installed', exact: true }).waitFor({ timeout: SLOW_MS });
		assert(await greeter.getByRole('button', { name: 'Installed', exact: true }).isDisabled(), 'Installed is enabled');
		assert((await greeter.getByTestId('update-badge').count()) === 0, 'an update badge for the same version');
		publish(site, registry.base, '1.1.0');
		await market.getByRole('button', { name: 'Refresh' }).click();
		await greeter.getByTestId('update-badge').waitFor({ timeout: SLOW_MS });
		await shot(page, 'plugins-update-badge');
		await greeter.getByRole('button', { name: 'Update', exact: true }).click();
		await toastWith('Updated Greeter to v1.1.0').first().waitFor({ timeout: SLOW_MS });
		await greeter.getByRole('button', { name: 'Installed', exact: true }).waitFor({ timeout: SLOW_MS });
		assert((await greeter.getByTestId('update-badge').count()) === 0, 'the badge stayed after the update');
	});

	await check('the registry row shows, keeps and resets the registry address', async () => {
		const feed = process.env.QUORV_TEST_PLUGIN_REGISTRY;
		await market.getByRole('button', { name: 'Registry', exact: true }).click();
		const address = market.getByRole('textbox', { name: 'Registry' });
		await until(async () => (await address.inputValue()) === feed, 'the registry address');
		await market.getByText('Unlock the vault to keep the URL after restart.').waitFor();
		await address.fill(`  ${registry.base}/redirect/1/feed.json  `);
		await market.getByRole('button', { name: 'Save', exact: true }).click();
		await toastWith('Registry URL saved').first().waitFor({ timeout: SLOW_MS });
		await greeter.waitFor({ timeout: SLOW_MS });
		await shot(page, 'plugins-registry-row');
		await market.getByRole('button', { name: 'Default', exact: true }).click();
		await toastWith('Registry reset to default').first().waitFor({ timeout: SLOW_MS });
		await until(async () => (await address.inputValue()) === feed, 'the default address again');
	});

	await check('a plugin installed from the marketplace is off until switched on, with the question', async () => {
		await panel.getByRole('tab', { name: /Installed/ }).click();
		const row = panel.locator('[data-plugin="greeter"]');
		const toggle = row.getByRole('switch');
		assert((await toggle.getAttribute('aria-checked')) === 'false', 'the installed plugin is on');
		await toggle.click();
		await question.waitFor({ timeout: SLOW_MS });
		const text = await question.innerText();
		assert(text.includes('Greeter') && text.includes('Show notifications'), `the question: ${text}`);
		await question.getByRole('button', { name: 'Allow', exact: true }).click();
		await until(async () => (await row.locator('.dot').getAttribute('class')).includes('running'), SLOW_MS, 'running');
		await row.getByRole('button', { name: /Greeter/ }).click();
		await view.getByText('Greeter is here').waitFor({ timeout: SLOW_MS });
		const version = await row.locator('.version').innerText();
		assert(version === 'v1.1.0', `the panel lists ${version}`);
	});
} catch (error) {
	broke(error);
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	registry.stop();
}
finish();
