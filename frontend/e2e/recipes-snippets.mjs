// The snippets and recipes panels end to end in headless Chromium: `quorv_test_devices --headless`
// (QUORV_COMMAND, started here) pointed at the test recipe registry (tests/peers/recipe_registry.py,
// TLS on 127.0.0.1 with a throwaway CA), a root sshd with a throw-away user (e2e/sshd.mjs), and an
// SSH tab to it. A snippet pasted into the tab and read back from the terminal's buffer, and its
// inline completion (Tab sends the rest); a recipe made from the template, a preview error, saved
// and run; a destructive recipe installed from the registry and run once its id is typed. The
// snippet's "$((6*7))" only the shell expands: its run asks first. Prints
// `N passed, M failed`; exits 1 on a failure and 77 when it cannot run here (under CI that fails).
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { makeKey, sshdSkipReason, startSshd } from './sshd.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, FLAGS, launch, SHOT_DIR, skipUnlessCi, SLOW_MS, tempFolder, until } from './harness.mjs';

const peerScript = process.env.QUORV_RECIPE_REGISTRY_PEER;
const skip =
	sshdSkipReason() || (peerScript && existsSync(peerScript) ? null : 'QUORV_RECIPE_REGISTRY_PEER is not set');
if (skip || !process.env.QUORV_COMMAND) skipUnlessCi(skip || 'QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-recipes-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

/** The registry peer with its sample feed; resolves with its https base once it listens. */
function startRegistry(work) {
	const child = spawn('/usr/bin/python3', [peerScript, work, '--sample'], { stdio: ['ignore', 'pipe', 'inherit'] });
	return new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error('the recipe registry did not start within 60 s')), 60_000);
		createInterface({ input: child.stdout }).on('line', (line) => {
			const ports = line.trim().split(' ');
			if (ports.length === 2) {
				clearTimeout(timer);
				resolve({ base: `https://127.0.0.1:${ports[0]}`, stop: () => child.kill('SIGTERM') });
			}
		});
		child.on('exit', (code) => reject(new Error(`the recipe registry ended with ${code}`)));
	});
}

const work = tempFolder('quorv-e2e-recipes-');
const registry = await startRegistry(join(work, 'registry'));
process.env.QUORV_TEST_RECIPE_REGISTRY = `${registry.base}/recipes.json`;
process.env.QUORV_TEST_RECIPE_CA = join(work, 'registry', 'ca.pem');
const sshd = await startSshd();
const key = makeKey(work, 'recipes');
sshd.authorize(key.publicLine);
const backend = await startBackend();
let context;

// A folder the recipe from the registry empties (the remote user is another account).
const victim = join(work, 'victim');
chmodSync(work, 0o755);
mkdirSync(victim);
chmodSync(victim, 0o777);
writeFileSync(join(victim, 'old.log'), 'x');
chmodSync(join(victim, 'old.log'), 0o666);

