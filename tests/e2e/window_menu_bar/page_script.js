// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the step the collector names: "NUMBER dark" or "NUMBER light" sets the page's theme
// and reports "done NUMBER" with the appearance the page then has; "NUMBER titlebar" gets past the
// first run and reports where an empty part of the page's title bar is. The test looks at the
// window itself from the X server.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');

	const pastFirstRun = () => pageTest.pastFirstRun(q);

	report('page ready', true, null);
	let last = '0';
	for (;;) {
		const step = await fetch(REPORT).then((r) => r.text(), () => '0');
		if (step !== last && step !== '0') {
			last = step;
			const [number, what] = step.split(' ');
			if (what === 'field') {
				// A text field with its whole text selected, for the Edit menu's Copy.
				await pastFirstRun();
				const input = await until(() => document.querySelector('[data-testid="sidebar"] input'), 30000);
				if (input) {
					input.focus();
					input.value = 'copied by the Edit menu';
					input.dispatchEvent(new Event('input', { bubbles: true }));
					input.select();
				}
				report(`done ${number}`, !!input && document.activeElement === input, null);
			} else if (what === 'empty') {
				// The same field emptied and focused, for the Edit menu's Paste.
				const input = document.querySelector('[data-testid="sidebar"] input');
				if (input) {
					input.focus();
					input.value = '';
					input.dispatchEvent(new Event('input', { bubbles: true }));
				}
				report(`done ${number}`, !!input && document.activeElement === input, null);
			} else if (what === 'read') {
				const input = document.querySelector('[data-testid="sidebar"] input');
				report(`done ${number}`, !!input, { value: input?.value ?? null });
			} else if (what === 'titlebar') {
				const past = await pastFirstRun();
				const spacers = document.querySelectorAll('[data-testid="titlebar"] .spacer');
				const r = spacers[spacers.length - 1]?.getBoundingClientRect();
				// Ten pixels inside the last spacer's right end, counted from the page's right edge: the
				// buttons beside it keep their width, so the point stays in it when the window grows.
				const where = r && { fromRight: Math.round(innerWidth - (r.right - 10)), y: Math.round(r.y + r.height / 2), page: innerHeight };
				report(`done ${number}`, !!past && !!r, where);
			} else {
				q.setSetting('theme', what);
				const root = document.documentElement;
				const applied = await until(() => root.classList.contains(what), 30000);
				report(`done ${number}`, !!applied, { classes: root.className });
			}
		}
		await sleep(100);
	}
})();
