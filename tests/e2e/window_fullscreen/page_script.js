// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT). It
// carries out the test's steps one at a time, as the collector names them ("NUMBER NAME"), through
// the page's own command layer, and reports each as "done NUMBER" with the command's outcome and
// the page's size at that moment; the test reads the window's state from the X server.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	const call = (cmd, args = {}) =>
		q.invoke(cmd, args).then(
			(value) => ({ ok: true, value }),
			(error) => ({ ok: false, value: String(error?.message ?? error) })
		);
	const fullscreen = (on) => call('rdp_window_fullscreen', { on });
	const box = (el) => {
		const r = el.getBoundingClientRect();
		return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), w: Math.round(r.width), h: Math.round(r.height) };
	};
	const view = () => document.querySelector('[data-testid="remote-desktop"]');
	// The colour the canvas holds at (x, y) of the desktop, read back from its context.
	const pixel = (x, y) => {
		const canvas = document.querySelector('[data-testid="desktop-canvas"]');
		if (view()?.dataset.renderer === 'webgl') {
			const gl = canvas.getContext('webgl');
			if (!gl || gl.isContextLost()) return 'context lost';
			const out = new Uint8Array(4);
			gl.readPixels(x, canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
			return [...out.slice(0, 3)];
		}
		return [...canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)];
	};

	const pastFirstRun = () => pageTest.pastFirstRun(q);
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
		// The page itself has the whole screen (no menu bar above it).
		filled: async () => {
			const filled = await until(() => innerWidth === screen.width && innerHeight === screen.height);
			return { ok: !!filled, value: { page: [innerWidth, innerHeight], screen: [screen.width, screen.height] } };
		},
		// A VNC desktop tab to the test's Xvnc; answers where its full-screen button is.
		desktop: async () => {
			if (!(await pastFirstRun())) return { ok: false, value: 'the first run did not end' };
			q.tabStore.openTab('vnc', {
				title: '127.0.0.1',
				vncConnectParams: { host: '127.0.0.1', port: Number('__VNC_PORT__'), password: '__VNC_PASSWORD__', passwordRef: null, viaSessionId: null }
			});
			const connected = await until(() => view()?.dataset.state === 'connected', 60000);
			const button = await until(() => document.querySelector('[data-testid="desktop-fullscreen"]'));
			if (!connected || !button) return { ok: false, value: { state: view()?.dataset.state ?? null, button: !!button } };
			return { ok: true, value: { button: box(button), renderer: view().dataset.renderer } };
		},
		// The view after its button was clicked: covering the page from the end of the body.
		covering: async () => {
			const v = await until(() => (view()?.classList.contains('fullscreen') ? view() : null));
			if (!v) return { ok: false, value: 'the view is not in full screen' };
			const size = await until(() => (v.getBoundingClientRect().width === screen.width && v.getBoundingClientRect().height === screen.height ? v : null));
			return {
				ok: v.parentElement === document.body && !!size && !document.querySelector('[data-testid="desktop-fullscreen"]'),
				value: { parent: v.parentElement.tagName, view: box(v), page: [innerWidth, innerHeight], red: pixel(100, 100) }
			};
		},
		// The bar the pointer at the top edge brought back: where its exit button is.
		bar: async () => {
			const bar = await until(() => document.querySelector('[data-testid="desktop-fullscreen-bar"]'));
			if (!bar) return { ok: false, value: 'no full-screen bar' };
			return { ok: true, value: { text: bar.textContent.trim(), button: box(bar.querySelector('button')) } };
		},
		// The view back in its tab, its button shown again and the canvas focused.
		'back in place': async () => {
			const v = await until(() => (view() && !view().classList.contains('fullscreen') && document.querySelector('[data-testid="desktop-fullscreen"]') ? view() : null));
			const focused = document.activeElement?.dataset?.testid === 'desktop-canvas';
			return { ok: !!v && v.parentElement !== document.body && focused, value: { parent: view()?.parentElement?.className ?? null, focused } };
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
