// Host monitoring in the status bar against the real back end and a local sshd: an SSH tab's bar
// shows the gauges, rates and users of the values monitoring_get_stats answers (the sshd runs on
// this machine, so the disk gauge is what this machine's `df -P /` said when it was sampled), and
// closing the tab stops the polling and leaves the back end without a sample.
// QUORV_URL=... SSH_PORT=... SSH_USER=... SSH_KEY=... node e2e/host-monitoring.mjs
import { execFile, execFileSync } from 'node:child_process';
import { statSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openKeyTab } from './ssh-tab.mjs';
import { passVaultGate } from './vault-gate.mjs';
import { assert, checks, launch, SHOT_DIR, sleep, SLOW_MS, tempFolder, until } from './harness.mjs';

const url = process.env.QUORV_URL;
const { SSH_PORT, SSH_USER, SSH_KEY } = process.env;
if (!url || !SSH_PORT || !SSH_USER || !SSH_KEY) throw new Error('QUORV_URL, SSH_PORT, SSH_USER and SSH_KEY are needed');

const { check, finish } = checks();

const stats = (page, id) =>
	page.evaluate(
		(cid) =>
			window.__quorv.invoke('monitoring_get_stats', { connectionId: cid }).then(
				(value) => ({ value }),
				(error) => ({ error: String(error?.message ?? error) })
			),
		id
	);

const shown = (page) =>
	page.evaluate(() => {
		const text = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.replace(/\s+/g, ' ').trim();
		const value = (id) => document.querySelector(`[data-testid="${id}"] .value`)?.textContent?.trim();
		return {
			cpu: value('gauge-cpu'),
			ram: value('gauge-ram'),
			disk: value('gauge-disk'),
			up: text('net-up'),
			down: text('net-down'),
			users: text('host-users')
		};
	});

const rate = (value) => {
	if (value < 1024) return `${Math.round(value)} B/s`;
	if (value < 1048576) return `${(value / 1024).toFixed(1)} KB/s`;
	if (value < 1073741824) return `${(value / 1048576).toFixed(1)} MB/s`;
	return `${(value / 1073741824).toFixed(2)} GB/s`;
};

/** The use per cent of `df -P /`'s answer. */
const diskUse = (out) => Number(out.trim().split('\n')[1].split(/\s+/)[4].replace('%', ''));
const localDisk = () => diskUse(execFileSync('/usr/bin/df', ['-P', '/'], { encoding: 'utf8' }));

/** Reads this machine's disk use every 100 ms until `stop()`, which answers the least and the most
 * read. Programs writing beside the test (a build) move it across whole per cents between the back
 * end's sample and any single read; on a quiet machine every reading is the same. */
const watchDisk = () => {
	const readings = [localDisk()];
	let busy = false;
	const timer = setInterval(() => {
		if (busy) return;
		busy = true;
		execFile('/usr/bin/df', ['-P', '/'], { encoding: 'utf8' }, (error, out) => {
			busy = false;
			if (!error) readings.push(diskUse(out));
		});
	}, 100);
	timer.unref(); // a check that failed before stop() does not hold the script open
	return {
		stop() {
			clearInterval(timer);
			readings.push(localDisk());
			return [Math.min(...readings), Math.max(...readings)];
		}
	};
};