try {
	const launched = await launch(join(work, 'profile'), { args: FLAGS, viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	await page.goto(backend.url());
	await passVaultGate(page);

	const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
	const openSection = (name) => page.getByTestId('sidebar').getByRole('button', { name, exact: true }).click();
	let connectionId = null;
	/** The last lines of the SSH tab's terminal buffer. */
	const buffer = () =>
		page.evaluate((id) => window.__quorv.terminals.get(id)?.read(undefined, 200) ?? '', connectionId);
	const waitBuffer = (pattern, what) =>
		until(async () => pattern.test(await buffer()), SLOW_MS, what).catch(async (error) => {
			throw new Error(`${error.message}; the terminal reads:\n${(await buffer()).split('\n').slice(-8).join('\n')}`);
		});
	const screen = () => page.locator('[data-testid="terminal-view"]:visible .xterm-screen').first();

	await check('an SSH tab to the test sshd opens', async () => {
		// The Sessions section shows first (pressing it again would fold the sidebar).
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		await page.getByRole('menuitem', { name: 'Quick Connect' }).click();
		const quick = page.getByTestId('quick-connect');
		await quick.waitFor();
		await quick.getByLabel('Host', { exact: true }).first().fill(`${sshd.user}@127.0.0.1:${sshd.port}`);
		await quick.getByRole('radio', { name: 'Key' }).first().check();
		await quick.getByLabel('Key path', { exact: true }).first().fill(key.path);
		await page.getByTestId('quick-submit').click();
		await page.getByTestId('hostkey-accept').click({ timeout: SLOW_MS });
		await quick.waitFor({ state: 'detached', timeout: SLOW_MS });
		connectionId = await until(
			() => page.evaluate(() => window.__quorv.tabStore.activeTab?.connectionId),
			SLOW_MS,
			'a connection id on the active tab'
		);
		await waitBuffer(/\$\s*$/m, 'a shell prompt');
	});

	const panel = page.getByTestId('snippets-panel');
	await check('a snippet is saved and pasted into the SSH tab', async () => {
		await openSection('Snippets');
		await panel.getByText('No snippets yet').waitFor();
		await panel.getByTestId('snippet-add').click();
		await panel.getByTestId('snippet-name').fill('Answer');
		await panel.getByTestId('snippet-command').fill('echo snippet-$((6*7))');
		await panel.getByTestId('snippet-save').click();
		await panel.getByTestId('snippet-row').first().waitFor();
		const stored = await page.evaluate(() => window.__quorv.invoke('snippet_list'));
		assert(stored.length === 1 && stored[0].command === 'echo snippet-$((6*7))', JSON.stringify(stored));
		// "$((" is expanded only by the shell: the run asks first and says so.
		await panel.getByTestId('snippet-run').click();
		await panel.getByTestId('snippet-ask-unresolved').waitFor();
		await panel.getByTestId('snippet-ask-go').click();
		await toastWith('Pasted: echo snippet-$((6*7))').waitFor();
		await waitBuffer(/^snippet-42$/m, 'the snippet output');
	});

	await check('typing the start of a snippet offers the rest, and Tab sends it', async () => {
		await screen().click();
		await page.keyboard.type('ec');
		const ghost = page.getByTestId('snippet-ghost');
		await ghost.waitFor({ timeout: SLOW_MS });
		const offered = await ghost.textContent();
		assert(offered === 'ho snippet-$((6*7))', `offered ${JSON.stringify(offered)}`);
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-snippets-ghost.png') });
		await page.keyboard.press('Tab');
		await ghost.waitFor({ state: 'detached' });
		await page.keyboard.press('Enter');
		await until(async () => ((await buffer()).match(/^snippet-42$/gm) ?? []).length === 2, SLOW_MS, 'a second output');
	});

	const recipes = page.getByTestId('recipes-panel');
	const editor = page.getByTestId('recipe-editor');
	const setEditor = async (text) => {
		await editor.locator('.cm-content').click();
		await page.keyboard.press('Control+A');
		await page.keyboard.insertText(text);
	};
	await check('a recipe from the template shows its preview error, then saves', async () => {
		await openSection('Recipes');
		await recipes.getByText('No recipes yet').waitFor();
		await recipes.getByTestId('recipe-new').click();
		await editor.waitFor();
		await editor.getByTestId('recipe-status').getByText('New recipe').waitFor({ timeout: SLOW_MS });
		await setEditor('# @quorv-recipe\n# id: Bad\n# @end\n');
		await editor
			.getByTestId('recipe-preview-error')
			.getByText('Invalid id `Bad`: use lowercase letters, digits and hyphens')
			.waitFor();
		assert(await page.getByTestId('recipe-save').isDisabled(), 'Save stays enabled on an error');
		await setEditor(
			'# @quorv-recipe\n# id: e2e-greet\n# name: E2E greet\n# danger: benign\n# param: WHO | Who | world\n# @end\necho "hello-$WHO-$((1+1))"\n'
		);
		await editor.getByTestId('recipe-status').getByText('E2E greet').waitFor();
		await page.getByTestId('recipe-save').click();
		await toastWith('Saved E2E greet').waitFor();
		await recipes.locator('[data-testid="recipe-row"][data-recipe-id="e2e-greet"]').waitFor();
	});

	await check('the saved recipe runs in the SSH tab with its parameter', async () => {
		await recipes.locator('[data-recipe-id="e2e-greet"]').getByTestId('recipe-run').click();
		const dialog = page.getByTestId('recipe-run-dialog');
		await dialog.waitFor();
		await dialog.getByText('Nothing risky found. That is not the same as safe.').waitFor();
		await dialog.locator('[data-param="WHO"]').fill("it's $HOME");
		await page.getByTestId('recipe-run-go').click();
		await toastWith('Sent E2E greet to').waitFor();
		await waitBuffer(/^hello-it's \$HOME-2$/m, 'the recipe output with the value as typed');
	});

	await check('a destructive recipe is installed from the registry and runs once its id is typed', async () => {
		await recipes.getByTestId('recipes-tab-browse').click();
		const row = recipes.locator('[data-testid="registry-row"][data-recipe-id="clean-tmp"]');
		await row.waitFor({ timeout: SLOW_MS });
		await row.getByTestId('registry-install').click();
		await toastWith('Installed Clean a folder').waitFor({ timeout: SLOW_MS });
		await row.getByText('Installed').waitFor();
		await recipes.getByTestId('recipes-tab-installed').click();
		const installed = recipes.locator('[data-testid="recipe-row"][data-recipe-id="clean-tmp"]');
		await installed.getByText('From registry').waitFor();
		await installed.getByTestId('recipe-run').click();
		const dialog = page.getByTestId('recipe-run-dialog');
		await dialog.getByText('recursive forced delete').waitFor();
		const go = page.getByTestId('recipe-run-go');
		await dialog.locator('[data-param="DIR"]').fill(victim);
		assert(await go.isDisabled(), 'Run is enabled before the id is typed');
		await dialog.getByTestId('recipe-typed-id').fill('clean-tm');
		assert(await go.isDisabled(), 'Run is enabled with a wrong id');
		await dialog.getByTestId('recipe-typed-id').fill('clean-tmp');
		await page.getByTestId('recipe-show-command').click();
		const command = await dialog.getByTestId('recipe-command').textContent();
		assert(command.startsWith(`DIR='${victim}' bash -s <<'QUORV_RECIPE_`), command);
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-recipes-run.png') });
		await go.click();
		await toastWith('Sent Clean a folder to').waitFor();
		await until(() => !existsSync(join(victim, 'old.log')), SLOW_MS, 'the folder emptied');
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
	await sshd.stop();
	registry.stop();
}
process.exit(finish());
