// The explorer on a host whose listing of one folder trickles a byte a second and never ends, in
// headless Chromium against `quorv --headless` (QUORV_COMMAND) and a root sshd (e2e/sshd.mjs)
// whose sessions find a `find` that trickles for that folder. Opening the folder and leaving it
// again, more often than the page has places, must leave the explorer listing the other folders
// at once and the page's quick calls answered: each listing left is cancelled and gives its place
// back, instead of holding it until its own total ends it. Prints `N passed, M failed`; exits 1 on a failure
// and 77 when it cannot run here (not root, no sshd; under CI that fails instead).
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { explorerRun } from './explorer-run.mjs';
import { assert, shot, until } from './harness.mjs';

// More than the page's 8 places: without the cancel, the last listings would wait for a place.
const ROUNDS = 10;
// The explorer's total for one listing; a listing still running after it ends by itself.
const LISTING_TOTAL_MS = 30_000;

// `find` as the sessions see it: for a path holding "/slow" it prints a byte a second, for ten
// minutes at most (a run whose output goes to /dev/null would otherwise never end).
const remoteBin = join(execFileSync('mktemp', ['-d', '/tmp/quorv-e2e-slow-bin-XXXXXX'], { encoding: 'utf8' }).trim());
chmodSync(remoteBin, 0o755);
writeFileSync(
	join(remoteBin, 'find'),
	'#!/bin/sh\ncase "$*" in *"/slow"*) i=0; while [ $i -lt 600 ]; do printf x || exit 0; sleep 1; i=$((i+1)); done; exit 0 ;; esac\nexec /usr/bin/find "$@"\n',
	{ mode: 0o755 }
);

await explorerRun(
	'explorer-slow',
	async ({ sshd, check, openPage }) => {
		const root = `/home/${sshd.user}/browse`;
		mkdirSync(join(root, 'slow'), { recursive: true });
		mkdirSync(join(root, 'quick'), { recursive: true });
		writeFileSync(join(root, 'quick', 'here.txt'), 'here\n');
		execFileSync('chown', ['-R', `${sshd.user}:${sshd.user}`, root]);
		// The trickling listings the host runs now.
		const trickling = () => {
			try {
				return (
					execFileSync('pgrep', ['-c', '-u', sshd.user, '-f', `${remoteBin}/find`], { encoding: 'utf8' }).trim() * 1
				);
			} catch {
				return 0; // pgrep exits 1 when none matches
			}
		};

		const { page, explorer, row, openSshTab } = await openPage();
		const idle = () => explorer.locator('[data-testid="explorer-listing"][data-busy="false"]').waitFor();

		await check('the explorer lists the folder that holds the slow one', async () => {
			await page.getByRole('button', { name: 'File Explorer', exact: true }).click();
			await openSshTab();
			// It starts in the user's home folder, which holds the test's folder.
			await row('browse').waitFor();
			await explorer.getByTestId('explorer-crumbs').dblclick();
			const field = explorer.getByTestId('explorer-path-field');
			await field.fill(root);
			await field.press('Enter');
			await row('slow').waitFor();
			await idle();
		});

		await check(`opening the trickling folder and leaving it ${ROUNDS} times leaves the explorer listing`, async () => {
			const started = Date.now();
			for (let round = 1; round <= ROUNDS; round++) {
				const before = trickling();
				await row('slow').dblclick();
				// The listing runs on the host, and the page waits for it.
				await until(async () => trickling() > before, LISTING_TOTAL_MS / 3, `round ${round}: the slow listing`);
				await explorer
					.locator('[data-testid="explorer-listing"][data-busy="true"]')
					.waitFor()
					.catch((e) => {
						throw new Error(`round ${round}: ${e.message}`);
					});
				// Leaving it: the folder's own crumb lists it again.
				await explorer.getByTestId('explorer-crumbs').getByRole('button', { name: 'browse', exact: true }).click();
				await idle();
				await row('quick').waitFor();
			}
			// No listing waited for a left one to reach its own total and give its place back.
			const took = Date.now() - started;
			assert(took < LISTING_TOTAL_MS, `the rounds took ${took} ms, as long as a listing left waits on the host`);
			// The page's quick calls answer, and the other folder lists.
			const locked = await page.evaluate(() => window.__quorv.invoke('vault_is_locked', {}));
			assert(typeof locked === 'boolean', `vault_is_locked answered ${locked}`);
			await row('quick').dblclick();
			await row('here.txt').waitFor();
			await idle();
			await shot(page, 'explorer-slow-host');
		});
	},
	// OpenSSH keeps a session whose command still runs after the client closed its channel, and the
	// trickling listings never end: room for all of them beside the terminal.
	{ sshdOptions: { settings: [`SetEnv PATH=${remoteBin}:/usr/bin:/bin`, 'MaxSessions 64'] } }
);