const profile = tempFolder('quorv-e2e-monitor-');
let context;
try {
	const launched = await launch(profile, {
		args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking'],
		viewport: { width: 1280, height: 800 }
	});
	context = launched.context;
	const page = launched.page;
	const pageErrors = [];
	page.on('pageerror', (error) => pageErrors.push(String(error)));
	await page.goto(url);
	await passVaultGate(page);

	let id = '';
	await check('an SSH tab shows the host gauges with the values monitoring_get_stats answers', async () => {
		const disk = watchDisk();
		id = await openKeyTab(page, { port: SSH_PORT, user: SSH_USER, key: SSH_KEY });
		await page.getByTestId('host-gauges').waitFor({ timeout: SLOW_MS });
		// The bar and the direct read may lie a cycle apart: compare until they agree.
		const agreed = await until(
			async () => {
				const answer = await stats(page, id);
				if (!answer.value) return null;
				const s = answer.value;
				const bar = await shown(page);
				const users = s.users.length === 0 ? 'No users' : s.users.length === 1 ? '1 user' : `${s.users.length} users`;
				const ram = s.ramTotal ? Math.round((s.ramUsed / s.ramTotal) * 100) : 0;
				const ok =
					bar.cpu === `${s.cpu}%` &&
					bar.ram === `${ram}%` &&
					bar.disk === `${s.disk}%` &&
					bar.up === `↑ ${rate(s.netUp)}` &&
					bar.down === `↓ ${rate(s.netDown)}` &&
					bar.users?.startsWith(users);
				return ok ? { s, bar } : null;
			},
			SLOW_MS,
			'the bar to show the stored sample'
		);
		const [least, most] = disk.stop();
		assert(
			agreed.s.disk >= least && agreed.s.disk <= most,
			`disk ${agreed.s.disk} is not this machine's ${least === most ? least : `${least}–${most} while it was sampled`}`
		);
		assert(agreed.s.cpu >= 0 && agreed.s.cpu <= 100, `cpu ${agreed.s.cpu}`);
		const shot = join(SHOT_DIR, 'quorv-host-monitoring.png');
		await page.getByTestId('statusbar').screenshot({ path: shot });
		assert(statSync(shot).size > 1000, 'the status bar screenshot is empty');
		const fill = await page
			.getByTestId('gauge-disk')
			.locator('.fill')
			.evaluate((el) => ({ width: el.getBoundingClientRect().width, colour: getComputedStyle(el).backgroundColor }));
		assert(fill.width > 0 && fill.colour !== 'rgba(0, 0, 0, 0)', `the disk fill is ${JSON.stringify(fill)}`);
		return JSON.stringify(agreed.bar);
	});

	await check('session names with control and bidi characters are shown as marked escapes', async () => {
		const entries = await page
			.getByTestId('host-user')
			.evaluateAll((els) =>
				els.map((el) => ({ text: el.textContent.trim(), marked: el.querySelectorAll('[data-escaped]').length }))
			);
		const texts = entries.map((e) => e.text).sort();
		assert(
			JSON.stringify(texts) === JSON.stringify(['\\u{202E}nimda@tty1', 'mallory\\e[2J@pts/7']),
			`the sessions read ${JSON.stringify(entries)}`
		);
		assert(
			entries.every((e) => e.marked === 1),
			`each escape is marked: ${JSON.stringify(entries)}`
		);
		const raw = await page.getByTestId('statusbar').evaluate((el) => el.textContent);
		assert(![...raw].some((c) => c === '\u001b' || c === '\u202e'), 'a raw control or bidi character reached the bar');
		return JSON.stringify(texts);
	});

	await check('a figure the host garbles is shown as "—", and a sample that stops coming as stale', async () => {
		const bin = process.env.SESSION_BIN;
		assert(bin, 'SESSION_BIN is needed');
		// The sessions' `df` now reports a use of 250 %.
		writeFileSync(
			join(bin, 'df'),
			"#!/bin/sh\necho 'Filesystem 1024-blocks Used Available Capacity Mounted on'\necho '/dev/x 1 1 1 250% /'\n",
			{
				mode: 0o755
			}
		);
		const absent = await until(
			async () => {
				const answer = await stats(page, id);
				const bar = await shown(page);
				return answer.value && answer.value.disk === null && bar.disk === '—' ? { s: answer.value, bar } : null;
			},
			SLOW_MS,
			'the disk figure to be absent'
		);
		assert(absent.bar.cpu !== '—' && absent.bar.ram !== '—', `other figures went too: ${JSON.stringify(absent.bar)}`);
		assert((await page.getByTestId('host-stale').count()) === 0, 'a fresh sample is drawn as stale');
		// Its `head` now hangs: no sample comes for longer than two cycles.
		writeFileSync(join(bin, 'head'), '#!/bin/sh\nexec sleep 60\n', { mode: 0o755 });
		await page.getByTestId('host-stale').waitFor({ timeout: SLOW_MS });
		await page.getByTestId('statusbar').screenshot({ path: join(SHOT_DIR, 'quorv-host-monitoring-stale.png') });
		unlinkSync(join(bin, 'head'));
		unlinkSync(join(bin, 'df'));
		return JSON.stringify(absent.bar);
	});

	await check('closing the tab stops the polling and the back end then has no sample', async () => {
		await page.getByRole('button', { name: `Close tab ${SSH_USER}@127.0.0.1`, exact: true }).click();
		const gone = await until(
			async () => {
				const answer = await stats(page, id);
				return answer.error ? answer.error : null;
			},
			SLOW_MS,
			'the sample to go'
		);
		assert(gone === `No monitoring data for connection: ${id}`, `the back end answers ${gone}`);
		assert((await page.getByTestId('host-gauges').count()) === 0, 'the gauges are still shown');
		// A poll period later there is still none: nothing polls or samples for the id any more.
		await sleep(4000);
		const later = await stats(page, id);
		assert(later.error === gone, `a sample came back: ${JSON.stringify(later)}`);
	});

	await check('the page raised no errors', async () => {
		assert(pageErrors.length === 0, pageErrors.join('\n'));
	});
} finally {
	await context?.close();
}
finish();
