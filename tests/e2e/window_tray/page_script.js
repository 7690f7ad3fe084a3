// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the step the collector names: "N refused" gets past the first run, asks the back end
// to keep Quorv in the tray and reports whether it refused (with its sentence), then turns the
// page's own setting on, as a setting taken from the vault or an earlier desktop would be;
// "N accepted" asks again and reports whether it was taken.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');

	async function pastFirstRun() {
		const gate = await until(
			() =>
				document.querySelector('[data-testid="first-run"]') ||
				(document.querySelector('[data-testid="sidebar"]') && !document.querySelector('[data-testid="vault-checking"]')),
			60000
		);
		if (gate?.dataset?.testid === 'first-run') {
			for (const field of gate.querySelectorAll('input[type="password"]')) {
				field.value = 'correct horse battery';
				field.dispatchEvent(new Event('input', { bubbles: true }));
			}
			[...gate.querySelectorAll('button')].find((b) => b.textContent.includes('Create identity'))?.click();
			await until(() => !document.querySelector('[data-testid="first-run"]'), 60000);
		}
		q.setSetting('setupComplete', true);
		return until(() => !document.querySelector('[data-testid="first-run"], [data-testid="setup-wizard"], [data-testid="lock-screen"]'), 60000);
	}
	const askTray = () =>
		q.invoke('set_close_to_tray', { enabled: true }).then(
			() => ({ taken: true, sentence: null }),
			(error) => ({ taken: false, sentence: String(error?.message ?? error) })
		);

	report('page ready', true, null);
	let last = '0';
	for (;;) {
		const step = await fetch(REPORT).then((r) => r.text(), () => '0');
		if (step !== last && step !== '0') {
			last = step;
			const [number, what] = step.split(' ');
			if (what === 'refused') {
				const past = await pastFirstRun();
				const answer = await askTray();
				q.setSetting('minimizeToTray', true);
				report(`done ${number}`, !!past && !answer.taken, answer);
			} else if (what === 'accepted') {
				const answer = await askTray();
				report(`done ${number}`, answer.taken, answer);
			}
		}
		await sleep(100);
	}
})();
