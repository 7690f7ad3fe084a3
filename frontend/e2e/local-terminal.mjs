// Local terminal tabs against the real back end: the start page's Local terminal and Ctrl+T open
// a tab whose shell shows its prompt and computes, a line of underscores is drawn, Ctrl+Shift+C
// copies, a smaller window shows in `stty size`, closing a tab ends its shell, a shell's end shows
// its real exit status, a split's new pane gets the keys typed next, and the settings' default shell decides what a new tab starts. Every wait
// is on a condition, bounded: a shell's start (a local program coming up) gets PAGE_READY_MS,
// anything else WAIT_MS.
// QUORV_URL=... node e2e/local-terminal.mjs
import { join } from 'node:path';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, PAGE_READY_MS, shot, SLOW_MS, tempFolder, until, WAIT_MS } from './harness.mjs';

const url = process.env.QUORV_URL;
if (!url) throw new Error('QUORV_URL is needed');

const { check, finish } = checks();

const readBuffer = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.read(0) ?? null, id);
const terminalSize = (page, id) => page.evaluate((tid) => window.__quorv.terminals.get(tid)?.size() ?? null, id);
const activeTabId = (page) => page.getByTestId('tab-area').getAttribute('data-tab');

async function waitFor(page, id, pattern, what, ms = WAIT_MS) {
	return until(
		async () => {
			const text = (await readBuffer(page, id)) ?? '';
			return pattern.test(text) ? text : null;
		},
		ms,
		what
	).catch(async (error) => {
		throw new Error(`${error.message}; the terminal reads ${JSON.stringify(await readBuffer(page, id))}`);
	});
}

async function typeLine(page, text) {
	await page.keyboard.type(text);
	await page.keyboard.press('Enter');
}

/** True while a process with this id exists (a reaped one does not). */
function alive(pid) {
	try {
		process.kill(pid, 0);
		return true;
	} catch {
		return false;
	}
}

