// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the step the collector names: "NUMBER terminal" gets past the first run, opens a
// local terminal and reports where its grid lies in the page; "NUMBER read" reports the
// terminal's text and the row of the first line that starts with "from-primary-".
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');

	const pastFirstRun = () => pageTest.pastFirstRun(q);
	let id = null;
	const text = () => (id && q.terminals.get(id)?.read(0)) || '';

	report('page ready', true, null);
	let last = '0';
	for (;;) {
		const step = await fetch(REPORT).then((r) => r.text(), () => '0');
		if (step !== last && step !== '0') {
			last = step;
			const [number, what] = step.split(' ');
			if (what === 'terminal') {
				const past = await pastFirstRun();
				const start = await until(() => document.querySelector('[data-testid="empty-workspace"]'), 60000);
				[...(start?.querySelectorAll('button') ?? [])].find((b) => b.textContent.includes('Local terminal'))?.click();
				id = await until(() => document.querySelector('[data-testid="tab-area"]')?.getAttribute('data-tab'), 60000);
				const prompt = await until(() => /local\$\s*$/.test(text()), 60000);
				const grid = document.querySelector('[data-testid="terminal-view"] .xterm-screen')?.getBoundingClientRect();
				const size = id && q.terminals.get(id)?.size();
				report(`done ${number}`, !!past && !!prompt && !!grid, grid && {
					x: Math.round(grid.x), y: Math.round(grid.y), w: Math.round(grid.width), h: Math.round(grid.height),
					cols: size?.cols, rows: size?.rows, page: innerHeight
				});
			} else {
				const lines = text().split('\n');
				report(`done ${number}`, true, { text: text(), row: lines.findIndex((l) => l.startsWith('from-primary-')) });
			}
		}
		await sleep(100);
	}
})();
