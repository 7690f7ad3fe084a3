// Injected into the real window's page (QUORV_TEST_PAGE_SCRIPT) by window.sh, after the report
// prelude: reports the lock screen, waits for the benchmark's go (it has read the memory), unlocks
// with the master password through the lock screen, opens two local terminal tabs and reports once
// both show their shell's output.
(async () => {
	const { REPORT, report, sleep, until } = pageTest;
	const lock = await until(() => document.querySelector('[data-testid="lock-screen"]'), 60000);
	report('lock screen', !!lock, null);
	await until(async () => {
		try {
			return (await (await fetch(REPORT)).text()) !== '0';
		} catch {
			return false;
		}
	}, 600000);
	const q = await until(() => window.__quorv, 30000);
	const field = lock?.querySelector('input[type="password"]');
	if (!q || !field) return report('unlocked', false, 'no page hooks or no password field');
	field.value = '__PASSWORD__';
	field.dispatchEvent(new Event('input', { bubbles: true }));
	await sleep(100);
	lock.querySelector('button[type="submit"]')?.click();
	const open = await until(() => !document.querySelector('[data-testid="lock-screen"]'), 60000);
	q.setSetting('setupComplete', true);
	await until(() => !document.querySelector('[data-testid="setup-wizard"]'), 10000);
	report('unlocked', !!open, null);
	const tabs = [q.tabStore.openTab('local'), q.tabStore.openTab('local')];
	await sleep(500);
	const text = (id) => q.terminals?.get(id)?.read(0) ?? '';
	const shown = await until(() => tabs.every((id) => /[$#]\s*$/.test(text(id))), 60000);
	await sleep(2000);
	report('two terminal tabs', !!shown, {
		screens: document.querySelectorAll('[data-testid="terminal-screen"]').length,
		// The WebGL renderer draws on canvases; the DOM renderer on rows of elements.
		canvases: document.querySelectorAll('[data-testid="terminal-screen"] canvas').length,
		domRows: document.querySelectorAll('[data-testid="terminal-screen"] .xterm-rows').length,
		text: tabs.map((id) => text(id).slice(-80))
	});
})();