const profile = tempFolder('quorv-e2e-local-');
let context;
try {
	const launched = await launch(profile, {
		args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking'],
		viewport: { width: 1280, height: 800 },
		permissions: ['clipboard-read', 'clipboard-write']
	});
	context = launched.context;
	const page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(url);
	await passVaultGate(page);

	let first = '';
	await check('the start page opens a local terminal whose shell shows its prompt', async () => {
		const start = page.getByTestId('empty-workspace');
		await start.waitFor({ timeout: SLOW_MS });
		await start.getByRole('button', { name: /Local terminal/ }).click();
		await page.getByTestId('terminal-view').first().waitFor({ timeout: PAGE_READY_MS });
		first = await activeTabId(page);
		assert(first, 'no active tab');
		const text = await waitFor(page, first, /local\$\s*$/, 'the prompt', PAGE_READY_MS);
		return JSON.stringify(text.slice(-30));
	});

	await check('typed arithmetic is computed by the shell', async () => {
		await page.getByTestId('terminal-screen').first().click();
		await typeLine(page, 'echo $((6*7))');
		const text = await waitFor(page, first, /\n42\s*\n/, 'the answer 42');
		assert(!/eecchhoo/.test(text), `keys doubled: ${text}`);
		await shot(page, 'local-terminal-42');
	});

	await check('a line of underscores is drawn: every underscore shows on screen', async () => {
		const screen = page.getByTestId('terminal-screen').first();
		await screen.click();
		// The first row after `clear` holds "x86_64" and a run of underscores; the prompt is below.
		await typeLine(page, "clear; printf 'x86_64 %s\\n' ________________________________");
		await waitFor(page, first, /^x86_64 _{32}\s*\n/, 'the underscores on the first row');
		const box = await page.evaluate((id) => {
			const el = document.querySelector('[data-testid="terminal-view"] .xterm-screen');
			const r = el.getBoundingClientRect();
			const rows = window.__quorv.terminals.get(id)?.size()?.rows;
			return { x: r.left, y: r.top, width: r.width, height: r.height, rows };
		}, first);
		assert(box.rows > 0, `no grid: ${JSON.stringify(box)}`);
		const cell = box.height / box.rows;
		// The renderer paints on an animation frame: two frames later the row is on screen.
		await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
		// The first row only: what a taller glyph draws below it belongs to the second row's area.
		const png = await page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: cell } });
		const seen = await page.evaluate(async (data) => {
			const img = new Image();
			img.src = `data:image/png;base64,${data}`;
			await img.decode();
			const canvas = document.createElement('canvas');
			canvas.width = img.width;
			canvas.height = img.height;
			const context = canvas.getContext('2d');
			context.drawImage(img, 0, 0);
			const { data: px, width, height } = context.getImageData(0, 0, img.width, img.height);
			const background = [px[0], px[1], px[2]];
			// For every pixel column, whether any pixel of the row differs clearly from the background.
			const inked = [];
			for (let x = 0; x < width; x += 1) {
				let on = false;
				for (let y = 0; y < height && !on; y += 1) {
					const i = (y * width + x) * 4;
					on =
						Math.abs(px[i] - background[0]) +
							Math.abs(px[i + 1] - background[1]) +
							Math.abs(px[i + 2] - background[2]) >
						120;
				}
				inked.push(on);
			}
			return { inked, width, height };
		}, png.toString('base64'));
		// "x86_64 " is 7 cells; the 32 underscores follow, each must leave ink across its cell.
		const cellWidth = seen.width / (await terminalSize(page, first)).cols;
		const blank = [];
		for (let c = 0; c < 39; c += 1) {
			if (c === 6) continue; // the space
			const from = Math.ceil(c * cellWidth + 1);
			const to = Math.floor((c + 1) * cellWidth - 1);
			const ink = seen.inked.slice(from, to).filter(Boolean).length;
			if (ink < (to - from) / 2) blank.push(c);
		}
		await page.screenshot({
			path: join(process.env.QUORV_SCREENSHOT_DIR ?? '.', 'quorv-terminal-underscores.png'),
			clip: { x: box.x, y: box.y, width: Math.min(box.width, cellWidth * 48), height: cell * 3 }
		});
		assert(
			blank.length === 0,
			`cells drawn without ink (0-based columns): ${blank.join(', ')}; row ${seen.width}x${seen.height}px`
		);
		return `row ${seen.width}x${seen.height}px, cell ${cellWidth.toFixed(2)}px wide`;
	});

	await check('Ctrl+Shift+C copies the selected text, and sends nothing to the shell', async () => {
		// The first row still reads "x86_64 ___...": its first six cells are selected with the mouse.
		const screen = await page.locator('[data-testid="terminal-view"] .xterm-screen').first().boundingBox();
		const { cols, rows } = await terminalSize(page, first);
		const cellW = screen.width / cols;
		const cellH = screen.height / rows;
		await page.evaluate(() => navigator.clipboard.writeText('before'));
		await page.mouse.move(screen.x + 1, screen.y + cellH / 2);
		await page.mouse.down();
		await page.mouse.move(screen.x + cellW * 3, screen.y + cellH / 2, { steps: 4 });
		await page.mouse.move(screen.x + cellW * 5.9, screen.y + cellH / 2, { steps: 4 });
		await page.mouse.up();
		await page.keyboard.press('Control+Shift+C');
		const copied = await until(async () => {
			const text = await page.evaluate(() => navigator.clipboard.readText());
			return text !== 'before' ? text : null;
		}, 'the clipboard to change').catch(() => 'before');
		assert(copied === 'x86_64', `the clipboard holds ${JSON.stringify(copied)}`);
		// The shell got no interrupt: the line typed next still runs and answers.
		await typeLine(page, 'echo after-copy-$((2+3))');
		await waitFor(page, first, /\nafter-copy-5\s*\n/, 'the shell to answer after the copy');
		const text = (await readBuffer(page, first)) ?? '';
		assert(!/\^C/.test(text), `the shell saw an interrupt: ${JSON.stringify(text.slice(-200))}`);
	});

	await check('a smaller window shows in stty size', async () => {
		const before = await terminalSize(page, first);
		await page.setViewportSize({ width: 900, height: 560 });
		const after = await until(async () => {
			const now = await terminalSize(page, first);
			return now && now.cols < before.cols && now.rows < before.rows ? now : null;
		}, 'a smaller grid');
		// The shell learns the new size a moment after the grid: asked again until it answers with it.
		let asked = 0;
		let said = '';
		await until(async () => {
			asked += 1;
			const answer = new RegExp(`\\nsize-${asked} (\\d+ \\d+)\\s*\\n`);
			await page.getByTestId('terminal-screen').first().click();
			await typeLine(page, `echo "size-${asked} $(stty size)"`);
			said = answer.exec(await waitFor(page, first, answer, `answer ${asked}`))[1];
			return said === `${after.rows} ${after.cols}`;
		}, `stty size to say "${after.rows} ${after.cols}"`).catch((error) => {
			throw new Error(`${error.message}; it says "${said}"`);
		});
		await shot(page, 'local-terminal-stty-size');
		await page.setViewportSize({ width: 1280, height: 800 });
		return `${before.cols}x${before.rows} -> ${after.cols}x${after.rows}`;
	});

	await check("long output leaves the view at its end, the scroll bar's handle at the bottom", async () => {
		await page.getByTestId('terminal-screen').first().click();
		await typeLine(page, 'seq 1 3000; echo seq-done');
		await waitFor(page, first, /\n3000\s*\nseq-done\s*\n.*local\$\s*$/s, 'the end of the output and the prompt');
		// The handle follows the output at the widget's next frame: asked until it has settled.
		const bar = await until(async () => {
			const found = await page.evaluate(() => {
				const track = document.querySelector(
					'[data-testid="terminal-view"] .xterm-scrollable-element > .scrollbar.vertical'
				);
				const handle = track?.querySelector('.slider');
				if (!track || !handle) return null;
				return { track: track.clientHeight, top: handle.offsetTop, height: handle.offsetHeight };
			});
			return found && found.height > 0 && Math.abs(found.top + found.height - found.track) <= 2 ? found : null;
		}, "the scroll bar's handle at the bottom").catch(async (error) => {
			throw new Error(
				`${error.message}; ${JSON.stringify(await page.locator('.xterm-scrollable-element .slider').first().getAttribute('style'))}`
			);
		});
		assert(bar.height < bar.track, `the handle fills the track: ${JSON.stringify(bar)}`);
		await shot(page, 'local-terminal-long-output');
		return JSON.stringify(bar);
	});

	let second = '';
	let secondShell = 0;
	await check('Ctrl+T opens a second local terminal', async () => {
		await page.keyboard.press('Control+t');
		second = await until(async () => {
			const id = await activeTabId(page);
			return id && id !== first ? id : null;
		}, 'a new active tab');
		await waitFor(page, second, /local\$\s*$/, 'the prompt of the second tab', PAGE_READY_MS);
		await page.locator(`[data-tab-pane="${second}"] [data-testid="terminal-screen"]`).click();
		await typeLine(page, 'echo SH=$$');
		const text = await waitFor(page, second, /SH=\d+/, 'its shell pid');
		secondShell = Number(/SH=(\d+)/.exec(text)[1]);
		assert(alive(secondShell), `shell ${secondShell} is not running`);
		await shot(page, 'local-terminal-two-tabs');
		return `shell ${secondShell}`;
	});

	await check('closing the tab ends its shell', async () => {
		await page.keyboard.press('Control+Shift+w');
		await until(async () => (await activeTabId(page)) === first, 'the first tab active again');
		await until(async () => !alive(secondShell), `shell ${secondShell} to end`);
	});

	await check("after Split the new pane's terminal has the keyboard: typed text reaches its shell", async () => {
		const paneOf = (id) => page.locator(`[data-tab-pane="${id}"] [data-testid="terminal-screen"]`);
		await page.locator(`[data-tab-id="${first}"]`).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Split right' }).click();
		await page.getByTestId('split-divider').waitFor();
		const fresh = await until(async () => {
			const id = await activeTabId(page);
			return id && id !== first ? id : null;
		}, 'the new pane active');
		await waitFor(page, fresh, /local\$\s*$/, 'the prompt of the new pane', PAGE_READY_MS);
		// No click: the keys go wherever the focus is.
		await typeLine(page, 'echo PANE-$((40+2))');
		await waitFor(page, fresh, /PANE-42/, 'the typed line in the new pane');
		assert(!((await readBuffer(page, first)) ?? '').includes('PANE-'), 'the typed line reached the first pane');
		// The keyboard's split: the first pane again takes the partner's place and gets the keys.
		await paneOf(fresh).click();
		await page.keyboard.press('Control+Shift+U');
		await page.getByTestId('split-divider').waitFor({ state: 'detached' });
		await page.keyboard.press('Control+Shift+E');
		await page.getByTestId('split-divider').waitFor();
		await until(async () => (await activeTabId(page)) === first, 'the split tab active');
		await typeLine(page, 'echo KEYS-$((6*7))');
		await waitFor(page, first, /KEYS-42/, 'the typed line in the split tab');
		assert(!((await readBuffer(page, fresh)) ?? '').includes('KEYS-'), 'the typed line reached the other pane');
		// The menu's split of a tab that is not active: that tab's terminal gets the keys.
		await page.keyboard.press('Control+Shift+U');
		await page.getByTestId('split-divider').waitFor({ state: 'detached' });
		await page.locator(`[data-tab-id="${fresh}"]`).click();
		await until(async () => (await activeTabId(page)) === fresh, 'the new tab active');
		await page.locator(`[data-tab-id="${first}"]`).click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Split right' }).click();
		await page.getByTestId('split-divider').waitFor();
		await until(async () => (await activeTabId(page)) === first, 'the split tab active');
		await typeLine(page, 'echo MENU-$((50-8))');
		await waitFor(page, first, /MENU-42/, 'the typed line in the split tab');
		assert(!((await readBuffer(page, fresh)) ?? '').includes('MENU-'), 'the typed line reached the other pane');
		await shot(page, 'local-terminal-split-focus');
		await page.keyboard.press('Control+Shift+U');
		await page.getByTestId('split-divider').waitFor({ state: 'detached' });
		await page.locator(`[data-tab-id="${fresh}"]`).click();
		await page.keyboard.press('Control+Shift+w');
		await until(async () => (await activeTabId(page)) === first, 'the first tab active again');
	});

	for (const [command, code] of [
		['exit 3', 3],
		['kill -9 $$', 137]
	]) {
		await check(`a shell ended by "${command}" shows exit code ${code}`, async () => {
			await page.keyboard.press('Control+t');
			const id = await until(async () => {
				const now = await activeTabId(page);
				return now && now !== first ? now : null;
			}, 'a new tab');
			await waitFor(page, id, /local\$\s*$/, 'the prompt', PAGE_READY_MS);
			await page.locator(`[data-tab-pane="${id}"] [data-testid="terminal-screen"]`).click();
			await typeLine(page, command);
			const text = await waitFor(page, id, /\[Process exited[^\]]*\]/, 'the exit line');
			const line = /\[Process exited[^\]]*\]/.exec(text)[0];
			assert(line === `[Process exited with code ${code}]`, `the tab says ${line}`);
			await shot(page, `local-terminal-exit-${code}`);
			await page.keyboard.press('Control+Shift+w');
			await until(async () => (await activeTabId(page)) === first, 'the first tab active again');
		});
	}

	await check('a paste into a terminal whose program reads nothing stops and says how much was written', async () => {
		await page.keyboard.press('Control+t');
		const id = await until(async () => {
			const now = await activeTabId(page);
			return now && now !== first ? now : null;
		}, 'a new tab');
		await waitFor(page, id, /local\$\s*$/, 'the prompt', PAGE_READY_MS);
		const pane = page.locator(`[data-tab-pane="${id}"]`);
		await pane.locator('[data-testid="terminal-screen"]').click();
		await typeLine(page, 'stty raw -echo; echo busy-now; sleep 600');
		await waitFor(page, id, /\nbusy-now/, 'the busy program');
		await pane.locator('textarea').evaluate((area, size) => {
			const data = new DataTransfer();
			data.setData('text/plain', 'p'.repeat(size));
			area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
		}, 300 * 1024);
		const text = await waitFor(page, id, /\[Input stopped: \d+ of \d+ bytes written/, 'the stop line', SLOW_MS);
		const [, written, total] = /\[Input stopped: (\d+) of (\d+) bytes written/.exec(text);
		assert(Number(written) < Number(total) && Number(total) >= 300 * 1024, `the line says ${written} of ${total}`);
		await shot(page, 'local-terminal-paste-stopped');
		await page.keyboard.press('Control+Shift+w');
		await until(async () => (await activeTabId(page)) === first, 'the first tab active again');
		return `${written} of ${total}`;
	});

	await check('the settings choose the default shell; one that is not installed says so in its tab', async () => {
		await page.keyboard.press('Control+,');
		const dialog = page.getByTestId('settings-dialog');
		await dialog.waitFor();
		const select = dialog.getByRole('combobox', { name: 'Default shell' });
		assert((await select.inputValue()) === '/bin/bash', `the default is ${await select.inputValue()}`);
		const labels = await select.locator('option').allTextContents();
		assert(labels.join(',') === 'Bash,Zsh,PowerShell,CMD', `choices ${labels}`);
		// The picture is taken once the dialog's fade-in has finished.
		await dialog.evaluate((node) => Promise.all(node.getAnimations({ subtree: true }).map((a) => a.finished)));
		await shot(page, 'local-terminal-settings-shell');
		await select.selectOption('cmd');
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		await page.keyboard.press('Control+t');
		const id = await until(async () => {
			const now = await activeTabId(page);
			return now && now !== first ? now : null;
		}, 'a new tab');
		await waitFor(page, id, /PTY spawn failed: Failed to spawn 'cmd': No such file or directory/, 'the refusal');
		await shot(page, 'local-terminal-missing-shell');
		await page.keyboard.press('Control+Shift+w');
	});

	await check('the page raised no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close();
}
finish();
