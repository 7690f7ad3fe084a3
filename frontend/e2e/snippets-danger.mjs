// Running snippets in a real local terminal tab of `quorv_test_devices --headless` (QUORV_COMMAND,
// started here, its tabs running bash with a plain prompt): a destructive snippet asks in its card
// with the guard's reason before anything is typed, Cancel types nothing and the folder it names
// stays, "Run anyway" runs it; a plain snippet runs unasked; one whose effect only running can tell
// asks and says so; a destructive snippet pasted (not run) is typed unasked and runs only on Enter.
// Prints `N passed, M failed`; exits 1 on a failure.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBackend } from './backend.mjs';
import { passVaultGate } from './vault-gate.mjs';
import {
	assert,
	checks,
	FLAGS,
	launch,
	PAGE_READY_MS,
	SHOT_DIR,
	skipUnlessCi,
	tempFolder,
	until,
	WAIT_MS
} from './harness.mjs';

if (!process.env.QUORV_COMMAND) skipUnlessCi('QUORV_COMMAND is not set');

let currentPage = null;
const afterFailure = (results) =>
	currentPage?.screenshot({ path: join(SHOT_DIR, `quorv-snippets-danger-fail-${results.length}.png`) }).catch(() => {});
const { check, finish } = checks({ onFail: afterFailure });

// The tabs' shell: bash with a prompt the checks can find (HOME is the test's own).
writeFileSync(join(process.env.HOME, '.bashrc'), 'PS1="local\\$ "\n');
const work = tempFolder('quorv-e2e-snippets-danger-');
/** A folder with one file in it, made by the test for a snippet to delete. */
function folderWithFile(name) {
	const dir = join(work, name);
	mkdirSync(dir);
	writeFileSync(join(dir, 'data.txt'), 'keep me');
	return dir;
}
const kept = folderWithFile('kept');
const removed = folderWithFile('removed');

