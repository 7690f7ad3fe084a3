// Runs inside the real window's page (injected by the host under QUORV_TEST_PAGE_SCRIPT) and
// calls every window service through the page's own command layer, reporting each outcome.
// Phase 1 checks the services and restarts; phase 2 (asked from the collector, which saw the
// restart) closes to the tray, then closes for good.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const ANSWER = '__DIALOG_ANSWER__';
	const q = await until(() => window.__quorv, 60000);
	if (!q) return report('page hooks', false, 'window.__quorv never appeared');
	const call = (cmd, args = {}) =>
		q.invoke(cmd, args).then(
			(value) => ({ ok: true, value }),
			(error) => ({ ok: false, value: String(error?.message ?? error) })
		);
	async function expectValue(name, cmd, args, want) {
		const got = await call(cmd, args);
		report(name, got.ok && JSON.stringify(got.value) === JSON.stringify(want), got);
		return got;
	}
	async function expectState(name, cmd, want) {
		const got = await until(async () => {
			const r = await call(cmd);
			return r.ok && r.value === want ? r : null;
		});
		report(name, !!got, got ?? (await call(cmd)));
	}

	const askPhase = () => fetch(REPORT).then((r) => r.text(), () => '0');
	report('page ready', true, null);
	let phase = '0';
	await until(async () => (phase = await askPhase()) !== '0', 120000);
	if (phase === '1') {
		await expectValue('no system decorations', 'plugin:window|is_decorated', {}, false);

		// A module the page preloads is taken from the memory cache by its import, not asked for again.
		const fetched = performance.getEntriesByType('resource').map((e) => e.name).filter((n) => /\.js(\?|$)/.test(n));
		const twice = [...new Set(fetched.filter((n, i) => fetched.indexOf(n) !== i))];
		report('each page module is fetched once', fetched.length > 0 && twice.length === 0, { modules: fetched.length, twice });

		const text = 'Quorv clipboard ✓ ' + Date.now();
		await expectValue('clipboard write', 'plugin:clipboard-manager|write_text', { text }, null);
		await expectValue('clipboard read', 'plugin:clipboard-manager|read_text', {}, text);

		await expectValue('open dialog answers the chosen file', 'plugin:dialog|open', { options: { title: 'Pick a backup', filters: [{ name: 'Quorv Backup', extensions: ['quorvbackup'] }] } }, ANSWER);
		await expectValue('open dialog for several files answers a list', 'plugin:dialog|open', { options: { multiple: true } }, [ANSWER]);
		await expectValue('save dialog answers the chosen file', 'plugin:dialog|save', { options: { defaultPath: 'export.quorvbackup' } }, ANSWER);
		await expectValue('message dialog answers its button', 'plugin:dialog|message', { message: 'Backup restored.', options: { title: 'Import Complete', kind: 'info' } }, true);
		await expectValue('question dialog answers yes', 'plugin:dialog|message', { message: 'Delete this session?', options: { title: 'Confirm', buttons: 'YesNo' } }, true);

		await expectValue('open_url goes to the desktop handler', 'plugin:opener|open_url', { url: 'https://example.invalid/quorv-window-test' }, null);
		const refused = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
		report('open_url outside its scope is refused', !refused.ok && !/not available/.test(refused.value), refused);

		const before = window.innerWidth;
		await expectValue('zoom', 'plugin:webview|set_webview_zoom', { value: 1.5 }, null);
		const zoomed = await until(() => (Math.abs(window.innerWidth - before / 1.5) < 4 ? window.innerWidth : 0));
		report('zoom changes the page size', !!zoomed, { before, after: window.innerWidth });
		await call('plugin:webview|set_webview_zoom', { value: 1 });

		// The page's own window buttons are there in the desktop window (a browser tab has none).
		const button = (label) => document.querySelector(`[data-testid="titlebar"] button[aria-label="${label}"]`);
		const offered = await until(() => button('Minimize') && button('Maximize'));
		report('the title bar offers minimise and maximise', !!offered, [...document.querySelectorAll('[data-testid="titlebar"] button')].map((b) => b.getAttribute('aria-label')));

		await expectValue('maximise', 'plugin:window|toggle_maximize', {}, null);
		await expectState('window is maximised', 'plugin:window|is_maximized', true);
		await call('plugin:window|toggle_maximize');
		await expectState('window is restored', 'plugin:window|is_maximized', false);

		await expectValue('full screen', 'plugin:window|set_fullscreen', { value: true }, null);
		await expectState('window is full screen', 'plugin:window|is_fullscreen', true);
		await call('plugin:window|set_fullscreen', { value: false });
		await expectState('window left full screen', 'plugin:window|is_fullscreen', false);

		await expectValue('minimise', 'plugin:window|minimize', {}, null);
		await expectState('window is minimised', 'plugin:window|is_minimized', true);
		await call('plugin:window|set_focus');
		await expectState('window is back', 'plugin:window|is_minimized', false);

		await expectValue('dragging starts', 'plugin:window|start_dragging', {}, null);

		const plays = [];
		const play = HTMLMediaElement.prototype.play;
		HTMLMediaElement.prototype.play = function () {
			plays.push(this.src);
			return play.call(this);
		};
		q.toast('Sound check');
		await until(() => plays.length > 0);
		report('a notice plays the sound in the page', plays.length === 1 && plays[0].endsWith('/sounds/notification.wav'), plays);

		report('restarting', true, null);
		await call('plugin:process|restart');
	} else if (phase === '2') {
		report('restarted', true, null);
		q.setSetting('minimizeToTray', true);
		await expectValue('close with close-to-tray on', 'plugin:window|close', {}, null);
		await expectState('closing hid the window to the tray', 'plugin:window|is_visible', false);
		report('the page lives on after closing to the tray', true, null);
		await until(async () => (await askPhase()) === '3', 60000);
		q.setSetting('minimizeToTray', false);
		// The tray's Show would bring it back; here the page asks for it itself.
		await call('plugin:window|set_focus');
		await expectState('window shown again', 'plugin:window|is_visible', true);
		report('closing for good', true, null);
		await call('plugin:window|close');
	}
})();
