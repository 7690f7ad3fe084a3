// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT): gets
// past the first run, connects to the test's sshd, opens the SSH tab and the file explorer in the
// home folder, then answers the question that a dropped file with a taken name brings: Cancel the
// first time, Replace the second. It reports what the host's file holds after each answer.
(async () => {
	const { report, sleep, until, pastFirstRun } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	await pastFirstRun(q);

	const ssh = await pageSsh.connect(q);
	if (!ssh) return;
	pageSsh.openTab(q, ssh);

	const explorerButton = await until(() =>
		[...document.querySelectorAll('button')].find(
			(b) => b.getAttribute('aria-label') === 'File Explorer' || b.getAttribute('title') === 'File Explorer'
		)
	);
	explorerButton?.click();
	const row = await until(() => document.querySelector('[data-testid="explorer-entry"][data-name="in file.txt"]'), 60000);
	report('explorer ready', !!row, explorerButton ? null : 'no File Explorer button');
	if (!row) return;

	const read = () => q.invoke('sftp_read_file', { connectionId: ssh.id, path: '__TARGET__' }).catch((e) => String(e));
	const question = () => document.querySelector('[data-testid="exists-question"]');
	const answer = async (button) => {
		document.querySelector(`[data-testid="${button}"]`)?.click();
		await until(() => !question(), 10000);
	};

	const first = await until(question, 180000);
	report('asked the first time', first?.dataset.name === 'in file.txt', {
		asked: first?.dataset.name ?? null,
		text: first?.closest('[role="dialog"]')?.textContent ?? null
	});
	if (!first) return;
	await sleep(2500); // the test takes its picture meanwhile
	await answer('exists-cancel');
	await sleep(1500); // an upload that wrongly went on would have written by now
	const kept = await read();
	report('cancelled', kept === "the host's own\n", kept);

	const second = await until(question, 180000);
	report('asked the second time', second?.dataset.name === 'in file.txt', second?.dataset.name ?? null);
	if (!second) return;
	await answer('exists-replace');
	const replaced = await until(async () => (await read()) === 'from this computer\n', 60000);
	report('replaced', !!replaced, await read());
})();
