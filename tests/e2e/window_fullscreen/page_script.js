// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the test's steps one at a time, as the collector names them ("NUMBER NAME"), through
// the page's own command layer, and reports each as "done NUMBER" with the command's outcome and
// the page's size at that moment; the test reads the window's state from the X server.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 30000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	const call = (cmd, args = {}) =>
		q.invoke(cmd, args).then(
			(value) => ({ ok: true, value }),
			(error) => ({ ok: false, value: String(error?.message ?? error) })
		);
	const fullscreen = (on) => call('rdp_window_fullscreen', { on });
	const steps = {
		on: () => fullscreen(true),
		off: () => fullscreen(false),
		maximize: () => call('plugin:window|toggle_maximize'),
		unmaximize: () => call('plugin:window|toggle_maximize'),
		// Switched on and off twice without waiting for the window manager in between, as a key held
		// down or pressed quickly does.
		quick: async () => {
			const outcomes = [];
			for (const on of [true, false, true, false]) outcomes.push(await fullscreen(on));
			return { ok: outcomes.every((o) => o.ok), value: outcomes };
		},
		'no argument': () => call('rdp_window_fullscreen', {}),
		'not a boolean': () => call('rdp_window_fullscreen', { on: 'yes' })
	};
	const askStep = () => fetch(REPORT).then((r) => r.text(), () => '0');
	report('page ready', true, { screen: [screen.width, screen.height], page: [innerWidth, innerHeight] });
	let last = 0;
	for (;;) {
		const [number, ...words] = (await askStep()).trim().split(' ');
		const n = Number(number);
		if (!(n > last)) {
			await sleep(100);
			continue;
		}
		last = n;
		const name = words.join(' ');
		const action = steps[name];
		const outcome = action ? await action() : { ok: false, value: `no step "${name}"` };
		report(`done ${n}`, true, { step: name, outcome, page: [innerWidth, innerHeight] });
	}
})();