const backend = await startBackend({ env: { SHELL: '/bin/bash' } });
let context;
try {
	const launched = await launch(join(work, 'profile'), { args: FLAGS, viewport: { width: 1280, height: 800 } });
	context = launched.context;
	const page = launched.page;
	currentPage = page;
	await page.goto(backend.url());
	await passVaultGate(page);

	let tabId = null;
	const buffer = async () => (await page.evaluate((id) => window.__quorv.terminals.get(id)?.read(0), tabId)) ?? '';
	const waitBuffer = (pattern, what) =>
		until(async () => pattern.test(await buffer()), WAIT_MS, what).catch(async (error) => {
			throw new Error(`${error.message}; the terminal reads:\n${(await buffer()).split('\n').slice(-8).join('\n')}`);
		});
	const toastWith = (text) => page.locator('[role="status"]', { hasText: text }).first();
	const panel = page.getByTestId('snippets-panel');
	const row = (name) => panel.locator(`[data-testid="snippet-row"][data-snippet-name="${name}"]`);
	const ask = panel.getByTestId('snippet-ask');

	async function addSnippet(name, command) {
		await panel.getByTestId('snippet-add').click();
		await panel.getByTestId('snippet-name').fill(name);
		await panel.getByTestId('snippet-command').fill(command);
		await panel.getByTestId('snippet-save').click();
		await row(name).waitFor();
	}

	await check('a local terminal tab shows its prompt', async () => {
		const start = page.getByTestId('empty-workspace');
		await start.waitFor({ timeout: PAGE_READY_MS });
		await start.getByRole('button', { name: /Local terminal/ }).click();
		await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
		tabId = await page.getByTestId('tab-area').getAttribute('data-tab');
		assert(tabId, 'no active tab');
		await until(async () => /local\$\s*$/.test(await buffer()), PAGE_READY_MS, 'the prompt');
		await page.getByTestId('sidebar').getByRole('button', { name: 'Snippets', exact: true }).click();
		await panel.getByText('No snippets yet').waitFor();
	});

	await check('running a destructive snippet asks with the reason, and Cancel types nothing', async () => {
		await addSnippet('Wipe kept', `rm -r -f ${kept}`);
		await row('Wipe kept').getByTestId('snippet-run').click();
		await ask.waitFor();
		const reason = await row('Wipe kept').getByTestId('snippet-ask-reason').textContent();
		assert(reason.trim() === 'Destructive: recursive forced delete', `the reason reads ${JSON.stringify(reason)}`);
		assert((await row('Wipe kept').getByTestId('snippet-ask-unresolved').count()) === 0, 'called unresolved');
		await page.screenshot({ path: join(SHOT_DIR, 'quorv-snippet-ask.png') });
		await row('Wipe kept').getByTestId('snippet-ask-cancel').click();
		await ask.waitFor({ state: 'detached' });
		assert(existsSync(join(kept, 'data.txt')), 'the folder is gone after Cancel');
	});

	await check(
		'a snippet handing code to python asks as one the guard cannot place, and Cancel types nothing',
		async () => {
			await addSnippet('Python wipe', `python3 -c "import shutil; shutil.rmtree('${kept}')"`);
			await row('Python wipe').getByTestId('snippet-run').click();
			await ask.waitFor();
			const reason = await row('Python wipe').getByTestId('snippet-ask-reason').textContent();
			assert(
				reason.trim() === 'Unknown: cannot tell what this does: python3 runs code it is given',
				`the reason reads ${JSON.stringify(reason)}`
			);
			await page.screenshot({ path: join(SHOT_DIR, 'quorv-snippet-ask-unknown.png') });
			await row('Python wipe').getByTestId('snippet-ask-cancel').click();
			await ask.waitFor({ state: 'detached' });
			assert(!(await buffer()).includes('shutil'), 'the cancelled snippet was typed');
			assert(existsSync(join(kept, 'data.txt')), 'the folder is gone after Cancel');
		}
	);

	await check('a plain snippet runs unasked, after nothing of the cancelled one was typed', async () => {
		await addSnippet('Hello', 'echo plain-snippet-ran');
		await row('Hello').getByTestId('snippet-run').click();
		await toastWith('Pasted: echo plain-snippet-ran').waitFor();
		await waitBuffer(/^plain-snippet-ran\s*$/m, 'the plain snippet output');
		assert((await ask.count()) === 0, 'a plain snippet asked');
		const text = await buffer();
		assert(!text.includes('rm -r -f'), `the cancelled snippet was typed:\n${text}`);
		assert(existsSync(join(kept, 'data.txt')), 'the folder is gone');
	});

	await check('"Run anyway" runs a destructive snippet', async () => {
		await addSnippet('Wipe removed', `rm -r -f ${removed}`);
		await row('Wipe removed').getByTestId('snippet-run').click();
		await row('Wipe removed').getByTestId('snippet-ask-reason').waitFor();
		await row('Wipe removed').getByTestId('snippet-ask-go').click();
		await toastWith(`Pasted: ${`rm -r -f ${removed}`.slice(0, 40)}`).waitFor();
		await until(() => !existsSync(removed), WAIT_MS, 'the folder removed');
		assert(existsSync(join(kept, 'data.txt')), 'the other folder is gone');
	});

	await check('a snippet whose effect only running can tell asks and says why', async () => {
		await addSnippet('Answer', 'echo expanded-$((6*7))');
		await row('Answer').getByTestId('snippet-run').click();
		await row('Answer').getByTestId('snippet-ask-unresolved').waitFor();
		assert((await row('Answer').getByTestId('snippet-ask-reason').count()) === 0, 'called destructive or unknown');
		await row('Answer').getByTestId('snippet-ask-go').click();
		await waitBuffer(/^expanded-42\s*$/m, 'the expanded output');
	});

	await check('a destructive snippet pasted is typed unasked and runs only on Enter', async () => {
		await row('Wipe kept').getByTestId('snippet-paste').click();
		await toastWith('Pasted: rm -r -f').waitFor();
		assert((await ask.count()) === 0, 'the paste asked');
		await waitBuffer(new RegExp(`local\\$ rm -r -f ${kept}\\s*$`), 'the pasted line at the prompt');
		// The line is dropped unrun, then a plain snippet runs: had the pasted one run, it would have
		// finished first.
		await page.getByTestId('terminal-screen').first().click();
		await page.keyboard.press('Control+C');
		await row('Hello').getByTestId('snippet-run').click();
		await until(
			async () => ((await buffer()).match(/^plain-snippet-ran\s*$/gm) ?? []).length === 2,
			WAIT_MS,
			'a second plain output'
		);
		assert(existsSync(join(kept, 'data.txt')), 'the pasted snippet ran');
	});
} finally {
	await context?.close().catch(() => {});
	await backend.close();
}
process.exit(finish());
