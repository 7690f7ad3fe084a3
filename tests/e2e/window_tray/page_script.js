// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the step the collector names: "N refused" gets past the first run, asks the back end
// to keep Quorv in the tray and reports whether it refused (with its sentence), then turns the
// page's own setting on, as a setting taken from the vault or an earlier desktop would be;
// "N unmanaged" asks the window to close, as the title bar's close button does, and reports the
// error notice the page shows; "N accepted" asks again and reports whether it was taken.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');

	const pastFirstRun = () => pageTest.pastFirstRun(q);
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
			} else if (what === 'unmanaged') {
				const asked = await q.invoke('plugin:window|close', {}).then(
					() => null,
					(error) => String(error?.message ?? error)
				);
				const notice = await until(
					() => document.querySelector('.toast[data-type="error"] .message')?.textContent ?? null,
					60000
				);
				report(`done ${number}`, !asked && !!notice, { asked, notice });
			} else if (what === 'accepted') {
				const answer = await askTray();
				report(`done ${number}`, answer.taken, answer);
			}
		}
		await sleep(100);
	}
})();
